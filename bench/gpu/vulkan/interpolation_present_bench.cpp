// In-between presents of frame interpolation at 480 x 272: a blended one (the older frame of 200
// moving squares replayed at t 0.5) against a plain one (the newer picture), each beside the
// half of a game frame that in-between presents may use. Needs a display and a Vulkan device,
// e.g.:
//   xvfb-run -a -s "-screen 0 1280x720x24" env LP_NUM_THREADS=2 SKRQ_DATA_DIR=$(mktemp -d)
//     VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json ./interpolation_present_bench
// "ratio" is the median, over repetitions of a plain present followed by a blended one, of the
// blended present's time over the plain one's; "of_half_frame" each present's time over half a
// game frame.
#include <benchmark/benchmark.h>

#include <iostream>
#include <string>

#include "bench/gpu/vulkan/renderer_bench_support.h"
#include "bench/paired_ratio.h"
#include "gpu/vulkan/interpolation_frames.h"
#include "gpu/vulkan/present_pacing.h"
#include "runtime/memory/memory.h"

namespace varnel::gpu {
namespace {

constexpr std::uint32_t vram = 0x04000000;

void identity(float* m) {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

DrawCall square(std::uint32_t mesh, float dx) {
    DrawCall d;
    d.prim = PrimitiveType::triangle_strip;
    d.has_vertex_color = true;
    d.target.address = vram;
    d.depth.write = false;
    d.vertex_address = 0x08800000 + 0x100 * mesh;
    identity(d.world);
    d.world[12] = float(int(mesh % 20) - 10) * 0.2f + dx;
    d.world[13] = float(int(mesh / 20) - 5) * 0.2f;
    d.world[14] = -4;
    identity(d.view);
    identity(d.projection);
    d.projection[10] = -0.5f;
    d.projection[11] = -1;
    d.projection[15] = 0;
    for (const auto& c :
         {std::array<float, 2>{-0.1f, -0.1f}, {0.1f, -0.1f}, {-0.1f, 0.1f}, {0.1f, 0.1f}}) {
        Vertex v;
        v.x = c[0];
        v.y = c[1];
        v.color = 0xFF000000u | (mesh * 2654435761u >> 8);
        d.vertices.push_back(v);
    }
    d.count = 4;
    return d;
}

VulkanRenderer* renderer() {
    static VulkanRenderer* r = [] {
        VulkanRenderer* made = bench::start_renderer();
        if (!made) return made;
        made->set_internal_scale(1);
        made->set_frame_rate(settings::FrameRate::fps60);
        static quorvex::GuestMemory memory{32u << 20};
        for (float dx : {0.0f, 0.05f}) {
            for (std::uint32_t m = 0; m < 200; ++m) made->submit(square(m, dx), memory);
            made->present(vram);
        }
        return made;
    }();
    return r;
}

VulkanRenderer::Impl* ready(benchmark::State& state) {
    VulkanRenderer* r = renderer();
    if (!r || !r->impl().interp_part.pictures_ready()) {
        state.SkipWithError("no Vulkan device or no pictures");
        return nullptr;
    }
    return &r->impl();
}

double present_seconds(VulkanRenderer::Impl& impl, float t) {
    return quorvex::bench::seconds_of([&] { impl.present_between({0, t, 0}, false); });
}

void report(benchmark::State& state, const char* prefix, double total_seconds) {
    const double ns = total_seconds * 1e9 / double(std::max<std::int64_t>(1, state.iterations()));
    state.counters[std::string(prefix) + "ms_per_present"] = ns / 1e6;
    state.counters[std::string(prefix) + "of_half_frame"] =
        ns / (double(pacing::game_frame_us()) * 500.0);
}

void BM_plain_between_present(benchmark::State& state) {
    VulkanRenderer::Impl* impl = ready(state);
    if (!impl) return;
    double total = 0;
    for (auto _ : state) total += present_seconds(*impl, 1.0f);
    vkDeviceWaitIdle(impl->core.device());
    report(state, "", total);
}

// Each repetition: a plain present, then a blended one.
void BM_blended_between_present(benchmark::State& state) {
    VulkanRenderer::Impl* impl = ready(state);
    if (!impl) return;
    quorvex::bench::PairedRatios ratios;
    double plain_total = 0, blended_total = 0;
    for (auto _ : state) {
        const double plain = present_seconds(*impl, 1.0f);
        const double blended = present_seconds(*impl, 0.5f);
        plain_total += plain;
        blended_total += blended;
        ratios.add(blended, plain);
    }
    vkDeviceWaitIdle(impl->core.device());
    report(state, "", blended_total);
    report(state, "plain_", plain_total);
    state.counters["ratio"] = ratios.median();
}

BENCHMARK(BM_plain_between_present)->Iterations(200);
BENCHMARK(BM_blended_between_present)->Iterations(200);

}  // namespace
}  // namespace varnel::gpu
