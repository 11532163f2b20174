#pragma once
// Guest UTF-16LE texts (the keyboard's fields) and host UTF-8. Both directions are lenient:
// a lone surrogate is a character of its own, and a cut UTF-8 sequence keeps its bits.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {
class GuestMemory;
}

namespace varnel {

// The longest guest text read, in bytes or UTF-16 units.
inline constexpr std::uint32_t kMaxGuestTextUnits = 512;

// The units up to the first NUL as UTF-8; a high surrogate followed by a low one is one code
// point, every other unit one code point.
std::string utf16_to_utf8(std::span<const std::uint16_t> units);

// The UTF-8 text as UTF-16 units, whole characters only while they fit in capacity - 1 units,
// then a NUL; empty when the capacity is 0.
std::vector<std::uint16_t> utf8_to_utf16(std::string_view text, std::uint32_t capacity);

// The guest text at the address, up to a NUL or `max_units` units (at most
// kMaxGuestTextUnits); address 0 gives the empty text, and the text ends where guest memory
// does.
std::string read_utf16(const quorvex::GuestMemory& memory, std::uint32_t address,
                       std::uint32_t max_units);

// Writes utf8_to_utf16(text, capacity) from the address on; nothing for address 0, capacity 0
// or units that would not all lie in guest memory.
void write_utf16(quorvex::GuestMemory& memory, std::uint32_t address, std::string_view text,
                 std::uint32_t capacity);

}  // namespace varnel
