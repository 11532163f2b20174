/*
 * Fills a fixed template from its last digit backwards, so 31 becomes 0x0000001F with leading
 * zeros.
 */
#include "runtime/error.h"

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

}  // namespace quorvex
