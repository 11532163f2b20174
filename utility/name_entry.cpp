#include "utility/name_entry.h"

#include <optional>

#include "app/profile/env.h"
#include "app/profile/game_profile.h"

namespace varnel {

NameEntry name_entry() {
    const std::optional<std::string> mode = env("OSK_MODE");
    if (mode && *mode == "fixed") return NameEntry::fixed;
    return NameEntry::keyboard;
}

std::string preset_name() {
    const std::optional<std::string> text = env("OSK_TEXT");
    if (text && !text->empty()) return *text;
    const char* name = game().default_player_name;
    return name != nullptr ? name : "";
}

}  // namespace varnel
