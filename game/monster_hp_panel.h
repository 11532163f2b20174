#pragma once
// The "monster-hp" overlay: during a quest, a panel per large enemy of the player's area in the
// lower-left corner (name, health as numbers and a bar, four status build-ups, a low-health
// warning, the target marker) and part-break notices sliding in above the panels. Options live
// in "launcher.ini". Main thread only.

#include <cstdint>
#include <filesystem>
#include <string>

#include "game/hooks/hook_conventions.h"
#include "game/hooks/monster_hp.h"

namespace varnel::tq::monster_hp {

struct PanelOptions {
    float size = 1.0f;          // 0.75 to 2.0
    std::uint32_t display = 2;  // 0 current / maximum, 1 percentage, 2 both
    bool custom_colour = false;
    options::Colour colour{0xE0 / 255.0f, 0x52 / 255.0f, 0x52 / 255.0f};
};

// The options as "launcher.ini" holds them now (defaults for missing or bad values).
PanelOptions read_panel_options();
// Writes the four keys in order; false when any write failed.
bool write_panel_options(const PanelOptions& options);
// The options in effect (loaded once), as the options page sets them (saved once no widget is
// active), and the page's failure text (empty after a good save).
const PanelOptions& panel_options();
void set_panel_options(const PanelOptions& options);
const std::string& panel_status();

// Registers the provider once; true when SKRQ_MONSTER_HP_PREVIEW is "1", so that the caller
// switches it on with its sample enemies.
bool register_renderer();
bool preview_requested();

// Provider callbacks.
void activate(const std::filesystem::path& folder);
void deactivate();
bool visible();
void draw();
void draw_settings();

}  // namespace varnel::tq::monster_hp
