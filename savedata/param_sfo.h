#pragma once
// PARAM.SFO: the console's table of named, typed values (PSF format). One reader and writer for
// the whole program; it knows nothing of saves.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "savedata/bytes.h"

namespace varnel::savedata {

class ParamSfo {
public:
    static constexpr std::uint16_t kind_binary = 0x0004;
    static constexpr std::uint16_t kind_string = 0x0204;
    static constexpr std::uint16_t kind_integer = 0x0404;

    struct Entry {
        std::uint16_t kind = 0;
        std::uint32_t max_length = 0;  // bytes the file reserves; value.size() never exceeds it
        Bytes value;                   // as stored; strings keep their NUL
    };
    // Byte-wise key order: a key that is a prefix of another comes first.
    using Entries = std::map<std::string, Entry, std::less<>>;

    ParamSfo() = default;
    ParamSfo(ParamSfo&&) noexcept = default;
    ParamSfo& operator=(ParamSfo&&) noexcept = default;
    ParamSfo(const ParamSfo&) = delete;
    ParamSfo& operator=(const ParamSfo&) = delete;

    // Nothing when the bytes are not a well-formed file; never throws for bad input.
    static std::optional<ParamSfo> parse(std::span<const std::uint8_t> bytes);
    // What a damaged file still holds, each record in file order: a table that runs past the
    // end of the bytes ends there, and a record whose key or value lies outside them is
    // skipped. An entry's max_length is as the file gives it, even below the value's size.
    // Nothing is read from bytes without the header; never throws for bad input.
    using RecordVisitor = std::function<void(std::string_view key, const Entry& entry)>;
    static void read_damaged(std::span<const std::uint8_t> bytes, const RecordVisitor& visit);
    Bytes serialize() const;

    std::optional<std::string> string(std::string_view key) const;
    std::optional<std::uint32_t> integer(std::string_view key) const;
    const Bytes* binary(std::string_view key) const;
    // Where the key's value starts in what serialize() gives for the current map.
    std::optional<std::uint64_t> data_offset(std::string_view key) const;

    void set_string(std::string_view key, std::string_view text, std::uint32_t max_length);
    void set_integer(std::string_view key, std::uint32_t value);
    void set_binary(std::string_view key, std::span<const std::uint8_t> bytes,
                    std::uint32_t max_length);

    const Entries& entries() const { return entries_; }

private:
    const Entry* find(std::string_view key, std::uint16_t kind) const;
    void put(std::string_view key, Entry entry);

    Entries entries_;
};

}  // namespace varnel::savedata
