// Host time of one 100-vertex draw: the direct path (indices over the draw's own vertices, merged
// with its neighbours) against the expanded path (triangulated vertices drawn at once), both with
// the pipeline already made. Needs a display and a Vulkan device, e.g.:
//   xvfb-run -a -s "-screen 0 1280x720x24" env LP_NUM_THREADS=2 SKRQ_DATA_DIR=$(mktemp -d)
//     VK_ICD_FILENAMES=/usr/share/vulkan/icd.d/lvp_icd.x86_64.json ./draw_submit_bench
// Run it again with SKRQ_NO_DRAW_MERGE=1 for the unmerged figures. The "ratio" counter of the
// expanded path is the median, over frames that each hold a run of direct draws and then as many
// expanded ones, of the expanded run's time over the direct run's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>

#include "bench/gpu/vulkan/renderer_bench_support.h"
#include "bench/paired_ratio.h"
#include "gpu/vulkan/renderer_impl.h"
#include "runtime/memory/memory.h"

namespace varnel::gpu {
namespace {

VulkanRenderer* renderer() {
    static VulkanRenderer* r = [] {
        VulkanRenderer* made = bench::start_renderer();
        if (!made) return made;
        made->set_internal_scale(1);
        return made;
    }();
    return r;
}

quorvex::GuestMemory& memory() {
    static quorvex::GuestMemory m{32u << 20};
    return m;
}

void end_frame(VulkanRenderer::Impl& r) {
    end_pass(r.frames_ring, r.draw_rec, r.bufs);
    bench::submit_and_wait(r);
}

DrawCall hundred_vertices(bool through) {
    DrawCall d;
    d.prim = PrimitiveType::triangles;
    d.through = through;
    d.has_vertex_color = true;
    d.target.address = 0x04000000;
    for (int i = 0; i < 16; ++i) d.world[i] = d.view[i] = d.projection[i] = i % 5 == 0;
    for (int i = 0; i < 99; ++i) {
        Vertex v;
        v.x = float(i % 10) * (through ? 40.0f : 0.1f);
        v.y = float(i / 10) * (through ? 20.0f : 0.1f);
        d.vertices.push_back(v);
    }
    d.vertices.push_back(d.vertices.back());
    d.count = 99;
    return d;
}

double run(benchmark::State& state, bool through) {
    VulkanRenderer* r = renderer();
    if (!r) {
        state.SkipWithError("no Vulkan device");
        return 0;
    }
    const DrawCall draw = hundred_vertices(through);
    r->submit(draw, memory());  // makes the pipeline
    double total_ns = 0;
    std::uint64_t in_frame = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        r->submit(draw, memory());
        total_ns +=
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                .count();
        if (++in_frame == 2000) {
            state.PauseTiming();
            end_frame(r->impl());
            in_frame = 0;
            state.ResumeTiming();
        }
    }
    end_frame(r->impl());
    return total_ns / double(std::max<std::int64_t>(1, state.iterations()));
}

void BM_direct_draw(benchmark::State& state) { state.counters["ns_per_draw"] = run(state, false); }

// Each repetition is one frame: a run of direct draws, then as many expanded ones.
void BM_expanded_draw(benchmark::State& state) {
    constexpr int kRun = 1000;
    VulkanRenderer* r = renderer();
    if (!r) return state.SkipWithError("no Vulkan device");
    const DrawCall direct = hundred_vertices(false);
    const DrawCall expanded = hundred_vertices(true);
    r->submit(direct, memory());  // makes the pipelines
    r->submit(expanded, memory());
    end_frame(r->impl());
    const auto run_of = [&](const DrawCall& draw) {
        return quorvex::bench::seconds_of([&] {
            for (int i = 0; i < kRun; ++i) r->submit(draw, memory());
        });
    };
    quorvex::bench::PairedRatios ratios;
    double direct_total = 0, expanded_total = 0;
    for (auto _ : state) {
        const double direct_seconds = run_of(direct);
        const double expanded_seconds = run_of(expanded);
        state.PauseTiming();
        end_frame(r->impl());
        state.ResumeTiming();
        direct_total += direct_seconds;
        expanded_total += expanded_seconds;
        ratios.add(expanded_seconds, direct_seconds);
    }
    const double draws = double(std::max<std::int64_t>(1, state.iterations())) * kRun;
    state.counters["ns_per_draw"] = expanded_total * 1e9 / draws;
    state.counters["direct_ns_per_draw"] = direct_total * 1e9 / draws;
    state.counters["ratio"] = ratios.median();
}

BENCHMARK(BM_direct_draw)->Iterations(20000);
BENCHMARK(BM_expanded_draw)->Iterations(21);

}  // namespace
}  // namespace varnel::gpu
