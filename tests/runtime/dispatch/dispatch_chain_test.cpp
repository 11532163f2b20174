// Chained calls with hand-written translated units: recursion through the direct form and
// through slot 1, the depth limit, calls the dispatch loop must resolve, a jump into
// interpreted guest code and back, and cooperative yields that do or do not switch threads.
// Built twice: as is, and with QUORVEX_NO_CHAIN set (DISPATCH_NO_CHAIN), where every guest call
// must come back to the dispatch loop and give the same results.

#include <gtest/gtest.h>

#include "runtime/cpu/interpreter.h"
#include "runtime/thread_identity.h"
#include "tests/runtime/dispatch/dispatch_support.h"

namespace quorvex::dispatch_test {
namespace {

#ifdef DISPATCH_NO_CHAIN
constexpr bool kChaining = false;
#else
constexpr bool kChaining = true;
#endif

constexpr std::uint32_t kDirectUnit = 3;
constexpr std::uint32_t kSlotUnit = 4;
constexpr std::uint32_t kInterpUnit = 5;
constexpr std::uint32_t kDirectSum = unit_address(kDirectUnit);
constexpr std::uint32_t kSlotSum = unit_address(kSlotUnit);

struct DispatchCounter {
    static inline std::uint64_t dispatches = 0;
    static inline std::uint32_t depth_at_dispatch = 0;  // deepest chain_depth seen at a dispatch
    static void hook(Runtime& runtime, AllegrexContext&, std::uint32_t, std::int32_t) {
        ++dispatches;
        if (runtime.chain_depth > depth_at_dispatch) depth_at_dispatch = runtime.chain_depth;
    }
};

class ChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_probe = {};
        DispatchCounter::dispatches = 0;
        DispatchCounter::depth_at_dispatch = 0;
        set_runtime_pre_dispatch_hook(runtime, &DispatchCounter::hook);
        set_runtime_thread_identity(1, "main");
        reset_interpreter_stats();
        runtime.stats_enabled = true;
        register_sum_unit<CallForm::direct, kDirectUnit>(runtime);
        register_sum_unit<CallForm::slot, kSlotUnit>(runtime);
    }
    // Runs sum(n) from the unit at `function` to its return; the result is v0.
    std::uint32_t sum(std::uint32_t function, std::uint32_t n) {
        prepare_call(runtime, n);
        runtime.run(function, 1'000'000);
        EXPECT_EQ(runtime.stop_reason(), kExitReason);
        EXPECT_EQ(runtime.cpu().gpr[sp], kStackTop);
        EXPECT_EQ(runtime.chain_depth, 0u);
        return runtime.cpu().gpr[v0];
    }

    Runtime runtime{0x2000000};
};

TEST_F(ChainTest, RecursionGivesTheSameSumThroughEitherCallForm) {
    EXPECT_EQ(runtime.max_chain_depth, kChaining ? 48u : 0u);
    for (const std::uint32_t function : {kDirectSum, kSlotSum}) {
        for (const std::uint32_t n : {0u, 1u, 10u, 40u, 300u}) {
            runtime.chained_calls = 0;
            EXPECT_EQ(sum(function, n), n * (n + 1) / 2) << std::hex << function << " n=" << n;
        }
    }
}

TEST_F(ChainTest, ChainingRunsNestedCallsInsideOneDispatch) {
    for (const std::uint32_t function : {kDirectSum, kSlotSum}) {
        SCOPED_TRACE(function == kDirectSum ? "direct form" : "slot 1");
        runtime.chained_calls = 0;
        DispatchCounter::dispatches = 0;
        ASSERT_EQ(sum(function, 40), 820u);
        if (kChaining) {
            EXPECT_EQ(runtime.chained_calls, 40u);
            EXPECT_EQ(DispatchCounter::dispatches, 2u);  // sum(40) and the exit
            EXPECT_EQ(g_probe.deepest, 40u);
        } else {
            // Each level is dispatched at its entry and again at its continuation.
            EXPECT_EQ(runtime.chained_calls, 0u);
            EXPECT_EQ(DispatchCounter::dispatches, 41u + 40u + 1u);
            EXPECT_EQ(g_probe.deepest, 0u);
        }
    }
}

TEST_F(ChainTest, TheCallPastTheDepthLimitIsLeftToTheDispatchLoop) {
    ASSERT_EQ(sum(kDirectSum, 100), 5050u);
    EXPECT_EQ(g_probe.refused_pc, kDirectSum);  // false with the pc at the target
    EXPECT_EQ(g_probe.refused_depth, runtime.max_chain_depth);
    EXPECT_EQ(DispatchCounter::depth_at_dispatch, 0u);  // the loop runs it with depth 0
    EXPECT_EQ(g_probe.deepest, runtime.max_chain_depth);

    // The same at the slot itself: the depth check comes before anything is looked up or run.
    g_probe = {};
    AllegrexContext& c = runtime.cpu();
    runtime.chain_depth = runtime.max_chain_depth;
    c.pc = kSlotSum;
    CorpusRuntime& corpus = runtime;
    EXPECT_FALSE(corpus.invoke_chained_call(c, nullptr));
    EXPECT_FALSE(corpus.invoke_chained_unit(c, kSlotUnit, nullptr));
    EXPECT_EQ(c.pc, kSlotSum);
    EXPECT_EQ(g_probe.deepest, 0u);
    runtime.chain_depth = 0;
}

TEST_F(ChainTest, CallsToCodeThatIsNoUnitCodeReturnToTheDispatchLoop) {
    // An import stub's address, an address with nothing registered, and an odd pc beside the
    // stub (all outside the units, which would answer through their trampolines).
    constexpr std::uint32_t kStub = 0x08A00000;
    runtime.register_function(kStub, &exit_function, "DispatchHost::0x0A0B0C0D");
    CorpusRuntime& corpus = runtime;
    for (const std::uint32_t pc : {kStub, 0x08A00010u, kStub + 2}) {
        runtime.cpu().pc = pc;
        EXPECT_FALSE(corpus.invoke_chained_call(runtime.cpu(), nullptr)) << std::hex << pc;
        EXPECT_EQ(runtime.cpu().pc, pc);
    }
    EXPECT_FALSE(runtime.stopped());  // the stub was not run
}

TEST_F(ChainTest, WithTheUnitTableOffEveryDirectCallGoesBackToTheLoop) {
    // A unit whose window disagrees with the others switches the unit table off for good.
    runtime.register_generated_unit(7, unit_address(7) + 0x100, kUnitSize,
                                    &trampoline<&sum_entry<CallForm::direct, 7>>, nullptr);
    ASSERT_FALSE(runtime.unit_table_enabled);
    runtime.chained_calls = 0;
    EXPECT_EQ(sum(kDirectSum, 30), 465u);
    EXPECT_EQ(runtime.chained_calls, 0u);
    EXPECT_EQ(g_probe.refused, 30u);
}

// A unit that calls plain guest code (no translation) and adds 1 to what it returns:
//   F+0x00: addiu sp,-8; sw ra,4(sp); jal kGuestAdd; nop
//   F+0x10: addiu v0,v0,1; lw ra,4(sp); jr ra; addiu sp,8
constexpr std::uint32_t kGuestAdd = 0x08900000;
void interp_caller_entry(CorpusRuntime& runtime, AllegrexContext& c, std::uint16_t block,
                         const AotFastView& view) {
    constexpr std::uint32_t F = unit_address(kInterpUnit);
    if (block == 0) block = GuestMemory::canonical(c.pc) == F ? 1 : 2;
    if (block == 1) {
        c.gpr[sp] -= 8;
        view.aot_store32(c.gpr[sp] + 4, c.gpr[ra]);
        c.gpr[ra] = F + 0x10;
        c.pc = kGuestAdd;
        const bool returned = runtime.invoke_chained_call(c, &view);
        if (!returned) note_refused(runtime, c);
        if (!returned || c.pc != F + 0x10) return;
    }
    ++g_probe.continuations;
    c.gpr[v0] += 1;
    c.gpr[ra] = view.aot_load32(c.gpr[sp] + 4);
    c.gpr[sp] += 8;
    c.pc = c.gpr[ra];
}

TEST_F(ChainTest, AJumpIntoInterpretedGuestCodeComesBackToTheUnit) {
    register_unit<&interp_caller_entry>(runtime, kInterpUnit, 0x20);
    // addu v0, a0, a1; jr ra; nop
    runtime.memory().store32(kGuestAdd, 0x00851021);
    runtime.memory().store32(kGuestAdd + 4, 0x03E00008);
    runtime.memory().store32(kGuestAdd + 8, 0x00000000);
    prepare_call(runtime, 40);
    runtime.cpu().gpr[a1] = 2;
    runtime.run(unit_address(kInterpUnit), 100);
    EXPECT_EQ(runtime.stop_reason(), kExitReason);
    EXPECT_EQ(runtime.cpu().gpr[v0], 43u);
    EXPECT_EQ(g_probe.refused_pc, kGuestAdd);  // left to the loop, which interprets it
    EXPECT_EQ(g_probe.continuations, 1u);      // and the unit went on at the return address
    EXPECT_EQ(interpreter_stats().instructions, 3u);
}

// The guest kernel's part in the yield tests: a second guest thread whose pc is kOtherThread.
constexpr std::uint32_t kOtherThread = 0x08A00100;
struct Kernel {
    static inline bool switch_threads = false;
    static inline std::uint32_t calls = 0;
    static inline std::uint32_t depth_at_switch = 0;
    static inline std::uint32_t continuations_at_switch = 0;
    static inline bool yielded_after_switch = false;
    static inline bool other_saw_yielded = true;
    static inline std::uint32_t other_saw_depth = 99;

    static void starvation(Runtime& runtime, AllegrexContext& context) {
        ++calls;
        if (!switch_threads || calls > 1) return;
        depth_at_switch = runtime.chain_depth;
        continuations_at_switch = g_probe.continuations;
        set_runtime_thread_identity(2, "other");
        context.pc = kOtherThread;
    }
    static void post_dispatch(Runtime& runtime, AllegrexContext&, std::uint32_t, std::int32_t) {
        if (calls == 1 && switch_threads && runtime_thread_uid() == 2 && !yielded_after_switch)
            yielded_after_switch = runtime.yielded;
    }
    static void other_thread(CorpusRuntime& corpus, AllegrexContext&) {
        other_saw_yielded = corpus.yielded;
        other_saw_depth = corpus.chain_depth;
        RuntimeCorpusHost::host(corpus).stop("other thread ran");
    }
};

TEST_F(ChainTest, AThreadSwitchAtAYieldUnwindsEveryChainedFrame) {
    for (const std::uint32_t function : {kDirectSum, kSlotSum}) {
        SCOPED_TRACE(function == kDirectSum ? "direct form" : "slot 1");
        Kernel::switch_threads = true;
        Kernel::calls = 0;
        Kernel::yielded_after_switch = false;
        g_probe = {};
        set_runtime_thread_identity(1, "main");
        set_runtime_starvation_hook(runtime, &Kernel::starvation, 5);
        set_runtime_post_dispatch_hook(runtime, &Kernel::post_dispatch);
        runtime.register_function(kOtherThread, &Kernel::other_thread, "other_thread");
        runtime.yield_work = 0;

        prepare_call(runtime, 30);
        runtime.run(function, 1000);
        EXPECT_EQ(runtime.stop_reason(), "other thread ran");
        EXPECT_EQ(runtime.chain_depth, 0u);
        // Not one frame went on with the guest code after the switch.
        EXPECT_EQ(g_probe.continuations, Kernel::continuations_at_switch);
        EXPECT_FALSE(Kernel::other_saw_yielded);  // cleared at the next top-level dispatch
        EXPECT_EQ(Kernel::other_saw_depth, 0u);
        if (kChaining) {
            EXPECT_GT(Kernel::depth_at_switch, 1u);
            EXPECT_TRUE(Kernel::yielded_after_switch);  // still set when the dispatch ended
        } else {
            EXPECT_EQ(Kernel::depth_at_switch, 0u);  // only the loop counts work
        }
    }
}

TEST_F(ChainTest, AYieldThatKeepsTheThreadLetsTheCallerGoOn) {
    constexpr std::uint64_t kBudget = 7;
    Kernel::switch_threads = false;
    Kernel::calls = 0;
    set_runtime_starvation_hook(runtime, &Kernel::starvation, kBudget);
    runtime.yield_work = 0;
    runtime.total_calls = 0;
    EXPECT_EQ(sum(kDirectSum, 45), 1035u);
    EXPECT_EQ(sum(kSlotSum, 45), 1035u);
    // Every work unit counted once; each boundary takes one budget and keeps the excess.
    EXPECT_EQ(Kernel::calls, runtime.total_calls / kBudget);
    EXPECT_EQ(runtime.yield_work, runtime.total_calls % kBudget);
    EXPECT_GT(Kernel::calls, 0u);
}

TEST_F(ChainTest, YieldBudgetFollowsTheStarvationHook) {
    set_runtime_starvation_hook(runtime, &Kernel::starvation, 0);
    EXPECT_EQ(runtime.corpus_process().yield_budget, 0u);
    set_runtime_starvation_hook(runtime, nullptr, 20000);
    EXPECT_EQ(runtime.corpus_process().yield_budget, 0u);
    set_runtime_starvation_hook(runtime, &Kernel::starvation, 20000);
    EXPECT_EQ(runtime.corpus_process().yield_budget, 20000u);
    // Slot 3 without a hook: true, nothing happens.
    remove_runtime_starvation_hook(runtime, &Kernel::starvation);
    EXPECT_EQ(runtime.corpus_process().yield_budget, 0u);
    runtime.yield_work = 3;
    EXPECT_TRUE(runtime.host_api->run_starvation_boundary(runtime, runtime.cpu()));
    EXPECT_EQ(runtime.yield_work, 3u);
}

}  // namespace
}  // namespace quorvex::dispatch_test
