/*
 * Loads the probe library, lets it run once against a live Runtime, and checks the outcome from
 * the host side. Values the probe read come back in an AbiProbeResult, while its stores and
 * registrations are looked up in the runtime and its memory. The functions it registered are then
 * called through the runtime's own lookups, so the library has to stay loaded until the end.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "runtime/runtime.h"
#include "tests/runtime/abi/probe.h"

namespace quorvex {
namespace {

TEST(OverlayAbi, ModuleSeesTheRuntimeThroughItsFieldsAndTables) {
    // RTLD_NOW resolves the symbols at load, so an unresolved function fails here and not at its
    // first call.
    void* library = dlopen(CORE_ABI_PROBE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    const auto probe = reinterpret_cast<AbiProbeFunction>(dlsym(library, kAbiProbeSymbol));
    ASSERT_NE(probe, nullptr) << dlerror();

    Runtime runtime(0x2000000);
    GuestMemory& memory = runtime.memory();
    // The guest words and gpr[4] must be in place before the probe runs, as its expected results
    // derive from them.
    memory.store32(0x08000040, 0x44332211);
    memory.store32(0x04000000, 0x0BADF00D);
    runtime.cpu().gpr[4] = 0x88000040;

    AbiProbeResult result{};
    probe(runtime, runtime.cpu(), result);

    EXPECT_EQ(result.host_api_version, 1u);
    EXPECT_EQ(result.max_chain_depth, runtime.max_chain_depth);
    EXPECT_EQ(result.yield_budget, runtime.corpus_process().yield_budget);
    EXPECT_TRUE(result.unit_table_enabled);
    EXPECT_FALSE(result.slow_stores);
    EXPECT_EQ(result.fast_limit32, 0x2000000u - 4);
    EXPECT_EQ(result.view_owner, &memory);
    EXPECT_EQ(result.view_ram, memory.bytes().data());
    EXPECT_EQ(result.ram_word, 0x44332211u);
    EXPECT_EQ(result.vram_word, 0x0BADF00Du);
    EXPECT_EQ(result.slow_path_word, 0x44332212u);  // the module's own store, seen by the host
    EXPECT_EQ(result.load_left, 0x2212CCDDu);
    EXPECT_EQ(memory.load32(0x08000040), 0xEE332212u);

    ASSERT_TRUE(runtime.has_function(0x08A00000));
    EXPECT_EQ(runtime.lookup_entry(0x08A00000)->name, "ovl_probe");
    AllegrexContext context;
    runtime.lookup_function(0x08A00000)(runtime, context);
    EXPECT_EQ(context.gpr[2], 0x0B5E0001u);
    const TranslatedFunction trampoline = runtime.lookup_generated_unit(0x08A04000);
    ASSERT_NE(trampoline, nullptr);
    ASSERT_NE(runtime.unit_entry(0), nullptr);
    // The unit loads its word from pc, so both registered entries need this value: the trampoline
    // yields 100 + 0 and the direct call 100 + 5.
    memory.store32(0x08A04000, 100);
    context.pc = 0x08A04000;
    trampoline(runtime, context);
    EXPECT_EQ(context.gpr[2], 100u);
    runtime.unit_entry(0)(runtime, context, 5, runtime.memory().aot_fast_view());
    EXPECT_EQ(context.gpr[2], 105u);

    EXPECT_FALSE(result.stopped_before);
    EXPECT_TRUE(result.stopped_after);
    EXPECT_EQ(runtime.stop_reason(), "Allegrex arithmetic overflow for 0x00851020 at 0x08A00000");
    // Overlay modules stay loaded for the life of the program; so does this one.
}

}  // namespace
}  // namespace quorvex
