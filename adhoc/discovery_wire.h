#pragma once
// Byte layout of the LAN discovery datagrams: a 6-byte header ("QZAH", version 1, type), the
// query as the header alone, and the 58-byte announcement. Integers are little-endian; texts
// are fixed-width, zero-padded fields.

#include "adhoc/discovery.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::adhoc::discovery_wire {

inline constexpr std::size_t header_size = 6;
inline constexpr std::size_t announcement_size = 58;
inline constexpr std::size_t product_field = 10;
inline constexpr std::size_t product_limit = 9;
inline constexpr std::size_t name_field = 32;
inline constexpr std::size_t name_limit = 31;
inline constexpr std::size_t largest_datagram = 512;

enum class Type : std::uint8_t { announcement = 1, query = 2 };

// The first at most limit bytes of text, cut back to a UTF-8 character boundary.
std::string_view cut_utf8(std::string_view text, std::size_t limit);

std::string encode(const Announcement& announcement);
std::string query();

// A datagram as a reader takes it: nothing for a foreign or malformed one.
struct Datagram {
    Type type = Type::query;
    Announcement announcement;  // only for an announcement
};
std::optional<Datagram> decode(const unsigned char* data, std::size_t size);

}  // namespace varnel::adhoc::discovery_wire
