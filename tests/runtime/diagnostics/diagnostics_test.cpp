// The profile window and the diagnostic loop, run by Runtime::run over dummy functions
// registered at the guest addresses the diagnostics know and over synthetic guest memory.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/cpu/interpreter.h"
#include "runtime/diagnostics/diagnostics.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"
#include "tests/runtime/diagnostics/diagnostics_support.h"

namespace quorvex {
namespace {

using namespace diagnostics_test;

using Diagnostics = DiagnosticsFixture;

// --- the profile window --------------------------------------------------------------------------

TEST_F(Diagnostics, ProfileWindow) {
    const std::uint32_t a = 0x08900000, b = 0x08900010, c = 0x08900020;
    const struct {
        const char* start;
        const char* count;
        // This is the cap handed to run. The window ends the run earlier when start + count lies
        // below it, as in the first row, where 10 + 5 = 15 calls run although the limit is 100.
        std::uint64_t limit;
        std::uint64_t executed;
        std::uint64_t sampled;
        std::size_t unique;
    } cases[] = {
        {"10", "5", 100, 15, 5, 3},
        {"200", "5", 50, 50, 0, 0},                   // a start past the limit samples nothing
        {"10", "0xFFFFFFFFFFFFFFFF", 40, 40, 30, 3},  // start + count overflows: to the limit
        {"0x3", "0", 9, 9, 6, 3},                     // a count of 0: to the limit
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(std::string(t.start) + "+" + t.count);
        setenv("QUORVEX_PROFILE_DISPATCH", "", 1);
        setenv("QUORVEX_PROFILE_DISPATCH_START", t.start, 1);
        setenv("QUORVEX_PROFILE_DISPATCH_COUNT", t.count, 1);
        const std::string out = run({a, b, c}, t.limit);
        EXPECT_EQ(g_calls, t.executed);
        const std::uint32_t pc = cpu().pc;
        // Steps are numbered from 0, so after n calls the pc already points at the function of
        // step n, which has not run: 15 % 3 = 0 gives a, 50 % 3 = 2 gives c and 40 % 3 = 1 gives
        // b.
        EXPECT_EQ(pc, (std::vector<std::uint32_t>{a, b, c})[t.executed % 3]);
        const auto head = lines_with(out, "[profile-window] start=");
        ASSERT_EQ(head.size(), 1u) << out;
        // The report prints the start in decimal, so the setting is parsed first: "0x3" has to
        // appear as start=3.
        std::uint64_t start = 0;
        parse_c_unsigned(t.start, start);
        EXPECT_EQ(head[0], "[profile-window] start=" + std::to_string(start) +
                               " executed=" + std::to_string(t.executed) +
                               " sampled=" + std::to_string(t.sampled) + " pc=" + hex32(pc) +
                               " unique=" + std::to_string(t.unique));
        EXPECT_EQ(lines_with(out, "[profile-window] 0x").size(), t.unique);
        EXPECT_EQ(runtime.stop_reason(), "Dispatch profile window complete at " + hex32(pc));
        EXPECT_EQ(cpu().gpr[0], 0u);
    }
}

TEST_F(Diagnostics, ProfileWindowCountsTheSampledSteps) {
    setenv("QUORVEX_PROFILE_DISPATCH", "1", 1);
    setenv("QUORVEX_PROFILE_DISPATCH_START", "10", 1);
    setenv("QUORVEX_PROFILE_DISPATCH_COUNT", "5", 1);
    // Steps 10 to 14 of the cycle a, b, c run b, c, a, b, c.
    const std::string out = run({0x08900000, 0x08900010, 0x08900020}, 100);
    // The higher count comes first: a has the lowest address but only one hit, so it goes last,
    // while b and c share a count of 2 and appear in address order.
    EXPECT_EQ(lines_with(out, "[profile-window] 0x"),
              (std::vector<std::string>{"[profile-window] 0x08900010 count=2 name=fn_0x08900010",
                                        "[profile-window] 0x08900020 count=2 name=fn_0x08900020",
                                        "[profile-window] 0x08900000 count=1 name=fn_0x08900000"}));
}

// --- the diagnostic loop -------------------------------------------------------------------------

// With a start of 0 the diagnostic loop counts every dispatch and names the 20 most frequent.
TEST_F(Diagnostics, ProfileAtTheDispatchLimit) {
    setenv("QUORVEX_PROFILE_DISPATCH", "", 1);
    std::vector<std::uint32_t> route;
    // Address number k is pushed k + 1 times in a row, which gives 25 distinct counts and no ties
    // in the ranking. The route has 25 * 26 / 2 = 325 entries.
    for (std::uint32_t k = 0; k < 25; ++k)
        for (std::uint32_t n = 0; n <= k; ++n) route.push_back(0x08A00000 + 4 * k);
    // The limit equals the route length, so each entry runs once and the route wraps: the pc at
    // the stop is the first address again.
    const std::string out = run(route, route.size());
    EXPECT_EQ(g_calls, route.size());
    ASSERT_EQ(lines_with(out, "[profile] dispatch limit").size(), 1u);
    EXPECT_EQ(lines_with(out, "[profile] dispatch limit")[0],
              "[profile] dispatch limit pc=0x08A00000 unique=25");
    const auto top = lines_with(out, "[profile] 0x");
    ASSERT_EQ(top.size(), 20u);
    // Twenty of the 25 addresses are listed, from k = 24 (4 * 24 = 0x60, count 25) down to k = 5
    // (4 * 5 = 0x14, count 6). The five with lower counts are left out.
    EXPECT_EQ(top.front(), "[profile] 0x08A00060 count=25 name=fn_0x08A00060");
    EXPECT_EQ(top.back(), "[profile] 0x08A00014 count=6 name=fn_0x08A00014");
    EXPECT_EQ(runtime.stop_reason(), "Dispatch limit reached at 0x08A00000");
}

TEST_F(Diagnostics, RecentDispatchesOnErrorAndAtTheLimit) {
    setenv("QUORVEX_TRACE_ON_ERROR", "", 1);
    std::vector<std::uint32_t> route;
    for (std::uint32_t k = 0; k < 200; ++k) route.push_back(0x08B00000 + 4 * k);

    // One failure comes before 64 dispatches have happened and one after, since the history holds
    // at most the latest 64.
    for (std::uint64_t fail_at : {10u, 100u}) {
        SCOPED_TRACE(fail_at);
        g_calls = 0;
        g_position = 0;
        g_throw_at = fail_at;
        cpu().gpr[4] = 0x1234;
        g_route = route;
        for (std::uint32_t pc : route)
            if (!runtime.has_function(pc)) runtime.register_function(pc, follow_route, "fn");
        ::testing::internal::CaptureStderr();
        EXPECT_THROW(runtime.run(route[0], 1000), Error);
        const std::string out = ::testing::internal::GetCapturedStderr();
        const std::size_t shown = std::min<std::uint64_t>(fail_at, 64);
        EXPECT_EQ(lines_with(out, "[recent-dispatches] ")[0],
                  "[recent-dispatches] error oldest-to-newest count=" + std::to_string(shown));
        const auto recent = lines_with(out, "[recent] ");
        ASSERT_EQ(recent.size(), shown);
        // With 10 calls the oldest entry is route[0]. With 100 calls the first 36 have dropped
        // out, and the oldest is route[36] at 0x08B00090.
        const std::uint32_t oldest = route[fail_at - shown];
        EXPECT_EQ(recent.front(), "[recent] uid=7 name=worker pc=" + hex32(oldest) +
                                      " a0=0x00001234 a1=0x00000000 a2=0x00000000"
                                      " a3=0x00000000 sp=0x00000000 ra=0x00000000");
        // The dispatch that threw is itself the newest entry, so a call is recorded before its
        // function returns.
        EXPECT_NE(recent.back().find("pc=" + hex32(route[fail_at - 1])), std::string::npos);
    }

    g_throw_at = 0;
    const std::string out = run(route, 3);
    // Only the three dispatches of this run are listed, with nothing left over from the 100 of the
    // failed one.
    EXPECT_EQ(lines_with(out, "[recent-dispatches] ")[0],
              "[recent-dispatches] dispatch-limit oldest-to-newest count=3");
    EXPECT_EQ(lines_with(out, "[recent] ").size(), 3u);
    EXPECT_EQ(runtime.stop_reason(), "Dispatch limit reached at " + hex32(route[3]));
}

TEST_F(Diagnostics, TracePcAndTheDispatchTrace) {
    const std::uint32_t a = 0x08900100, traced = 0x08900104;
    // Eight words with distinct values back the a0mem part. The byte stores below overwrite the
    // low three bytes of the first word, so little-endian memory reads it back as 0x01006968, with
    // only the top byte 0x01 left.
    for (std::uint32_t i = 0; i < 8; ++i) memory().store32(0x08400000 + 4 * i, 0x01010000 + i);
    memory().store8(0x08400000, 'h');
    memory().store8(0x08400001, 'i');
    memory().store8(0x08400002, 0);
    cpu().gpr[4] = 0x08400000;
    cpu().gpr[5] = 0x00000100;  // not mapped: no a1 parts

    setenv("QUORVEX_TRACE_PC", "12zz", 1);  // does not parse: the fast loop, no trace
    std::string out = run({a, traced}, 4);
    EXPECT_TRUE(lines_with(out, "[trace-pc]").empty());

    setenv("QUORVEX_TRACE_PC", "0x08900104", 1);
    setenv("QUORVEX_TRACE_MEM", "", 1);
    setenv("QUORVEX_TRACE", "", 1);
    out = run({a, traced}, 4);
    const auto trace = lines_with(out, "[trace-pc]");
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0],
              "[trace-pc] 0x08900104 fn_0x08900104 v0=0x00000000 a0=0x08400000 a1=0x00000100"
              " a2=0x00000000 a3=0x00000000 s0=0x00000000 s1=0x00000000 s2=0x00000000"
              " s3=0x00000000 sp=0x00000000 ra=0x00000000 a0str=\"hi\" a0mem=0x01006968,"
              "0x01010001,0x01010002,0x01010003,0x01010004,0x01010005,0x01010006,0x01010007");
    const auto dispatch = lines_with(out, "[dispatch] ");
    ASSERT_EQ(dispatch.size(), 4u);
    EXPECT_EQ(dispatch[0],
              "[dispatch] 0x08900100 fn_0x08900100 a0=0x08400000 a1=0x00000100"
              " a2=0x00000000 a3=0x00000000 sp=0x00000000 ra=0x00000000");
}

TEST_F(Diagnostics, StrictPcProgressPrintsTheUnchangedLine) {
    setenv("QUORVEX_TRACE_ON_ERROR", "", 1);
    setenv("QUORVEX_STRICT_PC_PROGRESS", "", 1);
    // Both route entries are the same address, so the first call returns with the pc it started
    // at. The strict check stops the run there, long before the limit of 10.
    const std::string out = run({0x08900600, 0x08900600}, 10);
    EXPECT_EQ(g_calls, 1u);
    EXPECT_EQ(lines_with(out, "[unchanged-pc]").size(), 1u);
    // rfind with position 0 matches only at the start of the line, so this is a prefix test that
    // leaves the register values after v0= open.
    EXPECT_EQ(lines_with(out, "[unchanged-pc]")[0].rfind(
                  "[unchanged-pc] pc=0x08900600 function=fn_0x08900600 v0=", 0),
              0u);
    EXPECT_EQ(runtime.stop_reason(),
              "Recompiled function returned without changing PC: fn_0x08900600 at 0x08900600");
}

}  // namespace
}  // namespace quorvex
