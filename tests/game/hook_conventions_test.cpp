// The conventions every hook shares: the guest-pointer rule, code-word groups, the rare-event
// counter, the one-time provider registration and the features' options in launcher.ini.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "game/hooks/hook_conventions.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_folder.h"

namespace varnel::tq {
namespace {

// A pointer passes when it is a multiple of 4, at least 0x08800000 and no higher than the bound,
// which is itself accepted. The bound leaves room below 0x0A000000 for what is read through the
// pointer: 0x09FFFFF0 + 0x0C + 4 and 0x09FFFFD0 + 0x2C + 4 both end exactly there.
TEST(HookConventions, PointerRule) {
    struct Case {
        std::uint32_t pointer;
        std::uint32_t bound;
        bool ok;
    };
    const Case cases[] = {
        {0x09FFF000, kObjectBound, true},       {0x09FFF004, kObjectBound, false},
        {0x09FFEFFF, kObjectBound, false},      {0x09FFEFFE, kObjectBound, false},
        {0x08800000, kObjectBound, true},       {0x087FFFFC, kObjectBound, false},
        {0x00000000, kObjectBound, false},      {0x09F90000, kPlayerDataBound, true},
        {0x09F90004, kPlayerDataBound, false},  {0x09FFFFF0, kStackSlot0CBound, true},
        {0x09FFFFF4, kStackSlot0CBound, false}, {0x09FFFFD0, kStackSlot2CBound, true},
        {0x09FFFFD4, kStackSlot2CBound, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pointer_ok(c.pointer, c.bound), c.ok) << std::hex << c.pointer;
    // 0x0A000000 - 0x1000 gives 0x09FFF000. An extent of 0x02000000 would put the bound below the
    // lowest valid address, so the result is 0, a bound that no pointer can meet.
    EXPECT_EQ(bound_for_extent(0x1000), kObjectBound);
    EXPECT_EQ(bound_for_extent(0x02000000), 0u);
}

// A group matches only when every one of its words is in guest memory, and the overloads for a
// view and for the memory itself must agree.
TEST(HookConventions, CodeWordGroupPassesOnlyWhole) {
    const std::span<const CodeWord> groups[] = {
        code_groups::quest_overlay, code_groups::smithy_overlay, code_groups::hit_routine,
        code_groups::supported_executable};
    for (const auto group : groups) {
        std::vector<skrq_test::GuestFixture::Word> words;
        for (const CodeWord& w : group) words.push_back({w.address, w.word});
        SCOPED_TRACE(group.front().instruction);
        // -1 excepts no word, so the first pass expects a match; each later pass excepts one index
        // and expects none. The cast keeps the comparison signed: against an unsigned size, -1
        // would become huge and the loop would not run.
        for (int except = -1; except < static_cast<int>(words.size()); ++except) {
            // A new guest for each pass, so that words put by an earlier pass cannot complete the
            // group.
            skrq_test::GuestFixture guest;
            guest.put_words(words, except);
            EXPECT_EQ(code_matches(guest.view(), group), except < 0) << except;
            EXPECT_EQ(code_matches(guest.memory, group), except < 0) << except;
        }
    }
    // Another overlay in the slot: the quest words are not there.
    skrq_test::GuestFixture guest;
    EXPECT_FALSE(code_matches(guest.view(), code_groups::quest_overlay));
}

// note() returns the running count when it is a power of two and 0 otherwise; the 17th call shows
// that 16 is not followed at once by another print.
TEST(HookConventions, RareEventsPrintThePowersOfTwo) {
    RareEvent event;
    std::vector<std::uint64_t> printed;
    for (int i = 0; i < 17; ++i)
        if (const std::uint64_t count = event.note()) printed.push_back(count);
    EXPECT_EQ(printed, (std::vector<std::uint64_t>{1, 2, 4, 8, 16}));
}

int registrations = 0;
std::vector<std::string> registered_ids;
OverlayProvider test_provider() {
    OverlayProvider p;
    p.id = "test-feature";
    p.hooks = {"test_hook"};
    return p;
}
OverlayProvider other_provider() {
    OverlayProvider p;
    p.id = "other-feature";
    return p;
}

// The provider function is the template argument, so each one has its own remembered result. A
// refusal is remembered like a success: four calls reach the registrar twice, and the second call
// for the refused provider returns false without asking again.
TEST(HookConventions, SecondRegisterCallRegistersNothing) {
    set_provider_registrar([](OverlayProvider p) {
        ++registrations;
        registered_ids.push_back(p.id);
        return p.id == "test-feature";
    });
    EXPECT_TRUE(register_feature_once<test_provider>());
    EXPECT_TRUE(register_feature_once<test_provider>());
    EXPECT_FALSE(register_feature_once<other_provider>());
    EXPECT_FALSE(register_feature_once<other_provider>());
    EXPECT_EQ(registrations, 2);
    EXPECT_EQ(registered_ids, (std::vector<std::string>{"test-feature", "other-feature"}));
    // With no registrar set, registering fails. Clearing it also keeps this test's lambda from
    // serving later tests in the process.
    set_provider_registrar(nullptr);
    EXPECT_FALSE(register_overlay_provider(test_provider()));
}

TEST(HookConventions, OptionsKeepTheDefaultUnlessTheWholeTextIsValid) {
    const skrq_test::TempFolder data("hook-options");
    ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
    struct NumberCase {
        const char* stored;
        float expected;
    };
    // Malformed or non-finite text gives the default 2, while a valid number out of range is
    // clamped: 9 becomes 4 and -3 becomes 0.5, but inf becomes 2, not 4.
    const NumberCase numbers[] = {
        {"1.5", 1.5f},  {"1.500000", 1.5f}, {"1.5x", 2.0f}, {"nan", 2.0f}, {"inf", 2.0f},
        {"-inf", 2.0f}, {"", 2.0f},         {" 1", 2.0f},   {"9", 4.0f},   {"-3", 0.5f},
    };
    for (const NumberCase& c : numbers) {
        data.write("launcher.ini", std::string("feature.size=") + c.stored + "\n");
        EXPECT_EQ(options::read_number("feature.size", 2.0f, 0.5f, 4.0f), c.expected) << c.stored;
    }
    data.write("launcher.ini", "");
    EXPECT_EQ(options::read_number("feature.size", 2.0f, 0.5f, 4.0f), 2.0f);

    // 0.25 differs from both expected channels, 1 and 128/255, so a fallback cannot be mistaken
    // for a parsed colour.
    const options::Colour fallback{0.25f, 0.25f, 0.25f};
    struct ColourCase {
        const char* stored;
        bool valid;
    };
    // Exactly six hex digits of either case are valid; "#FF800" and "FF 800" have six characters
    // and still fail.
    const ColourCase colours[] = {{"FF8000", true},   {"ff8000", true},  {"FF800", false},
                                  {"FF80001", false}, {"#FF800", false}, {"GG8000", false},
                                  {"FF 800", false}};
    for (const ColourCase& c : colours) {
        data.write("launcher.ini", std::string("feature.colour=") + c.stored + "\n");
        const auto colour = options::read_colour("feature.colour", fallback);
        EXPECT_EQ(colour.r, c.valid ? 1.0f : 0.25f) << c.stored;
        EXPECT_EQ(colour.g, c.valid ? 128.0f / 255.0f : 0.25f) << c.stored;
    }

    EXPECT_EQ(options::key("damage_numbers", "size"), "damage_numbers.size");
    EXPECT_EQ(options::format_number(1.5f), "1.500000");
    // Channels are rounded to the nearest step: 0.5 x 255 = 127.5 becomes 128, hex 80. Below, 0.2
    // x 255 = 51 is hex 33.
    EXPECT_EQ(options::format_colour({1.0f, 0.5f, 0.0f}), "FF8000");
    ASSERT_TRUE(options::write_colour("feature.colour", {0.0f, 1.0f, 0.2f}));
    EXPECT_EQ(options::format_colour(options::read_colour("feature.colour", fallback)), "00FF33");
    // Each read passes the opposite default, so the expected value can only come from the file.
    ASSERT_TRUE(options::write_switch("feature.on", true));
    EXPECT_TRUE(options::read_switch("feature.on", false));
    ASSERT_TRUE(options::write_switch("feature.on", false));
    EXPECT_FALSE(options::read_switch("feature.on", true));
    data.write("launcher.ini", "feature.on=yes\n");
    EXPECT_TRUE(options::read_switch("feature.on", true));
    ASSERT_TRUE(options::write_number("feature.size", 3.25f));
    EXPECT_EQ(options::read_number("feature.size", 2.0f, 0.5f, 4.0f), 3.25f);
}

}  // namespace
}  // namespace varnel::tq
