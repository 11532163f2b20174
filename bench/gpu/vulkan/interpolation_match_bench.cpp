// Matching two frames of 5000 draws against copying both frames' summary lists, the least the
// renderer does with them each game frame anyway. Matching runs once per game frame on the main
// thread, so it should stay well inside half a millisecond.
// Counters: ms per match, ms per copy of both lists and their ratio, the median of the
// iterations' ratios (each iteration times the copy and then the match).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/paired_ratio.h"
#include "gpu/ge/draw_call.h"
#include "gpu/vulkan/interpolation_match.h"

namespace {

using namespace varnel::gpu;
using namespace varnel::gpu::interpolation;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t shown = 0x04000000;
constexpr int draws = 5000;

// A frame like a busy scene: most meshes drawn once, every tenth key drawn four times, all seen
// through a camera that has moved and turned a little since the older frame.
std::vector<DrawSummary> frame(float camera_x, float camera_turn) {
    std::vector<DrawSummary> out;
    DrawCall d;
    d.prim = PrimitiveType::triangles;
    d.vertex_type = 0x11c;
    d.target.address = shown;
    d.count = 96;
    for (int i = 0; i < 16; ++i) d.world[i] = d.view[i] = d.projection[i] = i % 5 == 0 ? 1.0f : 0;
    d.projection[11] = -1;
    d.projection[15] = 0;
    d.view[0] = d.view[10] = std::cos(camera_turn);
    d.view[2] = -std::sin(camera_turn);
    d.view[8] = std::sin(camera_turn);
    d.view[12] = camera_x;
    for (int i = 0; i < draws; ++i) {
        const int key = i % 40 < 4 ? i / 40 * 40 : i;
        d.vertex_address = 0x08800000 + static_cast<std::uint32_t>(key) * 0x200;
        d.world[12] = static_cast<float>(i % 71) * 3;
        d.world[13] = static_cast<float>(i % 13);
        d.world[14] = -20 - static_cast<float>(i % 97);
        out.push_back(summarize(d));
    }
    mark_eligible(out, shown, false);
    return out;
}

void BM_MatchAgainstCopy(benchmark::State& state) {
    const auto older = frame(0, 0);
    const auto newer = frame(4, 0.02f);
    Matcher matcher;
    const CutThresholds thresholds;
    double match_ms = 0, copy_ms = 0;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        auto start = Clock::now();
        {
            std::vector<DrawSummary> a = older, b = newer;
            benchmark::DoNotOptimize(a.data());
            benchmark::DoNotOptimize(b.data());
        }
        const double copy = std::chrono::duration<double, std::milli>(Clock::now() - start).count();

        start = Clock::now();
        const Matching& m = matcher.match(older, newer, thresholds);
        benchmark::DoNotOptimize(m.matched);
        const double match =
            std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        match_ms += match;
        copy_ms += copy;
        ratios.add(match, copy);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["match_ms"] = match_ms / n;
    state.counters["copy_both_ms"] = copy_ms / n;
    state.counters["ratio_to_copy"] = ratios.median();
}

BENCHMARK(BM_MatchAgainstCopy)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
