// Main-thread CPU time of one direct present of a 960 x 544 render target: in FIFO mode against
// IMMEDIATE mode, and a present that takes a PNG window capture against a plain one (the file is
// encoded on the capture writer's thread, which this does not count). Needs a
// display and a Vulkan device, e.g.:
//   xvfb-run -a -s "-screen 0 1280x720x24" env LP_NUM_THREADS=2 SKRQ_DATA_DIR=$(mktemp -d)
//     VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json ./present_bench
// The "ratio" counters are the median of each case's time over a FIFO present's measured
// beside it in the same repetition.
#include <benchmark/benchmark.h>

#include <time.h>

#include <filesystem>
#include <iostream>
#include <vector>

#include "bench/gpu/vulkan/renderer_bench_support.h"
#include "bench/paired_ratio.h"
#include "gpu/vulkan/renderer_impl.h"
#include "settings/data_folder.h"

namespace varnel::gpu {
namespace {

constexpr std::uint32_t vram = 0x04000000;

VulkanRenderer* renderer() {
    static VulkanRenderer* r = [] {
        VulkanRenderer* made = bench::start_renderer();
        if (!made) return made;
        std::vector<std::uint32_t> frame(512 * 272);
        for (std::size_t i = 0; i < frame.size(); ++i)
            frame[i] = 0xFF000000u | std::uint32_t(i * 2654435761u >> 8);
        made->upload_frame(vram, frame.data(), 480, 272, 512);
        made->present(vram);
        return made;
    }();
    return r;
}

double thread_cpu_ns() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// The renderer in `mode` with its swapchain made, or null with the reason given to `state`.
VulkanRenderer* ready(benchmark::State& state, settings::PresentMode mode) {
    VulkanRenderer* r = renderer();
    if (!r) {
        state.SkipWithError("no Vulkan device");
        return nullptr;
    }
    if (!r->supports_present_mode(mode)) {
        state.SkipWithError("present mode not offered");
        return nullptr;
    }
    r->set_present_mode(mode);
    r->present(vram);  // recreates the swapchain
    return r;
}

// Main-thread CPU time of one present; `capture` asks for a window capture before it.
double present_ns(VulkanRenderer* r, const std::string& capture_path, bool capture) {
    if (capture) r->capture_window(capture_path);
    const double start = thread_cpu_ns();
    r->present(vram);
    return thread_cpu_ns() - start;
}

void finish(VulkanRenderer* r, const std::string& capture_path) {
    r->finish_captures();
    vkDeviceWaitIdle(r->impl().core.device());
    std::filesystem::remove(capture_path);
}

std::string capture_path() {
    return (install::user_data_directory() / "present-bench.png").string();
}

void BM_present_fifo(benchmark::State& state) {
    VulkanRenderer* r = ready(state, settings::PresentMode::vsync);
    if (!r) return;
    double total = 0;
    for (auto _ : state) total += present_ns(r, {}, false);
    finish(r, {});
    state.counters["cpu_us_per_present"] = total / double(state.iterations()) / 1000;
}

// Each repetition: a run of FIFO presents, then one of IMMEDIATE presents (the mode changes
// outside the timing, as it recreates the swapchain).
void BM_present_immediate(benchmark::State& state) {
    constexpr int kPresents = 10;
    if (!ready(state, settings::PresentMode::immediate)) return;
    VulkanRenderer* r = nullptr;
    const auto run_of = [&](settings::PresentMode mode) {
        r = ready(state, mode);
        double ns = 0;
        for (int i = 0; i < kPresents; ++i) ns += present_ns(r, {}, false);
        return ns / kPresents;
    };
    quorvex::bench::PairedRatios ratios;
    double total = 0;
    for (auto _ : state) {
        const double fifo = run_of(settings::PresentMode::vsync);
        const double immediate = run_of(settings::PresentMode::immediate);
        total += immediate;
        ratios.add(immediate, fifo);
    }
    finish(r, {});
    state.counters["cpu_us_per_present"] = total / double(state.iterations()) / 1000;
    state.counters["ratio"] = ratios.median();
}

// Each repetition: a plain FIFO present, then one with a window capture.
void BM_present_with_capture(benchmark::State& state) {
    VulkanRenderer* r = ready(state, settings::PresentMode::vsync);
    if (!r) return;
    const std::string path = capture_path();
    std::cout.setstate(std::ios::failbit);  // one line per capture
    quorvex::bench::PairedRatios ratios;
    double total = 0;
    for (auto _ : state) {
        const double plain = present_ns(r, path, false);
        const double captured = present_ns(r, path, true);
        total += captured;
        ratios.add(captured, plain);
    }
    finish(r, path);
    std::cout.clear();
    state.counters["cpu_us_per_present"] = total / double(state.iterations()) / 1000;
    state.counters["ratio"] = ratios.median();
}

BENCHMARK(BM_present_fifo)->Iterations(300);
BENCHMARK(BM_present_immediate)->Iterations(30);
BENCHMARK(BM_present_with_capture)->Iterations(30);

}  // namespace
}  // namespace varnel::gpu
