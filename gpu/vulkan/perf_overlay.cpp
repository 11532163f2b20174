// The performance overlay: four text lines in a 5 × 7 dot font over a bar graph of the last 192
// present intervals, drawn on the CPU into a small picture that the renderer uploads.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "gpu/vulkan/perf_state.h"

namespace varnel::perf {
namespace {

// Colours are laid out as 0xAABBGGRR: in `yellow`, 0xFF3CC8EB, the lowest byte 0xEB is red, 0xC8
// is green, 0x3C is blue and the top byte is full alpha.
constexpr std::uint32_t background = 0xFF101010;
constexpr std::uint32_t text_colour = 0xFFEBEBEB;
constexpr std::uint32_t guide_colour = 0xFF464646;
constexpr std::uint32_t green = 0xFF5AD250;
constexpr std::uint32_t yellow = 0xFF3CC8EB;
constexpr std::uint32_t red = 0xFF3C46EB;

constexpr int graph_bottom = 69;
constexpr int graph_rows = 30;
constexpr double graph_top_ms = 50;
constexpr int char_advance = 6;
constexpr int glyph_width = 5;
// At `char_advance` 6 from x = 2, a full line of 47 characters ends at x = 284.
constexpr std::size_t line_chars = 47;

struct Glyph {
    char c;
    std::uint8_t rows[7];  // bit 4 is the leftmost pixel
};

// Letters are stored in upper case only, and space has no entry. In 'L' six rows of 0x10 light the
// left column and the last, 0x1F, lights all five pixels.
constexpr Glyph glyphs[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
};

// A linear search that returns null for a character without a glyph. The cast to unsigned char
// comes first because `std::toupper` is undefined for negative values other than EOF.
const Glyph* glyph_for(char c) {
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Glyph& g : glyphs)
        if (g.c == upper) return &g;
    return nullptr;
}

// Clips each pixel by itself, before the index is formed: an x past the right edge would otherwise
// land in the next row.
void put(std::uint32_t* pixels, int x, int y, std::uint32_t colour) {
    if (x >= 0 && x < overlay_width && y >= 0 && y < overlay_height)
        pixels[y * overlay_width + x] = colour;
}

void draw_text(std::uint32_t* pixels, int x, int y, std::string_view text) {
    for (char c : text) {
        // Stops at the first glyph that would not fit whole, so no character is cut at the right
        // edge.
        if (x + glyph_width > overlay_width) break;
        if (const Glyph* g = glyph_for(c)) {
            // Column 0 tests bit 4 and column 4 tests bit 0. Unlit pixels are not written, so
            // whatever lies beneath the text stays.
            for (int row = 0; row < 7; ++row)
                for (int col = 0; col < glyph_width; ++col)
                    if (g->rows[row] >> (glyph_width - 1 - col) & 1)
                        put(pixels, x + col, y + row, text_colour);
        }
        // The advance also happens without a glyph, which is how a space becomes a gap.
        x += char_advance;
    }
}

// Formats into at most 47 characters.
template <typename... Args>
void draw_line(std::uint32_t* pixels, int y, const char* format, Args... args) {
    char buf[line_chars + 1];
    // `snprintf` cuts and still terminates, so a long display name shortens the line instead of
    // overrunning `buf`.
    std::snprintf(buf, sizeof buf, format, args...);
    draw_text(pixels, 2, y, buf);
}

// Maps a time to its pixel row, with larger times higher up: 0 ms gives row 69, 25 ms gives 69 -
// 15 = 54 and 50 ms gives 39. Times above 50 ms would rise into the text, so callers clamp first.
int graph_row(double ms) {
    return graph_bottom - static_cast<int>(std::floor(ms / graph_top_ms * graph_rows));
}

}  // namespace

// Repaints the whole picture on each call; `pixels` must hold `overlay_width * overlay_height`
// words. The order matters because later steps overwrite earlier ones: background, text, guides,
// then bars.
void draw_overlay(std::uint32_t* pixels) {
    std::fill(pixels, pixels + overlay_width * overlay_height, background);
    const Summary& s = last_second();
    if (s.valid) {
        draw_line(pixels, 2, "FPS %.1f GAME %.1f SPD %.0f%%", s.fps, s.game_fps, s.speed * 100);
        if (s.gpu_valid)
            draw_line(pixels, 11, "FRAME %.1f MAX %.1f GPU %.1f", s.frame_avg_ms, s.frame_max_ms,
                      s.gpu_avg_ms);
        else
            draw_line(pixels, 11, "FRAME %.1f MAX %.1f MS", s.frame_avg_ms, s.frame_max_ms);
        draw_line(pixels, 20, "GUEST %.1f RENDER %.1f WAIT %.1f", s.guest_ms, s.render_ms,
                  s.wait_ms);
        if (s.refresh_hz > 0)
            draw_line(pixels, 29, "%s %.0fHZ %uX%u", s.display.c_str(),
                      static_cast<double>(s.refresh_hz), s.width, s.height);
        else
            draw_line(pixels, 29, "%s %uX%u", s.display.c_str(), s.width, s.height);
    } else {
        // Only the text depends on a valid summary; the graph below is drawn either way.
        draw_text(pixels, 2, 2, "MEASURING");
    }

    // Guides for one and two vblank-paced frames at 60 Hz.
    for (const float guide : {16.666666f, 33.333332f}) {
        // Both float constants lie just below the exact fractions, so `floor` gives 9 and 19 and
        // the guides fall on rows 60 and 50.
        const int row = graph_row(static_cast<double>(guide));
        // Every second pixel is set, which makes a dotted line.
        for (int x = 2; x <= 192; x += 2) put(pixels, x, row, guide_colour);
    }

    const auto& history = frame_history();
    const std::size_t cursor = history_cursor();
    for (std::size_t i = 0; i < history_size; ++i) {
        // Unrolls the ring from the cursor: with a cursor of 5 and 192 entries, i = 0 reads entry
        // 5 at the left edge and i = 191 reads entry 4 at the right.
        const double h = history[(cursor + i) % history_size];
        // Skips slots still at their initial zero; written this way, the test drops NaN as well.
        if (!(h > 0)) continue;
        // The limit of 34 leaves a little room above two 60 Hz frames (33.3 ms), so slight jitter
        // stays green.
        const std::uint32_t colour = h <= 34 ? green : h <= 50 ? yellow : red;
        const int x = static_cast<int>(i) + 2;
        // Only the height is clamped, not the colour: 80 ms draws a full-height bar in red.
        // `graph_bottom` is included, so even 0.5 ms shows one pixel.
        for (int y = graph_row(std::min(h, graph_top_ms)); y <= graph_bottom; ++y)
            put(pixels, x, y, colour);
    }
}

// Integer division gives one step per 360 pixels of height: 1080 gives 3, 719 gives 1, and
// anything below 360 is raised from 0 to 1.
int overlay_scale(int height_px) { return std::max(height_px / 360, 1); }

}  // namespace varnel::perf
