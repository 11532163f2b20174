#pragma once
// The "modern-camera" overlay provider: switches the modern camera, targeting and ranged aiming
// on and off, keeps the camera options in "launcher.ini", draws the options page and a small
// target badge when the large-enemy panel is not there to show the target.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "game/hooks/modern_camera.h"

struct ImDrawList;
struct ImVec2;

namespace varnel::tq {

// The target icon, also drawn by the large-enemy panel.
void draw_target_icon(ImDrawList* list, const ImVec2& centre, float radius);

// What the provider asks of the registry, which lies above the game layer.
struct ProviderQueries {
    std::function<bool(const std::string& id)> is_active;
    std::function<bool(const std::string& id, const std::string& hook)> has_hook;
};
void set_provider_queries(ProviderQueries queries);

namespace modern_camera {

// Registers the provider once; SKRQ_MODERN_CAMERA_TEST=1 then switches the camera on.
bool register_mod();

// The launcher.ini key of each option, in the order written.
std::string_view option_key(std::size_t index);
constexpr std::size_t option_count = 16;

float read_float_option(std::string_view key, float fallback, float low, float high);
// The sixteen options as launcher.ini holds them now.
Controls read_options();
// Writes every key (even after a failure); false when any write failed.
bool write_options(const Controls& controls);

// The page copy: loaded once per process; saving does nothing unless something changed.
void load_options();
void save_options();
void mark_options_changed(const Controls& controls);
const std::string& options_status();

// Provider callbacks.
void activate(const std::filesystem::path& folder);
void deactivate();
bool badge_visible();
void draw_badge();
void draw_options_page();

}  // namespace modern_camera

}  // namespace varnel::tq
