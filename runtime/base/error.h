#pragma once
// The runtime's exception, the one way it writes guest values in messages, and the one way it
// reads numbers from its QUORVEX_ settings.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorvex {

// Every failure inside the guest execution runtime is thrown as this type.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// "0x" and exactly eight upper-case hex digits: guest addresses, words and NIDs in messages.
std::string hex32(std::uint32_t value);

// An unsigned number in C notation (decimal, "0x" hexadecimal, leading-0 octal) that must make
// up the whole text: no sign, no spaces, no trailing characters, no overflow of 64 bits.
bool parse_c_unsigned(std::string_view text, std::uint64_t& value) noexcept;

// The same, also refusing values above 32 bits.
bool parse_c_unsigned(std::string_view text, std::uint32_t& value) noexcept;

}  // namespace quorvex
