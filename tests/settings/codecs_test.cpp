// The value codecs of the settings keys, one table per codec.

#include "settings/codecs.h"

#include <gtest/gtest.h>

#include <optional>

namespace varnel::settings {
namespace {

// Feeds tables of texts to the parsers of settings values and checks both the verdict and the
// value left behind. The parsers write through a reference and return whether the text was
// accepted, so several tests start from a marker value to show that a refusal changes nothing. The
// formatters are checked for their fixed output and for their fallback on unknown numbers. The
// readers of environment values come last and are more lenient: they have no way to refuse.
TEST(Codecs, Booleans) {
    // An empty expectation means the text is refused. Words count in lower case only, so "TRUE"
    // and "Yes" are no booleans.
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"1", true},    {"true", true}, {"on", true}, {"yes", true}, {"0", false}, {"false", false},
        {"off", false}, {"no", false},  {"", {}},     {"TRUE", {}},  {"Yes", {}},  {"2", {}},
    };
    for (const auto& [text, expected] : cases) {
        bool value = true;
        EXPECT_EQ(parse_bool(text, value), expected.has_value()) << text;
        if (expected) {
            EXPECT_EQ(value, *expected) << text;
        }
    }
    EXPECT_EQ(format_bool(true), "1");
    EXPECT_EQ(format_bool(false), "0");
}

TEST(Codecs, BoundedIntegers) {
    struct Case {
        const char* text;
        std::uint32_t lo, hi;
        std::optional<std::int32_t> expected;
    };
    // Numbers out of range are accepted and moved to a bound, while text that is not wholly a
    // number is refused. A negative number ends at the upper bound: "-5" in 0 to 100 gives 100.
    // Twenty nines exceed 64 bits and still give the upper bound, 8.
    const Case cases[] = {
        {"250", 0, 100, 100},
        {"40", 0, 100, 40},
        {"0", 1, 4, 1},
        {"-5", 0, 100, 100},
        {"+7", 0, 100, 7},
        {"80", 1024, 65534, 1024},
        {"65535", 1024, 65534, 65534},
        {"99999999999999999999", 0, 8, 8},
        {"", 0, 100, {}},
        {"loud", 0, 100, {}},
        {"12x", 0, 100, {}},
        {"+", 0, 100, {}},
        {"1.5", 0, 100, {}},
    };
    for (const Case& c : cases) {
        // No case expects -42, so finding it afterwards proves that a refused text left the value
        // alone.
        std::int32_t value = -42;
        EXPECT_EQ(parse_bounded_int(c.text, c.lo, c.hi, value), c.expected.has_value()) << c.text;
        EXPECT_EQ(value, c.expected.value_or(-42)) << c.text;
    }
}

TEST(Codecs, BoundedFloats) {
    struct Case {
        const char* text;
        float lo, hi;
        std::optional<float> expected;
    };
    // Unlike the integers, a negative number goes to the lower bound: "-1" gives 0. Infinity is
    // clamped to the upper bound, but "nan" has no place in a range and is refused, as is a
    // trailing blank.
    const Case cases[] = {
        {"1000", 20, 720, 720.0f}, {"0.3", 0, 0.9f, 0.3f}, {"-1", 0, 0.9f, 0.0f},
        {"1.5e1", 0, 100, 15.0f},  {"x", 0, 1, {}},        {"", 0, 1, {}},
        {"0.5 ", 0, 1, {}},        {"nan", 0, 1, {}},      {"inf", 0, 1, 1.0f},
    };
    for (const Case& c : cases) {
        float value = -42.0f;
        EXPECT_EQ(parse_bounded_float(c.text, c.lo, c.hi, value), c.expected.has_value()) << c.text;
        EXPECT_FLOAT_EQ(value, c.expected.value_or(-42.0f)) << c.text;
    }
    EXPECT_EQ(format_float(190.0f), "190.00");
    EXPECT_EQ(format_float(0.15f), "0.15");
    EXPECT_EQ(format_float(720.0f), "720.00");
    EXPECT_EQ(format_float(-1.0f), "-1.00");
}

TEST(Codecs, OptionsLanguagesAndTriggerProfiles) {
    std::uint32_t value = 9;
    EXPECT_TRUE(parse_option("fill", aspect_options(), value));
    EXPECT_EQ(value, 2u);
    EXPECT_FALSE(parse_option("Fill", aspect_options(), value));
    EXPECT_EQ(value, 2u);
    EXPECT_EQ(format_option(4, frame_rate_options()), "120");
    // A number without an option gives the text "30" instead of failing.
    EXPECT_EQ(format_option(77, frame_rate_options()), "30");

    // A null expectation means refused. Case is ignored, an underscore stands for a hyphen, and
    // plain "pt" becomes "pt-BR".
    const std::pair<const char*, const char*> languages[] = {
        {"auto", "auto"},   {"AUTO", "auto"}, {"En", "en"},  {"pt", "pt-BR"},    {"PT_BR", "pt-BR"},
        {"pt-br", "pt-BR"}, {"de", nullptr},  {"", nullptr}, {"pt br", nullptr},
    };
    for (const auto& [text, expected] : languages) {
        std::string language = "kept";
        EXPECT_EQ(normalize_language(text, language), expected != nullptr) << text;
        EXPECT_EQ(language, expected != nullptr ? expected : "kept") << text;
    }

    // This game lists no trigger profiles: only "standard" exists.
    EXPECT_TRUE(parse_trigger_profile("standard", value));
    EXPECT_EQ(value, 0u);
    // Moved away from 0, the value of "standard", so that a refused name writing 0 would be
    // noticed.
    value = 3;
    EXPECT_FALSE(parse_trigger_profile("swapped", value));
    EXPECT_FALSE(parse_trigger_profile("Standard", value));
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(format_trigger_profile(0), "standard");
    EXPECT_EQ(format_trigger_profile(5), "standard");
}

TEST(Codecs, Lists) {
    // Empty items are dropped, but blanks around an item belong to it.
    EXPECT_EQ(split_list("a,,b , c"), (std::vector<std::string>{"a", "b ", " c"}));
    EXPECT_EQ(split_list(""), std::vector<std::string>{});
    EXPECT_EQ(split_list(",,"), std::vector<std::string>{});
    EXPECT_EQ(join_list({"host:1", "other"}), "host:1,other");
    EXPECT_EQ(join_list({}), "");
}

TEST(Codecs, EnvironmentValues) {
    for (const char* no : {"0", "no", "off", "false"}) EXPECT_FALSE(env_true(no)) << no;
    // Anything except the four lower-case words counts as true, even an empty value or "FALSE",
    // which parse_bool would refuse.
    for (const char* yes : {"", "1", "FALSE", "No", "anything"}) EXPECT_TRUE(env_true(yes)) << yes;

    struct Case {
        const char* text;
        float expected;
    };
    // Text without a leading number gives the default 0.15, and so does "nan". Trailing letters
    // are ignored, so "0.3abc" gives 0.3, and 5 is clamped to 0.9.
    const Case cases[] = {{"abc", 0.15f}, {"", 0.15f},  {"0.3abc", 0.3f},
                          {"5", 0.9f},    {"-2", 0.0f}, {"nan", 0.15f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(env_float(c.text, 0.15f, 0.0f, 0.9f), c.expected) << c.text;
}

}  // namespace
}  // namespace varnel::settings
