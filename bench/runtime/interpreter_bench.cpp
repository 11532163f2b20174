// Interpreter throughput: CPU-bound guest C of more than 10^8 guest instructions (a tight loop and
// a larger mixed workload), reported
// as guest instructions per second and as the slowdown against the same C run natively, which
// is measured in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "bench/paired_ratio.h"
#include "runtime/cpu/block_cache.h"
#include "runtime/cpu/interpreter_state.h"
#include "tests/runtime/cpu/interpreter_support.h"

extern "C" std::uint32_t bench_mix(std::uint32_t n, std::uint32_t seed, std::uint32_t c,
                                   std::uint32_t d);
extern "C" std::uint32_t bench_mixed(std::uint32_t rounds, std::uint32_t seed, std::uint32_t c,
                                     std::uint32_t d);
#define INTERP_BENCH_GAME_ENTRIES(name)                                                        \
    extern "C" std::uint32_t name(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t); \
    extern "C" std::uint32_t name##_o0(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);
INTERP_BENCH_GAME_ENTRIES(bench_physics)
INTERP_BENCH_GAME_ENTRIES(bench_parser)
INTERP_BENCH_GAME_ENTRIES(bench_vecmath)
INTERP_BENCH_GAME_ENTRIES(bench_script)
INTERP_BENCH_GAME_ENTRIES(bench_actors)
#undef INTERP_BENCH_GAME_ENTRIES

namespace quorvex::interp_test {
namespace {

using GuestEntry = std::uint32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t);

// One C function built for the guest and for the host, and the arguments both runs get.
struct Workload {
    const char* elf;
    const char* symbol;
    GuestEntry native;
    std::uint32_t args[4];
};

// The loop of bench_loop.c: about 20 guest instructions an iteration, 6'000'000 iterations.
constexpr Workload kLoop{
    INTERP_BENCH_ELF, "bench_mix", &bench_mix, {6'000'000, 0x2545F491, 3, 0x55AA}};
// bench_mixed.c: calls, a switch, array loops, a sort and floating point, about 1200 guest
// instructions a round.
constexpr Workload kMixed{
    INTERP_BENCH_MIXED_ELF, "bench_mixed", &bench_mixed, {120'000, 0x2545F491, 3, 0x55AA}};

// Workloads of game code's shapes, each at -O2 and at -O0 on both sides.
constexpr std::uint32_t kGameArgs[4] = {0, 0x2545F491, 3, 0x55AA};
constexpr Workload game_workload(const char* elf, const char* symbol, GuestEntry native,
                                 std::uint32_t rounds) {
    return {elf, symbol, native, {rounds, kGameArgs[1], kGameArgs[2], kGameArgs[3]}};
}
// 48 bodies a step through function pointers, bounds and neighbour pushes.
constexpr Workload kPhysics =
    game_workload(INTERP_BENCH_PHYSICS_O2_ELF, "bench_physics", &bench_physics, 20'000);
constexpr Workload kPhysicsO0 =
    game_workload(INTERP_BENCH_PHYSICS_O0_ELF, "bench_physics", &bench_physics_o0, 8'000);
// 4 KiB of records a round, made anew every 8 rounds.
constexpr Workload kParser =
    game_workload(INTERP_BENCH_PARSER_O2_ELF, "bench_parser", &bench_parser, 1'000);
constexpr Workload kParserO0 =
    game_workload(INTERP_BENCH_PARSER_O0_ELF, "bench_parser", &bench_parser_o0, 300);
// 64 points a frame transformed, normalised and shaded.
constexpr Workload kVecmath =
    game_workload(INTERP_BENCH_VECMATH_O2_ELF, "bench_vecmath", &bench_vecmath, 3'000);
constexpr Workload kVecmathO0 =
    game_workload(INTERP_BENCH_VECMATH_O0_ELF, "bench_vecmath", &bench_vecmath_o0, 1'000);

// A script engine's round: a script's text tokenized, its names hashed, compiled by recursive
// descent and run on a bytecode machine of 46 opcodes with calls, recursion and built-ins.
constexpr Workload kScript =
    game_workload(INTERP_BENCH_SCRIPT_O2_ELF, "bench_script", &bench_script, 100);
constexpr Workload kScriptO0 =
    game_workload(INTERP_BENCH_SCRIPT_O0_ELF, "bench_script", &bench_script_o0, 40);
// 96 actors a frame: behaviours from a table of twenty functions, a state machine of twelve
// states, and messages handed to a table of handlers.
constexpr Workload kActors =
    game_workload(INTERP_BENCH_ACTORS_O2_ELF, "bench_actors", &bench_actors, 6'000);
constexpr Workload kActorsO0 =
    game_workload(INTERP_BENCH_ACTORS_O0_ELF, "bench_actors", &bench_actors_o0, 2'500);

double native_seconds(const Workload& work, std::uint32_t& result) {
    const auto start = std::chrono::steady_clock::now();
    result = work.native(work.args[0], work.args[1], work.args[2], work.args[3]);
    benchmark::DoNotOptimize(result);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

enum class Form { threaded, threaded_without_host_code, switched, no_blocks };

// The program's writable data and bss as the file gives them: every guest run starts from the
// state the native one does, whatever the last run left there. The code is not written again,
// so what the interpreter compiled from it stays.
void restore_data(GuestMachine& machine, const Elf32Image& image) {
    constexpr std::uint32_t kWrite = 1, kAlloc = 2, kNoBits = 8;
    for (const ElfSection& section : image.sections()) {
        if ((section.flags & (kWrite | kAlloc)) != (kWrite | kAlloc) || section.size == 0) continue;
        if (section.type == kNoBits)
            machine.memory().zero(section.addr, section.size);
        else
            machine.memory().copy_in(section.addr, image.file_bytes(section.offset, section.size));
    }
}

void run_guest(benchmark::State& state, const Workload& work, std::uint64_t budget_per_run,
               Form form = Form::threaded) {
    GuestMachine machine;
    machine.runtime().interpreter().set_threaded_dispatch(form == Form::threaded ||
                                                          form == Form::threaded_without_host_code);
    if (form == Form::threaded_without_host_code)
        machine.runtime().interpreter().set_host_code(false);
    machine.runtime().interpreter().set_block_cache_enabled(form != Form::no_blocks);
    const Elf32Image image = Elf32Image::from_file(work.elf);
    machine.load(image);
    // In a game, translated functions surround the interpreted code, so each instruction's
    // "translated code here?" lookup is answered by the dense table; one registration below the
    // loop gives the same here.
    machine.runtime().register_function(0x08800000, &host_return_stub, "dense_probe");
    const std::uint32_t entry = *image.symbol_address(work.symbol);

    // Each repetition runs the native code and then the guest's, and the figure is the median
    // of the pairs' ratios: on a shared machine both sides of a pair see the same moment.
    std::uint32_t native_result = 0;
    double native_total = 0;
    bench::PairedRatios ratios;

    std::uint64_t instructions = 0;
    for (auto _ : state) {
        const double native = native_seconds(work, native_result);
        restore_data(machine, image);
        const std::uint64_t before = interpreter_stats().instructions;
        GuestMachine::CallResult result;
        const double guest = bench::seconds_of([&] {
            result = machine.call(entry, {work.args[0], work.args[1], work.args[2], work.args[3]},
                                  budget_per_run);
        });
        instructions += interpreter_stats().instructions - before;
        if (!result.ok || static_cast<std::uint32_t>(result.value) != native_result) {
            state.SkipWithError("guest result differs from the native one");
            return;
        }
        native_total += native;
        ratios.add(guest, native);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["guest_instructions"] = static_cast<double>(instructions) / runs;
    state.counters["guest_instructions_per_second"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
    state.counters["slowdown_vs_native"] = ratios.median();
    state.counters["native_ms"] = native_total / runs * 1e3;
    const BlockCacheStats blocks = machine.runtime().interpreter().block_cache_stats();
    // The mix of block ends a run: entered by address (of those, after an indirect jump) or
    // through a remembered successor.
    state.counters["lookups_per_run"] = static_cast<double>(blocks.lookups) / runs;
    state.counters["indirect_lookups_per_run"] =
        static_cast<double>(blocks.indirect_lookups) / runs;
    state.counters["chained_per_run"] = static_cast<double>(blocks.chained) / runs;
    const double entered = static_cast<double>(blocks.lookups + blocks.chained);
    state.counters["block_hit_rate"] =
        entered > 0 ? 1.0 - static_cast<double>(blocks.built) / entered : 0.0;
    state.counters["block_cache_bytes"] = static_cast<double>(blocks.bytes);
}

// The configured budget (1024 instructions a run), as the dispatch loop uses it.
void BM_InterpreterGuestLoop(benchmark::State& state) { run_guest(state, kLoop, 0); }
BENCHMARK(BM_InterpreterGuestLoop)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// One long run: the interpreter's own speed without the per-run entry bookkeeping.
void BM_InterpreterGuestLoopLongRuns(benchmark::State& state) { run_guest(state, kLoop, 1u << 24); }
BENCHMARK(BM_InterpreterGuestLoopLongRuns)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// The same loop through the plain switch, and one instruction at a time without blocks.
void BM_InterpreterGuestLoopSwitch(benchmark::State& state) {
    run_guest(state, kLoop, 0, Form::switched);
}
BENCHMARK(BM_InterpreterGuestLoopSwitch)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
void BM_InterpreterGuestLoopNoBlocks(benchmark::State& state) {
    run_guest(state, kLoop, 0, Form::no_blocks);
}
BENCHMARK(BM_InterpreterGuestLoopNoBlocks)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// The larger workload under the configured budget, as the dispatch loop runs it.
void BM_InterpreterMixedWorkload(benchmark::State& state) { run_guest(state, kMixed, 0); }
BENCHMARK(BM_InterpreterMixedWorkload)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The game-shaped workloads under the configured budget.
void BM_InterpreterGame(benchmark::State& state, const Workload* work) {
    run_guest(state, *work, 0);
}
[[maybe_unused]] const bool kGameBenchmarksRegistered = [] {
    const std::pair<const char*, const Workload*> games[] = {
        {"physics", &kPhysics},    {"physics_O0", &kPhysicsO0}, {"parser", &kParser},
        {"parser_O0", &kParserO0}, {"vecmath", &kVecmath},      {"vecmath_O0", &kVecmathO0},
        {"script", &kScript},      {"script_O0", &kScriptO0},   {"actors", &kActors},
        {"actors_O0", &kActorsO0},
    };
    for (const auto& [name, work] : games)
        benchmark::RegisterBenchmark((std::string("BM_InterpreterGame/") + name).c_str(),
                                     BM_InterpreterGame, work)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5)
            ->UseRealTime();
    return true;
}();

// The script engine by the runner alone, threaded and through the plain switch.
void BM_InterpreterScriptThreadedWithoutHostCode(benchmark::State& state) {
    run_guest(state, kScript, 0, Form::threaded_without_host_code);
}
BENCHMARK(BM_InterpreterScriptThreadedWithoutHostCode)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
void BM_InterpreterScriptSwitch(benchmark::State& state) {
    run_guest(state, kScript, 0, Form::switched);
}
BENCHMARK(BM_InterpreterScriptSwitch)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Guest stores next to cached code and over it, against stores into a page without code.
// The interpreter first caches a short loop at kCodeBase.
enum class StoreTarget { plain_page, next_to_code, over_code };

void store_bench(benchmark::State& state, StoreTarget where) {
    GuestMachine machine;
    machine.place({addiu(t0, t0, 1), bne(t0, t1, -2), nop(), nop()});
    AllegrexContext& c = machine.cpu();
    c.gpr[t1] = 8;
    interpret_allegrex(machine.runtime(), c, 64);
    GuestMemory& memory = machine.memory();
    const std::uint32_t address = where == StoreTarget::plain_page     ? kCodeBase + 0x10000
                                  : where == StoreTarget::next_to_code ? kCodeBase + 0x100
                                                                       : kCodeBase;
    const std::uint32_t word = memory.load32(address);
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) memory.aot_store32(address, word);
        if (where == StoreTarget::over_code) {
            // Build the block again, so that every round drops one.
            c.pc = kCodeBase;
            c.gpr[t0] = 0;
            interpret_allegrex(machine.runtime(), c, 2);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 64);
}
void BM_StorePlainPage(benchmark::State& state) { store_bench(state, StoreTarget::plain_page); }
BENCHMARK(BM_StorePlainPage);
void BM_StoreNextToCachedCode(benchmark::State& state) {
    store_bench(state, StoreTarget::next_to_code);
}
BENCHMARK(BM_StoreNextToCachedCode);
// 64 stores and one rebuilt block a round: the first store drops the block, the rest find none.
void BM_StoreOverCachedCode(benchmark::State& state) { store_bench(state, StoreTarget::over_code); }
BENCHMARK(BM_StoreOverCachedCode);

}  // namespace
}  // namespace quorvex::interp_test
