#pragma once
// One opened font face over FreeType: the steps the engine and the catalogue share (face count,
// face set-up, display name, glyph lookup, the unscaled glyph box, advance and rasterising).
// A FreeType library handle serves one thread; the engine and the catalogue's scan each own one.

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mapped_file.h"

namespace varnel::fonts {

// A FreeType library handle, released with the object.
class FreeType {
public:
    FreeType();
    ~FreeType();
    FreeType(const FreeType&) = delete;
    FreeType& operator=(const FreeType&) = delete;
    FT_Library get() const noexcept { return library; }

private:
    FT_Library library = nullptr;
};

// A glyph's box in font units (y up); empty for a glyph without outline.
struct GlyphBox {
    long x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty = true;
};

// One opened face. The file stays mapped while the face lives.
struct LoadedFont {
    LoadedFont() = default;
    ~LoadedFont();
    LoadedFont(const LoadedFont&) = delete;
    LoadedFont& operator=(const LoadedFont&) = delete;

    std::unique_ptr<platform::MappedFile> file;
    FT_Face face_record = nullptr;
    std::string name;
    std::string path;
    int face = 0;
    unsigned units_per_em = 0;
    float em = 0.0f;
    float scale = 0.0f;
};

// The number of faces in a mapped file, at least 1.
long face_count(FT_Library library, const platform::MappedFile& file);

// Opens face `face` of the file at the UTF-8 `path`; null with `error` set when it cannot.
std::unique_ptr<LoadedFont> open_font(FT_Library library, const std::string& path, int face,
                                      std::string& error);

// Sets up face `face` of an already mapped file; null when FreeType cannot read it.
FT_Face open_face(FT_Library library, const platform::MappedFile& file, long face);

// The face's full name (Windows Unicode names in the preferred languages, else the Macintosh
// Roman one); empty when it has none.
std::string display_name(FT_Face face);

// The glyph index of a code point; 0 when the face lacks it.
unsigned glyph_index(FT_Face face, std::uint32_t code_point);
// The unscaled, unhinted box of a glyph's outline (TrueType or CFF).
GlyphBox glyph_box(FT_Face face, unsigned glyph);
// The glyph's horizontal advance in font units.
long advance_units(FT_Face face, unsigned glyph);

// Rasterises the glyph's outline scaled by `scale` and shifted by (sx, sy) pixels, anti-aliased
// and without hinting, into `pixels` (width x height, row stride `width`), whose top-left pixel
// is (left, top) in the scaled y-down space. False when the glyph has no outline to draw.
bool rasterise(FT_Library library, FT_Face face, unsigned glyph, double scale, double sx, double sy,
               int left, int top, int width, int height, std::vector<std::uint8_t>& pixels);

}  // namespace varnel::fonts
