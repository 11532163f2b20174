#pragma once
// The host font engine: glyphs for the console's font library taken from host TrueType and
// OpenType fonts. It loads the player's font ("text.font") over a default font found among the
// system's font files and the fonts shipped with the program, fits every glyph into the
// console's 20 x 20 glyph cell and caches glyph placements and 8-bit coverage bitmaps.
// Main thread only; `generation` may be read from anywhere.

#include <cstdint>
#include <string>
#include <vector>

namespace varnel::fonts {

// The placement of one glyph in the cell.
struct GlyphMetrics {
    std::int32_t width = 0;   // bitmap columns, the weight's extra columns included
    std::int32_t height = 0;  // bitmap rows
    std::int32_t left = 0;    // cell column of the bitmap's left edge
    std::int32_t top = 0;     // rows above row 16 of the cell that the bitmap reaches
    float advance = 0.0f;     // horizontal advance in pixels
    bool present = false;     // some loaded font has the character
};

// One rendered glyph: coverage 0 to 255, row-major, width x height bytes without padding.
struct GlyphBitmap {
    std::vector<std::uint8_t> pixels;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t dx = 0;  // columns to add to the glyph's left for the horizontal offset
    std::int32_t dy = 0;  // rows to add below the glyph's top row for the vertical offset
};

using ReloadHook = void (*)();

// A primary or a fallback font is loaded.
bool ready();
// The primary's display name, else the fallback's, else empty.
std::string active_name();
// The fallback's display name, or empty.
std::string fallback_name();
// Why "text.font" could not be loaded; empty when it could (or is empty).
std::string problem();
// Counts reloads; whoever caches drawn text redraws when it changed.
std::uint64_t generation();
// Drops every cached glyph, chooses the fonts again, counts a generation and calls the hook.
void reload();
// The function `reload` calls afterwards; a later call replaces it.
void set_reload_hook(ReloadHook hook);

GlyphMetrics metrics(std::uint32_t code_point);
// The glyph drawn with subpixel offsets (in pixels, quantised to 1/64 in [0, 63/64]).
GlyphBitmap render(std::uint32_t code_point, float offset_x, float offset_y);

// Splits a "text.font" value into a path and a face: "path#N" (N all decimal digits after the
// last "#") names face N, anything else is a path of face 0.
void parse_value(const std::string& value, std::string& path, int& face);

}  // namespace varnel::fonts
