/*
 * Reads decimal and optionally hexadecimal floats with std::from_chars, adding the forms it does
 * not take itself: leading space, a plus sign, the "0x" prefix and rounding of out-of-range
 * values. The prefix reader does the work and reports how many characters it used; parse_float
 * compares that count with the text's size to refuse leftovers.
 */
#include "platform/float_numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace varnel::platform {
namespace {

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A magnitude out of the float range, as strtof rounds it: to an infinity or towards 0. The
// double reading decides; past even its range, the exponent's sign does.
float out_of_range(const char* first, const char* last, std::chars_format format) {
    // "1e39" fits a double and exceeds the largest float, so it gives infinity; "1e-50" also fits
    // and the cast makes it 0. "1e-400" fits neither type and gives 0 through its '-'.
    double wide = 0;
    if (std::from_chars(first, last, wide, format).ec == std::errc{}) {
        if (wide > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
        return static_cast<float>(wide);
    }
    // In hexadecimal 'e' is an ordinary digit, so the exponent mark there is 'p'. Subtracting 32
    // gives the upper-case letter in ASCII.
    const char exponent = format == std::chars_format::hex ? 'p' : 'e';
    for (const char* p = first; p + 1 < last; ++p) {
        if ((*p == exponent || *p == exponent - 32) && p[1] == '-') return 0.0f;
    }
    return std::numeric_limits<float>::infinity();
}

}  // namespace

std::optional<FloatPrefix> parse_float_prefix(std::string_view text, FloatSyntax syntax) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin;
    if (syntax.leading_space) {
        while (p != end && is_space(*p)) ++p;
    }
    bool negative = false;
    if (p != end && (*p == '-' || (*p == '+' && syntax.plus_sign))) {
        negative = *p == '-';
        ++p;
    }
    // from_chars takes a '-' of its own; the sign has been read.
    if (p == end || *p == '-' || *p == '+') return std::nullopt;

    std::chars_format format = std::chars_format::general;
    const char* digits = p;
    // A digit must follow "0x", directly or after a point. Otherwise only the "0" is read: "0xg"
    // gives 0 with length 1.
    if (syntax.hexadecimal && end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        (is_hex_digit(p[2]) || (p[2] == '.' && end - p > 3 && is_hex_digit(p[3])))) {
        format = std::chars_format::hex;
        digits = p + 2;
    }
    float magnitude = 0.0f;
    const std::from_chars_result read = std::from_chars(digits, end, magnitude, format);
    if (read.ec == std::errc::result_out_of_range) {
        if (!syntax.saturate) return std::nullopt;
        // from_chars leaves the value untouched here but still sets ptr past the number, so the
        // length below stays right.
        magnitude = out_of_range(digits, read.ptr, format);
    } else if (read.ec != std::errc{}) {
        return std::nullopt;
    }
    // The length counts from the start of the text: " +0x1.8p3" in the strtof syntax gives 12 and
    // length 9. Negating last keeps the sign of "-0" and makes "-1e39" negative infinity.
    return FloatPrefix{negative ? -magnitude : magnitude,
                       static_cast<std::size_t>(read.ptr - begin)};
}

std::optional<float> parse_float(std::string_view text, FloatSyntax syntax) {
    const std::optional<FloatPrefix> number = parse_float_prefix(text, syntax);
    if (!number || (number->length != text.size() && !syntax.trailing_text)) return std::nullopt;
    return number->value;
}

}  // namespace varnel::platform
