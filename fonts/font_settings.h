#pragma once
// What the fonts read from the program's settings and folders: "text.font" (overridden by the
// environment suffix FONT, read at each call), "text.weight", the fonts shipped with the program
// and the per-user data folder, through the settings store.

#include <string>
#include <vector>

namespace varnel::fonts {

// "text.font": the FONT environment override when set, else the stored value (default empty).
std::string font_setting();
void set_font_setting(std::string value);

// "text.weight": 0 to 2, default 1; larger stored values are taken as 2.
unsigned weight_setting();
void set_weight_setting(unsigned weight);

// The font files shipped with the program: the entries of "fonts" (in the resource folder when
// one is set, else beside the program) whose extension is exactly ".otf", ".ttf" or ".ttc",
// sorted by path; empty without the folder.
std::vector<std::string> bundled_fonts();

// The settings store's per-user data folder as UTF-8; empty when there is none.
std::string user_data_folder();

}  // namespace varnel::fonts
