// The interpreter's settings: the parsers of their texts, and (with the environment this test is
// started with) the budget that refuses trailing text, the fallback switch and the watch reports.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/base/error.h"
#include "runtime/cpu/interpreter_state.h"
#include "tests/runtime/cpu/interpreter_support.h"

namespace quorvex::interp_test {
namespace {

namespace detail = interpreter_detail;

// The environment of this process, in place before the interpreter first reads its settings.
const bool environment_set = [] {
    // Not a whole number, so it must be refused altogether and leave the default budget of 1024,
    // rather than be read as 12.
    setenv("QUORVEX_INTERPRETER_BUDGET", "12abc", 1);
    setenv("QUORVEX_NO_INTERPRETER", "", 1);
    // Out of order and with a duplicate, this list comes down to 0x08900000 and 0x08900004; "junk"
    // ends it before 0x08900008.
    setenv("QUORVEX_INTERPRETER_WATCH", "0x08900004,0x08900000 0x08900004 junk 0x08900008", 1);
    // The limit counts per address, so two watched addresses may give four reports in total.
    setenv("QUORVEX_INTERPRETER_WATCH_LIMIT", "2", 1);
    // More than the 64 words a report prints, so the watch test also checks that upper bound.
    setenv("QUORVEX_INTERPRETER_WATCH_WORDS", "100", 1);
    setenv("QUORVEX_INTERPRETER_BLOCK_STATS", "1", 1);
    return true;
}();

// The whole text must be one number. The prefix picks the base, so "010" is octal 8 and "09" is
// refused for its 9. Signs and blanks, which strtoull would accept, are refused too, as is a value
// beyond 64 bits.
TEST(InterpreterSettingsText, WholeNumbersInCNotation) {
    const struct {
        const char* text;
        std::optional<std::uint64_t> value;
    } rows[] = {
        {"1024", 1024},
        {"0x40", 64},
        {"0X1f", 31},
        {"010", 8},
        {"0", 0},
        {"", std::nullopt},
        {"12abc", std::nullopt},
        {"-1", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"0x", std::nullopt},
        {"09", std::nullopt},
        {"99999999999999999999999", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(detail::parse_whole_unsigned(row.text), row.value) << row.text;
}

TEST(InterpreterSettingsText, LeadingNumbersAndAddressLists) {
    EXPECT_EQ(detail::parse_leading_unsigned("40"), 40u);
    EXPECT_EQ(detail::parse_leading_unsigned("7 reports"), 7u);
    EXPECT_EQ(detail::parse_leading_unsigned("0"), 0u);
    EXPECT_EQ(detail::parse_leading_unsigned("none"), std::nullopt);
    EXPECT_EQ(detail::parse_leading_unsigned(""), std::nullopt);

    using List = std::vector<std::uint32_t>;
    // Reads 16, 8 and 16 again, then stops at "junk" without reaching the 4; the result comes back
    // sorted and without duplicates.
    EXPECT_EQ(detail::parse_address_list("0x10, 8 ,0x10 junk 4"), (List{8, 16}));
    // Empty items between separators are passed over, and 010 is octal here as well.
    EXPECT_EQ(detail::parse_address_list("5,,6  010"), (List{5, 6, 8}));
    EXPECT_EQ(detail::parse_address_list(""), List{});
    EXPECT_EQ(detail::parse_address_list("x1"), List{});
}

// A leading number ends where C's strtoull would stop reading it.
TEST(InterpreterSettingsText, LeadingNumbersEndWhereCNotationEnds) {
    // The number ends at the first character that its base does not allow: "0778" reads 077, which
    // is 63, and leaves the 8. Two results differ from strtoull: 2^64 gives no value instead of
    // the largest one, and a leading sign or blank is refused.
    const struct {
        const char* text;
        std::optional<std::uint64_t> value;
    } rows[] = {
        {"0x1F,", 31},
        {"0X10g", 16},
        {"0x", 0},
        {"0xg", 0},
        {"09", 0},
        {"0778", 63},
        {"12abc", 12},
        {"18446744073709551615 max", 18446744073709551615u},
        {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(detail::parse_leading_unsigned(row.text), row.value) << row.text;
    }
    using List = std::vector<std::uint32_t>;
    EXPECT_EQ(detail::parse_address_list("0x,7"), List{0});  // the "x" ends the list
    // No separator is needed between numbers: "09" yields 0, reading goes on at the 9, and sorting
    // puts the 3 between them.
    EXPECT_EQ(detail::parse_address_list("09 3"), (List{0, 3, 9}));
}

// The dispatch forms: host code and the threaded runner unless named otherwise; a state built
// with the defaults gives its blocks host code wherever the host can run it.
TEST(InterpreterSettingsEnvironment, DispatchFormsAndHostCode) {
    const struct {
        const char* text;  // null: unset
        bool threaded, host_code;
    } rows[] = {
        {nullptr, true, true},
        {"switch", false, false},
        {"threaded", true, false},
        {"host", true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text != nullptr ? row.text : "unset");
        if (row.text != nullptr)
            setenv("QUORVEX_INTERPRETER_DISPATCH", row.text, 1);
        else
            unsetenv("QUORVEX_INTERPRETER_DISPATCH");
        // Called directly for each row, so that it reads the variable just set and not settings
        // loaded earlier.
        const detail::Settings settings = detail::load_settings();
        EXPECT_EQ(settings.threaded_dispatch, row.threaded);
        EXPECT_EQ(settings.host_code, row.host_code);
    }
    // The state below must see the defaults, and later tests must not inherit the last row's form.
    unsetenv("QUORVEX_INTERPRETER_DISPATCH");
    InterpreterState state;
    EXPECT_EQ(state.host_code(), HostCodeArena::supported());
#if defined(__x86_64__)
    EXPECT_TRUE(state.host_code());
#endif
}

TEST(InterpreterSettingsEnvironment, BudgetAndFallbackSwitch) {
    ASSERT_TRUE(environment_set);
    EXPECT_EQ(interpreter_instruction_budget(), 1024u);
    EXPECT_FALSE(interpreter_fallback_enabled());
    set_interpreter_fallback_enabled(true);
    EXPECT_TRUE(interpreter_fallback_enabled());
    // The switch is process-wide, so it is put back to the off state the environment gave it.
    set_interpreter_fallback_enabled(false);
    EXPECT_FALSE(interpreter_fallback_enabled());
}

// The block cache's line follows the totals (the watch keeps this process's runs off blocks).
TEST(InterpreterSettingsEnvironment, BlockStatsSwitchAddsTheBlockCacheLine) {
    GuestMachine machine;
    AllegrexContext& c = machine.cpu();
    machine.place({nop(), nop(), nop()});
    ASSERT_EQ(interpret_allegrex(machine.runtime(), c, 3), InterpreterExit::budget_exhausted);
    // Capturing starts after the run, which keeps that run's own watch reports out of the text
    // searched below.
    testing::internal::CaptureStderr();
    machine.runtime().interpreter().report_stats(0);
    const std::string output = testing::internal::GetCapturedStderr();
    // The zeros show that the run never touched the block cache. The byte count is left open, and
    // with no lookups the hit rate must still print as zero instead of dividing by it.
    EXPECT_NE(
        output.find(
            "\n[interpreter] blocks lookups=0 hits=0 after_indirect=0 chained=0 built=0 dropped=0 "
            "live=0 bytes="),
        std::string::npos)
        << output;
    EXPECT_NE(output.find(" hit_rate=0.000000\n"), std::string::npos) << output;
}

TEST(InterpreterSettingsEnvironment, WatchReportsUpToTheLimitWithWordsAtA0) {
    GuestMachine machine;
    AllegrexContext& c = machine.cpu();
    machine.place({nop(), nop(), nop()});
    // Far enough above the three instructions that filling the words cannot overwrite them. Each
    // word holds its own index, so a wrong offset shows: word 9 is 0xA0000009 at +24.
    const std::uint32_t data = kCodeBase + 0x1000;
    for (std::uint32_t i = 0; i < 64; ++i) machine.memory().store32(data + 4 * i, 0xA0000000u + i);
    c.gpr[a0] = data;
    c.gpr[v0] = 2;
    c.gpr[s1] = 0x11;

    testing::internal::CaptureStderr();
    // Three passes are one more than the limit, so each watched address is hit once without a
    // report. A pass leaves pc behind the third nop, hence the reset to the start.
    for (int pass = 0; pass < 3; ++pass) {
        c.pc = kCodeBase;
        ASSERT_EQ(interpret_allegrex(machine.runtime(), c, 3), InterpreterExit::budget_exhausted);
    }
    const std::string output = testing::internal::GetCapturedStderr();

    // The number #1 requires that hits made by earlier tests do not count here. Registers not set
    // above are expected as zero.
    std::string expected = "[watch] " + hex32(kCodeBase) + " #1 v0=0x00000002 a0=" + hex32(data) +
                           " a1=0x00000000 a2=0x00000000 a3=0x00000000 s0=0x00000000"
                           " s1=0x00000011 s2=0x00000000 ra=" +
                           hex32(kReturnAddress) + "\n         [a0]";
    // Eight words to a row, with offsets in hex: the last word, i = 63, stands at +fc.
    for (std::uint32_t i = 0; i < 64; ++i) {
        if (i > 0 && i % 8 == 0) expected += "\n              ";
        char offset[16];
        std::snprintf(offset, sizeof offset, " +%x=", i * 4);
        expected += offset + hex32(0xA0000000u + i);
    }
    // The line must end right after word 64; a 65th word would break the match.
    expected += "\n";
    EXPECT_NE(output.find(expected), std::string::npos) << output;

    std::size_t reports = 0;
    for (std::size_t at = output.find("[watch] "); at != std::string::npos;
         at = output.find("[watch] ", at + 1)) {
        ++reports;
    }
    EXPECT_EQ(reports, 4u)
        << output;  // two addresses, two reports each; 0x08900008 came after junk
    EXPECT_NE(output.find("[watch] " + hex32(kCodeBase + 4) + " #2 "), std::string::npos);
    EXPECT_EQ(output.find("[watch] " + hex32(kCodeBase + 8)), std::string::npos);
    EXPECT_EQ(output.find(" #3 "), std::string::npos);

    // Watch hit counts survive a statistics reset.
    reset_interpreter_stats();
    testing::internal::CaptureStderr();
    // One instruction runs, at an address that has used up its two reports; cleared counts would
    // print it as #1 again. Only "[watch]" is searched for, because the first entry after a reset
    // writes a note of its own to stderr.
    c.pc = kCodeBase;
    ASSERT_EQ(interpret_allegrex(machine.runtime(), c, 1), InterpreterExit::budget_exhausted);
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("[watch]"), std::string::npos);
}

}  // namespace
}  // namespace quorvex::interp_test
