#pragma once
// The one reader of floating-point numbers in settings, environment values, input scripts and
// text formats. As with whole numbers, each caller states the forms it accepts, so that a value
// written for one of them keeps meaning what it always meant there. It reads as the "C" locale
// does, whatever the process's locale.

#include <cstddef>
#include <optional>
#include <string_view>

namespace varnel::platform {

struct FloatSyntax {
    bool leading_space = false;  // white space before the number is skipped, as strtof does
    bool plus_sign = false;      // a '+' before the number ('-' is always taken)
    bool trailing_text = false;  // the number the text starts with; what follows is ignored
    bool hexadecimal = false;    // "0x" numbers with a binary exponent ("0x1.8p3"), as strtof
    // A number past the float range reads as an infinity and one below it as 0 (or the nearest
    // denormal), as strtof gives them, instead of as no number.
    bool saturate = false;
};

// Everything strtof reads: what readers written against it accept.
inline constexpr FloatSyntax like_strtof{.leading_space = true,
                                         .plus_sign = true,
                                         .trailing_text = true,
                                         .hexadecimal = true,
                                         .saturate = true};

// The number and the characters it takes (white space and sign included).
struct FloatPrefix {
    float value = 0.0f;
    std::size_t length = 0;
};

// Nothing for text that does not start with a number in that syntax; "inf", "infinity" and
// "nan" in any case are numbers, for the caller to keep or refuse.
std::optional<FloatPrefix> parse_float_prefix(std::string_view text, FloatSyntax syntax);

// The same for text that is only the number, unless the syntax allows trailing text.
std::optional<float> parse_float(std::string_view text, FloatSyntax syntax = {});

}  // namespace varnel::platform
