#pragma once
// The "Text" group of the Video page: the font of the game's text, its weight, a preview strip
// drawn the way the game draws its text, and the folder for the player's own fonts. The font
// list replaces the whole page while it is open. Main thread only.

#include <cstdint>
#include <functional>
#include <string>

#include <imgui.h>

#include "ui/widgets.h"

namespace varnel::ui {

void font_rows();
// Draws the open list and answers true (the page draws nothing else); false when it is closed.
// `close`: Back was asked for; the list closes and the Font row takes the focus again.
bool font_list(bool close);
bool font_list_open();

// A row for a settings key: disabled, with "Set by" and the variable, when the environment sets
// the key.
RowOptions font_row_options(const char* key, std::string help);

// The Font row's value: "Default", "Default (chosen font unreadable)" or the font's name.
std::string font_row_value();

// "Regular", "Bold", "Heavy"; other values read as "Heavy".
const char* weight_name(std::int64_t weight);

// Where the preview image lives: created once, uploaded whenever it was redrawn; the renderer's
// interface images unless replaced. Without an image the strip is drawn without its text.
struct PreviewImageSeams {
    std::function<ImTextureID(int width, int height)> create;
    std::function<void(ImTextureID, const std::uint32_t* rgba)> upload;
};
PreviewImageSeams& preview_image_seams();
// Uploads of the preview so far.
std::uint64_t preview_uploads();

}  // namespace varnel::ui
