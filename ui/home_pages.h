#pragma once
// The home screen's own full-window pages (Game data, Saves, and the warning that the mods which
// change saves differ from those the save last saw) and the display helpers they share.

#include <filesystem>
#include <string>
#include <vector>

#include "settings/setup_interface.h"

namespace varnel::ui {

enum class ModsChoice { back = 0, play = 1, quit = 2 };

// The path as UTF-8, or "None" when it is empty.
std::string path_text(const std::filesystem::path& path);
std::string disc_image_text(const install::HomeInfo& info);
std::string saves_folder_text(const install::HomeInfo& info);
// The names separated by the list separator text.
std::string join_names(const std::vector<std::string>& names);

void home_info_row(const char* label, const std::string& value);
void home_info_rows(const install::HomeInfo& info);

// Each runs its page to its end: false when the window was closed.
bool run_game_data_page(const install::HomeInfo& info, bool& set_up_again);
bool run_saves_page(const install::HomeInfo& info);
bool run_mods_warning_page(const install::HomeInfo& info, const std::vector<std::string>& added,
                           const std::vector<std::string>& removed, ModsChoice& choice);

}  // namespace varnel::ui
