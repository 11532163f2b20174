// The statistics' per-draw calls against a plain global increment made in the same run: the
// counting functions may run for every draw, so each should cost about as little. The baseline is
// an out-of-line function, as the counting functions are (they live in another library).
// Counters: ns per call of each and its ratio to the baseline, the median of the iterations'
// ratios (each iteration times the baseline and then the call).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "bench/paired_ratio.h"
#include "gpu/vulkan/perf.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int calls = 1 << 20;

std::uint64_t plain_counter = 0;

[[gnu::noinline]] void plain_increment() { plain_counter += 1; }

template <typename F>
double ns_per_call(F&& f) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) f();
    benchmark::ClobberMemory();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
}

template <typename F>
void measure(benchmark::State& state, F&& f) {
    double ours = 0, baseline = 0;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        const double anchor = ns_per_call([] { plain_increment(); });
        const double ns = ns_per_call(f);
        ours += ns;
        baseline += anchor;
        ratios.add(ns, anchor);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ns_per_call"] = ours / n;
    state.counters["baseline_ns"] = baseline / n;
    state.counters["ratio_to_increment"] = ratios.median();
}

void BM_CountDraw(benchmark::State& state) {
    measure(state, [] { varnel::perf::count_draw(); });
}

void BM_AddWaitTime(benchmark::State& state) {
    measure(state, [] { varnel::perf::add_wait_time(1000, varnel::perf::Stall::fence); });
}

// Splits are off unless SKRQ_TRACE_RENDER is set; the scope then reads no clock.
void BM_SplitScopeOff(benchmark::State& state) {
    measure(state, [] {
        varnel::perf::SplitScope scope(varnel::perf::Split::draw);
        benchmark::ClobberMemory();
    });
}

BENCHMARK(BM_CountDraw)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddWaitTime)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitScopeOff)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
