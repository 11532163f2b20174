#include "fonts/font_settings.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include "app/profile/env.h"
#include "app/profile/game_profile.h"
#include "app/profile/resources.h"

namespace varnel::fonts {
namespace {

struct Stored {
    std::string font;
    unsigned weight = 1;
};

Stored& stored() {
    static Stored values;
    return values;
}

std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string font_setting() {
    if (std::optional<std::string> value = env("FONT")) return *value;
    return stored().font;
}

void set_font_setting(std::string value) { stored().font = std::move(value); }

unsigned weight_setting() { return std::min(stored().weight, 2u); }

void set_weight_setting(unsigned weight) { stored().weight = weight; }

std::vector<std::string> bundled_fonts() {
    namespace fs = std::filesystem;
    std::vector<std::string> files;
    const fs::path folder = executable_directory();
    if (folder.empty()) return files;
    std::error_code error;
    for (fs::directory_iterator it(folder / "fonts", error), end; !error && it != end;
         it.increment(error)) {
        const std::string extension = it->path().extension().string();
        if (extension == ".otf" || extension == ".ttf" || extension == ".ttc")
            files.push_back(it->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string user_data_folder() {
    if (std::optional<std::string> folder = env("DATA_DIR"); folder && !folder->empty())
        return *folder;
    std::string base = env_text("XDG_DATA_HOME");
    if (base.empty()) {
        const std::string home = env_text("HOME");
        if (home.empty()) return {};
        base = home + "/.local/share";
    }
    const GameProfile& profile = game();
    for (const char* name : profile.data_folder_names) {
        if (name != nullptr && *name != '\0') base += std::string("/") + name;
    }
    return base;
}

}  // namespace varnel::fonts
