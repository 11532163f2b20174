// The interface fonts baked into Dear ImGui's atlas: the first bake of a run (the font files read
// and parsed) and a rebake at a new unit (what a window-height change costs), against an atlas of
// Dear ImGui's own font at the same size, the least any font atlas costs.
// Counters: ms per bake, and the median ratio to the anchor baked beside it in each repetition.

#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/paired_ratio.h"
#include "ui/interface_fonts.h"

namespace {

using namespace varnel::ui;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

FontChoice& choice() {
    static FontChoice chosen = choose_interface_fonts(system_font_search(""));
    return chosen;
}

// The anchor: ms of one atlas of Dear ImGui's own font.
double default_atlas_ms() {
    const auto start = Clock::now();
    ImFontAtlas atlas;
    ImFontConfig config;
    config.SizePixels = 20;
    atlas.AddFontDefault(&config);
    atlas.Build();
    benchmark::DoNotOptimize(atlas.TexID);
    return ms_since(start);
}

void BM_DefaultFontAtlas(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) total += default_atlas_ms();
    state.counters["ms"] = total / static_cast<double>(state.iterations());
}

// Bakes the system's interface fonts once per iteration at the unit `next_unit` gives.
template <typename NextUnit>
void bake_each_iteration(benchmark::State& state, NextUnit next_unit) {
    const FontChoice& fonts = choice();
    if (fonts.main.empty()) {
        state.SkipWithError("no system font");
        return;
    }
    double total = 0;
    quorvex::bench::PairedRatios ratios;
    ImFontAtlas atlas;
    for (auto _ : state) {
        const float unit = next_unit();
        const double anchor = default_atlas_ms();
        const auto start = Clock::now();
        const InterfaceFonts baked = bake_interface_fonts(atlas, fonts, unit);
        benchmark::DoNotOptimize(baked.body);
        const double ms = ms_since(start);
        total += ms;
        ratios.add(ms, anchor);
    }
    state.counters["ms"] = total / static_cast<double>(state.iterations());
    state.counters["ratio"] = ratios.median();
}

// Once per run: the files are opened on the first bake only.
void BM_FirstBake(benchmark::State& state) {
    bake_each_iteration(state, [] { return 20.0f; });
}

// Each iteration at another unit, as the window grows.
void BM_Rebake(benchmark::State& state) {
    float unit = 18;
    bake_each_iteration(state, [&] { return unit = unit >= 30 ? 18 : unit + 1; });
}

BENCHMARK(BM_DefaultFontAtlas)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstBake)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rebake)->Iterations(12)->Unit(benchmark::kMillisecond);

}  // namespace
