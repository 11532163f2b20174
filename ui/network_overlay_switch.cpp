#include "ui/network_overlay_switch.h"

#include <optional>
#include <string>

#include "profile/env.h"

namespace varnel::ui {

bool& network_overlay_enabled() {
    // Process-wide: a user switch, read once from the environment.
    static bool enabled = [] {
        const std::optional<std::string> value = env("ADHOC_OVERLAY");
        return value && !value->empty() && *value != "0";
    }();
    return enabled;
}

std::function<void()>& network_overlay_drawer() {
    // Process-wide: the drawer the Network screens install once as the program starts.
    static std::function<void()> draw;
    return draw;
}

}  // namespace varnel::ui
