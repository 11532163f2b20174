#pragma once
// The game's string tables: an entry of its data archive holding sections of strings indexed by
// (section, string). Read into a host table, changed, and written back in the same byte layout.
// Pure data handling: no guest memory, no files, no shared state.

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varnel::tq::text {

struct Key {
    std::uint32_t section = 0;
    std::uint32_t string = 0;
    auto operator<=>(const Key&) const = default;
};

struct StringTable {
    std::uint32_t table_offset = 8;  // where the section offsets start; at least 8
    // An absent string (offset 0xFFFFFFFF) is an empty optional.
    std::vector<std::vector<std::optional<std::string>>> sections;
};

// Nothing on failure, with the reason in `error` when given: "entry too small", "bad header",
// "bad section offset", "section too small", "bad string offset", "unterminated string".
std::optional<StringTable> read_table(std::span<const std::uint8_t> bytes,
                                      std::string* error = nullptr);

// Nothing when the result would be longer than max_size bytes. Identical strings are stored once
// per section; a section without strings is one absent string.
std::optional<std::vector<std::uint8_t>> write_table(const StringTable& table,
                                                     std::uint64_t max_size);

// Replaces the present strings that the texts name and counts them; keys of absent or missing
// strings go to `missing` when given.
std::uint64_t apply(StringTable& table, const std::map<Key, std::string>& texts,
                    std::vector<Key>* missing = nullptr);

}  // namespace varnel::tq::text
