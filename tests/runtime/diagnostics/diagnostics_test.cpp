// The profile window and the diagnostic loop, run by Runtime::run over dummy functions
// registered at the guest addresses the diagnostics know and over synthetic guest memory.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/diagnostics/diagnostics.h"
#include "runtime/base/error.h"
#include "runtime/cpu/interpreter.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"

namespace quorvex {
namespace {

constexpr std::uint32_t kRamSize = 32u << 20;

// Every registered function follows one route: each call moves the pc to the next address.
std::vector<std::uint32_t> g_route;
std::size_t g_position = 0;
std::uint64_t g_calls = 0;
std::uint64_t g_throw_at = 0;  // the call that throws (0: none)
void (*g_effect)(Runtime&, std::uint32_t pc) = nullptr;

void follow_route(CorpusRuntime& corpus, AllegrexContext& context) {
    Runtime& runtime = static_cast<Runtime&>(corpus);
    ++g_calls;
    if (g_calls == g_throw_at) throw Error("guest fault");
    if (g_effect != nullptr) g_effect(runtime, context.pc);
    context.gpr[0] = 0xDEAD;  // the loop puts register 0 back
    context.pc = g_route[++g_position % g_route.size()];
}

const char* const kVariables[] = {
    "QUORVEX_PROFILE_DISPATCH", "QUORVEX_PROFILE_DISPATCH_START",
    "QUORVEX_PROFILE_DISPATCH_COUNT", "QUORVEX_TRACE", "QUORVEX_TRACE_PC", "QUORVEX_TRACE_MEM",
    "QUORVEX_TRACE_ON_ERROR", "QUORVEX_HEAP_DIAG", "QUORVEX_REQUEST_ALLOC_DIAG",
    "QUORVEX_WORLD_STREAM_DIAG", "QUORVEX_WORLD_STREAM_STOP_AT_CALLBACK",
    "QUORVEX_FILE_OBJECT_DIAG", "QUORVEX_FILE_OBJECT_STOP_ON_NULL",
    "QUORVEX_WORLD_STREAM_MANAGER", "QUORVEX_STRICT_PC_PROGRESS",
};

std::vector<std::string> lines_with(const std::string& output, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

class Diagnostics : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kVariables) unsetenv(name);
        install_dispatch_diagnostics();
        set_interpreter_fallback_enabled(false);
        set_runtime_thread_identity(7, "worker");
        g_route.clear();
        g_position = 0;
        g_calls = 0;
        g_throw_at = 0;
        g_effect = nullptr;
    }
    void TearDown() override {
        for (const char* name : kVariables) unsetenv(name);
    }

    // Registers the route's addresses (names "fn_<hex>") and runs it from its first address.
    std::string run(std::vector<std::uint32_t> route, std::uint64_t limit) {
        g_route = std::move(route);
        g_position = 0;
        g_calls = 0;
        for (std::uint32_t pc : g_route)
            if (!runtime.has_function(pc)) runtime.register_function(pc, follow_route, "fn_" + hex32(pc));
        ::testing::internal::CaptureStderr();
        runtime.run(g_route[0], limit);
        return ::testing::internal::GetCapturedStderr();
    }

    GuestMemory& memory() { return runtime.memory(); }
    AllegrexContext& cpu() { return runtime.cpu(); }

    Runtime runtime{kRamSize};
};

// --- the profile window --------------------------------------------------------------------------

TEST_F(Diagnostics, ProfileWindow) {
    const std::uint32_t a = 0x08900000, b = 0x08900010, c = 0x08900020;
    const struct {
        const char* start;
        const char* count;
        std::uint64_t limit;
        std::uint64_t executed;
        std::uint64_t sampled;
        std::size_t unique;
    } cases[] = {
        {"10", "5", 100, 15, 5, 3},
        {"200", "5", 50, 50, 0, 0},                  // a start past the limit samples nothing
        {"10", "0xFFFFFFFFFFFFFFFF", 40, 40, 30, 3},  // start + count overflows: to the limit
        {"0x3", "0", 9, 9, 6, 3},                    // a count of 0: to the limit
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(std::string(t.start) + "+" + t.count);
        setenv("QUORVEX_PROFILE_DISPATCH", "", 1);
        setenv("QUORVEX_PROFILE_DISPATCH_START", t.start, 1);
        setenv("QUORVEX_PROFILE_DISPATCH_COUNT", t.count, 1);
        const std::string out = run({a, b, c}, t.limit);
        EXPECT_EQ(g_calls, t.executed);
        const std::uint32_t pc = cpu().pc;
        EXPECT_EQ(pc, (std::vector<std::uint32_t>{a, b, c})[t.executed % 3]);
        const auto head = lines_with(out, "[profile-window] start=");
        ASSERT_EQ(head.size(), 1u) << out;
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
    EXPECT_EQ(lines_with(out, "[profile-window] 0x"),
              (std::vector<std::string>{
                  "[profile-window] 0x08900010 count=2 name=fn_0x08900010",
                  "[profile-window] 0x08900020 count=2 name=fn_0x08900020",
                  "[profile-window] 0x08900000 count=1 name=fn_0x08900000"}));
}

// --- the diagnostic loop -------------------------------------------------------------------------

// With a start of 0 the diagnostic loop counts every dispatch and names the 20 most frequent.
TEST_F(Diagnostics, ProfileAtTheDispatchLimit) {
    setenv("QUORVEX_PROFILE_DISPATCH", "", 1);
    std::vector<std::uint32_t> route;
    for (std::uint32_t k = 0; k < 25; ++k)
        for (std::uint32_t n = 0; n <= k; ++n) route.push_back(0x08A00000 + 4 * k);
    const std::string out = run(route, route.size());
    EXPECT_EQ(g_calls, route.size());
    ASSERT_EQ(lines_with(out, "[profile] dispatch limit").size(), 1u);
    EXPECT_EQ(lines_with(out, "[profile] dispatch limit")[0],
              "[profile] dispatch limit pc=0x08A00000 unique=25");
    const auto top = lines_with(out, "[profile] 0x");
    ASSERT_EQ(top.size(), 20u);
    EXPECT_EQ(top.front(), "[profile] 0x08A00060 count=25 name=fn_0x08A00060");
    EXPECT_EQ(top.back(), "[profile] 0x08A00014 count=6 name=fn_0x08A00014");
    EXPECT_EQ(runtime.stop_reason(), "Dispatch limit reached at 0x08A00000");
}

TEST_F(Diagnostics, RecentDispatchesOnErrorAndAtTheLimit) {
    setenv("QUORVEX_TRACE_ON_ERROR", "", 1);
    std::vector<std::uint32_t> route;
    for (std::uint32_t k = 0; k < 200; ++k) route.push_back(0x08B00000 + 4 * k);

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
        const std::uint32_t oldest = route[fail_at - shown];
        EXPECT_EQ(recent.front(), "[recent] uid=7 name=worker pc=" + hex32(oldest) +
                                      " a0=0x00001234 a1=0x00000000 a2=0x00000000"
                                      " a3=0x00000000 sp=0x00000000 ra=0x00000000");
        EXPECT_NE(recent.back().find("pc=" + hex32(route[fail_at - 1])), std::string::npos);
    }

    g_throw_at = 0;
    const std::string out = run(route, 3);
    EXPECT_EQ(lines_with(out, "[recent-dispatches] ")[0],
              "[recent-dispatches] dispatch-limit oldest-to-newest count=3");
    EXPECT_EQ(lines_with(out, "[recent] ").size(), 3u);
    EXPECT_EQ(runtime.stop_reason(), "Dispatch limit reached at " + hex32(route[3]));
}

TEST_F(Diagnostics, TracePcAndTheDispatchTrace) {
    const std::uint32_t a = 0x08900100, traced = 0x08900104;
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
    EXPECT_EQ(dispatch[0], "[dispatch] 0x08900100 fn_0x08900100 a0=0x08400000 a1=0x00000100"
                           " a2=0x00000000 a3=0x00000000 sp=0x00000000 ra=0x00000000");
}

TEST_F(Diagnostics, HeapDiagnosticWalksTheFreeList) {
    setenv("QUORVEX_HEAP_DIAG", "", 1);
    memory().store32(0x08BADEF8, 0xCAFE0001);
    memory().zero(0x08BC6500, 0x140);
    memory().store32(0x08BC6508, 0x08C00000);  // first free block
    memory().store32(0x08C00000, 0x40);        // size
    memory().store32(0x08C00008, 0);           // prev
    memory().store32(0x08C0000C, 0x08C00100);  // next
    memory().store32(0x08C00100, 0x20);
    memory().store32(0x08C00108, 0x08C00000);
    memory().store32(0x08C0010C, 0x00000200);  // next points into unmapped memory
    const std::string out = run({0x089345B0, 0x08900200}, 2);
    EXPECT_EQ(lines_with(out, "[heapdiag] callback")[0],
              "[heapdiag] callback entered manager=0x08BC6500 global=0xCAFE0001");
    const auto rows = lines_with(out, "[heapdiag] 0x");
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[0], "[heapdiag] 0x08BC6500 0x00000000 0x00000000 0x08C00000 0x00000000");
    EXPECT_EQ(lines_with(out, "[heapdiag-free]"),
              (std::vector<std::string>{
                  "[heapdiag-free] index=0 block=0x08C00000 size=0x00000040 prev=0x00000000"
                  " next=0x08C00100 end=0x08C00040",
                  "[heapdiag-free] index=1 block=0x08C00100 size=0x00000020 prev=0x08C00000"
                  " next=0x00000200 end=0x08C00120",
                  "[heapdiag-free] invalid=0x00000200"}));
}

TEST_F(Diagnostics, RequestAllocatorLine) {
    setenv("QUORVEX_REQUEST_ALLOC_DIAG", "", 1);
    const std::uint32_t gp = 0x08D00000, manager = 0x08D10000, request = 0x08D20000;
    memory().store32(gp + 5908, manager);
    memory().store32(manager + 6900, 0x11111111);
    memory().store32(manager + 6908, 0x22222222);
    const std::uint32_t fields[13] = {0xA, 0xB, 100, 0, 0x08E00000, 16, 84, 16, 0, 0, 0, 0,
                                      0x08956258};
    for (std::uint32_t i = 0; i < 13; ++i) memory().store32(request + 4 * i, fields[i]);
    cpu().gpr[28] = gp;
    cpu().gpr[2] = request;
    const std::string out = run({0x08939114, 0x08900300}, 2);
    const auto line = lines_with(out, "[reqalloc]");
    ASSERT_EQ(line.size(), 1u);
    EXPECT_EQ(line[0], "[reqalloc] pc=0x08939114 uid=7 gen=" +
                           std::to_string(runtime_thread_switch_generation()) +
                           " v0=0x08D20000 a0=0x00000000 a1=0x00000000 a2=0x00000000"
                           " a3=0x00000000 t0=0x00000000 t1=0x00000000 s0=0x00000000"
                           " s1=0x00000000 s2=0x00000000 sp=0x00000000 ra=0x00000000"
                           " manager=0x08D10000 free_head=0x11111111 active_head=0x22222222"
                           " req=0x08D20000 prev=0x0000000A next=0x0000000B size=100"
                           " source=0x08E00000 offset=16 remaining=84 progressed=16"
                           " callback=0x08956258");
}

// The manager's active word, changed by the functions that run.
void advance_stream(Runtime& runtime, std::uint32_t pc) {
    if (pc == 0x08900404) runtime.memory().store32(0x08E91200 + 628, 0x08E00000);
}

TEST_F(Diagnostics, WorldStreamTransitionsAndTheCallbackStop) {
    setenv("QUORVEX_WORLD_STREAM_DIAG", "", 1);
    memory().store32(0x08E91200 + 628, 0);
    memory().store32(0x08E00000 + 16, 0x09000000);
    memory().store32(0x08E00000 + 20, 2048);
    g_effect = advance_stream;
    // The first observation only remembers; the change at 0x08900404 is a transition.
    std::string out = run({0x08900400, 0x08900404, 0x08955E7C, 0x08900408}, 4);
    const auto transitions = lines_with(out, "[worlddiag-transition]");
    ASSERT_EQ(transitions.size(), 1u) << out;
    EXPECT_EQ(transitions[0],
              "[worlddiag-transition] dispatch_pc=0x08900404 uid_before=7 uid_after=7"
              " manager=0x08E91200 active=0x00000000->0x08E00000 next_pc=0x08955E7C"
              " source=0x09000000 offset=2048 remaining=0 progressed=0 callback=0x00000000");
    EXPECT_EQ(lines_with(out, "[worlddiag-after]"),
              std::vector<std::string>{"[worlddiag-after] dispatch_pc=0x08955E7C uid_before=7"
                                       " uid_after=7 manager=0x08E91200 active_after=0x08E00000"
                                       " next_pc=0x08900408"});
    // Before the call at 0x08955E7C the manager is s1, here unset (0): no manager part.
    EXPECT_EQ(lines_with(out, "[worlddiag] "),
              std::vector<std::string>{"[worlddiag] pc=0x08955E7C uid=7 a0=0x00000000"
                                       " a1=0x00000000 ra=0x00000000"});

    setenv("QUORVEX_WORLD_STREAM_STOP_AT_CALLBACK", "", 1);
    out = run({0x08900400, 0x089563C0, 0x08900408}, 10);
    EXPECT_EQ(g_calls, 1u);  // the callback itself never ran
    EXPECT_EQ(runtime.stop_reason(), "World-stream diagnostic stop at callback 0x089563C0");
}

// Opening a file clears a0, so the seek that follows has a null object.
void clear_a0_after_open(Runtime& runtime, std::uint32_t pc) {
    if (pc == 0x08938F04) runtime.cpu().gpr[4] = 0;
}

TEST_F(Diagnostics, FileObjectLinesAndTheNullStop) {
    setenv("QUORVEX_FILE_OBJECT_DIAG", "", 1);
    setenv("QUORVEX_FILE_OBJECT_STOP_ON_NULL", "", 1);
    const std::string path = "disc0:/DATA.BIN";
    memory().copy_in(0x08400000, std::vector<std::uint8_t>(path.begin(), path.end() + 1));
    cpu().gpr[4] = 0x08400000;
    g_effect = clear_a0_after_open;
    const std::string out = run({0x08938F04, 0x08938F7C, 0x08900500}, 10);
    EXPECT_EQ(g_calls, 1u);
    EXPECT_EQ(runtime.stop_reason(), "File-object diagnostic stop before null seek at 0x08938F7C");
    const auto lines = lines_with(out, "[fileobj]");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[fileobj] pc=0x08938F04 uid=7 name=worker v0=0x00000000 a0=0x08400000"
                        " a1=0x00000000 a2=0x00000000 a3=0x00000000 s0=0x00000000"
                        " s1=0x00000000 sp=0x00000000 ra=0x00000000 path=\"disc0:/DATA.BIN\"");
    // The seek pc with its object (a0) null: printed, then stopped before it runs.
    EXPECT_EQ(lines[1].rfind("[fileobj] pc=0x08938F7C uid=7 name=worker", 0), 0u);
}

TEST_F(Diagnostics, StrictPcProgressPrintsTheUnchangedLine) {
    setenv("QUORVEX_TRACE_ON_ERROR", "", 1);
    setenv("QUORVEX_STRICT_PC_PROGRESS", "", 1);
    const std::string out = run({0x08900600, 0x08900600}, 10);
    EXPECT_EQ(g_calls, 1u);
    EXPECT_EQ(lines_with(out, "[unchanged-pc]").size(), 1u);
    EXPECT_EQ(lines_with(out, "[unchanged-pc]")[0].rfind(
                  "[unchanged-pc] pc=0x08900600 function=fn_0x08900600 v0=", 0),
              0u);
    EXPECT_EQ(runtime.stop_reason(),
              "Recompiled function returned without changing PC: fn_0x08900600 at 0x08900600");
}

}  // namespace
}  // namespace quorvex
