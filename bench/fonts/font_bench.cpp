// Glyph rendering of the font engine. The baseline is FreeType's own load-and-render of the same
// 2000 CJK glyphs at the same size; the cold render reports the median ratio to it of the pairs
// measured one after the other in each repetition ("x_freetype"), the cached render its time per
// glyph.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "bench/paired_ratio.h"
#include "fonts/font_engine.h"
#include "fonts/font_engine_testing.h"
#include "fonts/font_settings.h"

namespace {

const std::string kNoto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr std::uint32_t kFirst = 0x4E00;  // 2000 common ideographs from here
constexpr std::uint32_t kGlyphs = 2000;

void use_noto() {
    varnel::fonts::reset_font_engine(varnel::fonts::FontSources{{kNoto}, {}});
    varnel::fonts::set_weight_setting(0);
    varnel::fonts::ready();
}

// FreeType's own load-and-render of the glyphs, with the face opened once.
class FreeTypeBaseline {
public:
    FreeTypeBaseline() {
        if (FT_Init_FreeType(&library) != 0) return;
        if (FT_New_Face(library, kNoto.c_str(), 0, &face) != 0) face = nullptr;
        if (face != nullptr) FT_Set_Pixel_Sizes(face, 0, 18);
    }
    ~FreeTypeBaseline() {
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }
    FreeTypeBaseline(const FreeTypeBaseline&) = delete;
    FreeTypeBaseline& operator=(const FreeTypeBaseline&) = delete;

    bool ready() const { return face != nullptr; }
    double seconds() {
        return quorvex::bench::seconds_of([&] {
            for (std::uint32_t code = kFirst; code < kFirst + kGlyphs; ++code) {
                FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_NO_HINTING);
                benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
            }
        });
    }

private:
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

void BM_BaselineFreeTypeLoadAndRender(benchmark::State& state) {
    FreeTypeBaseline baseline;
    if (!baseline.ready()) {
        state.SkipWithError("no Noto CJK");
        return;
    }
    double total = 0;
    for (auto _ : state) total += baseline.seconds();
    state.counters["ms"] = total / static_cast<double>(state.iterations()) * 1e3;
}
BENCHMARK(BM_BaselineFreeTypeLoadAndRender)->Unit(benchmark::kMillisecond);

// Each repetition: the baseline, then the cold render.
void BM_ColdRender2000Cjk(benchmark::State& state) {
    FreeTypeBaseline baseline;
    double total = 0;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        state.PauseTiming();
        const double freetype = baseline.ready() ? baseline.seconds() : 0;
        use_noto();  // a fresh engine: empty caches, the font opened and sized
        state.ResumeTiming();
        const double cold = quorvex::bench::seconds_of([] {
            for (std::uint32_t code = kFirst; code < kFirst + kGlyphs; ++code)
                benchmark::DoNotOptimize(varnel::fonts::render(code, 0.25f, 0.5f));
        });
        total += cold;
        ratios.add(cold, freetype);
    }
    state.counters["ms"] = total / static_cast<double>(state.iterations()) * 1e3;
    if (ratios.size() != 0) state.counters["x_freetype"] = ratios.median();
}
BENCHMARK(BM_ColdRender2000Cjk)->Unit(benchmark::kMillisecond);

void BM_CachedRender(benchmark::State& state) {
    use_noto();
    varnel::fonts::render(0x3042, 0.25f, 0.5f);
    for (auto _ : state) benchmark::DoNotOptimize(varnel::fonts::render(0x3042, 0.25f, 0.5f));
}
BENCHMARK(BM_CachedRender);

}  // namespace

int main(int argc, char** argv) {
    // The engine reports each font choice; keep the benchmark's table readable.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
