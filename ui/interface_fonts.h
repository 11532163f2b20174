#pragma once
// Which font files the interface draws with, and their baking into Dear ImGui's atlas.

#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

namespace varnel::ui {

// Where the font search looks; tests replace the pieces.
struct FontSearch {
    // Whether the path names a regular file (links followed).
    std::function<bool(const std::string&)> regular_file;
    // Whether the atlas can read the file as a font.
    std::function<bool(const std::string&)> font_file;
    // The program's own font files, sorted by path.
    std::vector<std::string> own_fonts;
    // Candidate lists; empty means the built-in lists.
    std::vector<std::string> main_fonts;
    std::vector<std::string> merge_fonts;
};

// The search over this system: real files, FreeType as the font check, the program's "fonts"
// folder (`own_font_folder`, may be empty).
FontSearch system_font_search(const std::string& own_font_folder);

struct FontChoice {
    std::string main;   // empty: Dear ImGui's own font
    std::string merge;  // empty: nothing merged
};

// Follows SKRQ_UI_FONT, then the main and merge lists; prints the "[ui]" notes on stdout.
FontChoice choose_interface_fonts(const FontSearch& search);

// The fonts baked at one unit: `body` at u, `heading` at 1.45 u (both the default font when no
// main font was found).
struct InterfaceFonts {
    ImFont* body = nullptr;
    ImFont* heading = nullptr;
    float unit = 0.0f;
};

// Clears `atlas` and bakes `choice` at `unit`: Latin, the interface texts' characters and kana,
// with the merge font filling what the main font lacks.
InterfaceFonts bake_interface_fonts(ImFontAtlas& atlas, const FontChoice& choice, float unit);

}  // namespace varnel::ui
