#pragma once
// The strip that shows the game's text the way the console's font service draws it: a fixed
// sample line rasterised from the font engine's glyph cells into a 1024 × 64 RGBA image.

#include <cstdint>
#include <functional>
#include <vector>

#include "fonts/font_engine.h"

namespace varnel::ui {

inline constexpr int preview_width = 1024;
inline constexpr int preview_height = 64;

// The console draws its text 14 pixels high on 272 lines: lround(height / 272 × 14), 8 ... 64.
int preview_glyph_height(float display_height);

// Where glyphs come from; the font engine by default.
struct GlyphSource {
    std::function<fonts::GlyphMetrics(std::uint32_t)> metrics;
    std::function<fonts::GlyphBitmap(std::uint32_t, float, float)> render;
};
GlyphSource engine_glyphs();

// White pixels with coverage alpha (0xAABBGGRR), preview_width × preview_height, cleared first;
// returns the width the sample used at glyph height `p`.
int draw_preview_sample(std::vector<std::uint32_t>& pixels, int p, const GlyphSource& glyphs);

// The preview image kept for the run: redrawn only for a new font generation or glyph height.
struct FontPreview {
    std::vector<std::uint32_t> pixels;
    std::uint64_t generation = UINT64_MAX;
    int p = 0;
    int used_width = 0;
    // True when it was redrawn (the image must be uploaded again).
    bool update(int glyph_height, std::uint64_t font_generation, const GlyphSource& glyphs);
};

}  // namespace varnel::ui
