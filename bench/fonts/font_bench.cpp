// Glyph rendering of the font engine. The baseline is FreeType's own load-and-render of the same
// 2000 CJK glyphs at the same size; the cold render reports its ratio to it ("x_freetype"), the
// cached render its time per glyph.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "fonts/font_engine.h"
#include "fonts/font_engine_testing.h"
#include "fonts/font_settings.h"

namespace {

const std::string kNoto = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
constexpr std::uint32_t kFirst = 0x4E00;  // 2000 common ideographs from here
constexpr std::uint32_t kGlyphs = 2000;

double g_freetype_seconds = 0;

void use_noto() {
    varnel::fonts::reset_font_engine(varnel::fonts::FontSources{{kNoto}, {}});
    varnel::fonts::set_weight_setting(0);
    varnel::fonts::ready();
}

void BM_BaselineFreeTypeLoadAndRender(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kNoto.c_str(), 0, &face) != 0) {
        state.SkipWithError("no Noto CJK");
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, 18);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (std::uint32_t code = kFirst; code < kFirst + kGlyphs; ++code) {
            FT_Load_Char(face, code, FT_LOAD_RENDER | FT_LOAD_NO_HINTING);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_freetype_seconds = total / static_cast<double>(state.iterations());
    state.counters["ms"] = g_freetype_seconds * 1e3;
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_BaselineFreeTypeLoadAndRender)->Unit(benchmark::kMillisecond);

void BM_ColdRender2000Cjk(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        use_noto();  // a fresh engine: empty caches, the font opened and sized
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        for (std::uint32_t code = kFirst; code < kFirst + kGlyphs; ++code)
            benchmark::DoNotOptimize(varnel::fonts::render(code, 0.25f, 0.5f));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double mean = total / static_cast<double>(state.iterations());
    state.counters["ms"] = mean * 1e3;
    if (g_freetype_seconds > 0) state.counters["x_freetype"] = mean / g_freetype_seconds;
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
