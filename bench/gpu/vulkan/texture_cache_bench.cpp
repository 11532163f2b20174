// The texture cache and the frame store:
// - a lookup answered by the one-entry memo against computing the texture's full content key;
// - 200 new CLUT8 textures in one frame decoded by three workers against decoding each at once
//   (what SKRQ_SYNC_TEXTURE_DECODE does), uploads included (needs a display and a device);
// - the eight-pixel frame store against the pixel-by-pixel store (SKRQ_NO_FAST_STORE).
// Each pair reports "ratio": the baseline's time over the newer path's. For the device case:
//   xvfb-run -a -s "-screen 0 1280x720x24" env LP_NUM_THREADS=2 SKRQ_DATA_DIR=$(mktemp -d)
//     VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json ./texture_cache_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <random>

#include "bench/gpu/vulkan/renderer_bench_support.h"
#include "gpu/ge/texture_decode.h"
#include "gpu/vulkan/renderer_impl.h"
#include "runtime/memory/memory.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;

double per_iteration_ns(std::chrono::steady_clock::time_point start, benchmark::State& state) {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
               .count() /
           double(std::max<std::int64_t>(1, state.iterations()));
}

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

double key_ns = 0;

void BM_full_texture_key(benchmark::State& state) {
    const TextureState s = clut8(0);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(texture_key(guest(), s));
    key_ns = per_iteration_ns(start, state);
}

void BM_memo_hit(benchmark::State& state) {
    Impl r;
    DrawCall draw;
    draw.texture = clut8(0);
    // A cached texture without GPU objects: a hit never touches the device.
    r.texcache.store(texture_key(guest(), draw.texture), Impl::Texture{});
    r.texture_for(guest(), draw);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(&r.texture_for(guest(), draw));
    state.counters["ratio"] = key_ns / per_iteration_ns(start, state);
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
        benchmark::DoNotOptimize(&r.texture_for(guest(), draw));
    }
    bench::submit_and_wait(r);
    r.texcache.drop_textures([&](Impl::Texture& t) { r.destroy_texture(t); });
    renderer.begin_display_list();
}

double at_once_ns = 0;

void BM_200_textures_at_once(benchmark::State& state) {
    VulkanRenderer* renderer = gpu::renderer();
    if (!renderer) return state.SkipWithError("no Vulkan device");
    renderer->impl().texcache.decode_synchronously(true);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) new_textures_frame(*renderer);
    at_once_ns = per_iteration_ns(start, state);
    renderer->impl().texcache.decode_synchronously(false);
}

void BM_200_textures_three_workers(benchmark::State& state) {
    VulkanRenderer* renderer = gpu::renderer();
    if (!renderer) return state.SkipWithError("no Vulkan device");
    Impl& r = renderer->impl();
    r.texcache.set_decode_workers(3);  // the pool starts over with them
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) new_textures_frame(*renderer);
    state.counters["ratio"] = at_once_ns / per_iteration_ns(start, state);
}

double slow_store_ns = 0;

void store_frames(benchmark::State& state, bool slow, std::uint32_t format) {
    Impl r;
    r.fbs.set_slow_store(slow);
    std::vector<std::uint32_t> pixels(480 * 272);
    std::mt19937 random(5);
    for (std::uint32_t& p : pixels) p = random();
    const Impl::WritebackFrame frame{0x04000000, 512, format};
    for (auto _ : state) r.store_frame(guest(), frame, pixels.data());
}

void BM_store_pixel_by_pixel(benchmark::State& state) {
    const auto start = std::chrono::steady_clock::now();
    store_frames(state, true, std::uint32_t(state.range(0)));
    slow_store_ns = per_iteration_ns(start, state);
}

void BM_store_fast(benchmark::State& state) {
    const auto start = std::chrono::steady_clock::now();
    store_frames(state, false, std::uint32_t(state.range(0)));
    state.counters["ratio"] = slow_store_ns / per_iteration_ns(start, state);
}

}  // namespace

BENCHMARK(BM_full_texture_key);
BENCHMARK(BM_memo_hit);
BENCHMARK(BM_200_textures_at_once)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_200_textures_three_workers)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_store_pixel_by_pixel)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_store_fast)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_store_pixel_by_pixel)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_store_fast)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace varnel::gpu
