// A pipeline taken from the prewarmed map against one created on the spot through the pipeline
// cache. Needs a display and a Vulkan device, e.g.:
//   xvfb-run -a -s "-screen 0 1280x720x24" env LP_NUM_THREADS=2 SKRQ_DATA_DIR=$(mktemp -d)
//     VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json ./pipeline_lookup_bench
// The "ratio" counter of the lookup is creation time over lookup time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <mutex>

#include "bench/gpu/vulkan/renderer_bench_support.h"
#include "gpu/vulkan/renderer_impl.h"

namespace varnel::gpu {
namespace {

VulkanRenderer* renderer() {
    static VulkanRenderer* r = bench::start_renderer();
    return r;
}

PipelineKey key_for(std::uint32_t i) {
    PipelineKey k;
    k.blend = true;
    k.src_factor = i % 11;
    k.dst_factor = (i / 11) % 11;
    k.depth_func = i % 8;
    return k;
}

double create_ns = 0;

void BM_create_pipeline(benchmark::State& state) {
    VulkanRenderer* r = renderer();
    if (!r) return state.SkipWithError("no Vulkan device");
    auto& impl = r->impl();
    std::uint32_t i = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        VkPipeline p = impl.create_pipeline(key_for(i++ % 64));
        benchmark::DoNotOptimize(p);
        vkDestroyPipeline(impl.core.device(), p, nullptr);
    }
    create_ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
        double(std::max<std::int64_t>(1, state.iterations()));
}

void BM_prewarmed_lookup(benchmark::State& state) {
    VulkanRenderer* r = renderer();
    if (!r) return state.SkipWithError("no Vulkan device");
    auto& impl = r->impl();
    std::uint32_t i = 0;
    double lookup_total_ns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Put the key back into the prewarm map, as the background thread leaves it.
        const PipelineKey key = key_for(i++ % 64);
        impl.pipes.hand_to_prewarm(
            key, [&impl](const PipelineKey& k) { return impl.create_pipeline(k); });
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(impl.pipeline_for(key));
        lookup_total_ns +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
    }
    const double lookup_ns =
        lookup_total_ns / double(std::max<std::int64_t>(1, state.iterations()));
    if (create_ns > 0 && lookup_ns > 0) state.counters["ratio"] = create_ns / lookup_ns;
}

BENCHMARK(BM_create_pipeline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_prewarmed_lookup)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace varnel::gpu
