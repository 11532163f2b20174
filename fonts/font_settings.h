#pragma once
// What the fonts read from the program's settings and folders: "text.font" (overridden by the
// environment suffix FONT), "text.weight", the fonts shipped with the program and the per-user
// data folder. A small stand-in until the settings store provides them: the stored values live
// here, the environment override and the folders follow the program's rules.

#include <string>
#include <vector>

namespace varnel::fonts {

// "text.font": the FONT environment override when set, else the stored value (default empty).
std::string font_setting();
void set_font_setting(std::string value);

// "text.weight": 0 to 2, default 1; larger stored values are taken as 2.
unsigned weight_setting();
void set_weight_setting(unsigned weight);

// The font files shipped with the program: the entries of "fonts" beside the program whose
// extension is exactly ".otf", ".ttf" or ".ttc", sorted by path; empty without the folder.
std::vector<std::string> bundled_fonts();

// The per-user data folder as UTF-8: DATA_DIR from the environment when set and not empty, else
// the platform's per-user folder for the program; empty when neither can be worked out.
std::string user_data_folder();

}  // namespace varnel::fonts
