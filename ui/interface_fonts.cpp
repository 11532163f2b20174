#include "ui/interface_fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "platform/mapped_file.h"

namespace varnel::ui {
namespace {

const std::vector<std::string>& builtin_main_fonts() {
    static const std::vector<std::string> list{
        "/System/Library/Fonts/SFNS.ttf",
        "/System/Library/Fonts/Helvetica.ttc",
        "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
        "/usr/share/fonts/noto/NotoSans-Regular.ttf",
        "/usr/share/fonts/google-noto/NotoSans-Regular.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/TTF/DejaVuSans.ttf",
        "/usr/share/fonts/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
        "C:/Windows/Fonts/segoeui.ttf",
        "C:/Windows/Fonts/arial.ttf",
    };
    return list;
}

const std::vector<std::string>& builtin_merge_fonts() {
    static const std::vector<std::string> list{
        "/System/Library/Fonts/\u30D2\u30E9\u30AE\u30CE\u89D2\u30B4\u30B7\u30C3\u30AF W4.ttc",
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
        "/run/host/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
        "/run/host/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
        "/run/host/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
        "C:/Windows/Fonts/meiryo.ttc",
        "C:/Windows/Fonts/msgothic.ttc",
    };
    return list;
}

bool is_regular_file(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::u8path(path), error);
}

// The atlas asserts on a file that is not a font, so every file is opened with FreeType first.
bool opens_as_font(const std::string& path) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    FT_Face face = nullptr;
    const bool ok = FT_New_Face(library, path.c_str(), 0, &face) == 0;
    if (ok) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok;
}

// Latin, the interface texts' characters outside it, and kana with CJK punctuation: every glyph
// is baked at two sizes, so the set stays small.
const ImWchar* glyph_ranges() {
    static const ImWchar ranges[] = {
        0x0020, 0x00FF,  // Basic Latin, Latin-1
        0x00D7, 0x00D7,  // multiplication sign
        0x2014, 0x2014,  // em dash, what the save panel shows for a value the save lacks
        0x2026, 0x2026,  // ellipsis
        0x2212, 0x2212,  // minus sign of the pad glyphs
        0x25A1, 0x25A1,  // white square, the square button's label
        0x25B3, 0x25B3,  // white up-pointing triangle, the triangle button's label
        0x25CB, 0x25CB,  // white circle
        0x3000, 0x3003,  // ideographic space, comma, full stop
        0x300C, 0x300F,  // corner brackets
        0x3040, 0x30FF,  // hiragana, katakana
        0,
    };
    return ranges;
}

// Font files stay mapped for the process: a rebake after a unit change then skips opening the
// (large) CJK collection again, and only the pages of the glyphs baked are ever read. Main thread
// only, like the atlas.
std::map<std::string, platform::MappedFile>& mapped_fonts() {
    static std::map<std::string, platform::MappedFile> cache;
    return cache;
}

const platform::MappedFile* font_bytes(const std::string& path) {
    std::map<std::string, platform::MappedFile>& cache = mapped_fonts();
    auto found = cache.find(path);
    if (found == cache.end()) {
        std::optional<platform::MappedFile> mapped = platform::MappedFile::open(path);
        if (!mapped) return nullptr;
        found = cache.emplace(path, std::move(*mapped)).first;
    }
    return &found->second;
}

// Whether `data` is the start of one of the mapped font files (not the atlas's to free).
bool is_mapped_font(const void* data) {
    for (const auto& [path, file] : mapped_fonts())
        if (file.data() == data) return true;
    return false;
}

// The mapped files lent to the atlas are not its to free.
void take_back_mapped_fonts(ImFontAtlas& atlas) {
    for (ImFontConfig& source : atlas.ConfigData)
        if (is_mapped_font(source.FontData)) source.FontDataOwnedByAtlas = false;
}

ImFont* add_file(ImFontAtlas& atlas, const std::string& path, float size, bool merge) {
    const platform::MappedFile* bytes = font_bytes(path);
    if (bytes == nullptr) return nullptr;
    ImFontConfig config;
    config.SizePixels = size;
    // Horizontal oversampling buys sub-pixel placement that large glyphs do not need, and it
    // triples the rasterising time of a rebake.
    config.OversampleH = size >= 32 ? 1 : 2;
    config.MergeMode = merge;
    // The atlas copies data it does not own on every add (the CJK collection twice per bake);
    // lent as its own, it reads the mapping in place, and `bake_interface_fonts` takes the
    // ownership back once the atlas is built, before anything could free it.
    config.FontDataOwnedByAtlas = true;
    // Read only: the atlas never writes font data.
    return atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(bytes->data()),
                                      static_cast<int>(bytes->size()), size, &config,
                                      glyph_ranges());
}

ImFont* add_main(ImFontAtlas& atlas, const FontChoice& choice, float size) {
    ImFont* font = add_file(atlas, choice.main, size, false);
    if (font == nullptr || choice.merge.empty()) return font;
    add_file(atlas, choice.merge, size, true);
    return font;
}

ImFont* add_default(ImFontAtlas& atlas, float size) {
    ImFontConfig config;
    config.SizePixels = size;
    return atlas.AddFontDefault(&config);
}

}  // namespace

FontSearch system_font_search(const std::string& own_font_folder) {
    FontSearch search;
    search.regular_file = is_regular_file;
    search.font_file = opens_as_font;
    std::error_code error;
    if (!own_font_folder.empty()) {
        for (std::filesystem::directory_iterator
                 it(std::filesystem::u8path(own_font_folder), error),
             end;
             !error && it != end; it.increment(error)) {
            std::string extension = it->path().extension().string();
            std::transform(extension.begin(), extension.end(), extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (extension == ".otf" || extension == ".ttf" || extension == ".ttc")
                search.own_fonts.push_back(it->path().string());
        }
        std::sort(search.own_fonts.begin(), search.own_fonts.end());
    }
    return search;
}

FontChoice choose_interface_fonts(const FontSearch& search) {
    const auto& main_list = search.main_fonts.empty() ? builtin_main_fonts() : search.main_fonts;
    const auto& merge_list =
        search.merge_fonts.empty() ? builtin_merge_fonts() : search.merge_fonts;
    FontChoice choice;
    if (const char* chosen = std::getenv("SKRQ_UI_FONT"); chosen != nullptr) {
        if (search.regular_file(chosen)) {
            choice.main = chosen;
        } else {
            std::printf("[ui] SKRQ_UI_FONT %s not found\n", chosen);
        }
    }
    if (choice.main.empty()) {
        for (const std::string& path : main_list) {
            if (search.regular_file(path)) {
                choice.main = path;
                break;
            }
        }
    }
    if (choice.main.empty() || !search.font_file(choice.main)) {
        std::printf("[ui] no system font found; using Dear ImGui's own\n");
        std::fflush(stdout);
        return {};
    }
    std::vector<std::string> merges = merge_list;
    merges.insert(merges.end(), search.own_fonts.begin(), search.own_fonts.end());
    for (const std::string& path : merges) {
        if (search.regular_file(path) && search.font_file(path)) {
            choice.merge = path;
            break;
        }
    }
    std::fflush(stdout);
    return choice;
}

InterfaceFonts bake_interface_fonts(ImFontAtlas& atlas, const FontChoice& choice, float unit) {
    atlas.Clear();
    // The texture is as tall as the glyphs need: less to convert and upload after a rebake.
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    InterfaceFonts fonts;
    fonts.unit = unit;
    if (!choice.main.empty()) {
        fonts.body = add_main(atlas, choice, unit);
        fonts.heading = add_main(atlas, choice, unit * 1.45f);
    }
    if (fonts.body == nullptr || fonts.heading == nullptr) {
        take_back_mapped_fonts(atlas);
        atlas.Clear();
        fonts.body = add_default(atlas, unit);
        fonts.heading = fonts.body;
    }
    atlas.Build();
    take_back_mapped_fonts(atlas);
    return fonts;
}

}  // namespace varnel::ui
