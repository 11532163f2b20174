// A pipeline taken from the prewarmed map against one created on the spot through the pipeline
// cache. Needs a display and a Vulkan device, e.g.:
//   xvfb-run -a -s "-screen 0 1280x720x24" env LP_NUM_THREADS=2 SKRQ_DATA_DIR=$(mktemp -d)
//     VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json ./pipeline_lookup_bench
// The "ratio" counter of the lookup is the median, over repetitions that measure a run of
// creations and then a run of lookups, of creation time over lookup time.
#include <benchmark/benchmark.h>

#include <iostream>
#include <mutex>

#include "bench/gpu/vulkan/renderer_bench_support.h"
#include "bench/paired_ratio.h"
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

void BM_create_pipeline(benchmark::State& state) {
    VulkanRenderer* r = renderer();
    if (!r) return state.SkipWithError("no Vulkan device");
    auto& impl = r->impl();
    std::uint32_t i = 0;
    for (auto _ : state) {
        VkPipeline p = impl.pipes.create_pipeline(impl.core, impl.bufs, key_for(i++ % 64));
        benchmark::DoNotOptimize(p);
        vkDestroyPipeline(impl.core.device(), p, nullptr);
    }
}

// Each repetition: a run of pipelines created on the spot, then a run of as many prewarmed
// lookups (each key put back into the prewarm map outside the timing, as the background thread
// leaves it).
void BM_prewarmed_lookup(benchmark::State& state) {
    constexpr std::uint32_t kRun = 16;
    VulkanRenderer* r = renderer();
    if (!r) return state.SkipWithError("no Vulkan device");
    auto& impl = r->impl();
    std::uint32_t i = 0;
    quorvex::bench::PairedRatios ratios;
    double lookup_total = 0;
    for (auto _ : state) {
        double creating = 0, looking_up = 0;
        for (std::uint32_t n = 0; n < kRun; ++n) {
            const PipelineKey key = key_for(i++ % 64);
            VkPipeline p = VK_NULL_HANDLE;
            creating += quorvex::bench::seconds_of(
                [&] { p = impl.pipes.create_pipeline(impl.core, impl.bufs, key); });
            vkDestroyPipeline(impl.core.device(), p, nullptr);
        }
        for (std::uint32_t n = 0; n < kRun; ++n) {
            const PipelineKey key = key_for(i++ % 64);
            impl.pipes.hand_to_prewarm(key, [&impl](const PipelineKey& k) {
                return impl.pipes.create_pipeline(impl.core, impl.bufs, k);
            });
            looking_up += quorvex::bench::seconds_of([&] {
                benchmark::DoNotOptimize(impl.pipes.pipeline_for(impl.core, impl.bufs, key));
            });
        }
        lookup_total += looking_up;
        ratios.add(creating, looking_up);
    }
    state.counters["lookup_ns"] =
        lookup_total * 1e9 / double(std::max<std::int64_t>(1, state.iterations())) / kRun;
    state.counters["ratio"] = ratios.median();
}

BENCHMARK(BM_create_pipeline)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_prewarmed_lookup)->Unit(benchmark::kMicrosecond)->Iterations(31);

}  // namespace
}  // namespace varnel::gpu
