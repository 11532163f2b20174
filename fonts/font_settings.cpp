#include "fonts/font_settings.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "profile/env.h"
#include "profile/resources.h"
#include "settings/data_folder.h"
#include "settings/settings.h"

namespace varnel::fonts {

std::string font_setting() {
    if (std::optional<std::string> value = env("FONT")) return *value;
    return settings::current().font;
}

void set_font_setting(std::string value) { settings::current().font = std::move(value); }

unsigned weight_setting() {
    return static_cast<unsigned>(std::clamp(settings::current().weight, 0, 2));
}

void set_weight_setting(unsigned weight) {
    settings::current().weight = static_cast<std::int32_t>(std::min(weight, 2u));
}

std::vector<std::string> bundled_fonts() {
    // The program's own list, which honours the resource folder override.
    std::vector<std::string> files;
    try {
        for (const std::filesystem::path& file : varnel::bundled_fonts())
            files.push_back(file.string());
    } catch (const std::filesystem::filesystem_error&) {
        files.clear();  // a folder that cannot be read holds no fonts to use
    }
    return files;
}

std::string user_data_folder() {
    try {
        return install::path_to_utf8(install::user_data_directory());
    } catch (const std::exception&) {
        return {};  // no per-user folder on this system: no user fonts either
    }
}

}  // namespace varnel::fonts
