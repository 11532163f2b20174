/*
 * Exercises the runtime that finds and runs translated guest functions: construction, lookup by
 * address and by unit, native fast paths, guest paths, stopping and direct chaining. Tiny
 * functions take the place of translated code and leave a number in a register, so a test can tell
 * by pointer or by effect which one was chosen. Tests that use the CorpusRuntime base check the
 * interface generated code sees against the Runtime behind it. Guest thread identity is set
 * through free functions rather than on a Runtime, and building a Runtime resets it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "runtime/base/error.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"

namespace quorvex {
namespace {

constexpr std::uint32_t k32MiB = 0x2000000;

// Distinct translated functions, told apart by what they leave in v0.
template <std::uint32_t Mark>
void mark(CorpusRuntime&, AllegrexContext& context) {
    context.gpr[2] = Mark;
    context.gpr[0] = 0xBAD;  // the runtime must clean up after careless code
}
void unit_entry(CorpusRuntime&, AllegrexContext& context, std::uint16_t block, const AotFastView&) {
    context.gpr[3] = block;
}

// Returns the message of whatever standard exception the action throws. If it throws nothing, the
// result is "no error", so a comparison with an expected message fails instead of passing
// unnoticed.
std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no error";
}

class RuntimeTest : public ::testing::Test {
protected:
    // Google Test builds a new fixture for each test, so registrations don't carry over from one
    // test to the next.
    std::unique_ptr<Runtime> runtime = std::make_unique<Runtime>(k32MiB);
};

TEST(RuntimeConstruction, StartsWithTheHostTableAndTheMemoryView) {
    // 0x3000000 is 48 MiB, which lies between the two accepted sizes and must not be rounded to
    // either.
    EXPECT_EQ(error_of([] { Runtime runtime(0x3000000); }),
              "PSP RAM size must be 32 MiB or 64 MiB");
    Runtime runtime(k32MiB);
    const CorpusRuntime& corpus = runtime;
    EXPECT_EQ(corpus.host_api, &corpus_host_api());
    EXPECT_EQ(corpus.host_api->version, 1u);
    EXPECT_EQ(corpus.process_state, &runtime.corpus_process());
    // The view points straight into the bytes of this runtime's memory, so a write through either
    // one is seen by the other.
    EXPECT_EQ(corpus.fast_view.ram, runtime.memory().bytes().data());
    EXPECT_EQ(corpus.fast_view.owner, &runtime.memory());
    EXPECT_TRUE(corpus.unit_table_enabled);
    EXPECT_EQ(runtime.function_count(), 0u);
    EXPECT_FALSE(runtime.stopped());
    EXPECT_EQ(runtime.nids().resolve("IoFileMgrForUser", 0x109F50BC), "sceIoOpen");
    // Going down to the CorpusRuntime base and back through host() must end at the same object.
    EXPECT_EQ(&RuntimeCorpusHost::host(static_cast<CorpusRuntime&>(runtime)), &runtime);
}

TEST(RuntimeConstruction, ANewRuntimeStartsWithNoGuestThread) {
    set_runtime_thread_identity(12, "left over");
    set_runtime_dispatch_pc(0x08804000);
    // Taken while thread 12 is current, so the token becomes stale as soon as the next line builds
    // a runtime.
    const RuntimeExecutionContextToken before = capture_runtime_execution_context();
    const Runtime runtime(k32MiB);
    EXPECT_EQ(runtime_thread_uid(), -1);
    EXPECT_STREQ(runtime_thread_name(), "");
    EXPECT_EQ(runtime_dispatch_pc(), 0u);
    EXPECT_FALSE(runtime_execution_context_matches(before));
    // Even the same id again is a later generation.
    set_runtime_thread_identity(12, "left over");
    EXPECT_FALSE(runtime_execution_context_matches(before));
}

TEST(RuntimeConstruction, ChainDepthSetting) {
    struct Case {
        const char* depth;
        bool no_chain;
        std::uint32_t expected;
    };
    // The number's base follows its prefix, as in C: 0x40 is 64 and 010 is octal 8. Values from 0
    // to 4096 are taken, so 4097 falls back to the default of 48, as does text that is not wholly
    // a plain number, such as 12abc, a leading space or a sign. With QUORVEX_NO_CHAIN set the
    // depth is 0, even where a valid depth of 100 is given.
    const Case cases[] = {
        {nullptr, false, 48}, {"4096", false, 4096}, {"4097", false, 48}, {"12abc", false, 48},
        {"0", false, 0},      {"0x40", false, 64},   {"010", false, 8},   {"", false, 48},
        {" 5", false, 48},    {"-1", false, 48},     {"100", true, 0},    {nullptr, true, 0},
    };
    for (const Case& c : cases) {
        if (c.depth != nullptr)
            setenv("QUORVEX_CHAIN_DEPTH", c.depth, 1);
        else
            unsetenv("QUORVEX_CHAIN_DEPTH");
        if (c.no_chain)
            setenv("QUORVEX_NO_CHAIN", "", 1);
        else
            unsetenv("QUORVEX_NO_CHAIN");
        // Both variables have to be in place by now, because the depth is checked straight after
        // construction.
        const Runtime runtime(k32MiB);
        EXPECT_EQ(runtime.max_chain_depth, c.expected)
            << (c.depth ? c.depth : "(unset)") << (c.no_chain ? " with QUORVEX_NO_CHAIN" : "");
    }
    // The environment belongs to the whole process, so values left here would reach the runtimes
    // of later tests.
    unsetenv("QUORVEX_CHAIN_DEPTH");
    unsetenv("QUORVEX_NO_CHAIN");
}

TEST_F(RuntimeTest, DenseTableMovesItsBaseDownAndKeepsEarlierFunctions) {
    runtime->register_function(0x08900000, mark<1>, "first");
    EXPECT_EQ(runtime->dense_table_base(), 0x08900000u);
    // One entry stands for one 4-byte word, so 0x40000 entries cover 1 MiB of guest code.
    EXPECT_EQ(runtime->dense_table_size(), 0x40000u);
    // This address is below the current base. The base drops by 1 MiB to 0x08800000, and the first
    // function has to move up by 0x100000 / 4 = 0x40000 entries to keep its address.
    runtime->register_function(0x08810000, mark<2>, "second");
    EXPECT_EQ(runtime->dense_table_base(), 0x08800000u);
    EXPECT_EQ(runtime->dense_table_size(), 0x80000u);
    EXPECT_EQ(runtime->lookup_function(0x08900000), &mark<1>);
    EXPECT_EQ(runtime->lookup_function(0x08810000), &mark<2>);
    // Growing upwards goes in whole steps of 1 MiB of guest code.
    runtime->register_function(0x08C00004, mark<3>, "third");
    // 0x08C00004 - 0x08800000 is 0x400004 bytes, or entry 0x100001. That is just past 4 MiB, so
    // the table grows to 5 MiB, which is 0x140000 entries.
    EXPECT_EQ(runtime->dense_table_size(), 0x140000u);
    // 0x88C00004 is the same RAM address with a high bit set; the lookup drops such bits before it
    // computes the entry.
    EXPECT_EQ(runtime->lookup_function(0x88C00004), &mark<3>);
    EXPECT_EQ(runtime->lookup_function(0x08900000), &mark<1>);
    EXPECT_EQ(runtime->function_count(), 3u);
}

TEST_F(RuntimeTest, ReRegisteringReplacesFunctionAndName) {
    runtime->register_function(0x08804000, mark<1>, "old");
    runtime->register_function(0x08804000, mark<2>, "new");
    EXPECT_EQ(runtime->function_count(), 1u);
    EXPECT_EQ(runtime->lookup_function(0x08804000), &mark<2>);
    ASSERT_NE(runtime->lookup_entry(0x08804000), nullptr);
    EXPECT_EQ(runtime->lookup_entry(0x08804000)->name, "new");
    // The null check must come before anything is stored, since the earlier entry keeps its name.
    EXPECT_EQ(error_of([&] { runtime->register_function(0x08804000, nullptr, "null"); }),
              "Attempted to register a null recompiled function");
    EXPECT_EQ(runtime->lookup_entry(0x08804000)->name, "new");
}

TEST_F(RuntimeTest, LookupsBySparseAndDenseTables) {
    runtime->register_function(0x08804000, mark<1>, "word");
    runtime->register_function(0x00010000, mark<2>, "scratchpad");
    runtime->register_function(0x08804001, mark<3>, "odd");
    struct Case {
        std::uint32_t pc;
        TranslatedFunction expected;
    };
    const Case cases[] = {
        {0x08804000, mark<1>},
        {0x48804000, mark<1>},  // RAM: the dense entry of the canonical address
        {0x00010000, mark<2>},  // below RAM: only the sparse table
        {0x40010000, nullptr},  // sparse keys are not canonicalised
        {0x08804001, mark<3>},  // inside the dense range but unaligned: sparse table
        {0x48804001, nullptr},
        {0x08804004, nullptr},  // a word never registered
        {0x08700000, nullptr},  // below the dense base
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runtime->lookup_function(c.pc), c.expected) << hex32(c.pc);
        EXPECT_EQ(runtime->has_function(c.pc), c.expected != nullptr) << hex32(c.pc);
    }
    // Entries are found by the exact key only, so this alias has no entry although lookup_function
    // finds its function through the dense table.
    EXPECT_EQ(runtime->lookup_entry(0x48804000), nullptr);
    EXPECT_EQ(runtime->lookup_entry(0x00010000)->name, "scratchpad");
}

TEST_F(RuntimeTest, GeneratedUnitsAndOverrides) {
    runtime->register_generated_unit(0, 0x08804000, 0x4000, mark<10>, unit_entry);
    // The table keeps one base and one stride for all units. Unit 1 implies the base 0x08808000 -
    // 1 * 0x4000 = 0x08804000, which agrees with unit 0.
    runtime->register_generated_unit(1, 0x08808000, 0x4000, mark<11>, unit_entry);
    EXPECT_EQ(runtime->unit_table_base(), 0x08804000u);
    EXPECT_EQ(runtime->unit_table_stride(), 0x4000u);
    EXPECT_EQ(runtime->lookup_generated_unit(0x08804000), &mark<10>);
    // Without its high bit the address is 0x0880BFFC. It is 0x7FFC above the base, and 0x7FFC /
    // 0x4000 gives 1, so this is the last word of unit 1.
    EXPECT_EQ(runtime->lookup_generated_unit(0x4880BFFC), &mark<11>);
    EXPECT_EQ(runtime->lookup_generated_unit(0x08803FFC), nullptr);
    EXPECT_EQ(runtime->lookup_generated_unit(0x0880C000), nullptr);  // unit 2 not registered
    // Unit numbers run from 0 to 511, so this address falls in the first window past the table.
    EXPECT_EQ(runtime->lookup_generated_unit(0x08804000 + 512 * 0x4000), nullptr);

    // Unit code is chained; anything else in a unit window overrides the unit for good.
    runtime->register_function(0x08808010, mark<11>, "recomp_unit_recomp_unit_0001");
    EXPECT_EQ(runtime->lookup_dense_generated(0x08808010), &mark<11>);
    runtime->register_function(0x08808020, mark<5>, "game_override");
    // The function is registered, but this lookup returns only unit code and so gives null for an
    // override.
    EXPECT_EQ(runtime->lookup_dense_generated(0x08808020), nullptr);
    EXPECT_EQ(runtime->unit_overridden[1], 1u);
    EXPECT_EQ(runtime->lookup_generated_unit(0x08808000), nullptr);
    // Registering the unit again must not bring it back: its override mark stays, and the new
    // trampoline is not offered.
    runtime->register_generated_unit(1, 0x08808000, 0x4000, mark<12>, nullptr);
    EXPECT_EQ(runtime->unit_trampoline(1), nullptr);
    // The first registration passed unit_entry, so a null here proves that the second one replaced
    // it.
    EXPECT_EQ(runtime->unit_entry(1), nullptr);  // the entry is stored anyway
    EXPECT_EQ(runtime->unit_trampoline(0), &mark<10>);
}

TEST_F(RuntimeTest, InconsistentUnitsDisableTheUnitTableForGood) {
    runtime->register_generated_unit(0, 0x08804000, 0x4000, mark<10>, unit_entry);
    runtime->register_generated_unit(1, 0x08808000, 0x4000, mark<11>, unit_entry);
    // Marks unit 0 as overridden first, so that the check for a cleared mark further down has
    // something to clear.
    runtime->register_function(0x08804010, mark<5>, "override");
    ASSERT_EQ(runtime->unit_overridden[0], 1u);
    // Unit 2 at 0x08810000 gives the base 0x08810000 - 2 * 0x4000 = 0x08808000, while units 0 and
    // 1 gave 0x08804000. One base can't serve all three, so the whole table is dropped.
    runtime->register_generated_unit(2, 0x08810000, 0x4000, mark<12>,
                                     unit_entry);  // implies 0x08808000
    EXPECT_FALSE(runtime->unit_table_enabled);
    EXPECT_EQ(runtime->unit_table_base(), 0u);
    EXPECT_EQ(runtime->unit_table_stride(), 0u);
    EXPECT_EQ(runtime->unit_overridden[0], 0u);
    for (std::uint32_t unit = 0; unit < 3; ++unit)
        EXPECT_EQ(runtime->unit_trampoline(unit), nullptr);
    // This registration was valid before, yet it must not switch the table on again.
    runtime->register_generated_unit(0, 0x08804000, 0x4000, mark<10>, unit_entry);
    EXPECT_EQ(runtime->unit_trampoline(0), nullptr);
    EXPECT_EQ(runtime->lookup_generated_unit(0x08804000), nullptr);
    EXPECT_EQ(runtime->lookup_function(0x08804010), &mark<5>);  // per-address tables still work
}

TEST_F(RuntimeTest, InvalidUnitRegistrationsAreIgnored) {
    // Each of these four calls breaks one rule: no trampoline, a size of zero, a unit number past
    // 511, and a start too low for its number, as 0x8000 - 3 * 0x4000 is below zero. None may set
    // the stride or disable the table.
    runtime->register_generated_unit(0, 0x08804000, 0x4000, nullptr, unit_entry);
    runtime->register_generated_unit(0, 0x08804000, 0, mark<1>, unit_entry);
    runtime->register_generated_unit(512, 0x08804000, 0x4000, mark<1>, unit_entry);
    runtime->register_generated_unit(3, 0x00008000, 0x4000, mark<1>, unit_entry);  // window below 0
    EXPECT_EQ(runtime->unit_table_stride(), 0u);
    EXPECT_TRUE(runtime->unit_table_enabled);
    // An override before the table is configured marks nothing.
    runtime->register_function(0x08804000, mark<2>, "early");
    runtime->register_generated_unit(0, 0x08804000, 0x4000, mark<1>, unit_entry);
    EXPECT_EQ(runtime->unit_trampoline(0), &mark<1>);
}

TEST_F(RuntimeTest, UnregisterKeepsTheEndAndNeighbours) {
    runtime->register_function(0x08804000, mark<1>, "a");
    runtime->register_function(0x08804004, mark<2>, "b");
    runtime->register_function(0x08804008, mark<3>, "end");
    runtime->register_function(0x08804009, mark<4>, "odd after end");
    // The end address is not part of the range, so only 0x08804004 goes and the function at
    // 0x08804008 stays.
    runtime->unregister_functions(0x08804004, 0x08804008);
    EXPECT_EQ(runtime->lookup_function(0x08804004), nullptr);
    EXPECT_EQ(runtime->lookup_entry(0x08804004), nullptr);
    EXPECT_EQ(runtime->lookup_function(0x08804000), &mark<1>);
    EXPECT_EQ(runtime->lookup_function(0x08804008), &mark<3>);
    // Four functions were registered and one removed; the one at the odd address counts like the
    // others.
    EXPECT_EQ(runtime->function_count(), 3u);
    // Removing an unaligned key must not clear the word it lies in.
    runtime->unregister_functions(0x08804009, 0x0880400A);
    EXPECT_EQ(runtime->lookup_function(0x08804008), &mark<3>);
    EXPECT_EQ(runtime->lookup_function(0x08804009), nullptr);
}

TEST_F(RuntimeTest, NativeFastPathsAndIsolatedCalls) {
    AllegrexContext context;
    // The names matter here: the prefix recomp_unit marks generated unit code, while "stub" is an
    // ordinary function. The calls with a different pc below depend on that.
    runtime->register_function(0x08804000, mark<1>, "recomp_unit_x");
    runtime->register_function(0x08804100, mark<2>, "stub");
    // The lambda below captures nothing, so the counter has to be static. It is set to 0
    // separately because a static keeps its value when the test is repeated in one process.
    static int native_calls = 0;
    native_calls = 0;
    // Registered under an alias with a high bit set and called by the plain address, so both must
    // lead to the same key.
    runtime->register_native_fast_path(0x48804000, [](Runtime&, AllegrexContext& c) {
        ++native_calls;
        c.gpr[0] = 1;
    });
    context.pc = 0x08804000;
    runtime->invoke_native_fast_path(0x08804000, context);
    EXPECT_EQ(native_calls, 1);
    EXPECT_EQ(context.gpr[0], 0u);
    // A null handler removes the fast path. The call then falls back to the translated function at
    // that address, which leaves 1 in v0, and register 0 is cleared after it as well.
    runtime->register_native_fast_path(0x08804000, nullptr);
    runtime->invoke_native_fast_path(0x88804000, context);
    EXPECT_EQ(context.gpr[2], 1u);
    EXPECT_EQ(context.gpr[0], 0u);
    context.pc = 0x08804200;
    EXPECT_EQ(error_of([&] { runtime->invoke_native_fast_path(0x08804200, context); }),
              "Missing AOT function for native fast path 0x08804200");
    // A different pc runs only generated unit code at that pc.
    context.gpr[2] = 0;
    context.pc = 0x08804100;
    // The pc points at "stub", which is not unit code. Nothing runs, neither that function nor the
    // one at the address passed in, and v0 stays 0.
    runtime->invoke_native_fast_path(0x08804000, context);
    EXPECT_EQ(context.gpr[2], 0u);
    context.pc = 0x08804000;
    // No function is registered at 0x08900000, but the pc points at unit code, so that code runs
    // and leaves 1 in v0.
    runtime->invoke_native_fast_path(0x08900000, context);
    EXPECT_EQ(context.gpr[2], 1u);

    // A fresh context has no trace of the calls above, so the pc checked below must have been set
    // by the isolated call itself.
    context = AllegrexContext{};
    EXPECT_FALSE(runtime->invoke_isolated_aot(0x08804200, context));
    // Unlike the call with a differing pc, this one runs a function that is not unit code. A
    // missing function gives false rather than an exception.
    EXPECT_TRUE(runtime->invoke_isolated_aot(0x08804100, context));
    EXPECT_EQ(context.pc, 0x08804100u);
    EXPECT_EQ(context.gpr[2], 2u);
    EXPECT_EQ(context.gpr[0], 0u);
}

TEST_F(RuntimeTest, GuestPathsStayBelowTheGameRoot) {
    const auto root = std::filesystem::temp_directory_path() / "core_runtime_root";
    std::filesystem::create_directories(root);
    // The root is normalised when it is set, even though the folder "missing" does not exist:
    // missing/.. cancels out and root/game remains.
    runtime->set_game_root(root / "missing" / ".." / "game");
    EXPECT_EQ(runtime->game_root(), std::filesystem::weakly_canonical(root) / "game");
    // The device prefix is dropped, backslashes become separators and a single dot disappears.
    EXPECT_EQ(runtime->translate_path("ms0:\\PSP\\.\\SAVEDATA"),
              runtime->game_root() / "PSP/SAVEDATA");
    EXPECT_EQ(runtime->translate_path("disc0:/PSP_GAME/SYSDIR/EBOOT.BIN"),
              runtime->game_root() / "PSP_GAME/SYSDIR/EBOOT.BIN");
    EXPECT_EQ(runtime->translate_path("//data.bin"), runtime->game_root() / "data.bin");
    // A ".." part is refused wherever it stands, even in the first path, which would still end
    // below the root. The message quotes the path just as the guest gave it.
    for (const char* path : {"disc0:/PSP_GAME/../x", "..", "ms0:/a/../../etc"})
        EXPECT_EQ(error_of([&] { runtime->translate_path(path); }),
                  std::string("Rejected PSP path traversal: ") + path);
    std::filesystem::remove_all(root);
}

TEST_F(RuntimeTest, StopReasonsAndGuestFaults) {
    runtime->stop("first");
    // A later stop replaces the reason, so stop_reason() gives the latest one.
    runtime->stop("second");
    EXPECT_TRUE(runtime->stopped());
    EXPECT_EQ(runtime->stop_reason(), "second");

    Runtime other(k32MiB);
    // The arguments are the pc and then the instruction word; the message names them the other way
    // round.
    other.arithmetic_overflow(0x08804010, 0x00851020);
    EXPECT_EQ(other.stop_reason(), "Allegrex arithmetic overflow for 0x00851020 at 0x08804010");
    other.unsupported(0x08804020, 0x0000000D, "guest break trap");
    EXPECT_EQ(other.stop_reason(),
              "Unsupported Allegrex instruction 0x0000000D at 0x08804020: guest break trap");

    // A hook that takes the instruction leaves the run going at that pc.
    Runtime hooked(k32MiB);
    // The hook answers true when it has dealt with the instruction and false to let the runtime
    // stop. This one takes a single word, so 0x70000001 further down still stops the run.
    set_runtime_unsupported_hook(hooked, [](Runtime&, AllegrexContext&, std::uint32_t,
                                            std::uint32_t word) { return word == 0x70000000; });
    hooked.unsupported(0x08804040, 0x70000000, "extra");
    EXPECT_FALSE(hooked.stopped());
    EXPECT_EQ(hooked.cpu().pc, 0x08804040u);
    hooked.unsupported(0x08804044, 0x70000001, "extra");
    EXPECT_TRUE(hooked.stopped());
}

TEST_F(RuntimeTest, HostTableSlotsReachTheRuntime) {
    // Calls through the base type take the route that generated code uses, and the results are
    // read back from the Runtime.
    CorpusRuntime& corpus = *runtime;
    corpus.register_function(0x08804000, mark<7>, "recomp_unit_slot");
    EXPECT_EQ(runtime->lookup_entry(0x08804000)->name, "recomp_unit_slot");
    corpus.register_generated_unit(0, 0x08804000, 0x4000, mark<8>, unit_entry);
    EXPECT_EQ(runtime->unit_trampoline(0), &mark<8>);

    // In little-endian memory the bytes from 0x08000000 on are 11 22 33 44. Loading left at offset
    // 1 puts 22 11 into the upper half of the register and keeps CCDD. Loading right at offset 1
    // puts 44 33 22 into the lower three bytes and keeps AA.
    runtime->memory().store32(0x08000000, 0x44332211);
    EXPECT_EQ(corpus.aot_load_word_left(0x08000001, 0xAABBCCDD), 0x2211CCDDu);
    EXPECT_EQ(corpus.aot_load_word_right(0x08000001, 0xAABBCCDD), 0xAA443322u);
    // Storing left at offset 1 writes AA to offset 1 and BB to offset 0; the two upper bytes in
    // memory stay.
    corpus.aot_store_word_left(0x08000001, 0xAABBCCDD);
    EXPECT_EQ(runtime->memory().load32(0x08000000), 0x4433AABBu);
    // At offset 3 a right store has room for one byte, so only EE is written, as the top byte of
    // the word.
    corpus.aot_store_word_right(0x08000003, 0x000000EE);
    EXPECT_EQ(runtime->memory().load32(0x08000000), 0xEE33AABBu);

    set_runtime_thread_identity(300, "worker");
    const RuntimeExecutionContextToken token = corpus.capture_execution_context();
    EXPECT_EQ(token.thread_uid, 300);
    EXPECT_TRUE(corpus.execution_context_matches(token));
    set_runtime_thread_identity(301, "other");
    EXPECT_FALSE(corpus.execution_context_matches(token));

    EXPECT_FALSE(corpus.stopped());
    corpus.arithmetic_overflow(0x08804000, 0x1);
    EXPECT_TRUE(corpus.stopped());
}

// A unit block that records how deep it ran and with which block number and view.
std::uint32_t g_seen_depth = 0;
// The block is passed as a template argument and can't carry state of its own, so it reports
// through globals.
const std::uint8_t* g_seen_ram = nullptr;
void recording_entry(CorpusRuntime& runtime, AllegrexContext& context, std::uint16_t block,
                     const AotFastView& view) {
    g_seen_depth = runtime.chain_depth;
    g_seen_ram = view.ram;
    context.gpr[3] = block;
}

TEST_F(RuntimeTest, DirectChainingRunsTheBlockWithinTheDepthLimit) {
    CorpusRuntime& corpus = *runtime;
    AllegrexContext& context = runtime->cpu();
    // With a limit of 2, a call made at depth 0 runs its block at depth 1, and a call made at
    // depth 2 is refused.
    corpus.max_chain_depth = 2;
    corpus.stats_enabled = true;
    context.pc = 0x08804000;
    EXPECT_TRUE(
        (corpus.invoke_chained_direct<recording_entry, 3, 7, 0x08810040>(context, nullptr)));
    EXPECT_EQ(g_seen_depth, 1u);
    EXPECT_EQ(g_seen_ram, runtime->memory().bytes().data());  // a copy of the runtime's view
    EXPECT_EQ(context.gpr[3], 7u);
    EXPECT_EQ(context.pc, 0x08804000u);  // the block knows its own address
    // The depth is restored after the block returns; otherwise repeated calls would use up the
    // limit.
    EXPECT_EQ(corpus.chain_depth, 0u);
    EXPECT_EQ(corpus.chained_calls, 1u);

    corpus.chain_depth = 2;
    context.gpr[3] = 0;
    EXPECT_FALSE(
        (corpus.invoke_chained_direct<recording_entry, 3, 7, 0x08810040>(context, nullptr)));
    EXPECT_EQ(context.pc, 0x08810040u);  // left to the dispatch loop at the target
    EXPECT_EQ(context.gpr[3], 0u);
    // Back below the limit, so that the next call is not refused because of its depth.
    corpus.chain_depth = 0;

    // A thread switch below unwinds: the call reports false.
    corpus.yielded = true;
    EXPECT_FALSE(
        (corpus.invoke_chained_direct<recording_entry, 3, 1, 0x08810040>(context, nullptr)));
    EXPECT_EQ(context.gpr[3], 1u);
}

TEST(ThreadIdentity, GenerationChangesOnlyWithTheThread) {
    set_runtime_thread_identity(400, "a");
    const std::uint64_t generation = runtime_thread_switch_generation();
    const RuntimeExecutionContextToken token = capture_runtime_execution_context();
    // The thread id is unchanged, so this only updates the name: the generation stays and the
    // token still matches.
    set_runtime_thread_identity(400, "renamed");
    EXPECT_EQ(runtime_thread_switch_generation(), generation);
    EXPECT_STREQ(runtime_thread_name(), "renamed");
    EXPECT_TRUE(runtime_execution_context_matches(token));
    set_runtime_thread_identity(401, std::string(80, 'n'));
    EXPECT_EQ(runtime_thread_switch_generation(), generation + 1);
    // The plain global copy must change together with the value the function returns.
    EXPECT_EQ(g_runtime_thread_switch_generation_fast, generation + 1);
    // Of the 80 characters given, the first 63 are kept.
    EXPECT_EQ(std::string(runtime_thread_name()), std::string(63, 'n'));
    EXPECT_EQ(runtime_thread_uid(), 401);
    EXPECT_FALSE(runtime_thread_switch_generation_matches(generation));
    set_runtime_thread_identity(400, "a");  // the same id back is a new generation
    // The id equals the one in the token again, so only the generation can show that another
    // thread ran in between.
    EXPECT_FALSE(runtime_execution_context_matches(token));
}

}  // namespace
}  // namespace quorvex
