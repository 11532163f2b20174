// The texture cache and the frame store:
// - a lookup answered by the one-entry memo against computing the texture's full content key;
// - 200 new CLUT8 textures in one frame decoded by three workers against decoding each at once
//   (what SKRQ_SYNC_TEXTURE_DECODE does), uploads included (needs a display and a device);
// - the eight-pixel frame store against the pixel-by-pixel store (SKRQ_NO_FAST_STORE).
// Each pair reports "ratio": the median, over repetitions that run the baseline and then the newer
// path, of the baseline's time over the newer path's. For the device case:
//   xvfb-run -a -s "-screen 0 1280x720x24" env LP_NUM_THREADS=2 SKRQ_DATA_DIR=$(mktemp -d)
//     VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json ./texture_cache_bench
#include <benchmark/benchmark.h>

#include <iostream>
#include <random>

#include "bench/gpu/vulkan/renderer_bench_support.h"
#include "bench/paired_ratio.h"
#include "gpu/ge/texture_decode.h"
#include "gpu/vulkan/renderer_impl.h"
#include "runtime/memory/memory.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;

using quorvex::bench::PairedRatios;
using quorvex::bench::seconds_of;

quorvex::GuestMemory& guest() {
    static quorvex::GuestMemory* memory = [] {
        auto* m = new quorvex::GuestMemory(32u << 20);
        std::mt19937 random(3);
        for (std::uint32_t a = 0x08000000; a < 0x08E00000; a += 4) m->store32(a, random());
        return m;
    }();
    return *memory;
}

TextureState clut8(std::uint32_t index) {
    TextureState s;
    s.enabled = true;
    s.address = 0x08100000 + index * 0x10000;
    s.width = s.height = s.buffer_width = 256;
    s.format = 5;
    s.clut_address = 0x08000000;
    s.clut_format = 3;
    s.clut_mask = 0xFF;
    return s;
}

void BM_full_texture_key(benchmark::State& state) {
    const TextureState s = clut8(0);
    for (auto _ : state) benchmark::DoNotOptimize(texture_key(guest(), s));
}

// Each repetition: a run of full keys, then as many memo hits.
void BM_memo_hit(benchmark::State& state) {
    constexpr int kRun = 100;
    Impl r;
    DrawCall draw;
    draw.texture = clut8(0);
    // A cached texture without GPU objects: a hit never touches the device.
    r.texcache.store(texture_key(guest(), draw.texture), Impl::Texture{});
    r.texcache.texture_for(r.tex_images.parts(), guest(), draw);
    PairedRatios ratios;
    double hits_total = 0;
    for (auto _ : state) {
        const double keys = seconds_of([&] {
            for (int i = 0; i < kRun; ++i)
                benchmark::DoNotOptimize(texture_key(guest(), draw.texture));
        });
        const double hits = seconds_of([&] {
            for (int i = 0; i < kRun; ++i)
                benchmark::DoNotOptimize(
                    &r.texcache.texture_for(r.tex_images.parts(), guest(), draw));
        });
        hits_total += hits;
        ratios.add(keys, hits);
    }
    state.counters["hit_ns"] = hits_total * 1e9 / double(state.iterations()) / kRun;
    state.counters["ratio"] = ratios.median();
}

VulkanRenderer* renderer() {
    static VulkanRenderer* r = bench::start_renderer();
    return r;
}

// One frame that meets 200 textures it has not seen, submitted and waited for; then the cache
// is emptied for the next round.
void new_textures_frame(VulkanRenderer& renderer) {
    Impl& r = renderer.impl();
    renderer.begin_frame();
    DrawCall draw;
    for (std::uint32_t i = 0; i < 200; ++i) {
        draw.texture = clut8(i);
        benchmark::DoNotOptimize(&r.texcache.texture_for(r.tex_images.parts(), guest(), draw));
    }
    bench::submit_and_wait(r);
    r.texcache.drop_textures([&](Impl::Texture& t) { r.tex_images.destroy(t); });
    renderer.begin_display_list();
}

void BM_200_textures_at_once(benchmark::State& state) {
    VulkanRenderer* renderer = gpu::renderer();
    if (!renderer) return state.SkipWithError("no Vulkan device");
    renderer->impl().texcache.decode_synchronously(true);
    for (auto _ : state) new_textures_frame(*renderer);
    renderer->impl().texcache.decode_synchronously(false);
}

// Each repetition: a frame decoding each texture at once, then one with three workers.
void BM_200_textures_three_workers(benchmark::State& state) {
    VulkanRenderer* renderer = gpu::renderer();
    if (!renderer) return state.SkipWithError("no Vulkan device");
    Impl& r = renderer->impl();
    r.texcache.set_decode_workers(3);  // the pool starts over with them
    PairedRatios ratios;
    double workers_total = 0;
    for (auto _ : state) {
        r.texcache.decode_synchronously(true);
        const double at_once = seconds_of([&] { new_textures_frame(*renderer); });
        r.texcache.decode_synchronously(false);
        const double workers = seconds_of([&] { new_textures_frame(*renderer); });
        workers_total += workers;
        ratios.add(at_once, workers);
    }
    state.counters["workers_ms"] = workers_total * 1e3 / double(state.iterations());
    state.counters["ratio"] = ratios.median();
}

void store_frames(benchmark::State& state, bool slow, std::uint32_t format) {
    Impl r;
    r.fbs.set_slow_store(slow);
    std::vector<std::uint32_t> pixels(480 * 272);
    std::mt19937 random(5);
    for (std::uint32_t& p : pixels) p = random();
    const Impl::WritebackFrame frame{0x04000000, 512, format};
    for (auto _ : state) r.fbs.store_frame(guest(), frame, pixels.data());
}

void BM_store_pixel_by_pixel(benchmark::State& state) {
    store_frames(state, true, std::uint32_t(state.range(0)));
}

// Each repetition: a frame stored pixel by pixel, then the same frame by the fast store.
void BM_store_fast(benchmark::State& state) {
    Impl r;
    std::vector<std::uint32_t> pixels(480 * 272);
    std::mt19937 random(5);
    for (std::uint32_t& p : pixels) p = random();
    const Impl::WritebackFrame frame{0x04000000, 512, std::uint32_t(state.range(0))};
    const auto store = [&](bool slow) {
        r.fbs.set_slow_store(slow);
        return seconds_of([&] { r.fbs.store_frame(guest(), frame, pixels.data()); });
    };
    PairedRatios ratios;
    double fast_total = 0;
    for (auto _ : state) {
        const double slow = store(true);
        const double fast = store(false);
        fast_total += fast;
        ratios.add(slow, fast);
    }
    state.counters["fast_us"] = fast_total * 1e6 / double(state.iterations());
    state.counters["ratio"] = ratios.median();
}

}  // namespace

BENCHMARK(BM_full_texture_key);
BENCHMARK(BM_memo_hit)->Iterations(101);
BENCHMARK(BM_200_textures_at_once)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_200_textures_three_workers)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(BM_store_pixel_by_pixel)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_store_fast)->Arg(0)->Unit(benchmark::kMicrosecond)->Iterations(101);
BENCHMARK(BM_store_pixel_by_pixel)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_store_fast)->Arg(3)->Unit(benchmark::kMicrosecond)->Iterations(101);

}  // namespace varnel::gpu
