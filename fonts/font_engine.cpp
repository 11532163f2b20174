/*
 * Turns code points into glyph placements and coverage bitmaps through one `Engine`, made on first
 * use. The first query that needs fonts runs `choose`, which loads a primary and a fallback font,
 * derives a common baseline and sizes both fonts to it. For a character, `make_plan` then fixes
 * the font, scale and place in the cell, and `draw` rasterises that plan at a quantised subpixel
 * offset. Both results are cached. Plans point into the loaded fonts, so the caches must be
 * emptied before the fonts change, as `reload` does.
 */
#include "fonts/font_engine.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "fonts/font_engine_testing.h"
#include "fonts/font_file.h"
#include "fonts/font_settings.h"
#include "platform/numbers.h"
#include "profile/env.h"

namespace varnel::fonts {
namespace {

constexpr int kCell = 20;
// Reported `top` values count from this row, whatever baseline `choose` settles on; it is also the
// baseline when nothing can be measured.
constexpr int kCellBaseline = 16;

// Tried in order with face 0; the first file that opens becomes the fallback.
const std::vector<std::string> kDefaultFontPaths = {
    "/System/Library/Fonts/\xE3\x83\x92\xE3\x83\xA9\xE3\x82\xAE\xE3\x83\x8E\xE8\xA7\x92\xE3\x82"
    "\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF W4.ttc",
    "/System/Library/Fonts/Hiragino Sans GB.ttc",
    "/System/Library/Fonts/AquaKana.ttc",
    "/Library/Fonts/Arial Unicode.ttf",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/truetype/fonts-japanese-gothic.ttf",
    "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
    "/run/host/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/run/host/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
    "/run/host/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
    "C:/Windows/Fonts/msgothic.ttc",
    "C:/Windows/Fonts/meiryo.ttc",
};

// The characters whose boxes give a font's ascent and descent.
constexpr std::array<std::uint32_t, 34> kMeasuringSet = {
    'A', 'H',    'M',    'W',    'b',    'd',    'f',    'g',    'h',    'j',   'k', 'l',
    'p', 'q',    'y',    '0',    '1',    '2',    '3',    '4',    '5',    '6',   '7', '8',
    '9', 0x3042, 0x30A2, 0x304C, 0x30AE, 0x88C5, 0x5099, 0x5263, 0x7ADC, 0x9F8D};

// The cached decision for one character. `font` is borrowed from the engine's primary or fallback
// and is null when neither has the character.
struct GlyphPlan {
    const LoadedFont* font = nullptr;
    unsigned glyph = 0;
    unsigned weight = 0;
    // Pixels per font unit; smaller than the font's own scale when the glyph had to be shrunk to
    // fit.
    float scale = 0.0f;
    GlyphMetrics metrics;
    // Top-left of the pixel box at offset zero, y pointing down; `draw` subtracts it to find how
    // far an offset moved the bitmap.
    int box_x0 = 0;
    int box_y0 = 0;
    GlyphBox units;  // the outline's box in font units
};

// Pixel coordinates from font units stay far inside int whatever a font claims.
int clamp_pixel(double value) {
    constexpr double kLimit = 1 << 20;
    // The negated comparison also catches NaN, which fails every ordering test and so never
    // reaches the undefined cast to int.
    if (!(value > -kLimit)) return -static_cast<int>(kLimit);
    if (!(value < kLimit)) return static_cast<int>(kLimit);
    return static_cast<int>(value);
}
int floor_px(double value) { return clamp_pixel(std::floor(value)); }
int ceil_px(double value) { return clamp_pixel(std::ceil(value)); }

// Gives the offset in 64ths, 0 to 63: 0.5 becomes 32, while negatives and NaN become 0 and 1.0 or
// more becomes 63.
int quantise(float offset) {
    const float q = std::trunc(offset * 64.0f);
    if (!(q > 0.0f)) return 0;
    return q >= 63.0f ? 63 : static_cast<int>(q);
}

struct Engine {
    explicit Engine(std::optional<FontSources> sources) : sources(std::move(sources)) {}

    // Declared before the fonts so that it is destroyed after them: a face must be closed while
    // its library still exists.
    FreeType freetype;
    std::optional<FontSources> sources;
    bool chosen = false;
    std::unique_ptr<LoadedFont> primary;
    std::unique_ptr<LoadedFont> fallback;
    std::string problem;
    unsigned weight = 1;
    int baseline = kCellBaseline;
    std::unordered_map<std::uint32_t, GlyphPlan> plans;
    std::unordered_map<std::uint64_t, GlyphBitmap> bitmaps;
    // Not cleared by `reload`, so a missing character is logged once in the engine's life.
    std::unordered_set<std::uint32_t> reported_missing;

    std::unique_ptr<LoadedFont> open(const std::string& path, int face, std::string& error) {
        return open_font(freetype.get(), path, face, error);
    }

    // Leaves `fallback` null when no candidate opens. Failures are dropped here because most hosts
    // lack most of these paths.
    void load_fallback() {
        std::string ignored;
        const std::vector<std::string>& defaults =
            sources ? sources->default_paths : kDefaultFontPaths;
        for (const std::string& path : defaults) {
            if ((fallback = open(path, 0, ignored))) return;
        }
        const std::vector<std::string> shipped = sources ? sources->bundled : bundled_fonts();
        for (const std::string& path : shipped) {
            if ((fallback = open(path, 0, ignored))) return;
        }
    }

    // Frees the old primary, so no plan may still point at it: `reload` clears the plans first,
    // and on the first call there are none.
    void choose() {
        // Set before any loading, so a failed search is not repeated on each query.
        chosen = true;
        primary.reset();
        problem.clear();
        weight = weight_setting();
        // A fallback once found is kept across reloads; the search runs again only while there is
        // none.
        if (!fallback) load_fallback();
        if (const std::string value = font_setting(); !value.empty()) {
            std::string path;
            int face = 0;
            parse_value(value, path, face);
            std::string error;
            primary = open(path, face, error);
            if (primary && fallback && fallback->path == primary->path &&
                fallback->face == primary->face) {
                // The same file and face would be looked up twice for each missing character, so
                // the fallback alone serves.
                primary.reset();
            } else if (!primary) {
                problem = error;
                std::cout << "[font] " << error << "; using the default font\n";
            }
        }
        // One font sets the baseline for both, so glyphs borrowed from the fallback stand on the
        // same line as the primary's.
        LoadedFont* reference = primary ? primary.get() : fallback.get();
        if (reference == nullptr) {
            baseline = kCellBaseline;
            std::cout << "[font] no TrueType font found; the game's text stays blank. Choose one "
                         "in the menu or set "
                      << env_name("FONT") << "=<path to a .ttf, .otf or .ttc>\n";
            return;
        }
        const auto [ascent, descent] = measure(*reference);
        baseline = kCellBaseline;
        if (ascent + descent > 0) {
            // Splits the cell's 20 rows in the ratio of ascent to descent: 0.75 and 0.25 em give
            // 20 * 0.75 / 1.0 = 15. The clamp keeps rows on both sides of the baseline for fonts
            // with extreme boxes.
            const long rounded = std::lround(kCell * ascent / (ascent + descent));
            baseline = static_cast<int>(std::clamp(rounded, 10L, 17L));
        }
        // Must follow the baseline, which `size` reads.
        for (LoadedFont* font : {primary.get(), fallback.get()}) {
            if (font != nullptr) size(*font);
        }
        std::cout << "Fonts: game text from " << reference->name << " (" << reference->path << "), "
                  << reference->em << " px em, baseline " << baseline;
        if (primary && fallback) std::cout << "; missing glyphs from " << fallback->name;
        std::cout << '\n';
    }

    // Returns the largest reach above and below the baseline as fractions of the em. Characters
    // without a glyph or outline are skipped; if all are, both stay 0. `open_face` refuses a zero
    // em, so the division is defined.
    std::pair<float, float> measure(const LoadedFont& font) const {
        float ascent = 0.0f;
        float descent = 0.0f;
        const float units = static_cast<float>(font.units_per_em);
        for (const std::uint32_t code : kMeasuringSet) {
            const unsigned glyph = glyph_index(font.face_record, code);
            if (glyph == 0) continue;
            const GlyphBox box = glyph_box(font.face_record, glyph);
            if (box.empty) continue;
            ascent = std::max(ascent, static_cast<float>(box.y1) / units);
            descent = std::max(descent, -static_cast<float>(box.y0) / units);
        }
        return {ascent, descent};
    }

    // Takes the largest em, up to 19 pixels, whose ascent and descent fit their sides of the
    // baseline with half a pixel to spare. With baseline 15, ascent 0.75 and descent 0.25 the
    // limits are 14.5 / 0.75 = 19.3 and 4.5 / 0.25 = 18, so the em is 18. The floor of 8 can
    // exceed these limits; `make_plan` then shrinks single glyphs.
    void size(LoadedFont& font) const {
        const auto [ascent, descent] = measure(font);
        const float b = static_cast<float>(baseline);
        float em = 19.0f;
        if (ascent > 0) em = std::min(em, (b - 0.5f) / ascent);
        if (descent > 0) em = std::min(em, (kCell - b - 0.5f) / descent);
        font.em = std::max(em, 8.0f);
        font.scale = font.em / static_cast<float>(font.units_per_em);
    }

    void ensure_chosen() {
        if (!chosen) choose();
    }

    // The reference survives later insertions, since `unordered_map` does not move its elements,
    // but not a `reload`.
    const GlyphPlan& plan(std::uint32_t code) {
        if (auto it = plans.find(code); it != plans.end()) return it->second;
        return plans.emplace(code, make_plan(code)).first->second;
    }

    GlyphPlan make_plan(std::uint32_t code) {
        GlyphPlan plan;
        // The primary comes first; the fallback is asked only for characters the primary lacks.
        for (const LoadedFont* font : {primary.get(), fallback.get()}) {
            if (font == nullptr) continue;
            if (const unsigned glyph = glyph_index(font->face_record, code); glyph != 0) {
                plan.font = font;
                plan.glyph = glyph;
                break;
            }
        }
        if (plan.font == nullptr) {
            if (reported_missing.insert(code).second) {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%x", code);
                std::cout << "[font] no font has U+" << hex << "; it is left blank\n";
            }
            return plan;
        }
        GlyphMetrics& m = plan.metrics;
        // Also true for glyphs without an outline, such as a space, which end up with no bitmap
        // but keep their advance.
        m.present = true;
        plan.weight = weight;
        const FT_Face face = plan.font->face_record;
        // Asked before the box because `advance_units` marks the face's slot as empty; in this
        // order the outline loaded for the box can still serve the drawing that follows.
        const long advance_in_units = advance_units(face, plan.glyph);
        const GlyphBox box = glyph_box(face, plan.glyph);
        plan.units = box;
        // The weight's extra columns are added after fitting, so they are taken off here: at
        // weight 1 the outline gets 17 columns and the bitmap 18.
        const int limit = 18 - static_cast<int>(weight);
        float s = plan.font->scale;
        int x0 = 0, y0 = 0, w = 0, h = 0;
        // Rounding outward can leave a box one pixel too large after an exact rescale, so each
        // round shrinks by at least 3 percent and measures again. A width of 22 against 17 scales
        // by 17/22 at once. The break comes before `s` changes, so the box kept always belongs to
        // the scale kept.
        for (int attempt = 0; attempt < 8; ++attempt) {
            if (!box.empty) {
                x0 = floor_px(static_cast<float>(box.x0) * s);
                y0 = floor_px(static_cast<float>(-box.y1) * s);
                w = ceil_px(static_cast<float>(box.x1) * s) - x0;
                h = ceil_px(static_cast<float>(-box.y0) * s) - y0;
            }
            if ((w <= limit && h <= kCell) || attempt == 7) break;
            s *= std::min({0.97f, static_cast<float>(kCell) / std::max(h, 1),
                           static_cast<float>(limit) / std::max(w, 1)});
        }
        plan.scale = s;
        plan.box_x0 = x0;
        plan.box_y0 = y0;
        // An empty outline stays at width 0 rather than gaining the weight's columns.
        m.width = w > 0 ? w + static_cast<int>(weight) : 0;
        m.height = std::max(h, 0);
        m.advance = static_cast<float>(advance_in_units) * s;
        if (m.width != 0 && m.height != 0) {
            // Shifts the glyph vertically into the cell: first down if it would pass the top, then
            // up if it would pass row 20. With baseline 15, height 18 and 12 rows above, the
            // second step gives 13, so the bitmap covers rows 2 to 19.
            int rows_above = std::min(-y0, baseline);
            rows_above = std::max(rows_above, baseline + m.height - kCell);
            // Converts from the chosen baseline to row 16: 13 rows above baseline 15 are reported
            // as 14, which is the same cell row 2.
            m.top = rows_above - baseline + kCellBaseline;
            // Keeps column 0 free and the right edge at column 19 or before: a width of 18 always
            // lands at left 1.
            m.left = x0 > 19 - m.width ? 19 - m.width : std::max(x0, 1);
            // The next glyph must not start inside this bitmap, which shifting or added weight may
            // have carried past the font's own advance.
            m.advance = std::max(m.advance, static_cast<float>(m.left + m.width));
        } else {
            m.width = m.height = m.left = m.top = 0;
        }
        return plan;
    }

    const GlyphBitmap& bitmap(std::uint32_t code, float offset_x, float offset_y) {
        const int qx = quantise(offset_x);
        const int qy = quantise(offset_y);
        // Six bits for each offset below the code point; `quantise` stops at 63, so the fields
        // cannot overlap. U+0041 with offsets 32 and 0 gives 0x41800.
        const std::uint64_t key = (std::uint64_t{code} << 12) | (qx << 6) | qy;
        if (auto it = bitmaps.find(key); it != bitmaps.end()) return it->second;
        return bitmaps.emplace(key, draw(code, qx, qy)).first->second;
    }

    // Works the box out again with the offset added, since a shifted outline can touch one more
    // column or row than the plan counted. Returns an empty bitmap when there is nothing to draw,
    // and `bitmap` caches that as well.
    GlyphBitmap draw(std::uint32_t code, int qx, int qy) {
        const GlyphPlan& p = plan(code);
        GlyphBitmap out;
        if (p.font == nullptr || p.metrics.width <= 0) return out;
        const FT_Face face = p.font->face_record;
        const GlyphBox& box = p.units;
        if (box.empty) return out;
        // Float arithmetic throughout, as the plan's box was worked out.
        const float s = p.scale;
        const float sx = static_cast<float>(qx) / 64.0f;
        const float sy = static_cast<float>(qy) / 64.0f;
        const int left = floor_px(static_cast<float>(box.x0) * s + sx);
        const int top = floor_px(sy - static_cast<float>(box.y1) * s);
        const int width = std::max(ceil_px(static_cast<float>(box.x1) * s + sx) - left, 0);
        const int height = std::max(ceil_px(sy - static_cast<float>(box.y0) * s) - top, 0);
        // A glyph is fitted to the cell before it is drawn; anything far larger is a broken
        // font and is not drawn at all.
        constexpr int kMaxSide = 4 * kCell;
        if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return out;
        std::vector<std::uint8_t> coverage;
        if (!rasterise(freetype.get(), face, p.glyph, s, sx, sy, left, top, width, height,
                       coverage))
            return out;
        // An outline starting at 1.7 has its plan's left at 1; shifted by 0.5 it starts at 2.2, so
        // left is 2 and `dx` is 1.
        out.dx = left - p.box_x0;
        out.dy = top - p.box_y0;
        out.height = height;
        const int extra = static_cast<int>(p.weight);
        out.width = width + extra;
        if (extra == 0) {
            out.pixels = std::move(coverage);
            return out;
        }
        out.pixels.assign(static_cast<std::size_t>(out.width) * height, 0);
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* in = coverage.data() + static_cast<std::size_t>(y) * width;
            std::uint8_t* row = out.pixels.data() + static_cast<std::size_t>(y) * out.width;
            // Emboldens by giving each output pixel the maximum of itself and the `extra` pixels
            // to its left. At weight 1 the row 0, 200, 90 becomes 0, 200, 200, 90. A maximum,
            // unlike a sum, cannot overflow a byte.
            for (int x = 0; x < out.width; ++x) {
                std::uint8_t v = 0;
                for (int from = std::max(x - extra, 0); from <= std::min(x, width - 1); ++from)
                    v = std::max(v, in[from]);
                row[x] = v;
            }
        }
        return out;
    }
};

std::unique_ptr<Engine>& engine_slot() {
    // The host fonts, loaded once per process: a cache of files outside any run, rebuilt only
    // when the player picks another font.
    static std::unique_ptr<Engine> slot;
    return slot;
}

// Makes the engine without choosing fonts, so `reload` does not choose twice when it is the first
// call.
Engine& engine() {
    std::unique_ptr<Engine>& slot = engine_slot();
    if (!slot) slot = std::make_unique<Engine>(std::nullopt);
    return *slot;
}

Engine& chosen_engine() {
    Engine& e = engine();
    e.ensure_chosen();
    return e;
}

// Atomic because other threads may read it. Count and hook live outside `Engine`, so
// `reset_font_engine` leaves both unchanged.
std::atomic<std::uint64_t> reload_count{0};
ReloadHook reload_hook = nullptr;

}  // namespace

// Like the other queries, the first call loads the fonts and so touches the disk.
bool ready() {
    const Engine& e = chosen_engine();
    return e.primary != nullptr || e.fallback != nullptr;
}

std::string active_name() {
    const Engine& e = chosen_engine();
    if (e.primary) return e.primary->name;
    if (e.fallback) return e.fallback->name;
    return {};
}

std::string fallback_name() {
    const Engine& e = chosen_engine();
    return e.fallback ? e.fallback->name : std::string();
}

std::string problem() { return chosen_engine().problem; }

std::uint64_t generation() { return reload_count.load(); }

void reload() {
    Engine& e = engine();
    // Has to precede `choose`, which frees the primary that these plans may point to.
    e.plans.clear();
    e.bitmaps.clear();
    e.choose();
    // Counted before the hook runs, so a hook that reads `generation` sees the new value.
    reload_count.fetch_add(1);
    if (reload_hook != nullptr) reload_hook();
}

void set_reload_hook(ReloadHook hook) { reload_hook = hook; }

GlyphMetrics metrics(std::uint32_t code_point) { return chosen_engine().plan(code_point).metrics; }

// Returns a copy, pixels included, so the result stays valid after a `reload` empties the cache.
GlyphBitmap render(std::uint32_t code_point, float offset_x, float offset_y) {
    return chosen_engine().bitmap(code_point, offset_x, offset_y);
}

// "a.ttc#2" gives "a.ttc" and face 2. A "#" with nothing or no number after it belongs to the file
// name, so "a#b.ttf" stays whole with face 0.
void parse_value(const std::string& value, std::string& path, int& face) {
    path = value;
    face = 0;
    const std::size_t hash = value.rfind('#');
    if (hash == std::string::npos || hash + 1 == value.size()) return;
    // More digits than a face index can have name no face that exists.
    const std::optional<std::uint64_t> number = platform::parse_unsigned(
        std::string_view(value).substr(hash + 1), platform::NumberSyntax{.saturate = true});
    if (!number) return;
    path = value.substr(0, hash);
    // Limited before the cast so a huge number stays a positive face index, which `open_font`
    // checks against the file's face count.
    face = static_cast<int>(std::min<std::uint64_t>(*number, INT32_MAX));
}

void reset_font_engine(std::optional<FontSources> sources) {
    // The new engine is built before the old one is destroyed; references into the old caches are
    // invalid from then on.
    engine_slot() = std::make_unique<Engine>(std::move(sources));
}

int baseline() { return chosen_engine().baseline; }

}  // namespace varnel::fonts
