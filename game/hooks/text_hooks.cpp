/*
 * Translates text inside the running game by reading guest registers and rewriting guest memory at
 * three hook points. entry_loaded replaces strings in a freshly loaded table, in the same buffer,
 * and records which original stands behind each translation for original_text to find. map_glyph
 * lets mapped characters through, and glyph_cache_lookup ties them to fixed cells. They share
 * text_state(): translations and glyphs are read here without its mutex, so the mods must be
 * loaded first, while the maps and sets that grow at run time are used under it.
 */
#include "game/hooks/text_hooks.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "game/hooks/hook_conventions.h"
#include "game/hooks/text_mods.h"
#include "runtime/cpu/context.h"
#include "runtime/memory/memory.h"

namespace varnel::tq::text {

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kLoaderRecordSlot = 0x2FBC8;
constexpr std::uint32_t kRecordSize = 32;
constexpr std::uint32_t kEquipmentEntry = 19;
constexpr std::uint64_t kCatalogueLimit = 0x400000;
// The pinned range 96..131 is also checked, as plain numbers, by parse_font_map. Change both
// together, or map lines that were accepted there are refused by pin.
constexpr std::uint32_t kFirstPinnedCell = 96;
constexpr std::uint32_t kLastPinnedCell = 131;
constexpr std::uint32_t kCells = 432;
// Lies above kCells, so a character marked with it fails the old < kCells test in pin and no cell
// state is touched for it.
constexpr std::uint32_t kNoCell = 0xFFFF;
// The character table has room for exactly this many entries: 0x2628 + 2 * 0xFFF0 = 0x22608, where
// the table of characters by cell begins. A larger character would write into that table.
constexpr std::uint32_t kCharacterLimit = 0xFFF0;

std::atomic<CatalogueSeen> catalogue_sink{nullptr};

// The address lies in 0x08800000..0x09FFFFFF with `room` bytes before the end of RAM.
bool within(std::uint64_t address, std::uint64_t room) {
    return address >= kMainRamStart && address + room <= kMainRamEnd;
}

const fs::path& dump_folder() {
    // The variable is read once, at the first call. Unset gives an empty path, which entry_loaded
    // takes to mean that dumping is off.
    static const fs::path folder = [] {
        const char* value = std::getenv("SKRQ_TEXT_DUMP");
        return value != nullptr ? fs::path(value) : fs::path();
    }();
    return folder;
}

struct DumpCounts {
    std::mutex mutex;
    std::map<std::uint32_t, unsigned> loads;
};
DumpCounts& dump_counts() {
    // Process-wide: a limit on the text dump's output, not state of a run.
    static DumpCounts counts;
    return counts;
}

std::vector<std::uint8_t> copy_guest(const quorvex::AotFastView& view, std::uint32_t address,
                                     std::uint32_t size) {
    // Makes no range check of its own; entry_loaded has tested the whole range with within before
    // it calls this.
    std::vector<std::uint8_t> bytes(size);
    for (std::uint32_t i = 0; i < size; ++i) bytes[i] = view.aot_load8(address + i);
    return bytes;
}

void append_escaped(std::string& line, const std::string& text) {
    for (char c : text) {
        switch (c) {
        case '\t': line += "\\t"; break;
        case '\n': line += "\\n"; break;
        case '\r': line += "\\r"; break;
        // The backslash is escaped too, so a real line break (\n) and a backslash followed by the
        // letter n (\\n) stay distinct in the dump.
        case '\\': line += "\\\\"; break;
        default: line += c;
        }
    }
}

void dump_table(std::uint32_t entry, const StringTable& table) {
    DumpCounts& counts = dump_counts();
    // Held until the end, so the lines of two tables cannot mix in the file and the load number
    // belongs to the lines just written.
    std::lock_guard lock(counts.mutex);
    std::error_code ignored;
    fs::create_directories(dump_folder(), ignored);
    std::FILE* file = std::fopen((dump_folder() / "textdump.tsv").c_str(), "ab");
    if (file == nullptr) return;
    std::size_t written = 0;
    std::string line;
    for (std::size_t s = 0; s < table.sections.size(); ++s) {
        for (std::size_t i = 0; i < table.sections[s].size(); ++i) {
            const auto& text = table.sections[s][i];
            // An absent string gets no line but still uses up its index, so the printed
            // section.string matches the key a translation file needs.
            if (!text) continue;
            line =
                std::to_string(entry) + '\t' + std::to_string(s) + '.' + std::to_string(i) + '\t';
            append_escaped(line, *text);
            line += '\n';
            std::fwrite(line.data(), 1, line.size(), file);
            ++written;
        }
    }
    std::fclose(file);
    const unsigned load = ++counts.loads[entry];
    std::printf("[tq-text] dump: entry %u load %u, %zu strings\n", entry, load, written);
    std::fflush(stdout);
}

// Keeps the two tables, cell by character and character by cell, pointing at each other. Moving
// character 0xE9 from cell 200 to cell 100, held by 0x41, sets the state of 200 to 0, gives 0x41
// no cell, links 0xE9 with 100 and sets the state of 100 to 2.
bool pin(const quorvex::AotFastView& view, std::uint32_t object, std::uint32_t character,
         std::uint32_t cell) {
    if (cell < kFirstPinnedCell || cell > kLastPinnedCell || character >= kCharacterLimit)
        return false;
    const auto cell_of = [&](std::uint32_t c) { return object + kCellOfCharacter + 2 * c; };
    const auto character_of = [&](std::uint32_t n) { return object + kCharacterOfCell + 2 * n; };
    const auto state_of = [&](std::uint32_t n) { return object + kCellState + n; };

    const std::uint32_t old = view.aot_load16(cell_of(character));
    if (old != cell) {
        // The old cell is released only if it still names this character; otherwise it already
        // belongs to another one.
        if (old < kCells && view.aot_load16(character_of(old)) == character)
            view.aot_store8(state_of(old), 0);
        const std::uint32_t other = view.aot_load16(character_of(cell));
        if (other != character && other < kCharacterLimit &&
            view.aot_load16(cell_of(other)) == cell)
            view.aot_store16(cell_of(other), kNoCell);
        view.aot_store16(cell_of(character), static_cast<std::uint16_t>(cell));
        view.aot_store16(character_of(cell), static_cast<std::uint16_t>(character));
    }
    // Written on every call, even when the character already had this cell, so a state changed in
    // between is set back to 2.
    view.aot_store8(state_of(cell), 2);
    return true;
}

}  // namespace

void set_catalogue_seen(CatalogueSeen sink) { catalogue_sink.store(sink); }

void entry_loaded(quorvex::AllegrexContext& context, const quorvex::AotFastView& view) {
    const std::uint64_t slot =
        std::uint64_t{context.gpr[quorvex::AllegrexContext::kS0]} + kLoaderRecordSlot;
    // The sum is made in 64 bits, so a large s0 cannot wrap round into RAM. Range and alignment
    // are tested before the load, and the record pointer read from the slot is tested the same
    // way.
    if (!within(slot, 4) || (slot & 3) != 0) return;
    const std::uint32_t record = view.aot_load32(static_cast<std::uint32_t>(slot));
    if (!within(record, kRecordSize) || (record & 3) != 0) return;
    if (view.aot_load8(record + 0x1A) == 0) return;
    const std::uint32_t entry = view.aot_load16(record + 0x02);
    const std::uint32_t data = view.aot_load32(record + 0x04);
    // Both parts in 64 bits: a sum that wraps in 32 bits must not pass as a small buffer.
    const std::uint64_t size64 =
        std::uint64_t{view.aot_load32(record + 0x08)} + view.aot_load32(record + 0x0C);
    if (size64 < 8 || !within(data, size64)) return;
    const auto size = static_cast<std::uint32_t>(size64);

    if (entry == kEquipmentEntry && size <= kCatalogueLimit) {
        // Comes before the table is rewritten, so the sink gets the bytes as they were loaded.
        // They live in a temporary that ends with the call; a sink that wants to keep them must
        // copy them.
        if (const CatalogueSeen sink = catalogue_sink.load())
            sink(copy_guest(view, data, size), view);
    }

    TextState& state = text_state();
    const bool dumping = !dump_folder().empty();
    if (!dumping && state.translations.empty()) return;
    // The dump is taken before the translation is applied, so it holds the strings found in the
    // buffer.
    if (dumping) {
        if (const auto table = read_table(copy_guest(view, data, size))) {
            dump_table(entry, *table);
        } else {
            std::printf("[tq-text] dump: entry %u is not a string table (0x%X bytes)\n", entry,
                        size);
            std::fflush(stdout);
        }
    }
    const auto translation = state.translations.find(entry);
    if (translation == state.translations.end()) return;

    std::lock_guard lock(state.mutex);
    std::string reason;
    const auto read = read_table(copy_guest(view, data, size), &reason);
    if (!read) {
        if (state.warned_entries.insert(entry).second)
            std::printf("[tq-text] entry %u: not a string table (%s); kept English\n", entry,
                        reason.c_str());
        std::fflush(stdout);
        return;
    }
    // A copy is changed, because read must keep the original strings for the originals_by_text
    // loop below.
    StringTable table = *read;
    std::vector<Key> unknown;
    const std::uint64_t replaced = apply(table, translation->second, &unknown);
    const auto written = write_table(table, size);
    if (written) {
        const std::uint32_t length = static_cast<std::uint32_t>(written->size());
        for (std::uint32_t i = 0; i < length; ++i) view.aot_store8(data + i, (*written)[i]);
        // Clears the rest of the buffer, so no bytes of the longer old table remain behind a
        // shorter new one.
        for (std::uint32_t i = length; i < size; ++i) view.aot_store8(data + i, 0);
        for (const auto& [key, text] : translation->second) {
            if (key.section >= read->sections.size()) continue;
            const auto& section = read->sections[key.section];
            // Keys that the table does not have are skipped. When two strings share one
            // translation, the later key's original replaces the earlier one.
            if (key.string < section.size() && section[key.string])
                state.originals_by_text[text] = *section[key.string];
        }
        std::printf(
            "[tq-text] entry %u: %zu strings translated, %zu unknown indexes, 0x%zX of 0x%X "
            "bytes\n",
            entry, static_cast<std::size_t>(replaced), unknown.size(),
            static_cast<std::size_t>(length), size);
    } else if (state.warned_entries.insert(entry).second) {
        std::printf(
            "[tq-text] entry %u: translation is bigger than the 0x%X-byte buffer; kept "
            "English\n",
            entry, size);
    }
    std::fflush(stdout);
}

bool map_glyph(quorvex::AllegrexContext& context, const quorvex::AotFastView&) {
    const std::uint32_t character = context.gpr[quorvex::AllegrexContext::kA1] & 0xFFFF;
    if (character <= 0x7F) return false;
    TextState& state = text_state();
    if (state.glyphs.contains(character)) {
        // The character itself becomes the result in v0. On the false paths v0 is left as it was.
        context.set_gpr(quorvex::AllegrexContext::kV0, character);
        return true;
    }
    std::lock_guard lock(state.mutex);
    if (state.reported_characters.insert(character).second) {
        std::printf("[tq-text] U+%04X has no glyph; shows '?'\n", character);
        std::fflush(stdout);
    }
    return false;
}

void glyph_cache_lookup(quorvex::AllegrexContext& context, const quorvex::AotFastView& view) {
    TextState& state = text_state();
    if (state.glyphs.empty()) return;
    const std::uint32_t character = context.gpr[quorvex::AllegrexContext::kA1] & 0xFFFF;
    if (character < 0x80) return;
    const auto found = state.glyphs.find(character);
    if (found == state.glyphs.end()) return;
    const std::uint32_t object = context.gpr[quorvex::AllegrexContext::kA0];
    // The whole object must fit in RAM, since pin reaches offsets up to its last table without
    // further range checks.
    if (!within(object, kGlyphCacheSize)) return;
    if (!pin(view, object, character, found->second)) return;
    std::lock_guard lock(state.mutex);
    // Both kinds of report share one set. Characters have 16 bits, so the offset keeps them apart:
    // 0xE9 marks a missing glyph, 0x100E9 a pinned one.
    if (state.reported_characters.insert(character + 0x10000).second) {
        std::printf("[tq-text] U+%04X pinned to cell %u (text object 0x%08X)\n", character,
                    found->second, object);
        std::fflush(stdout);
    }
}

const char* original_text(const char* text) {
    if (text == nullptr) return nullptr;
    TextState& state = text_state();
    std::lock_guard lock(state.mutex);
    const auto found = state.originals_by_text.find(text);
    // The pointer goes into a map node, which unordered_map does not move when other texts are
    // added, so it outlives the lock.
    return found != state.originals_by_text.end() ? found->second.c_str() : text;
}

}  // namespace varnel::tq::text
