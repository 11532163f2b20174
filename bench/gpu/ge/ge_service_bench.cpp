// A 100,000-command display list enqueued through the guest's "sceGeListEnQueue" binding,
// against the interpreter's bare execute of the same list: commands per second and their ratio
// (the service's per-list work: ids, sinks, the list record), the median of the ratios of the
// iterations, each running both.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "app/system/guest_system.h"
#include "bench/paired_ratio.h"
#include "gpu/ge/ge_state.h"
#include "gpu/ge/media_services.h"
#include "hle/kernel/hle_registrar.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kCommands = 100000;
constexpr std::uint32_t kListAt = 0x08100000;
constexpr std::uint32_t kEnqueueNid = 0xAB49E76A;
constexpr std::uint32_t kDrawSyncNid = 0xB287BD61;

void BM_GuestEnqueuedList(benchmark::State& state) {
    varnel::GuestSystem system{32u << 20};
    quorvex::Runtime& runtime = system.runtime();
    for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
        runtime.nids().add(row.module, row.nid, row.name);
    // The bindings are looked up by module and NID, as a guest's imports name them, and only after
    // register_ge has registered them.
    varnel::HleRegistrar registrar(runtime);
    varnel::register_ge(registrar);
    const quorvex::HleFunction enqueue = registrar.bound_function("sceGe_user", kEnqueueNid);
    const quorvex::HleFunction draw_sync = registrar.bound_function("sceGe_user", kDrawSyncNid);

    quorvex::GuestMemory& memory = runtime.memory();
    using varnel::gpu::GeCommand;
    const GeCommand mix[] = {GeCommand::blend_fix_a,      GeCommand::blend_mode,
                             GeCommand::blend_enable,     GeCommand::depth_test,
                             GeCommand::world_data,       GeCommand::viewport_scale_x,
                             GeCommand::material_ambient, GeCommand::texture_function};
    // The eight commands repeat in turn. The mask keeps the operand to 16 bits, clear of the
    // command in the word's top byte, so operands start again from 0 at command 65,536.
    for (std::uint32_t i = 0; i < kCommands; ++i)
        memory.store32(kListAt + 4 * i, varnel::gpu::ge_word(mix[i % 8], i & 0xFFFF));
    // Stops both runs: without it the interpreter would read on past the 400,000 bytes of
    // commands.
    memory.store32(kListAt + 4 * kCommands, varnel::gpu::ge_word(GeCommand::end));

    // A state of its own, kept through all iterations, so the bare runs do not touch the one
    // behind the service.
    varnel::gpu::GeState bare;
    quorvex::AllegrexContext& context = runtime.cpu();
    double service_seconds = 0, bare_seconds = 0;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        // Registers 4 to 7 are a0 to a3 of the MIPS calling convention: the list, no stall
        // address, no callback (-1) and no options. They are set for every call because a callee
        // may overwrite them.
        context.gpr[4] = kListAt;
        context.gpr[5] = 0;
        context.gpr[6] = 0xFFFFFFFF;
        context.gpr[7] = 0;
        const auto t0 = Clock::now();
        enqueue(runtime, context);
        draw_sync(runtime, context);
        const auto t1 = Clock::now();
        bool end = false;
        benchmark::DoNotOptimize(bare.execute(memory, kListAt, 0, end));
        const auto t2 = Clock::now();
        service_seconds += std::chrono::duration<double>(t1 - t0).count();
        bare_seconds += std::chrono::duration<double>(t2 - t1).count();
        // Bare time over service time equals service rate over bare rate, since both run the same
        // list: 4 ms bare and 5 ms through the service give 0.8.
        ratios.add(std::chrono::duration<double>(t2 - t1).count(),
                   std::chrono::duration<double>(t1 - t0).count());
    }
    // The added one is the end command, so each iteration counts 100,001.
    const double commands = static_cast<double>(state.iterations()) * (kCommands + 1);
    state.counters["service_Mcmd_per_s"] = commands / service_seconds / 1e6;
    state.counters["bare_Mcmd_per_s"] = commands / bare_seconds / 1e6;
    state.counters["service_to_bare_rate"] = ratios.median();
}
BENCHMARK(BM_GuestEnqueuedList)->Unit(benchmark::kMicrosecond);

}  // namespace
