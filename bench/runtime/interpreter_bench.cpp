// Interpreter throughput: a CPU-bound guest loop of more than 10^8 guest instructions, reported
// as guest instructions per second and as the slowdown against the same C run natively, which
// is measured in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "tests/runtime/cpu/interpreter_support.h"

extern "C" std::uint32_t bench_mix(std::uint32_t n, std::uint32_t seed, std::uint32_t c,
                                   std::uint32_t d);

namespace quorvex::interp_test {
namespace {

constexpr std::uint32_t kIterations = 6'000'000;  // about 20 guest instructions each
constexpr std::uint32_t kSeed = 0x2545F491;

double native_seconds(std::uint32_t& result) {
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        result = bench_mix(kIterations, kSeed, 3, 0x55AA);
        benchmark::DoNotOptimize(result);
        best = std::min(
            best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void run_guest_loop(benchmark::State& state, std::uint64_t budget_per_run) {
    GuestMachine machine;
    const Elf32Image image = Elf32Image::from_file(INTERP_BENCH_ELF);
    machine.load(image);
    // In a game, translated functions surround the interpreted code, so each instruction's
    // "translated code here?" lookup is answered by the dense table; one registration below the
    // loop gives the same here.
    machine.runtime().register_function(0x08800000, &host_return_stub, "dense_probe");
    const std::uint32_t entry = *image.symbol_address("bench_mix");

    std::uint32_t native_result = 0;
    const double native = native_seconds(native_result);

    std::uint64_t instructions = 0;
    double guest_seconds = 0;
    for (auto _ : state) {
        const std::uint64_t before = interpreter_stats().instructions;
        const auto start = std::chrono::steady_clock::now();
        const auto result = machine.call(entry, {kIterations, kSeed, 3, 0x55AA}, budget_per_run);
        guest_seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        instructions += interpreter_stats().instructions - before;
        if (!result.ok || static_cast<std::uint32_t>(result.value) != native_result) {
            state.SkipWithError("guest result differs from the native one");
            return;
        }
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["guest_instructions"] = static_cast<double>(instructions) / runs;
    state.counters["guest_instructions_per_second"] =
        benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
    state.counters["slowdown_vs_native"] = (guest_seconds / runs) / native;
}

// The configured budget (1024 instructions a run), as the dispatch loop uses it.
void BM_InterpreterGuestLoop(benchmark::State& state) { run_guest_loop(state, 0); }
BENCHMARK(BM_InterpreterGuestLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// One long run: the interpreter's own speed without the per-run entry bookkeeping.
void BM_InterpreterGuestLoopLongRuns(benchmark::State& state) { run_guest_loop(state, 1u << 24); }
BENCHMARK(BM_InterpreterGuestLoopLongRuns)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
}  // namespace quorvex::interp_test
