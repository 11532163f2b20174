// The dispatch loop: its stop reasons, the hooks around each step, the missing-function path
// into the interpreter, the per-run settings, and the context added to errors.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/cpu/interpreter.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/thread_identity.h"
#include "tests/runtime/dispatch/dispatch_support.h"

namespace quorvex::dispatch_test {
namespace {

// Drives Runtime::run with tiny hand-written guest functions and checks what the loop leaves
// behind: the stop reason, the pc, the hook calls, the stderr lines and the error text. A test
// registers functions or hooks first, then runs from an entry address with a dispatch limit, then
// reads the result. Hooks are plain functions that record into static members, so a test that uses
// them resets those members before it runs. Interpreter switch, interpreter counters and
// environment variables outlive a single runtime, which is why the fixture restores them around
// each test.
constexpr std::uint32_t kCode = 0x08900000;

// Moves the pc one word on.
void step(CorpusRuntime&, AllegrexContext& c) { c.pc += 4; }
// Leaves the pc where it was, which the strict progress check must report and which would
// otherwise loop until the limit.
void stay(CorpusRuntime&, AllegrexContext&) {}
void stop_here(CorpusRuntime& runtime, AllegrexContext&) {
    RuntimeCorpusHost::host(runtime).stop("stopped by the guest");
}
// Reports the word after its own pc, so a dispatch at 0x08900000 must name 0x08900004 in the
// reason.
void break_trap(CorpusRuntime& runtime, AllegrexContext& c) {
    runtime.unsupported(c.pc + 4, 0x0000000D, "guest break trap");
}
// 0x7FFFFFFF + 1 does not fit a signed 32-bit result, so the add returns false and the overflow is
// reported at pc + 8, here 0x08900008.
void overflowing_add(CorpusRuntime& runtime, AllegrexContext& c) {
    c.gpr[a0] = 0x7FFFFFFF;
    c.gpr[a1] = 1;
    if (!c.execute_signed_add(2, a0, a1)) runtime.arithmetic_overflow(c.pc + 8, 0x00851020);
}

// The runtime member is built before SetUp and before the test body. A setting that is read at
// construction therefore needs a runtime created inside the test, after its setenv.
class LoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_runtime_thread_identity(1, "main");
        reset_interpreter_stats();
        set_interpreter_fallback_enabled(true);
    }
    // Also called by hand between the table cases below, so it must stay harmless when run more
    // than once.
    void TearDown() override {
        set_interpreter_fallback_enabled(true);
        for (const char* name : {"QUORVEX_STRICT_PC_PROGRESS", "QUORVEX_PROGRESS_EVERY",
                                 "QUORVEX_REPORT_DISPATCH_COUNT"})
            unsetenv(name);
    }
    Runtime runtime{0x2000000};
};

// Each case gets its own runtime, an entry and a limit. The limit of 10 is a backstop: a case that
// fails to stop for its own reason ends with the limit text instead and the comparison fails.
TEST_F(LoopTest, EachWayOfStoppingGivesItsReason) {
    struct Case {
        const char* what;
        std::function<void(Runtime&)> setup;
        std::uint32_t entry;
        std::uint64_t limit;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"nothing registered, interpreter off",
         [](Runtime&) { set_interpreter_fallback_enabled(false); }, kCode, 10,
         "No recompiled function registered at 0x08900000"},
        {"nothing registered, pc unmapped", [](Runtime&) {}, 0x00004000, 10,
         "No recompiled function registered at 0x00004000"},
        {"limit after one step", [](Runtime& r) { r.register_function(kCode, &step, "step"); },
         kCode, 1, "Dispatch limit reached at 0x08900004"},
        {"strict pc progress",
         [](Runtime& r) {
             // Set after the case's runtime exists and still obeyed, so this switch must be read
             // later than construction.
             setenv("QUORVEX_STRICT_PC_PROGRESS", "", 1);
             r.register_function(kCode, &stay, "recomp_unit_stay");
         },
         kCode, 10,
         "Recompiled function returned without changing PC: recomp_unit_stay at 0x08900000"},
        {"strict pc progress, no name at the pc as dispatched",
         [](Runtime& r) {
             setenv("QUORVEX_STRICT_PC_PROGRESS", "1", 1);
             r.register_function(kCode, &stay, "stay");
         },
         kCode | 0x40000000, 10,
         "Recompiled function returned without changing PC: unknown at 0x48900000"},
        {"break trap through slot 4",
         [](Runtime& r) { r.register_function(kCode, &break_trap, "trap"); }, kCode, 10,
         "Unsupported Allegrex instruction 0x0000000D at 0x08900004: guest break trap"},
        {"overflow through slot 5",
         [](Runtime& r) { r.register_function(kCode, &overflowing_add, "add"); }, kCode, 10,
         "Allegrex arithmetic overflow for 0x00851020 at 0x08900008"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Setup runs on a new runtime, so functions registered by one case cannot be found by the
        // next.
        Runtime fresh(0x2000000);
        c.setup(fresh);
        fresh.run(c.entry, c.limit);
        EXPECT_EQ(fresh.stop_reason(), c.reason);
        EXPECT_TRUE(fresh.stopped());
        // Turns the interpreter back on and drops the variables before the next case. Without it
        // the unmapped-pc case would run with the interpreter still off and get the same text
        // without testing the unmapped path.
        TearDown();
    }
}

TEST_F(LoopTest, AZeroLimitRunsNothingAndSetsNoReason) {
    // Gives run an old stop flag and reason to clear; with a limit of 0 it must still do that and
    // set the pc to the entry, yet never call stop_here.
    runtime.stop("left from before");
    runtime.register_function(kCode, &stop_here, "stop_here");
    runtime.run(kCode, 0);
    EXPECT_FALSE(runtime.stopped());
    EXPECT_EQ(runtime.stop_reason(), "");
    EXPECT_EQ(runtime.cpu().pc, kCode);
}

// The members are static because the hooks carry no object pointer. The contents survive from one
// test to the next until clear is called.
struct Recorder {
    struct Call {
        std::uint32_t pc;
        std::int32_t thread;
    };
    static inline std::vector<Call> pre, post;
    static inline std::vector<std::pair<std::uint64_t, std::uint32_t>> beats;
    static void on_pre(Runtime&, AllegrexContext&, std::uint32_t pc, std::int32_t thread) {
        pre.push_back({pc, thread});
    }
    static void on_post(Runtime&, AllegrexContext&, std::uint32_t pc, std::int32_t thread) {
        post.push_back({pc, thread});
    }
    static void on_beat(std::uint64_t j, std::uint32_t pc) { beats.emplace_back(j, pc); }
    static void clear() {
        pre.clear();
        post.clear();
        beats.clear();
    }
};

// Seven steps cover kCode to kCode + 24 and the eighth dispatch, at kCode + 28, stops. That gives
// 8 pre calls and 7 post calls, and with an interval of 3 the heartbeat falls on dispatches 3 and
// 6.
TEST_F(LoopTest, HooksSeeEachTopLevelCallAndAStopSkipsOnlyThePostHook) {
    Recorder::clear();
    // Differs from the id 1 set by the fixture, so the thread check below cannot pass on the
    // default.
    set_runtime_thread_identity(77, "worker");
    set_runtime_pre_dispatch_hook(runtime, &Recorder::on_pre);
    set_runtime_post_dispatch_hook(runtime, &Recorder::on_post);
    set_runtime_heartbeat_hook(runtime, &Recorder::on_beat, 3);
    for (std::uint32_t i = 0; i < 7; ++i) runtime.register_function(kCode + 4 * i, &step, "step");
    runtime.register_function(kCode + 28, &stop_here, "stop_here");

    runtime.run(kCode, 100);
    EXPECT_EQ(runtime.stop_reason(), "stopped by the guest");  // no limit reason over it
    ASSERT_EQ(Recorder::pre.size(), 8u);
    ASSERT_EQ(Recorder::post.size(), 7u);  // not after the step that stopped
    EXPECT_EQ(Recorder::pre[7].pc, kCode + 28);
    // The post hook gets the pc the step was dispatched at, not the one it moved to: the seventh
    // step began at kCode + 24.
    EXPECT_EQ(Recorder::post[6].pc, kCode + 24);
    EXPECT_EQ(Recorder::pre[0].thread, 77);
    EXPECT_EQ(runtime_dispatch_pc(), kCode + 28);
    // The heartbeat still runs after the stopping step (dispatch 6 and 9 are not reached).
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> beats = {{3, kCode + 12},
                                                                        {6, kCode + 24}};
    EXPECT_EQ(Recorder::beats, beats);
}

struct MissingHook {
    static inline int calls = 0;
    static inline bool install = false;
    static bool hook(Runtime& runtime, AllegrexContext&, std::uint32_t pc) {
        ++calls;
        if (install) runtime.register_function(pc, &stop_here, "installed");
        // Returns true even when nothing was installed, so the loop has to look the pc up again
        // rather than trust the answer.
        return true;
    }
};

TEST_F(LoopTest, TheMissingFunctionHookCanInstallCodeForTheSameStep) {
    MissingHook::calls = 0;
    MissingHook::install = true;
    set_runtime_missing_function_hook(runtime, &MissingHook::hook);
    // With a limit of 1 the installed function must run within the dispatch that missed it; a
    // second dispatch would end with the limit reason instead.
    runtime.run(kCode, 1);
    EXPECT_EQ(MissingHook::calls, 1);
    EXPECT_EQ(runtime.stop_reason(), "stopped by the guest");  // ran in that one dispatch
}

TEST_F(LoopTest, AHookThatFindsNothingLeadsToTheInterpreter) {
    MissingHook::calls = 0;
    MissingHook::install = false;
    set_runtime_missing_function_hook(runtime, &MissingHook::hook);
    // addiu v0, zero, 7; jr ra; nop
    runtime.memory().store32(kCode, 0x24020007);
    runtime.memory().store32(kCode + 4, 0x03E00008);
    // This word sits in the delay slot of the jump and executes before control leaves, which makes
    // the instruction count 3.
    runtime.memory().store32(kCode + 8, 0);
    // Puts the exit function's address in ra, so the interpreted return lands on registered code
    // that stops the run. The missing-function hook is therefore asked just once, for kCode.
    prepare_call(runtime, 0);
    runtime.run(kCode, 10);
    EXPECT_EQ(runtime.stop_reason(), kExitReason);
    EXPECT_EQ(runtime.cpu().gpr[v0], 7u);
    EXPECT_EQ(MissingHook::calls, 1);
    EXPECT_EQ(interpreter_stats().instructions, 3u);
}

struct Unsupported {
    static inline int calls = 0;
    static bool hook(Runtime&, AllegrexContext&, std::uint32_t, std::uint32_t) {
        // Handles the first report and declines later ones, which would then stop the run. The
        // counter also tells the function below that its word has been dealt with.
        return ++calls == 1;
    }
    // Reports the instruction at its own pc; once handled, the next dispatch gets past it.
    static void function(CorpusRuntime& runtime, AllegrexContext& c) {
        if (calls == 0) {
            runtime.unsupported(c.pc, 0x70000000, "extra");
            // Returns with the pc unchanged, so the loop comes back to this same address.
            return;
        }
        c.pc += 4;
    }
};

TEST_F(LoopTest, AHandledUnsupportedInstructionIsDispatchedAgain) {
    Unsupported::calls = 0;
    set_runtime_unsupported_hook(runtime, &Unsupported::hook);
    Recorder::clear();
    set_runtime_pre_dispatch_hook(runtime, &Recorder::on_pre);
    runtime.register_function(kCode, &Unsupported::function, "extra");
    // Dispatch 1 reports the word and dispatch 2 steps over it, so two dispatches end at
    // 0x08900004. Both pre-hook records hold kCode.
    runtime.run(kCode, 2);
    EXPECT_EQ(runtime.stop_reason(), "Dispatch limit reached at 0x08900004");
    ASSERT_EQ(Recorder::pre.size(), 2u);
    EXPECT_EQ(Recorder::pre[1].pc, kCode);
}

// Two clients of each hook: every one is called, in the order it came, and a client added
// twice is still called once.
struct Clients {
    static inline std::vector<std::string> calls;
    // Each letter instantiates a separate function with its own address, so clients a and b count
    // as different while a second a is a duplicate.
    template <char Name>
    static void on_dispatch(Runtime&, AllegrexContext&, std::uint32_t, std::int32_t) {
        calls.push_back(std::string(1, Name));
    }
    template <char Name>
    static void on_beat(std::uint64_t, std::uint32_t) {
        calls.push_back(std::string("beat ") + Name);
    }
    // The first declines, the second installs the missing code.
    static bool decline(Runtime&, AllegrexContext&, std::uint32_t) {
        calls.push_back("decline");
        return false;
    }
    static bool install(Runtime& runtime, AllegrexContext&, std::uint32_t pc) {
        calls.push_back("install");
        runtime.register_function(pc, &stop_here, "installed");
        return true;
    }
};

// Dispatch 1 runs step between a, b and c, d. Dispatch 2 finds no code at kCode + 4, so the
// missing-function clients come before a and b; the installed function stops, which skips c and d
// but not the heartbeat due on dispatch 2.
TEST_F(LoopTest, EveryClientOfAHookIsCalledInTheOrderItCame) {
    Clients::calls.clear();
    set_runtime_pre_dispatch_hook(runtime, &Clients::on_dispatch<'a'>);
    set_runtime_pre_dispatch_hook(runtime, &Clients::on_dispatch<'b'>);
    set_runtime_pre_dispatch_hook(runtime, &Clients::on_dispatch<'a'>);  // already there
    set_runtime_post_dispatch_hook(runtime, &Clients::on_dispatch<'c'>);
    set_runtime_post_dispatch_hook(runtime, &Clients::on_dispatch<'d'>);
    set_runtime_heartbeat_hook(runtime, &Clients::on_beat<'x'>, 2);
    set_runtime_heartbeat_hook(runtime, &Clients::on_beat<'y'>, 2);
    set_runtime_missing_function_hook(runtime, &Clients::decline);
    set_runtime_missing_function_hook(runtime, &Clients::install);
    runtime.register_function(kCode, &step, "step");
    runtime.run(kCode, 10);
    EXPECT_EQ(runtime.stop_reason(), "stopped by the guest");
    EXPECT_EQ(Clients::calls, (std::vector<std::string>{"a", "b", "c", "d", "decline", "install",
                                                        "a", "b", "beat x", "beat y"}));
}

// The first declines every word, the second takes one.
struct Asked {
    static inline std::vector<int> order;
    static bool first(Runtime&, AllegrexContext&, std::uint32_t, std::uint32_t) {
        order.push_back(1);
        return false;
    }
    static bool second(Runtime&, AllegrexContext&, std::uint32_t, std::uint32_t word) {
        order.push_back(2);
        return word == 0x70000000;
    }
};

// Calls the runtime directly, with no loop running. The first word is taken by the second hook and
// leaves the runtime going; the second word is refused by both, and only then is the stop reason
// set.
TEST_F(LoopTest, EveryUnsupportedHookIsAskedUntilOneHandlesTheWord) {
    Asked::order.clear();
    set_runtime_unsupported_hook(runtime, &Asked::first);
    set_runtime_unsupported_hook(runtime, &Asked::second);
    runtime.unsupported(kCode, 0x70000000, "extra");
    EXPECT_FALSE(runtime.stopped());
    runtime.unsupported(kCode, 0x70000001, "extra");
    EXPECT_EQ(runtime.stop_reason(),
              "Unsupported Allegrex instruction 0x70000001 at 0x08900000: extra");
    EXPECT_EQ(Asked::order, (std::vector<int>{1, 2, 1, 2}));
}

// Hooks and the yield budget belong to the runtime they were given to.
TEST_F(LoopTest, AnotherRuntimeStartsWithoutTheHooksOfTheFirst) {
    Recorder::clear();
    set_runtime_pre_dispatch_hook(runtime, &Recorder::on_pre);
    // The last argument is the yield budget, which is stored in this runtime's own process state.
    set_runtime_starvation_hook(
        runtime, [](Runtime&, AllegrexContext&) {}, 64);
    EXPECT_EQ(runtime.corpus_process().yield_budget, 64u);

    Runtime other(0x2000000);
    EXPECT_TRUE(other.hooks().pre_dispatch.empty());
    EXPECT_TRUE(other.hooks().starvation.empty());
    EXPECT_EQ(other.corpus_process().yield_budget, 0u);
    EXPECT_EQ(other.process_state, &other.corpus_process());
    EXPECT_NE(other.process_state, runtime.process_state);
    other.register_function(kCode, &step, "step");
    // The first dispatch runs step on the other runtime, which is enough to fill the recorder if
    // the hook were shared.
    other.run(kCode, 3);
    EXPECT_TRUE(Recorder::pre.empty());
}

// The interval is accepted in hexadecimal. Five steps with an interval of 2 print after dispatches
// 2 and 4, showing the pc already moved on; no chained calls are made, so total equals executed.
TEST_F(LoopTest, ProgressAndDispatchCountLines) {
    setenv("QUORVEX_PROGRESS_EVERY", "0x2", 1);
    setenv("QUORVEX_REPORT_DISPATCH_COUNT", "", 1);
    Runtime counted(0x2000000);  // the statistics switch is read at construction
    for (std::uint32_t i = 0; i < 5; ++i) counted.register_function(kCode + 4 * i, &step, "step");
    ::testing::internal::CaptureStderr();
    counted.run(kCode, 5);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[progress] dispatch=2 pc=0x08900008\n"
              "[progress] dispatch=4 pc=0x08900010\n"
              "[dispatch-count] executed=5 chained=0 total=5 pc=0x08900014\n");
    EXPECT_EQ(counted.stop_reason(), "Dispatch limit reached at 0x08900014");
}

TEST_F(LoopTest, AnUnparsableProgressIntervalIsOff) {
    setenv("QUORVEX_PROGRESS_EVERY", "2x", 1);
    runtime.register_function(kCode, &step, "step");
    runtime.register_function(kCode + 4, &step, "step");
    ::testing::internal::CaptureStderr();
    // Two dispatches would reach an interval of 2, so reading just the leading digit would print a
    // line and fail the test.
    runtime.run(kCode, 2);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// sum-like unit that nests three levels and then fails with guest registers set.
constexpr std::uint32_t kThrowUnit = 6;
void throwing_entry(CorpusRuntime& runtime, AllegrexContext& c, std::uint16_t,
                    const AotFastView& view) {
    constexpr std::uint32_t F = unit_address(kThrowUnit);
    // Depths 0, 1 and 2 each make one more chained call; the call at depth 3 throws, so the error
    // has to unwind through three chained frames.
    if (runtime.chain_depth < 3) {
        c.gpr[ra] = F + 0x40;
        runtime.invoke_chained_direct<&throwing_entry, kThrowUnit, 1, F>(c, &view);
        return;
    }
    // Register r gets 0x11110000 + r, so a0 (4) reads 0x11110004 and ra (31) reads 0x1111001F, and
    // a swapped name in the dump shows up. Register 0 is left out because it stays zero.
    for (std::uint32_t r = 1; r < 32; ++r) c.gpr[r] = 0x11110000u + r;
    // Lies outside the entry address, so the message must keep the dispatched pc, 0x08804000 + 6 *
    // 0x4000 = 0x0881C000, apart from the guest pc.
    c.pc = 0x08812345;
    throw Error("Guest memory fault");
}

TEST_F(LoopTest, AnErrorInANestedCallLeavesRunWithTheDispatchContext) {
    register_unit<&throwing_entry>(runtime, kThrowUnit, 0x10);
    try {
        runtime.run(unit_address(kThrowUnit), 10);
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Guest memory fault while executing recomp_unit_recomp_unit_0006 "
                  "dispatch=0x0881C000 guest_pc=0x08812345 (a0=0x11110004, a1=0x11110005, "
                  "a2=0x11110006, a3=0x11110007, sp=0x1111001D, ra=0x1111001F)\n"
                  "  gpr:\n"
                  "    zero=0x00000000 at=0x11110001 v0=0x11110002 v1=0x11110003 a0=0x11110004 "
                  "a1=0x11110005 a2=0x11110006 a3=0x11110007\n"
                  "    t0=0x11110008 t1=0x11110009 t2=0x1111000A t3=0x1111000B t4=0x1111000C "
                  "t5=0x1111000D t6=0x1111000E t7=0x1111000F\n"
                  "    s0=0x11110010 s1=0x11110011 s2=0x11110012 s3=0x11110013 s4=0x11110014 "
                  "s5=0x11110015 s6=0x11110016 s7=0x11110017\n"
                  "    t8=0x11110018 t9=0x11110019 k0=0x1111001A k1=0x1111001B gp=0x1111001C "
                  "sp=0x1111001D fp=0x1111001E ra=0x1111001F\n"
                  "  (r2/r4-r7/r29/r31 may be stale: hot-register cache not flushed on unwind)");
    }
    EXPECT_EQ(runtime.chain_depth, 0u);  // every chained frame gave its depth back
}

TEST_F(LoopTest, AnInterpreterErrorNamesWhereInterpretingBegan) {
    // lui t0, 0x0400 is fine; lw t1, 0(zero) reads unmapped memory.
    runtime.memory().store32(kCode, 0x24040005);      // addiu a0, zero, 5
    runtime.memory().store32(kCode + 4, 0x8C090000);  // lw t1, 0(zero)
    // Makes the same load directly to learn the memory error's text, so the test does not fix that
    // wording.
    std::string fault;
    try {
        (void)runtime.memory().load32(0);
    } catch (const Error& error) {
        fault = error.what();
    }
    // An empty text would mean the load did not fail, and the expected message below would have no
    // fault to begin with.
    ASSERT_FALSE(fault.empty());
    prepare_call(runtime, 0);
    try {
        runtime.run(kCode, 10);
        FAIL() << "no error";
    } catch (const Error& error) {
        const std::string text = error.what();
        // Interpreting began at 0x08900000 but the failing load is one word on, so the two
        // addresses differ. The 5 in a0 shows that the first instruction's result is in the
        // context when the message is built.
        const std::string expected_head =
            fault +
            " while interpreting from 0x08900000 guest_pc=0x08900004 (a0=0x00000005, "
            "a1=0x00000000, sp=0x09F00000, ra=0x08FFFF00)\n  gpr:\n    zero=0x00000000";
        EXPECT_EQ(text.substr(0, expected_head.size()), expected_head);
        EXPECT_NE(text.find("ra=0x08FFFF00\n  (r2/r4-r7/r29/r31 may be stale"), std::string::npos);
    }
}

// The second run must drop the first run's stop, or it would end before step moves the pc from
// kCode + 8 to kCode + 12.
TEST_F(LoopTest, RunStartsOverOnEachCall) {
    runtime.register_function(kCode, &stop_here, "stop_here");
    runtime.register_function(kCode + 8, &step, "step");
    runtime.run(kCode, 5);
    EXPECT_EQ(runtime.stop_reason(), "stopped by the guest");
    runtime.run(kCode + 8, 1);
    EXPECT_EQ(runtime.stop_reason(), "Dispatch limit reached at 0x0890000C");
}

TEST_F(LoopTest, TheImportAndExtraInstructionSlotsReachTheRuntime) {
    // Uses the base type, as translated functions do, so the calls below go through its interface
    // to reach the handler registered on the runtime.
    CorpusRuntime& corpus = runtime;
    AllegrexContext& c = runtime.cpu();
    int calls = 0;
    runtime.register_hle("DispatchHost", 5, [&calls](Runtime&, AllegrexContext&) { ++calls; });
    corpus.invoke_import_cached(9, "DispatchHost", 5, c);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(runtime.stopped());
    // Slot 10 runs the runtime's extra-instruction unit, which refuses any other word.
    EXPECT_THROW(corpus.host_api->execute_extra_instruction(corpus, c, kCode, 0x00000000), Error);
}

// Settings build up in s until it is reset. Profiling from start 0 needs the diagnostic loop, a
// later start such as 100 the window loop, and a trace pc overrides that window; probes alone also
// choose diagnostic.
TEST(DispatchVariant, EnvironmentChoosesTheLoop) {
    DispatchSettings s;
    EXPECT_EQ(choose_dispatch_variant(s), DispatchVariant::fast);
    s.profile_dispatch = true;
    EXPECT_EQ(choose_dispatch_variant(s), DispatchVariant::diagnostic);  // start 0
    s.profile_start = 100;
    EXPECT_EQ(choose_dispatch_variant(s), DispatchVariant::profile_window);
    s.trace_pc = 0x08804000;
    EXPECT_EQ(choose_dispatch_variant(s), DispatchVariant::diagnostic);
    s = {};
    s.probes = true;
    EXPECT_EQ(choose_dispatch_variant(s), DispatchVariant::diagnostic);
}

}  // namespace
}  // namespace quorvex::dispatch_test
