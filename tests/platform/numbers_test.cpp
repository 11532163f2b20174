#include "platform/numbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform = varnel::platform;

namespace {

using platform::NumberBase;
using platform::NumberSyntax;

constexpr NumberSyntax kStrict{};
constexpr NumberSyntax kHex{.base = NumberBase::hexadecimal};
constexpr NumberSyntax kC{.base = NumberBase::c_notation};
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
    constexpr std::uint64_t all = UINT64_MAX;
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
        EXPECT_EQ(platform::parse_unsigned(c.text, c.syntax, c.max), c.value)
            << '"' << c.text << '"';
    }
}

TEST(Numbers, SignedReadingKeepsToItsRange) {
    constexpr NumberSyntax minus{.minus_sign = true};
    EXPECT_EQ(platform::parse_signed("-2147483648", minus, INT32_MIN, INT32_MAX), INT32_MIN);
    EXPECT_EQ(platform::parse_signed("2147483648", minus, INT32_MIN, INT32_MAX), std::nullopt);
    EXPECT_EQ(platform::parse_signed("-9223372036854775808", minus, INT64_MIN, INT64_MAX),
              INT64_MIN);
    EXPECT_EQ(platform::parse_signed("9223372036854775808", minus, INT64_MIN, INT64_MAX),
              std::nullopt);
    EXPECT_EQ(platform::parse_signed("-", minus, INT32_MIN, INT32_MAX), std::nullopt);
    EXPECT_EQ(platform::parse_signed("+5", minus, INT32_MIN, INT32_MAX), std::nullopt);
    EXPECT_EQ(platform::parse_signed("-5", kStrict, INT32_MIN, INT32_MAX), std::nullopt);
}

}  // namespace
