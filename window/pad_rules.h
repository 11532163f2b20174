#pragma once
// The small rules of host input that the pad sampling combines: the stick dead zone, the
// key-held test of the key bindings, the pad settings, the shoulder masks of a trigger profile,
// the automatic confirm and the hold of buttons that were down when game input started.

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "input/bindings.h"
#include "profile/game_profile.h"

namespace varnel::input {

// Outside the dead zone, the position scaled to the rest of the range as two bytes (128 centred,
// 1 full left or up, 255 full right or down); inside it the outputs are left as they are.
void stick_to_bytes(float x, float y, float dead_zone, std::uint8_t& out_x, std::uint8_t& out_y);

// What the key-held test reads: mouse buttons only while the pointer is captured; the keyboard
// state only when the caller reads it (null otherwise).
struct KeySources {
    bool captured = false;
    std::uint32_t mouse_buttons = 0;
    const std::array<std::uint8_t, 512>* scripted = nullptr;
    const std::uint8_t* keyboard = nullptr;
    int keyboard_size = 0;
};

bool key_held(std::uint16_t code, const KeySources& sources);

enum class RightStickMode : std::uint8_t { camera = 0, dpad = 1, off = 2 };

struct PadSettings {
    float dead_zone = 0.15f;
    float right_dead_zone = 0.15f;
    bool swap_camera_axes = false;
    float trigger = 0.25f;
    std::uint32_t trigger_profile = 0;
    float right_stick_zone = 0.5f;
    RightStickMode right_stick = RightStickMode::camera;
    bool invert_camera_x = false;
    bool invert_camera_y = false;
    bool confirm_south = false;
    const PadSet* pad_bindings = nullptr;
    bool trace = false;
};

// From the current settings, at each use.
PadSettings pad_settings();
// SKRQ_TRACE_PAD, read once.
bool pad_trace_enabled();

// Profile d counts from 1; 0, or a number beyond the list, keeps L and R.
std::pair<std::uint32_t, std::uint32_t> trigger_masks(std::span<const TriggerProfile> profiles,
                                                      std::uint32_t d);

// Circle for n / 8 of every n presented frames; never for n below 8.
bool auto_confirm_pressed(std::uint32_t n, std::uint64_t frames_presented);

// Buttons held when the hold was armed stay out until released, bit by bit.
std::uint32_t hold_buttons(bool& armed, std::uint32_t& mask, std::uint32_t buttons);

}  // namespace varnel::input

namespace varnel::camera {

// The game camera's trigger slot, or 0 without one.
unsigned game_camera_triggers(bool left, bool right, bool active);
// The game camera takes the right stick now.
bool game_camera_driving();

}  // namespace varnel::camera
