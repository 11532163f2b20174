#pragma once
// The one reader of whole numbers in settings, environment values, command-line arguments and
// text formats. Each caller states the syntax it accepts, so a value written for one of them
// keeps meaning what it always meant there.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace varnel::platform {

enum class NumberBase {
    decimal,
    hexadecimal,  // digits only, no "0x"
    c_notation,   // decimal, "0x"/"0X" hexadecimal, leading-0 octal
};

struct NumberSyntax {
    NumberBase base = NumberBase::decimal;
    bool leading_space = false;  // white space before the number is skipped, as strtoul does
    bool plus_sign = false;      // a '+' before the digits
    bool minus_sign = false;     // a '-' before the digits (signed reading only)
    bool trailing_text = false;  // the number the text starts with; what follows is ignored
    // Readers written against the C library keep its answers: an unsigned reading takes a '-'
    // and wraps the value round as strtoull does, and a number past 64 bits reads as the
    // nearest end of the range instead of as no number.
    bool minus_wraps = false;
    bool saturate = false;
};

// The C library's decimal readings of the number a text starts with, for callers written
// against them: strtol, strtoll and atol (like_strtol), strtoul and strtoull (like_strtoul).
inline constexpr NumberSyntax like_strtol{.leading_space = true,
                                          .plus_sign = true,
                                          .minus_sign = true,
                                          .trailing_text = true,
                                          .saturate = true};
inline constexpr NumberSyntax like_strtoul{.leading_space = true,
                                           .plus_sign = true,
                                           .trailing_text = true,
                                           .minus_wraps = true,
                                           .saturate = true};

// Nothing for text without a number in that syntax, a value above max, or an overflow; a sign
// that the syntax does not allow is refused, never wrapped round.
constexpr std::optional<std::uint64_t> parse_unsigned(
    std::string_view text, NumberSyntax syntax = {},
    std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) noexcept;

// The same with a sign; values outside [min, max] are refused.
constexpr std::optional<std::int64_t> parse_signed(std::string_view text, NumberSyntax syntax,
                                                   std::int64_t min, std::int64_t max) noexcept;

// The unsigned number the text starts with and the characters it takes (white space and sign
// included), for formats that go on after it; trailing_text is implied.
struct NumberPrefix {
    std::uint64_t value = 0;
    std::size_t length = 0;
};
constexpr std::optional<NumberPrefix> parse_unsigned_prefix(
    std::string_view text, NumberSyntax syntax = {},
    std::uint64_t max = std::numeric_limits<std::uint64_t>::max()) noexcept;

namespace number_detail {

constexpr int digit_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

constexpr bool is_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

struct Magnitude {
    std::uint64_t value = 0;
    bool negative = false;
    bool overflow = false;   // only with syntax.saturate
    std::size_t length = 0;  // characters taken
};

constexpr std::optional<Magnitude> read(std::string_view text,
                                        const NumberSyntax& syntax) noexcept {
    const std::size_t size = text.size();
    if (syntax.leading_space) {
        while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    }
    Magnitude result;
    if (!text.empty() &&
        ((text.front() == '+' && syntax.plus_sign) || (text.front() == '-' && syntax.minus_sign))) {
        result.negative = text.front() == '-';
        text.remove_prefix(1);
    }
    unsigned base = syntax.base == NumberBase::hexadecimal ? 16 : 10;
    if (syntax.base == NumberBase::c_notation && text.size() > 1 && text[0] == '0') {
        // "0x" counts only with a hex digit after it; otherwise the number is the leading 0
        // and the rest is text, as strtoull reads it.
        if ((text[1] == 'x' || text[1] == 'X') && text.size() > 2 && digit_value(text[2]) < 16) {
            base = 16;
            text.remove_prefix(2);
        } else {
            base = 8;
        }
    }
    std::size_t used = 0;
    for (; used < text.size(); ++used) {
        const int digit = digit_value(text[used]);
        if (digit >= static_cast<int>(base)) break;
        if (result.overflow) continue;
        if (result.value > (std::numeric_limits<std::uint64_t>::max() - digit) / base) {
            if (!syntax.saturate) return std::nullopt;
            result.overflow = true;
            continue;
        }
        result.value = result.value * base + static_cast<unsigned>(digit);
    }
    if (used == 0 || (used != text.size() && !syntax.trailing_text)) return std::nullopt;
    result.length = size - text.size() + used;
    return result;
}

constexpr std::uint64_t unsigned_value(const Magnitude& number) noexcept {
    if (number.overflow) return std::numeric_limits<std::uint64_t>::max();
    return number.negative ? 0 - number.value : number.value;
}

}  // namespace number_detail

constexpr std::optional<std::uint64_t> parse_unsigned(std::string_view text, NumberSyntax syntax,
                                                      std::uint64_t max) noexcept {
    syntax.minus_sign = syntax.minus_wraps;
    const std::optional<number_detail::Magnitude> number = number_detail::read(text, syntax);
    if (!number) return std::nullopt;
    const std::uint64_t value = number_detail::unsigned_value(*number);
    if (value > max) return std::nullopt;
    return value;
}

constexpr std::optional<std::int64_t> parse_signed(std::string_view text, NumberSyntax syntax,
                                                   std::int64_t min, std::int64_t max) noexcept {
    const std::optional<number_detail::Magnitude> number = number_detail::read(text, syntax);
    if (!number) return std::nullopt;
    constexpr std::uint64_t most = std::uint64_t{std::numeric_limits<std::int64_t>::max()};
    std::int64_t value = 0;
    if (number->overflow || number->value > most + (number->negative ? 1 : 0)) {
        if (!syntax.saturate) return std::nullopt;
        value = number->negative ? std::numeric_limits<std::int64_t>::min()
                                 : std::numeric_limits<std::int64_t>::max();
    } else {
        value = number->negative ? static_cast<std::int64_t>(0 - number->value)
                                 : static_cast<std::int64_t>(number->value);
    }
    if (value < min || value > max) return std::nullopt;
    return value;
}

constexpr std::optional<NumberPrefix> parse_unsigned_prefix(std::string_view text,
                                                            NumberSyntax syntax,
                                                            std::uint64_t max) noexcept {
    syntax.minus_sign = syntax.minus_wraps;
    syntax.trailing_text = true;
    const std::optional<number_detail::Magnitude> number = number_detail::read(text, syntax);
    if (!number) return std::nullopt;
    const std::uint64_t value = number_detail::unsigned_value(*number);
    if (value > max) return std::nullopt;
    return NumberPrefix{value, number->length};
}

}  // namespace varnel::platform
