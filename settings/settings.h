#pragma once
// Every user setting in one record. The process holds one live record (`current`), filled once
// from the defaults, "settings.ini" in the data folder and the SKRQ_ environment overrides, in
// that order. Code reads and changes its members in place on the main thread and calls `save` to
// keep a change; a key an environment variable overrode keeps the file's text on every save.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "input/bindings.h"

namespace varnel::settings {

enum class Aspect : std::uint32_t { original, stretch, fill };
enum class FrameRate : std::uint32_t { fps30, fps45, fps60, fps90, fps120, display };
enum class NameEntry : std::uint32_t { keyboard, fixed };
enum class PerfDisplay : std::uint32_t { off, overlay, overlay_log, log };
enum class PresentMode : std::uint32_t { vsync, mailbox, immediate };
enum class RightStick : std::uint32_t { camera, dpad, off };
enum class Platform : std::uint32_t { desktop, handheld };

// An enumeration's file texts, in value order.
using OptionTable = std::vector<std::pair<std::uint32_t, const char*>>;
const OptionTable& aspect_options();
const OptionTable& frame_rate_options();
const OptionTable& name_entry_options();
const OptionTable& perf_display_options();
const OptionTable& present_mode_options();
const OptionTable& right_stick_options();

std::string game_default_name();

struct Settings {
    std::int32_t internal_scale = 2;  // 0: automatic
    std::int32_t window_scale = 2;
    bool fullscreen = false;
    PresentMode present_mode = PresentMode::vsync;
    Aspect aspect = Aspect::original;
    bool sharp_screen = false;
    bool sharp_textures = false;
    bool texture_pack = true;
    std::string texture_pack_folder;
    bool unthrottled = false;
    bool fast_loading = true;
    FrameRate frame_rate = FrameRate::fps30;
    bool frame_rate_auto = true;
    PerfDisplay performance = PerfDisplay::off;
    std::string font;
    std::int32_t weight = 1;
    std::int32_t volume = 100;
    bool mute = false;
    bool confirm_south = false;
    float dead_zone = 0.15f;
    float right_dead_zone = -1.0f;  // negative: the left stick's dead zone
    float trigger = 0.25f;
    std::uint32_t trigger_profile = 0;  // 0 standard, else the profile's trigger profile + 1
    RightStick right_stick = RightStick::camera;
    float right_stick_zone = 0.5f;
    bool analog_camera = true;
    float camera_speed = 190.0f;
    float aim_speed = 90.0f;
    bool invert_camera_x = false;
    bool invert_camera_y = false;
    bool swap_camera_axes = false;
    bool mouse = true;
    float mouse_sensitivity = 0.1f;
    bool invert_mouse_x = false;
    bool invert_mouse_y = false;
    input::KeySet key_bindings = input::default_bindings();
    input::PadSet pad_bindings = input::default_pad_bindings();
    bool touch_controls = true;
    bool touch_dpad = true;
    float touch_opacity = 0.5f;
    float touch_size = 1.0f;
    float touch_camera_speed = 180.0f;
    NameEntry name_entry = NameEntry::keyboard;
    std::string name = game_default_name();
    bool adhoc = false;
    std::string server;
    std::string nickname;
    std::string mac;
    std::vector<std::string> recent;
    std::int32_t host_port = 27312;
    bool menu_pause = true;
    bool menu_pause_multiplayer = false;
    bool menu_hint_seen = false;
    std::string last_folder;
    std::string language = "auto";
    bool backup_timestamp = true;

    bool operator==(const Settings&) const = default;
};

// One key of "settings.ini".
struct Field {
    const char* key = nullptr;
    const char* env = nullptr;  // suffix of the overriding variable, or null
    std::function<bool(Settings&, const std::string&)> parse;  // false: rejected, unchanged
    std::function<std::string(const Settings&)> format;
    std::function<void(Settings&, const char*)> apply_env;
};

// The 55 fixed keys in table order.
const std::vector<Field>& fields();
// The fixed keys, then "input.bind." for every action, then "input.pad." for every action with a
// console button.
const std::vector<Field>& all_fields();

Settings defaults_for(Platform platform);
const Settings& defaults();

// One store of settings over one data folder. The process uses the one behind `current`; tests
// make their own to load again.
class Store {
public:
    Store();
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    Settings& current();
    void save();
    std::string overridden_by(const char* key);
    // The data folder at load; empty when it could not be determined.
    const std::filesystem::path& directory();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

Store& store();

Settings& current();
// Never throws: a failure prints "[settings] cannot write settings.ini: " and the reason.
void save();
std::string overridden_by(const char* key);

}  // namespace varnel::settings
