// Built like an overlay module: a shared library that sees only the runtime's headers and is
// linked with --no-undefined against nothing of the runtime, so every call it makes into the
// main program goes through the host table or the fast view's slow-path table.
#include <cstddef>

#include "tests/runtime/abi/probe.h"

namespace {

using quorvex::AllegrexContext;
using quorvex::AotFastView;
using quorvex::CorpusHostApi;
using quorvex::CorpusRuntime;

// The context layout translated code addresses by offset.
static_assert(offsetof(AllegrexContext, gpr) == 0);
// The fields are packed without gaps, which is where the numbers come from: 32 gpr words fill
// bytes 0 to 127, so hi starts at 128, and 128 vpr words from 272 end at 784. The 16 control words
// then bring the size to 848.
static_assert(offsetof(AllegrexContext, hi) == 128);
static_assert(offsetof(AllegrexContext, lo) == 132);
static_assert(offsetof(AllegrexContext, pc) == 136);
static_assert(offsetof(AllegrexContext, fpr) == 140);
static_assert(offsetof(AllegrexContext, fcr31) == 268);
static_assert(offsetof(AllegrexContext, vpr) == 272);
static_assert(offsetof(AllegrexContext, vfpu_ctrl) == 784);
static_assert(sizeof(AllegrexContext) == 848);

// Three eight-byte pointers, three four-byte limits and one flag take 37 bytes, padded to 40.
// CorpusRuntime embeds the view at 16, so a change of size here also moves unit_overridden away
// from 56.
static_assert(offsetof(AotFastView, owner) == 0);
static_assert(offsetof(AotFastView, slow_paths) == 8);
static_assert(offsetof(AotFastView, ram) == 16);
static_assert(offsetof(AotFastView, fast_limit8) == 24);
static_assert(offsetof(AotFastView, fast_limit16) == 28);
static_assert(offsetof(AotFastView, fast_limit32) == 32);
static_assert(offsetof(AotFastView, slow_stores) == 36);
static_assert(sizeof(AotFastView) == 40);
static_assert(sizeof(quorvex::AotSlowPaths) == 6 * sizeof(void*));

// offsetof is only guaranteed for standard-layout types, so this has to hold for the offsets below
// to mean anything.
static_assert(std::is_standard_layout_v<CorpusRuntime>);
static_assert(offsetof(CorpusRuntime, host_api) == 0);
static_assert(offsetof(CorpusRuntime, process_state) == 8);
static_assert(offsetof(CorpusRuntime, fast_view) == 16);
static_assert(offsetof(CorpusRuntime, unit_overridden) == 56);
static_assert(offsetof(CorpusRuntime, unit_table_enabled) == 568);
static_assert(offsetof(CorpusRuntime, yielded) == 569);
static_assert(offsetof(CorpusRuntime, stats_enabled) == 570);
static_assert(offsetof(CorpusRuntime, chain_depth) == 572);
static_assert(offsetof(CorpusRuntime, max_chain_depth) == 576);
static_assert(offsetof(CorpusRuntime, yield_work) == 584);
static_assert(offsetof(CorpusRuntime, chained_calls) == 592);
static_assert(offsetof(CorpusRuntime, total_calls) == 600);

// The four-byte version is padded to 8, and 16 function pointers follow. Counting from zero, entry
// n sits at 8 + 8n, so load_word_left, entry 10, is at 88. Inserting an entry in the middle would
// shift those behind it under a module that is already built.
static_assert(offsetof(CorpusHostApi, version) == 0);
static_assert(offsetof(CorpusHostApi, invoke_chained_call) == 8);
static_assert(offsetof(CorpusHostApi, unsupported) == 8 + 3 * sizeof(void*));
static_assert(offsetof(CorpusHostApi, load_word_left) == 8 + 10 * sizeof(void*));
static_assert(offsetof(CorpusHostApi, register_generated_unit) == 8 + 15 * sizeof(void*));
static_assert(sizeof(CorpusHostApi) == 8 + 16 * sizeof(void*));

// A translated function and unit of this module, registered through the host table.
void probe_function(CorpusRuntime&, AllegrexContext& context) { context.gpr[2] = 0x0B5E0001; }
// The sum shows which block number arrived: with 100 stored at pc, block 0 gives 100 and block 5
// gives 105.
void probe_unit(CorpusRuntime&, AllegrexContext& context, std::uint16_t block,
                const AotFastView& view) {
    context.gpr[2] = view.aot_load32(context.pc) + block;
}
// Adapts the unit to the plain function signature: it enters at block 0 and fetches the view
// itself.
void probe_trampoline(CorpusRuntime& runtime, AllegrexContext& context) {
    probe_unit(runtime, context, 0, runtime.memory().aot_fast_view());
}

}  // namespace

// C linkage keeps the symbol name unmangled, so that dlsym can find it under kAbiProbeSymbol.
extern "C" __attribute__((visibility("default"))) void core_abi_probe(CorpusRuntime& runtime,
                                                                      AllegrexContext& context,
                                                                      AbiProbeResult& result) {
    const AotFastView view = runtime.memory().aot_fast_view();
    result.host_api_version = runtime.host_api->version;
    result.max_chain_depth = runtime.max_chain_depth;
    result.yield_budget = runtime.process_state->yield_budget;
    result.unit_table_enabled = runtime.unit_table_enabled;
    result.slow_stores = view.slow_stores;
    result.fast_limit32 = view.fast_limit32;
    result.view_owner = view.owner;
    result.view_ram = view.ram;
    // The test puts 0x88000040 in gpr[4], an alias of the RAM word at 0x08000040.
    result.ram_word = view.aot_load32(context.gpr[4]);
    // Writes 0x44332212 through a second alias; the slow-path load below must read it back.
    view.aot_store32(0x48000040, result.ram_word + 1);
    result.vram_word = view.aot_load32(0x44000000);
    result.slow_path_word = view.slow_paths->load32(view.owner, 0x08000040);
    // Offset 1 moves the low two bytes, 0x2212, to the top and keeps 0xCCDD of the register value.
    result.load_left = runtime.aot_load_word_left(0x08000041, 0xAABBCCDD);
    // At offset 3 just the lowest register byte is stored, so the word becomes 0xEE332212.
    runtime.aot_store_word_right(0x08000043, 0xEE);
    runtime.register_function(0x08A00000, probe_function, "ovl_probe");
    runtime.register_generated_unit(0, 0x08A04000, 0x4000, probe_trampoline, probe_unit);
    result.stopped_before = runtime.stopped();
    // Has to stay behind the other calls, because it stops the runtime; the two stopped() readings
    // bracket it.
    runtime.arithmetic_overflow(0x08A00000, 0x00851020);
    result.stopped_after = runtime.stopped();
}
