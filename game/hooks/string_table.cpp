/*
 * Parses a string table into host vectors, replaces strings in it and serialises it again. The
 * layout has two levels: a header points to section offsets counted from the start of the entry,
 * and each section opens with string offsets counted from its own start. `read_table` checks each
 * offset before following it, `apply` edits the parsed copy, and `write_table` lays everything out
 * anew, so replacements may be longer or shorter than the originals.
 */
#include "game/hooks/string_table.h"

#include <string_view>
#include <unordered_map>

#include "platform/byte_order.h"

namespace varnel::tq::text {

namespace {

constexpr std::uint32_t kAbsent = 0xFFFFFFFF;
constexpr std::uint64_t kMaxSections = 4096;

// Does no bounds check: the caller makes sure that four bytes exist at `at`.
std::uint32_t read32(std::span<const std::uint8_t> bytes, std::uint64_t at) {
    return platform::load_le32(bytes.data() + at);
}

// Overwrites four existing bytes, low byte first; `out` must already be large enough.
void put32(std::vector<std::uint8_t>& out, std::uint64_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::optional<StringTable> fail(std::string* error, const char* reason) {
    if (error) *error = reason;
    return std::nullopt;
}

}  // namespace

std::optional<StringTable> read_table(std::span<const std::uint8_t> bytes, std::string* error) {
    const std::uint64_t length = bytes.size();
    if (length < 8) return fail(error, "entry too small");
    const std::uint64_t count = read32(bytes, 0);
    const std::uint64_t table = read32(bytes, 4);
    // The sums are done in 64 bits, so a huge offset from the file can't wrap round and pass.
    if (count < 1 || count > kMaxSections || table < 8 || table + 4 * count > length)
        return fail(error, "bad header");

    const std::uint64_t first_allowed = table + 4 * count;
    std::vector<std::uint64_t> starts(count);
    for (std::uint64_t s = 0; s < count; ++s) {
        const std::uint64_t offset = read32(bytes, table + 4 * s);
        // Sections must follow the offset table in rising order. Two equal offsets pass here, but
        // the first of those sections is then empty and fails the size test below.
        if (offset < first_allowed || offset >= length || (s > 0 && offset < starts[s - 1]))
            return fail(error, "bad section offset");
        starts[s] = offset;
    }

    StringTable result;
    result.table_offset = static_cast<std::uint32_t>(table);
    result.sections.resize(count);
    for (std::uint64_t s = 0; s < count; ++s) {
        const std::uint64_t start = starts[s];
        const std::uint64_t end = s + 1 < count ? starts[s + 1] : length;
        if (end - start < 4) return fail(error, "section too small");
        // The offset table ends where the first string begins.
        std::uint64_t strings = (end - start) / 4;
        // No string count is stored, so it is found on the way: a first offset of 12 means 12 / 4
        // = 3 entries, and the loop stops before it takes text for offsets. Absent entries tell
        // nothing; if all are absent, the whole section is offsets.
        for (std::uint64_t i = 0; i < strings; ++i) {
            const std::uint32_t word = read32(bytes, start + 4 * i);
            if (word == kAbsent) continue;
            if (word < 4 || start + word >= end) return fail(error, "bad string offset");
            strings = std::min<std::uint64_t>(strings, word / 4);
        }
        auto& section = result.sections[s];
        section.resize(strings);
        // The first pass has checked every offset below the final count, so this one can follow
        // them directly.
        for (std::uint64_t i = 0; i < strings; ++i) {
            const std::uint32_t word = read32(bytes, start + 4 * i);
            if (word == kAbsent) continue;
            const std::uint64_t from = start + word;
            std::uint64_t stop = from;
            while (stop < end && bytes[stop] != 0) ++stop;
            if (stop == end) return fail(error, "unterminated string");
            section[i].emplace(reinterpret_cast<const char*>(bytes.data() + from), stop - from);
        }
    }
    return result;
}

std::optional<std::vector<std::uint8_t>> write_table(const StringTable& table,
                                                     std::uint64_t max_size) {
    const std::uint64_t offset = std::max<std::uint32_t>(table.table_offset, 8);
    const std::uint64_t count = table.sections.size();
    const std::uint64_t header = offset + 4 * count;
    if (header > max_size) return std::nullopt;
    // The zero fill also covers any gap between the 8-byte header and a later offset table.
    std::vector<std::uint8_t> out(header, 0);
    put32(out, 0, static_cast<std::uint32_t>(count));
    put32(out, 4, static_cast<std::uint32_t>(offset));

    // The views point into `table`, which stays unchanged here. Offsets are relative to a section,
    // so the map is emptied for each one.
    std::unordered_map<std::string_view, std::uint32_t> stored;
    for (std::uint64_t s = 0; s < count; ++s) {
        const auto& strings = table.sections[s];
        const std::uint64_t start = out.size();
        put32(out, offset + 4 * s, static_cast<std::uint32_t>(start));
        if (strings.empty()) {
            // Four 0xFF bytes make one absent entry; with nothing written, `read_table` would
            // reject the section as too small.
            out.insert(out.end(), 4, 0xFF);
        } else {
            out.resize(start + 4 * strings.size(), 0);
            stored.clear();
            for (std::uint64_t i = 0; i < strings.size(); ++i) {
                std::uint32_t at = kAbsent;
                if (const auto& text = strings[i]) {
                    // For "A", "B", "A" the offsets take 12 bytes, so the entries become 12, 14
                    // and 12: the third reuses the first text.
                    const auto [found, added] =
                        stored.try_emplace(*text, static_cast<std::uint32_t>(out.size() - start));
                    if (added) {
                        out.insert(out.end(), text->begin(), text->end());
                        out.push_back(0);
                    }
                    at = found->second;
                }
                put32(out, start + 4 * i, at);
            }
        }
        if (out.size() > max_size) return std::nullopt;
    }
    return out;
}

// Never adds a string or a section. Missing keys are appended in key order, after whatever the
// vector already holds.
std::uint64_t apply(StringTable& table, const std::map<Key, std::string>& texts,
                    std::vector<Key>* missing) {
    std::uint64_t replaced = 0;
    for (const auto& [key, text] : texts) {
        if (key.section < table.sections.size()) {
            auto& section = table.sections[key.section];
            if (key.string < section.size() && section[key.string]) {
                *section[key.string] = text;
                ++replaced;
                continue;
            }
        }
        if (missing) missing->push_back(key);
    }
    return replaced;
}

}  // namespace varnel::tq::text
