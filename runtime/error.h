#pragma once
// The runtime's exception and the one way it writes guest values in messages.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace quorvex {

// Every failure inside the guest execution runtime is thrown as this type.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// "0x" and exactly eight upper-case hex digits: guest addresses, words and NIDs in messages.
std::string hex32(std::uint32_t value);

}  // namespace quorvex
