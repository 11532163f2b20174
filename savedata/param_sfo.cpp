/*
 * Converts between PARAM.SFO bytes and a sorted map of entries. A file is a header, an index of
 * fixed-size records, a key table and a data table, and each record points into both tables. parse
 * refuses the whole input at the first bad record, while read_damaged hands over whatever can
 * still be read and builds no map. The setters replace entries through put, and serialize and
 * data_offset both take their positions from layout_of, so they agree as long as the map is not
 * changed in between.
 */
#include "savedata/param_sfo.h"

#include "platform/byte_order.h"

#include <algorithm>
#include <cstring>

namespace varnel::savedata {
namespace {

constexpr std::uint8_t magic[4] = {0x00, 0x50, 0x53, 0x46};
// Written by serialize but not compared on reading, so files with other values here are accepted.
constexpr std::uint8_t version[4] = {0x01, 0x01, 0x00, 0x00};
// The magic and version take 4 bytes each, then come three 32-bit fields at 8, 12 and 16: key
// table, data table and record count.
constexpr std::uint64_t header_size = 20;
// Two 16-bit fields (key offset, kind) and three 32-bit ones (value length, maximum, value
// offset).
constexpr std::uint64_t index_record_size = 16;

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
std::uint64_t round_up4(std::uint64_t value) { return (value + 3) & ~std::uint64_t{3}; }

struct Layout {
    std::uint64_t key_table = 0;
    std::uint64_t data_table = 0;
    std::uint64_t total = 0;
};

// Each key takes its length plus a NUL, and each value its reserved maximum rounded up, not its
// current size. For "A" with a maximum of 4 and "BC" with 5, the keys take 2 + 3 = 5 bytes and the
// data 4 + 8 = 12, so the key table starts at 20 + 32 = 52, the data table at 52 + 8 = 60, and the
// total is 72.
Layout layout_of(const ParamSfo::Entries& entries) {
    std::uint64_t keys = 0;
    std::uint64_t data = 0;
    for (const auto& [key, entry] : entries) {
        keys += key.size() + 1;
        data += round_up4(entry.max_length);
    }
    Layout layout;
    layout.key_table = header_size + index_record_size * entries.size();
    layout.data_table = layout.key_table + round_up4(keys);
    layout.total = layout.data_table + data;
    return layout;
}

// The header's fields, read only when the bytes start with one.
struct Header {
    std::uint64_t key_table = 0;
    std::uint64_t data_table = 0;
    std::uint64_t count = 0;
};

std::optional<Header> header_of(std::span<const std::uint8_t> bytes) {
    // The size is tested first, so neither the comparison nor the field reads below can pass the
    // end.
    if (bytes.size() < header_size || std::memcmp(bytes.data(), magic, sizeof magic) != 0) {
        return {};
    }
    return Header{platform::load_le32(bytes.data() + 8), platform::load_le32(bytes.data() + 12),
                  platform::load_le32(bytes.data() + 16)};
}

// One index record with its positions resolved. Every position is computed in 64 bits: the
// header's fields are 32-bit and a crafted file must not wrap them back into the buffer.
struct Record {
    std::uint64_t key_position = 0;
    std::uint16_t kind = 0;
    std::uint32_t value_length = 0;
    std::uint32_t max_length = 0;
    std::uint64_t value_position = 0;

    // The key needs at least one byte before the end, which key_of relies on; a value may end
    // exactly at the end. Callers must test this before using key_of or entry_of.
    bool inside(std::uint64_t length) const {
        return key_position < length && value_position + value_length <= length;
    }
};

Record record_of(const Header& header, const std::uint8_t* record) {
    return Record{header.key_table + platform::load_le16(record), platform::load_le16(record + 2),
                  platform::load_le32(record + 4), platform::load_le32(record + 8),
                  header.data_table + platform::load_le32(record + 12)};
}

// The key runs to its NUL or to the end of the bytes.
std::string_view key_of(std::span<const std::uint8_t> bytes, const Record& record) {
    const auto* key_begin = reinterpret_cast<const char*>(bytes.data() + record.key_position);
    const auto* key_limit = reinterpret_cast<const char*>(bytes.data() + bytes.size());
    return std::string_view(key_begin, std::find(key_begin, key_limit, '\0'));
}

ParamSfo::Entry entry_of(std::span<const std::uint8_t> bytes, const Record& record) {
    ParamSfo::Entry entry;
    entry.kind = record.kind;
    entry.max_length = record.max_length;
    const std::uint8_t* value = bytes.data() + record.value_position;
    entry.value.assign(value, value + record.value_length);
    return entry;
}

}  // namespace

std::optional<ParamSfo> ParamSfo::parse(std::span<const std::uint8_t> bytes) {
    const std::uint64_t length = bytes.size();
    const std::optional<Header> header = header_of(bytes);
    // The whole index must fit, which also bounds the loop by the file's real size. The count
    // comes from a 32-bit field, so the 64-bit product cannot wrap.
    if (!header || length < header_size + index_record_size * header->count) return {};

    ParamSfo result;
    for (std::uint64_t i = 0; i < header->count; ++i) {
        const Record record =
            record_of(*header, bytes.data() + header_size + index_record_size * i);
        // A value longer than its maximum is refused because serialize reserves only the maximum
        // and would write over the next value.
        if (!record.inside(length) || record.value_length > record.max_length) return {};
        // A duplicate key: the later record wins.
        result.entries_.insert_or_assign(std::string(key_of(bytes, record)),
                                         entry_of(bytes, record));
    }
    return result;
}

void ParamSfo::read_damaged(std::span<const std::uint8_t> bytes, const RecordVisitor& visit) {
    const std::uint64_t length = bytes.size();
    const std::optional<Header> header = header_of(bytes);
    if (!header) return;
    for (std::uint64_t i = 0; i < header->count; ++i) {
        const std::uint64_t at = header_size + index_record_size * i;
        // Later records lie further on still, so the first one cut short ends the walk, however
        // large the header's count is.
        if (length < at + index_record_size) break;
        const Record record = record_of(*header, bytes.data() + at);
        // The entry is a temporary and the key a view into the input, so a visitor must copy what
        // it wants to keep.
        if (record.inside(length)) visit(key_of(bytes, record), entry_of(bytes, record));
    }
}

Bytes ParamSfo::serialize() const {
    const Layout layout = layout_of(entries_);
    // The zero fill supplies the NUL after each key and the padding after each value; neither is
    // written later. An empty map gives the 20-byte header alone.
    Bytes out(layout.total, 0);
    std::memcpy(out.data(), magic, sizeof magic);
    std::memcpy(out.data() + 4, version, sizeof version);
    platform::store_le32(out.data() + 8, static_cast<std::uint32_t>(layout.key_table));
    platform::store_le32(out.data() + 12, static_cast<std::uint32_t>(layout.data_table));
    platform::store_le32(out.data() + 16, static_cast<std::uint32_t>(entries_.size()));

    std::uint64_t key_offset = 0;
    std::uint64_t value_offset = 0;
    std::uint8_t* record = out.data() + header_size;
    // Index, keys and values all follow the map's order. The offsets must advance by the same
    // amounts that layout_of adds up: in its example, "BC" gets key offset 2 and value offset 4.
    for (const auto& [key, entry] : entries_) {
        platform::store_le16(record, static_cast<std::uint16_t>(key_offset));
        platform::store_le16(record + 2, entry.kind);
        platform::store_le32(record + 4, static_cast<std::uint32_t>(entry.value.size()));
        platform::store_le32(record + 8, entry.max_length);
        platform::store_le32(record + 12, static_cast<std::uint32_t>(value_offset));
        std::memcpy(out.data() + layout.key_table + key_offset, key.data(), key.size());
        std::copy(entry.value.begin(), entry.value.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(layout.data_table + value_offset));
        key_offset += key.size() + 1;
        value_offset += round_up4(entry.max_length);
        record += index_record_size;
    }
    return out;
}

const ParamSfo::Entry* ParamSfo::find(std::string_view key, std::uint16_t kind) const {
    auto it = entries_.find(key);
    // A key stored with another kind counts as missing, so the typed getters never reinterpret a
    // value.
    if (it == entries_.end() || it->second.kind != kind) return nullptr;
    return &it->second;
}

std::optional<std::string> ParamSfo::string(std::string_view key) const {
    const Entry* entry = find(key, kind_string);
    if (!entry) return {};
    const auto& value = entry->value;
    // Ends at the first NUL, or takes the whole value when it has none, as a parsed file may.
    auto end = std::find(value.begin(), value.end(), std::uint8_t{0});
    return std::string(value.begin(), end);
}

std::optional<std::uint32_t> ParamSfo::integer(std::string_view key) const {
    const Entry* entry = find(key, kind_integer);
    // parse does not tie a kind to a length, so a short value must be caught before four bytes are
    // loaded.
    if (!entry || entry->value.size() < 4) return {};
    return platform::load_le32(entry->value.data());
}

// The pointer leads into the map: setting the same key later changes the bytes behind it. An empty
// value gives a valid pointer, not null.
const Bytes* ParamSfo::binary(std::string_view key) const {
    const Entry* entry = find(key, kind_binary);
    return entry ? &entry->value : nullptr;
}

// Adds up the space reserved for the entries before the key: in layout_of's example "BC" starts at
// 60 + 4 = 64. A new key or a changed maximum can move it, so ask again after such a change.
std::optional<std::uint64_t> ParamSfo::data_offset(std::string_view key) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return {};
    std::uint64_t offset = layout_of(entries_).data_table;
    for (auto before = entries_.begin(); before != it; ++before) {
        offset += round_up4(before->second.max_length);
    }
    return offset;
}

// Replaces the whole entry, kind and maximum included, so a key can change its type.
void ParamSfo::put(std::string_view key, Entry entry) {
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        entries_.emplace(std::string(key), std::move(entry));
    } else {
        it->second = std::move(entry);
    }
}

void ParamSfo::set_string(std::string_view key, std::string_view text, std::uint32_t max_length) {
    // A string needs room for its NUL; a maximum of 0 would break the size invariant.
    max_length = std::max<std::uint32_t>(max_length, 1);
    Entry entry;
    entry.kind = kind_string;
    entry.max_length = max_length;
    // Text that does not fit is cut to leave room for the NUL: "HELLO" with a maximum of 4 is
    // stored as "HEL" and a NUL. The raised minimum above also keeps this subtraction from
    // wrapping.
    const std::size_t kept = std::min<std::size_t>(text.size(), max_length - 1);
    entry.value.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(kept));
    entry.value.push_back(0);
    put(key, std::move(entry));
}

void ParamSfo::set_integer(std::string_view key, std::uint32_t value) {
    Entry entry;
    entry.kind = kind_integer;
    entry.max_length = 4;
    entry.value.resize(4);
    platform::store_le32(entry.value.data(), value);
    put(key, std::move(entry));
}

void ParamSfo::set_binary(std::string_view key, std::span<const std::uint8_t> bytes,
                          std::uint32_t max_length) {
    Entry entry;
    entry.kind = kind_binary;
    entry.max_length = max_length;
    // Bytes beyond the maximum are dropped without notice. Unlike a string, a maximum of 0 is
    // allowed here and stores an empty value.
    const std::size_t kept = std::min<std::size_t>(bytes.size(), max_length);
    entry.value.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(kept));
    put(key, std::move(entry));
}

}  // namespace varnel::savedata
