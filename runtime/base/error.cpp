#include "runtime/base/error.h"

#include <limits>

namespace quorvex {

std::string hex32(std::uint32_t value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text = "0x00000000";
    for (int i = 9; i >= 2; --i) {
        text[static_cast<std::size_t>(i)] = digits[value & 0xF];
        value >>= 4;
    }
    return text;
}

namespace {

int digit_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

}  // namespace

bool parse_c_unsigned(std::string_view text, std::uint64_t& value) noexcept {
    unsigned base = 10;
    if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (text.size() > 1 && text[0] == '0') {
        base = 8;
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    std::uint64_t result = 0;
    for (const char c : text) {
        const int digit = digit_value(c);
        if (digit >= static_cast<int>(base)) return false;
        if (result > (std::numeric_limits<std::uint64_t>::max() - digit) / base) return false;
        result = result * base + static_cast<unsigned>(digit);
    }
    value = result;
    return true;
}

bool parse_c_unsigned(std::string_view text, std::uint32_t& value) noexcept {
    std::uint64_t wide = 0;
    if (!parse_c_unsigned(text, wide) || wide > std::numeric_limits<std::uint32_t>::max())
        return false;
    value = static_cast<std::uint32_t>(wide);
    return true;
}

}  // namespace quorvex
