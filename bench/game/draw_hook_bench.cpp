// The profile's draw hook on the draws it leaves alone, against an empty hook of the same shape
// called the same way. Counters: ns per call of the empty hook ("empty_ns"), of the hook on a
// 3D draw ("world_ns"), on a through-mode sprite draw of a texture that is no glyph atlas and
// whose sprites lie outside the glyph regions ("through_ns"), on the same draw with sprites inside
// the regions drawn again in the same frame ("through_region_ns") and as the first draw of a
// frame, which takes the texture's key ("through_region_first_ns", the frame signal included),
// and each against the empty hook ("*_over_empty", the median of the ratios of repetitions that
// each time the empty hook and then every case).

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench/paired_ratio.h"
#include "game/draw_hook.h"
#include "game/native_prompts.h"
#include "game/wishlist_overlay.h"
#include "gpu/ge/draw_call.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using varnel::gpu::DrawCall;
using varnel::gpu::PrimitiveType;
using varnel::gpu::Vertex;
using Hook = bool (*)(const DrawCall&, const quorvex::GuestMemory&, std::vector<DrawCall>&);

bool empty_hook(const DrawCall&, const quorvex::GuestMemory&, std::vector<DrawCall>&) {
    return false;
}

// The first draw of each frame: the frame signal, then the hook.
bool first_of_frame(const DrawCall& draw, const quorvex::GuestMemory& memory,
                    std::vector<DrawCall>& out) {
    varnel::tq::controller_prompts::begin_native_frame();
    return varnel::tq::observe_draw(draw, memory, out);
}

Vertex at(float x, float y, float u, float v) {
    Vertex out;
    out.x = x;
    out.y = y;
    out.u = u;
    out.v = v;
    return out;
}

// Nanoseconds per call of one batch.
double ns_per_call(Hook hook, const DrawCall& draw, const quorvex::GuestMemory& memory) {
    std::vector<DrawCall> out;
    constexpr int calls = 20000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) {
        Hook volatile h = hook;  // called through a pointer, as the renderer does
        benchmark::DoNotOptimize(h(draw, memory, out));
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
               .count() /
           calls;
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void draw_hook(benchmark::State& state) {
    skrq_test::TempFolder data("draw-hook-bench");
    ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
    static skrq_test::GuestFixture guest;
    varnel::tq::wishlist::activate();
    varnel::tq::controller_prompts::enable_native(true);

    DrawCall world;
    world.prim = PrimitiveType::triangles;
    world.vertices.assign(36, at(1, 2, 0, 0));

    DrawCall through;
    through.prim = PrimitiveType::sprites;
    through.through = true;
    through.has_vertex_color = true;
    through.texture.enabled = true;
    through.texture.address = 0x09000000;
    through.texture.width = 128;
    through.texture.height = 32;
    through.texture.buffer_width = 128;
    through.texture.format = 3;
    through.vertices = {at(10, 10, 0, 24), at(30, 30, 16, 32), at(40, 10, 120, 0),
                        at(60, 30, 128, 16)};
    DrawCall in_region = through;
    in_region.vertices = {at(10, 10, 16, 0), at(26, 26, 32, 16)};

    // Each repetition times a batch of the empty hook and then one of each case.
    std::vector<double> empty, world_ns, through_ns, region_ns, first_ns;
    quorvex::bench::PairedRatios world_ratios, through_ratios, region_ratios, first_ratios;
    for (auto _ : state) {
        empty.push_back(ns_per_call(empty_hook, world, guest.memory));
        world_ns.push_back(ns_per_call(varnel::tq::observe_draw, world, guest.memory));
        through_ns.push_back(ns_per_call(varnel::tq::observe_draw, through, guest.memory));
        region_ns.push_back(ns_per_call(varnel::tq::observe_draw, in_region, guest.memory));
        first_ns.push_back(ns_per_call(first_of_frame, in_region, guest.memory));
        world_ratios.add(world_ns.back(), empty.back());
        through_ratios.add(through_ns.back(), empty.back());
        region_ratios.add(region_ns.back(), empty.back());
        first_ratios.add(first_ns.back(), empty.back());
    }
    state.counters["empty_ns"] = median(empty);
    state.counters["world_ns"] = median(world_ns);
    state.counters["through_ns"] = median(through_ns);
    state.counters["through_region_ns"] = median(region_ns);
    state.counters["through_region_first_ns"] = median(first_ns);
    state.counters["world_over_empty"] = world_ratios.median();
    state.counters["through_over_empty"] = through_ratios.median();
    state.counters["through_region_over_empty"] = region_ratios.median();
    state.counters["through_region_first_over_empty"] = first_ratios.median();
    varnel::tq::controller_prompts::enable_native(false);
    varnel::tq::wishlist::deactivate();
    ::unsetenv("SKRQ_DATA_DIR");
}

BENCHMARK(draw_hook)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
