#include "fonts/font_file.h"

#include FT_ADVANCES_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>

#include "platform/utf8.h"

namespace varnel::fonts {
namespace {

using platform::append_utf8;

// Windows language ids in order of preference for the display name.
constexpr std::array<FT_UShort, 5> kNameLanguages = {0x0409, 0x0411, 0x0804, 0x0404, 0x0412};
constexpr FT_UShort kFullName = 4;

std::string utf16be_to_utf8(const FT_Byte* bytes, FT_UInt length) {
    std::string out;
    for (FT_UInt i = 0; i + 1 < length; i += 2) {
        std::uint32_t unit = (std::uint32_t{bytes[i]} << 8) | bytes[i + 1];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < length) {
            const std::uint32_t low = (std::uint32_t{bytes[i + 2]} << 8) | bytes[i + 3];
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        append_utf8(out, unit);
    }
    return out;
}

// The face's glyph slot remembers which glyph it holds unchanged in font units (index + 1 in
// the face's client field; 0 for none), so that measuring a glyph and then drawing it loads
// it once.
std::uintptr_t slot_holds(FT_Face face) {
    return reinterpret_cast<std::uintptr_t>(face->generic.data);
}
void set_slot_holds(FT_Face face, std::uintptr_t held) {
    face->generic.data = reinterpret_cast<void*>(held);
}

// Loads the glyph's outline in font units; false when it has none.
bool load_outline(FT_Face face, unsigned glyph) {
    if (slot_holds(face) != glyph + std::uintptr_t{1}) {
        set_slot_holds(face, 0);
        if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) !=
            0)
            return false;
        set_slot_holds(face, glyph + std::uintptr_t{1});
    }
    return face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_points > 0;
}

// A pixel coordinate in 26.6, kept in range whatever the font claims.
FT_Pos to_26_6(double value) {
    constexpr double kLimit = 1 << 24;
    if (!(value > -kLimit)) value = -kLimit;
    if (!(value < kLimit)) value = kLimit;
    return static_cast<FT_Pos>(std::lround(value * 64.0));
}

}  // namespace

FreeType::FreeType() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
}

FreeType::~FreeType() {
    if (library != nullptr) FT_Done_FreeType(library);
}

LoadedFont::~LoadedFont() {
    if (face_record != nullptr) FT_Done_Face(face_record);
}

long face_count(FT_Library library, const platform::MappedFile& file) {
    FT_Face probe = nullptr;
    long count = 1;
    if (library != nullptr &&
        FT_New_Memory_Face(library, file.data(), static_cast<FT_Long>(file.size()), -1, &probe) ==
            0) {
        count = probe->num_faces;
        FT_Done_Face(probe);
    }
    return count < 1 ? 1 : count;
}

FT_Face open_face(FT_Library library, const platform::MappedFile& file, long face) {
    FT_Face record = nullptr;
    if (library == nullptr ||
        FT_New_Memory_Face(library, file.data(), static_cast<FT_Long>(file.size()), face,
                           &record) != 0)
        return nullptr;
    // Scaling divides by the em; a face that claims none cannot be sized.
    if (record->units_per_EM == 0) {
        FT_Done_Face(record);
        return nullptr;
    }
    return record;
}

std::unique_ptr<LoadedFont> open_font(FT_Library library, const std::string& path, int face,
                                      std::string& error) {
    std::optional<platform::MappedFile> file = platform::MappedFile::open(path);
    if (!file) {
        error = "cannot open " + path;
        return nullptr;
    }
    const long faces = face_count(library, *file);
    if (face < 0 || face >= faces) {
        error = path + " has no face " + std::to_string(face);
        return nullptr;
    }
    auto font = std::make_unique<LoadedFont>();
    font->file = std::make_unique<platform::MappedFile>(std::move(*file));
    font->face_record = open_face(library, *font->file, face);
    if (font->face_record == nullptr) {
        error = path + " is not a TrueType or OpenType font FreeType can read";
        return nullptr;
    }
    font->name = display_name(font->face_record);
    if (font->name.empty()) font->name = std::filesystem::path(path).filename().string();
    font->path = path;
    font->face = face;
    font->units_per_em = font->face_record->units_per_EM;
    return font;
}

std::string display_name(FT_Face face) {
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (const FT_UShort language : kNameLanguages) {
        for (FT_UInt i = 0; i < count; ++i) {
            FT_SfntName entry{};
            if (FT_Get_Sfnt_Name(face, i, &entry) != 0) continue;
            if (entry.platform_id == 3 && entry.encoding_id == 1 && entry.language_id == language &&
                entry.name_id == kFullName)
                return utf16be_to_utf8(entry.string, entry.string_len);
        }
    }
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName entry{};
        if (FT_Get_Sfnt_Name(face, i, &entry) != 0) continue;
        if (entry.platform_id == 1 && entry.encoding_id == 0 && entry.language_id == 0 &&
            entry.name_id == kFullName)
            return std::string(reinterpret_cast<const char*>(entry.string), entry.string_len);
    }
    return {};
}

unsigned glyph_index(FT_Face face, std::uint32_t code_point) {
    return FT_Get_Char_Index(face, code_point);
}

GlyphBox glyph_box(FT_Face face, unsigned glyph) {
    GlyphBox box;
    if (!load_outline(face, glyph)) return box;
    FT_BBox cbox{};
    FT_Outline_Get_CBox(&face->glyph->outline, &cbox);
    box.x0 = cbox.xMin;
    box.y0 = cbox.yMin;
    box.x1 = cbox.xMax;
    box.y1 = cbox.yMax;
    box.empty = false;
    return box;
}

long advance_units(FT_Face face, unsigned glyph) {
    FT_Fixed advance = 0;
    set_slot_holds(face, 0);  // without a fast path FreeType loads the glyph into the slot
    if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &advance) != 0) return 0;
    return static_cast<long>(advance);
}

bool rasterise(FT_Library library, FT_Face face, unsigned glyph, double scale, double sx, double sy,
               int left, int top, int width, int height, std::vector<std::uint8_t>& pixels) {
    pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    if (width <= 0 || height <= 0 || !load_outline(face, glyph)) return false;
    // Font units (y up) to the bitmap's own space: FreeType puts the bitmap's origin at its
    // lower-left corner, so a scaled y-down row r lies at height - (r - top) from the bottom.
    FT_Outline& outline = face->glyph->outline;
    set_slot_holds(face, 0);  // the points are moved in place below
    const int bottom = top + height;
    for (short i = 0; i < outline.n_points; ++i) {
        FT_Vector& point = outline.points[i];
        point.x = to_26_6(static_cast<double>(point.x) * scale + sx - left);
        point.y = to_26_6(static_cast<double>(point.y) * scale - sy + bottom);
    }
    FT_Bitmap target{};
    target.rows = static_cast<unsigned>(height);
    target.width = static_cast<unsigned>(width);
    target.pitch = width;
    target.buffer = pixels.data();
    target.num_grays = 256;
    target.pixel_mode = FT_PIXEL_MODE_GRAY;
    return FT_Outline_Get_Bitmap(library, &outline, &target) == 0;
}

}  // namespace varnel::fonts
