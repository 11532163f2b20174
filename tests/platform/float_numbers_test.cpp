#include "platform/float_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace platform = varnel::platform;

namespace {

using platform::FloatSyntax;

// The same bits, or both NaN.
bool same(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Readers written against strtof keep its answers: the value and where it stopped, for every
// form it knows and for the texts it stops early in or reads no number from.
TEST(FloatNumbers, LikeStrtofReadsWhatStrtofReads) {
    for (const char* text : {"0",
                             "-0",
                             "1.5",
                             "  \t-2.25e3x",
                             "+7",
                             ".5",
                             "5.",
                             "1e",
                             "1e+",
                             "1e-2",
                             "-.e1",
                             "e5",
                             "",
                             " ",
                             "+",
                             "-",
                             "+-1",
                             "--1",
                             "- 1",
                             "0x1.8p3",
                             "0X10",
                             "-0x.8",
                             "0x",
                             "0xg",
                             "0x.p1",
                             "inf",
                             "-Infinity",
                             "infinit",
                             "nan",
                             "NaN(12)",
                             "1e40",
                             "-1e40",
                             "1e-40",
                             "1e-50",
                             "1e400",
                             "1e-400",
                             "123456789012345678901234567890123456789012",
                             "3,5",
                             "1.0f",
                             "0.1"}) {
        SCOPED_TRACE(std::string("\"") + text + "\"");
        char* end = nullptr;
        const float expected = std::strtof(text, &end);
        const std::optional<platform::FloatPrefix> read =
            platform::parse_float_prefix(text, platform::like_strtof);
        if (end == text) {
            EXPECT_FALSE(read.has_value());
            continue;
        }
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(same(read->value, expected)) << read->value << " vs " << expected;
        EXPECT_EQ(read->length, static_cast<std::size_t>(end - text));
    }
}

TEST(FloatNumbers, EachSyntaxAcceptsOnlyItsOwnForms) {
    constexpr FloatSyntax strict{};
    constexpr FloatSyntax plus_and_rest{.plus_sign = true, .trailing_text = true};
    struct Case {
        std::string_view text;
        FloatSyntax syntax;
        std::optional<float> value;
    } const cases[] = {
        {"2.5", strict, 2.5f},
        {"-2.5", strict, -2.5f},
        {"1e3", strict, 1000.0f},
        {" 2.5", strict, std::nullopt},  // no blank before it
        {"+2.5", strict, std::nullopt},  // nor a plus
        {"2.5 ", strict, std::nullopt},  // nor anything after it
        {"0x10", strict, std::nullopt},  // "0" and then text
        {"1e40", strict, std::nullopt},  // past the range: no number
        {"", strict, std::nullopt},
        {"+2.5cm", plus_and_rest, 2.5f},
        {"2.5cm", plus_and_rest, 2.5f},
        {"+-1", plus_and_rest, std::nullopt},
        {" 2.5", plus_and_rest, std::nullopt},
        {"0x10", plus_and_rest, 0.0f},  // without hexadecimal, the 0 before the x
        {" +0x10 ", platform::like_strtof, 16.0f},
        {"1e40", platform::like_strtof, INFINITY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + std::string(c.text) + "\"");
        EXPECT_EQ(platform::parse_float(c.text, c.syntax), c.value);
    }
    // A view is read to its end only: what lies beyond it is not the number's.
    const std::string_view cut = std::string_view("12345").substr(0, 2);
    EXPECT_EQ(platform::parse_float(cut), 12.0f);
}

}  // namespace
