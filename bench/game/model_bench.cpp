// The model viewer's and the icon observer's costs. Counters: `render` of a scene of 20,000
// triangles into 768 × 768 pixels in ms of thread processor time, with its ratio over a 32 × 32
// rendering of the same scene ("ratio_768_over_32"); `observe` rejecting a draw that is no icon
// page in ns per call, with its ratio over an empty call of the same shape.

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <vector>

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
    double large = 0, small = 0;
    for (auto _ : state) {
        large = time_render(scene, 768, 3);
        small = time_render(scene, 32, 3);
    }
    state.counters["ms_768"] = large;
    state.counters["ratio_768_over_32"] = small > 0 ? large / small : 0;
}
BENCHMARK(BM_Render768)->Unit(benchmark::kMillisecond)->Iterations(1);

[[gnu::noinline]] void empty_observer(const varnel::gpu::DrawCall& draw,
                                      const quorvex::GuestMemory&) {
    benchmark::DoNotOptimize(draw.through);
}

template <typename F>
double ns_per_call(F&& f, const varnel::gpu::DrawCall& draw, const quorvex::GuestMemory& m) {
    constexpr int kCalls = 1'000'000;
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
    double observe = 0, empty = 0;
    for (auto _ : state) {
        observe = ns_per_call(varnel::tq::equipment::observe, draw, memory);
        empty = ns_per_call(empty_observer, draw, memory);
    }
    state.counters["ns_observe"] = observe;
    state.counters["ratio_over_empty"] = empty > 0 ? observe / empty : 0;
}
BENCHMARK(BM_ObserveRejects)->Iterations(1);

}  // namespace
