// Main-thread CPU time of one direct present of a 960 x 544 render target: in FIFO mode against
// IMMEDIATE mode, and a present that takes a PNG window capture against a plain one (the file is
// encoded on the capture writer's thread, which this does not count). Needs a
// display and a Vulkan device, e.g.:
//   xvfb-run -a -s "-screen 0 1280x720x24" env LP_NUM_THREADS=2 SKRQ_DATA_DIR=$(mktemp -d)
//     VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json ./present_bench
// The "ratio" counters are each case's time over the FIFO present's.
#include <benchmark/benchmark.h>

#include <time.h>

#include <filesystem>
#include <iostream>
#include <vector>

#include "bench/gpu/vulkan/renderer_bench_support.h"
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

double fifo_ns = 0;

// Presents the target each iteration; `capture` asks for a window capture before each.
double run(benchmark::State& state, settings::PresentMode mode, bool capture) {
    VulkanRenderer* r = renderer();
    if (!r) {
        state.SkipWithError("no Vulkan device");
        return 0;
    }
    if (!r->supports_present_mode(mode)) {
        state.SkipWithError("present mode not offered");
        return 0;
    }
    r->set_present_mode(mode);
    r->present(vram);  // recreates the swapchain
    const std::string path = (install::user_data_directory() / "present-bench.png").string();
    double total = 0;
    for (auto _ : state) {
        if (capture) r->capture_window(path);
        const double start = thread_cpu_ns();
        r->present(vram);
        total += thread_cpu_ns() - start;
    }
    r->finish_captures();
    vkDeviceWaitIdle(r->impl().core.device());
    std::filesystem::remove(path);
    const double ns = total / double(std::max<std::int64_t>(1, state.iterations()));
    state.counters["cpu_us_per_present"] = ns / 1000;
    if (fifo_ns > 0) state.counters["ratio"] = ns / fifo_ns;
    return ns;
}

void BM_present_fifo(benchmark::State& state) {
    fifo_ns = run(state, settings::PresentMode::vsync, false);
}

void BM_present_immediate(benchmark::State& state) {
    run(state, settings::PresentMode::immediate, false);
}

void BM_present_with_capture(benchmark::State& state) {
    std::cout.setstate(std::ios::failbit);  // one line per capture
    run(state, settings::PresentMode::vsync, true);
    std::cout.clear();
}

BENCHMARK(BM_present_fifo)->Iterations(300);
BENCHMARK(BM_present_immediate)->Iterations(300);
BENCHMARK(BM_present_with_capture)->Iterations(30);

}  // namespace
}  // namespace varnel::gpu
