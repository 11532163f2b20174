// The input calls made once a presented frame and at every controller read: pump_events on an
// empty queue and sample_pad, against SDL_PumpEvents alone measured in the same run. Needs a
// display and a Vulkan device, e.g.:
//   xvfb-run -a -s "-screen 0 1280x720x24" env LP_NUM_THREADS=2 SKRQ_DATA_DIR=$(mktemp -d)
//     VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json ./input_bench
// Counters: microseconds a call, the baseline's, and their ratio, the median of the iterations'
// ratios (each iteration times the baseline and then the call).
#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>

#include "bench/gpu/vulkan/renderer_bench_support.h"
#include "bench/paired_ratio.h"
#include "gpu/vulkan/renderer_impl.h"

namespace varnel::gpu {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int calls = 2000;

VulkanRenderer* renderer() {
    static VulkanRenderer* r = bench::start_renderer();
    return r;
}

template <typename F>
double us_per_call(F&& f) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) f();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
}

template <typename F>
void measure(benchmark::State& state, F&& f) {
    VulkanRenderer* r = renderer();
    if (!r) {
        state.SkipWithError("no renderer");
        return;
    }
    r->pump_events();  // an empty queue from here on
    double ours = 0, baseline = 0;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        const double anchor = us_per_call([] { SDL_PumpEvents(); });
        const double us = us_per_call([&] { f(*r); });
        ours += us;
        baseline += anchor;
        ratios.add(us, anchor);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["us_per_call"] = ours / n;
    state.counters["sdl_pump_us"] = baseline / n;
    state.counters["ratio_to_sdl_pump"] = ratios.median();
}

void BM_PumpEventsEmptyQueue(benchmark::State& state) {
    measure(state, [](VulkanRenderer& r) { benchmark::DoNotOptimize(r.pump_events()); });
}

void BM_SamplePad(benchmark::State& state) {
    measure(state, [](VulkanRenderer& r) {
        r.sample_pad();
        benchmark::DoNotOptimize(r.pad());
    });
}

BENCHMARK(BM_PumpEventsEmptyQueue)->Iterations(9);
BENCHMARK(BM_SamplePad)->Iterations(9);

}  // namespace
}  // namespace varnel::gpu
