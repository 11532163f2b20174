/*
 * Turns the kind switches stored in launcher.ini into a bit mask and draws the checkboxes that
 * write them back one key at a time.
 */
#include "game/hooks/gathering_options.h"

#include <imgui.h>

#include <optional>

#include "settings/launcher_ini.h"

namespace varnel::tq::gathering {

std::uint32_t read_kind_filters(std::span<const KindOption> kinds, std::uint32_t shown) {
    // Only an exact "0" clears a bit, so a missing key keeps the caller's default: 0b1110 with "0"
    // for kind 2 becomes 0b1010.
    for (const KindOption& k : kinds)
        if (launcher_ini::get(k.key) == std::optional<std::string>("0")) shown &= ~(1u << k.kind);
    return shown;
}

std::uint32_t kind_checkboxes(std::span<const KindOption> kinds, std::uint32_t shown,
                              const char* failed, std::string& message) {
    for (const KindOption& k : kinds) {
        bool on = (shown & (1u << k.kind)) != 0;
        if (!ImGui::Checkbox(k.label, &on)) continue;
        if (launcher_ini::set(k.key, on ? "1" : "0")) {
            shown = on ? shown | (1u << k.kind) : shown & ~(1u << k.kind);
            message.clear();
        } else {
            message = failed;
        }
    }
    return shown;
}

}  // namespace varnel::tq::gathering
