/*
 * Checks the integer readers against tables of texts, limits and expected values, and against the
 * C library. A NumberSyntax value says which forms a reading accepts, and the same reader gives
 * different answers for the same text under different syntaxes. Whole-text readings return a value
 * or nothing; prefix readings also return how many characters the number took. The tests go from
 * strict forms through signed ranges to wrapping and saturating, and end with prefix lengths.
 */
#include "platform/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace platform = varnel::platform;

namespace {

using platform::NumberBase;
using platform::NumberSyntax;

constexpr NumberSyntax kStrict{};
constexpr NumberSyntax kHex{.base = NumberBase::hexadecimal};
// The prefix picks the base as in C source: 0x for hexadecimal, a leading 0 for octal, otherwise
// decimal. "010" is therefore 8 here and 10 under kStrict.
constexpr NumberSyntax kC{.base = NumberBase::c_notation};
// Takes strtoul's blanks, plus sign and trailing text, but neither wraps a minus nor saturates. In
// both cases the reading gives no value.
constexpr NumberSyntax kLikeStrtoul{
    .leading_space = true, .plus_sign = true, .trailing_text = true};

static_assert(platform::parse_unsigned("0x1F", kC) == 31u);

TEST(Numbers, EachSyntaxAcceptsOnlyItsOwnForms) {
    struct Case {
        std::string_view text;
        NumberSyntax syntax;
        std::uint64_t max;
        std::optional<std::uint64_t> value;
    };
    // As a limit this leaves only the 64-bit type's own range in force. Limits are inclusive: the
    // row with 18446744073709551615 is accepted.
    constexpr std::uint64_t all = UINT64_MAX;
    // The last row is 4294967296 * 1000000 + 30000. Cut to 32 bits before the limit check, it
    // would become a harmless-looking 30000 and pass the limit of 65534. Likewise 100000000 in
    // hexadecimal is 2^32, one more than its limit.
    const Case cases[] = {
        {"250000", kStrict, all, 250000},
        {"027400", kStrict, all, 27400},  // decimal never turns octal
        {"", kStrict, all, std::nullopt},
        {" 1", kStrict, all, std::nullopt},
        {"1 ", kStrict, all, std::nullopt},
        {"+1", kStrict, all, std::nullopt},
        {"-1", kStrict, all, std::nullopt},
        {"18446744073709551615", kStrict, all, UINT64_MAX},
        {"18446744073709551616", kStrict, all, std::nullopt},
        {"65535", kStrict, 65534, std::nullopt},
        {"dEaD", kHex, all, 0xDEAD},
        {"0x10", kHex, all, std::nullopt},  // digits only
        {"100000000", kHex, 0xFFFFFFFF, std::nullopt},
        {"010", kC, all, 8},
        {"08", kC, all, std::nullopt},
        {"0X1f", kC, all, 31},
        {"0x", kC, all, std::nullopt},
        {"0", kC, all, 0},
        {"0xFFFFFFFFFFFFFFFF", kC, all, UINT64_MAX},
        {"0x10000000000000000", kC, all, std::nullopt},
        {" \t+30000abc", kLikeStrtoul, all, 30000},
        {"-30000", kLikeStrtoul, all, std::nullopt},  // refused, never wrapped round
        {"abc", kLikeStrtoul, all, std::nullopt},
        {"4294967296030000", kLikeStrtoul, 65534, std::nullopt},
    };
    for (const Case& c : cases) {
        // Whole optionals are compared, so a refused text cannot pass for a reading of 0.
        EXPECT_EQ(platform::parse_unsigned(c.text, c.syntax, c.max), c.value)
            << '"' << c.text << '"';
    }
}

TEST(Numbers, SignedReadingKeepsToItsRange) {
    constexpr NumberSyntax minus{.minus_sign = true};
    // The negative side reaches one further than the positive: the digits 2147483648 fit only
    // behind a minus. Reading them as a positive 32-bit value and negating afterwards would
    // overflow.
    EXPECT_EQ(platform::parse_signed("-2147483648", minus, INT32_MIN, INT32_MAX), INT32_MIN);
    EXPECT_EQ(platform::parse_signed("2147483648", minus, INT32_MIN, INT32_MAX), std::nullopt);
    // The same edge at 64 bits, where no wider standard integer type is at hand to hold the
    // positive value first.
    EXPECT_EQ(platform::parse_signed("-9223372036854775808", minus, INT64_MIN, INT64_MAX),
              INT64_MIN);
    EXPECT_EQ(platform::parse_signed("9223372036854775808", minus, INT64_MIN, INT64_MAX),
              std::nullopt);
    EXPECT_EQ(platform::parse_signed("-", minus, INT32_MIN, INT32_MAX), std::nullopt);
    // A sign is accepted only if the syntax names it; allowing the minus does not allow the plus,
    // and kStrict below allows neither.
    EXPECT_EQ(platform::parse_signed("+5", minus, INT32_MIN, INT32_MAX), std::nullopt);
    EXPECT_EQ(platform::parse_signed("-5", kStrict, INT32_MIN, INT32_MAX), std::nullopt);
}

// The C library's answers, for readers written against it.
TEST(Numbers, WrappingAndSaturatingReadingsKeepTheCLibrarysAnswers) {
    // Has no trailing_text, so "5x" is refused although strtoul itself would read the 5.
    constexpr NumberSyntax strtoul_whole{
        .leading_space = true, .plus_sign = true, .minus_wraps = true, .saturate = true};
    struct Case {
        std::string_view text;
        std::optional<std::uint64_t> value;
    };
    // A minus wraps modulo 2^64, so -5 becomes 2^64 - 5, which is UINT64_MAX - 4. Saturation wins
    // over the wrap: digits that are too large give UINT64_MAX even behind a minus, where negating
    // the saturated value would give 1.
    const Case unsigned_cases[] = {
        {"-5", UINT64_MAX - 4},
        {"-0", 0},
        {" +7", 7},
        {"-18446744073709551615", 1},
        {"18446744073709551616", UINT64_MAX},
        {"-99999999999999999999", UINT64_MAX},
        {"-", std::nullopt},
        {"5x", std::nullopt},
    };
    for (const Case& c : unsigned_cases) {
        EXPECT_EQ(platform::parse_unsigned(c.text, strtoul_whole), c.value) << '"' << c.text << '"';
    }
    // Without the wrap, a '-' is still refused.
    EXPECT_EQ(platform::parse_unsigned("-5", NumberSyntax{.saturate = true}), std::nullopt);

    constexpr NumberSyntax strtoll_prefix{.base = NumberBase::c_notation,
                                          .leading_space = true,
                                          .plus_sign = true,
                                          .minus_sign = true,
                                          .trailing_text = true,
                                          .saturate = true};
    EXPECT_EQ(platform::parse_signed("9223372036854775808", strtoll_prefix, INT64_MIN, INT64_MAX),
              INT64_MAX);
    // The digits fit in 64 unsigned bits but are one past INT64_MIN's magnitude, so saturation has
    // to look at the signed limits too.
    EXPECT_EQ(platform::parse_signed("-0x8000000000000001", strtoll_prefix, INT64_MIN, INT64_MAX),
              INT64_MIN);
    // Here the digits overflow even the unsigned type, and the sign still decides which end is
    // returned; the z after them is allowed by trailing_text.
    EXPECT_EQ(
        platform::parse_signed("-99999999999999999999z", strtoll_prefix, INT64_MIN, INT64_MAX),
        INT64_MIN);
    // The base is chosen after the blank and the sign are passed: 012 is octal, 1 * 8 + 2 = 10,
    // then negated.
    EXPECT_EQ(platform::parse_signed(" -012", strtoll_prefix, INT64_MIN, INT64_MAX), -10);
    // A saturated value still keeps to the caller's range.
    EXPECT_EQ(platform::parse_signed("99999999999999999999", strtoll_prefix, 0, 100), std::nullopt);
}

// The named C readings agree with the C library itself on every text, lengths included.
TEST(Numbers, NamedCReadingsAgreeWithTheCLibrary) {
    // Read in base 10 on both sides, so "0x1F" is the number 0 with length 1, and "007" is 7.
    const char* const texts[] = {
        "0",
        "42",
        "  +42x",
        "\t-42",
        "-0",
        "+",
        "-",
        " ",
        "",
        "abc",
        "12 34",
        "007",
        "0x1F",
        "-1",
        "+-1",
        "--1",
        "1e5",
        "99999999999999999999",
        "-99999999999999999999",
        "9223372036854775807",
        "9223372036854775808",
        "-9223372036854775808",
        "-9223372036854775809",
        "18446744073709551615",
        "18446744073709551616",
        "-18446744073709551615",
        "\n\v\f\r 7",
    };
    for (const char* text : texts) {
        char* end = nullptr;
        const unsigned long long u = std::strtoull(text, &end, 10);
        const std::optional<platform::NumberPrefix> u_prefix =
            platform::parse_unsigned_prefix(text, platform::like_strtoul);
        // strtoull returns 0 both for a zero and for no number at all; only an end pointer left at
        // the start of the text means that nothing was read.
        ASSERT_EQ(u_prefix.has_value(), end != text) << '"' << text << '"';
        if (u_prefix) {
            EXPECT_EQ(u_prefix->value, u) << '"' << text << '"';
            // The length counts from the start of the text, skipped blanks and sign included: "
            // +42x" gives 2 + 1 + 2 = 5.
            EXPECT_EQ(u_prefix->length, static_cast<std::size_t>(end - text)) << '"' << text << '"';
            EXPECT_EQ(platform::parse_unsigned(text, platform::like_strtoul), u)
                << '"' << text << '"';
        }
        // Overwrites end, so the check below judges the signed reading and not the unsigned one
        // above.
        const long long l = std::strtoll(text, &end, 10);
        const std::optional<std::int64_t> signed_value =
            platform::parse_signed(text, platform::like_strtol, INT64_MIN, INT64_MAX);
        ASSERT_EQ(signed_value.has_value(), end != text) << '"' << text << '"';
        if (signed_value) {
            EXPECT_EQ(*signed_value, l) << '"' << text << '"';
        }
    }
}

TEST(Numbers, PrefixReadingTellsWhereTheNumberEnds) {
    // Neither this syntax nor kC sets trailing_text, yet text after the number is fine in a prefix
    // reading, which stops there and reports the length.
    constexpr NumberSyntax c_spaced{
        .base = NumberBase::c_notation, .leading_space = true, .plus_sign = true};
    struct Case {
        std::string_view text;
        NumberSyntax syntax;
        std::optional<std::uint64_t> value;
        std::size_t length;
    };
    // "0789" stops at the 8, which is no octal digit, and gives 7 with length 2. A number too
    // large for the type gives no prefix at all, not a shorter one that would fit.
    const Case cases[] = {
        {"0x10:1.5", kC, 16, 4},
        {"0xg", kC, 0, 1},  // "0x" without a hex digit: the 0 alone
        {"0789", kC, 7, 2},
        {"12", kC, 12, 2},
        {" +12 rest", c_spaced, 12, 4},
        {" 12", kC, std::nullopt, 0},
        {"x", kC, std::nullopt, 0},
        {"", kC, std::nullopt, 0},
        {"0x10000000000000000:", kC, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const auto prefix = platform::parse_unsigned_prefix(c.text, c.syntax);
        ASSERT_EQ(prefix.has_value(), c.value.has_value()) << '"' << c.text << '"';
        // The assertion above has shown that both sides are empty, so there is nothing to
        // dereference.
        if (!prefix) continue;
        EXPECT_EQ(prefix->value, *c.value) << '"' << c.text << '"';
        EXPECT_EQ(prefix->length, c.length) << '"' << c.text << '"';
    }
    static_assert(platform::parse_unsigned_prefix("077;", kC)->length == 3);
}

}  // namespace
