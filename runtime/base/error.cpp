/*
 * Formats 32-bit guest values as fixed-width hex and parses unsigned settings through the
 * platform's number parser.
 */
#include "runtime/base/error.h"

#include "platform/numbers.h"

namespace quorvex {
namespace {

using varnel::platform::NumberBase;
constexpr varnel::platform::NumberSyntax kCNotation{.base = NumberBase::c_notation};

}  // namespace

std::string hex32(std::uint32_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "0x00000000";
    // Fills from the last digit backwards: 0x1F puts F at index 9, 1 at index 8, then six zeros.
    for (int i = 9; i >= 2; --i) {
        text[static_cast<std::size_t>(i)] = digits[value & 0xF];
        value >>= 4;
    }
    return text;
}

bool parse_c_unsigned(std::string_view text, std::uint64_t& value) noexcept {
    const auto parsed = varnel::platform::parse_unsigned(text, kCNotation);
    // When the text is refused the caller's value stays as it was, so a default set beforehand
    // survives.
    if (parsed) value = *parsed;
    return parsed.has_value();
}

bool parse_c_unsigned(std::string_view text, std::uint32_t& value) noexcept {
    const auto parsed = varnel::platform::parse_unsigned(text, kCNotation, 0xFFFFFFFF);
    if (parsed) value = static_cast<std::uint32_t>(*parsed);
    return parsed.has_value();
}

}  // namespace quorvex
