// The model viewer's and the icon observer's costs. Counters: `render` of a scene of 20,000
// triangles into 768 × 768 pixels in ms of thread processor time, with its ratio over a 32 × 32
// rendering of the same scene ("ratio_768_over_32"); `observe` rejecting a draw that is no icon
// page in ns per call, with its ratio over an empty call of the same shape. Ratios are medians
// over repetitions that each time the anchor and then the case.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "bench/paired_ratio.h"
#include "game/equipment.h"
#include "game/model.h"
#include "gpu/ge/draw_call.h"
#include "runtime/memory/memory.h"

namespace {

namespace model = varnel::tq::model;

// A closed ring of 20,000 textured triangles, like a character's size on screen.
model::Scene ring_scene() {
    model::Mesh mesh;
    mesh.texture_width = mesh.texture_height = 64;
    mesh.texels.assign(64 * 64, 0xFF8090A0);
    constexpr int kTriangles = 20000;
    for (int t = 0; t < kTriangles; ++t) {
        const float a = 6.2831853f * static_cast<float>(t) / kTriangles;
        const float b = 6.2831853f * static_cast<float>(t + 7) / kTriangles;
        const float y = static_cast<float>(t % 100) / 50.0f;
        model::Vertex v0, v1, v2;
        v0.x = std::cos(a), v0.z = std::sin(a), v0.y = y, v0.nx = v0.x, v0.nz = v0.z;
        v1.x = std::cos(b), v1.z = std::sin(b), v1.y = y, v1.nx = v1.x, v1.nz = v1.z, v1.u = 1;
        v2 = v0;
        v2.y = y + 0.3f, v2.v = 1;
        mesh.vertices.insert(mesh.vertices.end(), {v0, v1, v2});
    }
    return model::Scene{{mesh}};
}

// Milliseconds of this thread's processor time per rendering: the machine may be shared.
double thread_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double time_render(const model::Scene& scene, std::uint32_t side, int runs) {
    const double start = thread_ms();
    for (int i = 0; i < runs; ++i) benchmark::DoNotOptimize(model::render(scene, side, side, 0.7f));
    return (thread_ms() - start) / runs;
}

void BM_Render768(benchmark::State& state) {
    const model::Scene scene = ring_scene();
    // Each repetition renders the small anchor and then the large one.
    std::vector<double> large;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        const double small = time_render(scene, 32, 1);
        large.push_back(time_render(scene, 768, 1));
        ratios.add(large.back(), small);
    }
    std::sort(large.begin(), large.end());
    state.counters["ms_768"] = large[large.size() / 2];
    state.counters["ratio_768_over_32"] = ratios.median();
}
BENCHMARK(BM_Render768)->Unit(benchmark::kMillisecond)->Iterations(7);

[[gnu::noinline]] void empty_observer(const varnel::gpu::DrawCall& draw,
                                      const quorvex::GuestMemory&) {
    benchmark::DoNotOptimize(draw.through);
}

template <typename F>
double ns_per_call(F&& f, const varnel::gpu::DrawCall& draw, const quorvex::GuestMemory& m) {
    constexpr int kCalls = 100'000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) f(draw, m);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
               .count() /
           kCalls;
}

void BM_ObserveRejects(benchmark::State& state) {
    const quorvex::GuestMemory memory(0x2000000);
    varnel::gpu::DrawCall draw;  // a 3D draw with a 64 × 64 texture: no icon page
    draw.texture.enabled = true;
    draw.texture.width = draw.texture.height = 64;
    draw.vertices.resize(300);
    // Each repetition times a batch of the empty call and then one of the observer.
    std::vector<double> observe;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        const double empty = ns_per_call(empty_observer, draw, memory);
        observe.push_back(ns_per_call(varnel::tq::equipment::observe, draw, memory));
        ratios.add(observe.back(), empty);
    }
    std::sort(observe.begin(), observe.end());
    state.counters["ns_observe"] = observe[observe.size() / 2];
    state.counters["ratio_over_empty"] = ratios.median();
}
BENCHMARK(BM_ObserveRejects)->Iterations(11);

}  // namespace
