/*
 * Rasterises a fixed line of text into a white image whose alpha is the glyph coverage. For each
 * character, coverage fills a 20 × 20 cell of floats through blit, and draw_preview_sample
 * resamples that cell with bilinear to the wanted height. FontPreview::update wraps this in a
 * cache keyed by height and font generation. Glyphs are reached only through GlyphSource, so the
 * drawing does not depend on the engine itself.
 */
#include "ui/font_preview.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace varnel::ui {
namespace {

constexpr int cell = 20;

// Two menu phrases, an amount with a currency letter, then the words for equipment and items:
// 42 code points, 36 of them half-width.
constexpr char32_t sample[] =
    U"Equip Items  Save Progress  9999G  \u88C5\u5099 \u30A2\u30A4\u30C6\u30E0";
static_assert(std::size(sample) - 1 == 42);

// Latin letters and the half-width katakana block take p / 2 columns in the strip, other
// characters p.
bool half_width(char32_t c) { return c < 0x250 || (c >= 0xFF61 && c <= 0xFF9F); }

using Cell = std::array<float, cell * cell>;

// Pixels outside the cell are dropped, so x and y may be negative or too large.
void blit(Cell& values, const fonts::GlyphBitmap& bitmap, int x, int y) {
    for (int r = 0; r < bitmap.height; ++r) {
        const int row = y + bitmap.dy + r;
        if (row < 0 || row >= cell) continue;
        for (int c = 0; c < bitmap.width; ++c) {
            const int column = x + bitmap.dx + c;
            if (column < 0 || column >= cell) continue;
            const std::size_t at = static_cast<std::size_t>(r) * bitmap.width + c;
            if (at >= bitmap.pixels.size()) continue;
            float& v = values[static_cast<std::size_t>(row * cell + column)];
            // The maximum, not the sum, keeps two overlapping strikes within 0 ... 1.
            v = std::max(v, bitmap.pixels[at] / 255.0f);
        }
    }
}

bool coverage(Cell& values, char32_t c, const GlyphSource& glyphs) {
    values.fill(0.0f);
    const fonts::GlyphMetrics m = glyphs.metrics(c);
    if (!m.present || m.width <= 0) return false;
    // Tops are measured up from row 16, which all glyphs share: a top of 14 starts at row 2.
    const int ty = 16 - m.top;
    if (half_width(c)) {
        // Centred, ignoring m.left: a width of 9 starts at column 5, a width of 24 at -2, where
        // blit clips it.
        const int x = (cell - m.width) / 2;
        blit(values, glyphs.render(c, 0.0f, 0.0f), x, ty);
        // A second strike 33/64 of a pixel to the right thickens the squeezed letters.
        blit(values, glyphs.render(c, 0.515625f, 0.0f), x - 1, ty);
    } else {
        blit(values, glyphs.render(c, 0.0f, 0.0f), m.left, ty);
    }
    return true;
}

float at(const Cell& values, int x, int y) {
    if (x < 0 || y < 0 || x >= cell || y >= cell) return 0.0f;
    return values[static_cast<std::size_t>(y * cell + x)];
}

float bilinear(const Cell& values, float x, float y) {
    // Floor, because the first samples can be negative: x = -0.25 gives x0 = -1 and fx = 0.75,
    // blending in the zero that at() returns outside the cell. A plain cast would give x0 = 0.
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    const float top = at(values, x0, y0) * (1 - fx) + at(values, x0 + 1, y0) * fx;
    const float bottom = at(values, x0, y0 + 1) * (1 - fx) + at(values, x0 + 1, y0 + 1) * fx;
    return top * (1 - fy) + bottom * fy;
}

}  // namespace

int preview_glyph_height(float display_height) {
    // 272 lines give 14, 1080 give 55.6 and so 56, and 2160 give 111, cut to 64, the height of the
    // image.
    const long p = std::lround(display_height / 272.0f * 14.0f);
    return static_cast<int>(std::clamp(p, 8L, 64L));
}

GlyphSource engine_glyphs() {
    return {[](std::uint32_t c) { return fonts::metrics(c); },
            [](std::uint32_t c, float x, float y) { return fonts::render(c, x, y); }};
}

int draw_preview_sample(std::vector<std::uint32_t>& pixels, int p, const GlyphSource& glyphs) {
    pixels.assign(static_cast<std::size_t>(preview_width) * preview_height, 0);
    p = std::clamp(p, 1, preview_height);
    int x = 0;
    Cell values{};
    for (const char32_t* c = sample; *c != 0; ++c) {
        const int n = half_width(*c) ? p / 2 : p;
        // Ends the line at the first character that does not fit whole, which also keeps the
        // column index inside the row. At p = 14 the full sample takes 36 × 7 + 6 × 14 = 336
        // columns; at p = 56 it stops after 35 half-width characters, at 980.
        if (x + n > preview_width) break;
        if (*c != U' ' && n > 0 && coverage(values, *c, glyphs)) {
            for (int j = 0; j < p; ++j) {
                // The p rows span 22 source rows, two more than the cell has, which leaves a gap
                // at the bottom: at p = 14 the last row samples 20.7 and is empty.
                const float sy = (j + 0.5f) * 22.0f / static_cast<float>(p) - 0.5f;
                for (int k = 0; k < n; ++k) {
                    const float sx = (k + 0.5f) * 20.0f / static_cast<float>(n) - 0.5f;
                    const float v = std::clamp(bilinear(values, sx, sy), 0.0f, 1.0f);
                    const auto alpha = static_cast<std::uint32_t>(v * 255.0f + 0.5f);
                    pixels[static_cast<std::size_t>(j) * preview_width + x + k] =
                        (alpha << 24) | 0x00FFFFFFu;
                }
            }
        }
        // Spaces and missing glyphs advance too, so the layout does not depend on the font.
        x += n;
    }
    return x;
}

bool FontPreview::update(int glyph_height, std::uint64_t font_generation,
                         const GlyphSource& glyphs) {
    // The initial height of 0 lies below the 8 that preview_glyph_height gives at least, so the
    // first call with such a height redraws.
    if (glyph_height == p && font_generation == generation) return false;
    used_width = draw_preview_sample(pixels, glyph_height, glyphs);
    p = glyph_height;
    generation = font_generation;
    return true;
}

}  // namespace varnel::ui
