// The pad state: keys, mouse buttons, the gamepad and the touch controls combined into the
// console controller, and the gamepad that is open.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include "platform/numbers.h"
#include "profile/camera_driver.h"
#include "profile/env.h"
#include "settings/settings.h"
#include "window/pad_rules.h"
#include "window/window_input_impl.h"

namespace varnel::camera {

// Each pass of sample_pad calls this exactly once, whether game input is on or off, so the driver
// also learns of releases. In the result, bit 1 means the left trigger was taken and bit 2 the
// right.
unsigned game_camera_triggers(bool left, bool right, bool active) {
    const CameraDriver* driver = game().camera_driver;
    return driver && driver->triggers ? driver->triggers(left, right, active) : 0;
}

bool game_camera_driving() {
    const CameraDriver* driver = game().camera_driver;
    return driver && driver->driving && driver->driving();
}

}  // namespace varnel::camera

namespace varnel::input {

using Impl = WindowInput::Impl;
using input::PadState;

namespace {

// A device with this name replaces a gamepad that is already open; see open_gamepad.
constexpr const char* script_pad_name = "Varnel input script";
constexpr PadState neutral_pad{};

// The frame period for auto_confirm_pressed. An unset, empty or unparsable value gives 0, which
// turns the automatic confirm off.
std::uint32_t auto_confirm_period() {
    // Read once: the switch is fixed for the process.
    static const std::uint32_t n = [] {
        const auto value = env("AUTO_CONFIRM");
        if (!value || value->empty()) return 0u;
        constexpr platform::NumberSyntax whole_number{
            .leading_space = true, .plus_sign = true, .minus_wraps = true, .saturate = true};
        return std::uint32_t(
            platform::parse_unsigned(*value, whole_number, 0xFFFFFFFF).value_or(0));
    }();
    return n;
}

// SDL axes run from -32768 to 32767, so the lowest value divides to slightly less than -1 and
// needs the clamp.
float axis_value(SDL_GameController* pad, SDL_GameControllerAxis axis) {
    return std::clamp(float(SDL_GameControllerGetAxis(pad, axis)) / 32767.0f, -1.0f, 1.0f);
}

const char* right_stick_text(RightStickMode mode) {
    static constexpr const char* texts[] = {"as camera", "as D-pad", "off"};
    // The texts are indexed by the enum's value and must keep its order.
    return texts[std::size_t(mode)];
}

// Several sources can push the same axis, so the sum may leave the byte range; it stops at 0 or
// 255 instead of wrapping.
std::uint8_t add_byte(int base, int delta) {
    return std::uint8_t(std::clamp(base + delta, 0, 255));
}

// Adds the gamepad's buttons, triggers and sticks to the state and the left accumulators.
void read_gamepad(SDL_GameController* pad, const PadSettings& s, PadState& state, int& left_x,
                  int& left_y, bool left_key, bool right_key) {
    // The callback answers false for a binding number outside SDL's button range, so SDL is not
    // asked about it.
    state.buttons |= read_pad(*s.pad_bindings, s.confirm_south, [pad](std::uint8_t b) {
        return b < SDL_CONTROLLER_BUTTON_MAX &&
               SDL_GameControllerGetButton(pad, SDL_GameControllerButton(b)) != 0;
    });

    const auto [left_mask, right_mask] = trigger_masks(game().trigger_profiles, s.trigger_profile);
    const bool left_pressed = axis_value(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > s.trigger;
    const bool right_pressed = axis_value(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > s.trigger;
    // The driver sees a trigger as pressed from either the gamepad or the bound key. A trigger it
    // takes does not also press its shoulder button below.
    const unsigned consumed =
        camera::game_camera_triggers(left_pressed || left_key, right_pressed || right_key, true);
    if (left_pressed && !(consumed & 1)) state.buttons |= left_mask;
    if (right_pressed && !(consumed & 2)) state.buttons |= right_mask;

    const float rx = axis_value(pad, SDL_CONTROLLER_AXIS_RIGHTX);
    const float ry = axis_value(pad, SDL_CONTROLLER_AXIS_RIGHTY);
    // Each axis is tested on its own, so a diagonal presses two directions. SDL's y axis grows
    // downwards, which makes negative y up (0x0010) and positive y down (0x0040).
    if (s.right_stick == RightStickMode::dpad) {
        const float z = s.right_stick_zone;
        if (rx < -z) state.buttons |= 0x0080;
        if (rx > z) state.buttons |= 0x0020;
        if (ry < -z) state.buttons |= 0x0010;
        if (ry > z) state.buttons |= 0x0040;
    } else if (s.right_stick == RightStickMode::camera) {
        // The swap comes first, so the inversions apply to the camera's axes and not to the
        // physical stick's.
        float a = s.swap_camera_axes ? ry : rx;
        float b = s.swap_camera_axes ? rx : ry;
        if (s.invert_camera_x) a = -a;
        if (s.invert_camera_y) b = -b;
        // Inside the dead zone the camera bytes set from the keys survive; outside it the stick
        // replaces them.
        stick_to_bytes(a, b, s.right_dead_zone, state.right_x, state.right_y);
    }

    // Starts centred because stick_to_bytes writes nothing inside the dead zone; the offset added
    // below is then 0 and the key movement stands.
    std::uint8_t lx = 128, ly = 128;
    stick_to_bytes(axis_value(pad, SDL_CONTROLLER_AXIS_LEFTX),
                   axis_value(pad, SDL_CONTROLLER_AXIS_LEFTY), s.dead_zone, lx, ly);
    left_x += int(lx) - 128;
    left_y += int(ly) - 128;
}

}  // namespace

// The dead zone is a circle, and the rest of the range is stretched so that movement starts from
// the centre without a jump. With a dead zone of 0.15, x = 0.575 and y = 0 scale to 0.5, which
// gives 191. A full corner (1, 1) is capped to length 1 and gives 217 on both axes.
void stick_to_bytes(float x, float y, float dead_zone, std::uint8_t& out_x, std::uint8_t& out_y) {
    const float r = std::sqrt(x * x + y * y);
    // Written as a negation so that a NaN also returns here. A radius of 0 returns too, before the
    // division by r.
    if (!(r > dead_zone)) return;
    const float k = std::min(1.0f, (r - dead_zone) / (1.0f - dead_zone)) / r;
    const auto byte = [k](float c) {
        return std::uint8_t(std::clamp(128 - int(std::trunc(-127.0f * k * c)), 0, 255));
    };
    out_x = byte(x);
    out_y = byte(y);
}

bool key_held(std::uint16_t code, const KeySources& k) {
    // A mouse code is settled here and does not fall through to the keyboard tests.
    if (const int button = mouse_button_of(code); button != 0)
        return k.captured && (k.mouse_buttons >> button & 1u) != 0;
    // Keeps the index inside the 512 scripted entries.
    if (code < 1 || code > 511) return false;
    // Scripted keys count even when the caller passed no keyboard, as happens without focus.
    if (k.scripted && (*k.scripted)[code] != 0) return true;
    return k.keyboard && code < k.keyboard_size && k.keyboard[code] != 0;
}

bool pad_trace_enabled() {
    // Read once: the switch is fixed for the process.
    static const bool on = env_set("TRACE_PAD");
    return on;
}

PadSettings pad_settings() {
    const settings::Settings& c = settings::current();
    PadSettings s;
    s.dead_zone = c.dead_zone;
    // A negative right dead zone means the left one applies to both sticks.
    s.right_dead_zone = c.right_dead_zone < 0 ? c.dead_zone : c.right_dead_zone;
    s.swap_camera_axes = c.swap_camera_axes;
    s.trigger = c.trigger;
    s.trigger_profile = c.trigger_profile;
    s.right_stick_zone = c.right_stick_zone;
    // While the game camera is driving, the right stick acts as the camera whatever the setting
    // says. Otherwise the stored number is capped at 2, the last mode, so the enum and
    // right_stick_text stay in range.
    s.right_stick = camera::game_camera_driving()
                        ? RightStickMode::camera
                        : RightStickMode(std::min<std::uint32_t>(std::uint32_t(c.right_stick), 2));
    s.invert_camera_x = c.invert_camera_x;
    s.invert_camera_y = c.invert_camera_y;
    s.confirm_south = c.confirm_south;
    // Borrowed from the current settings, not copied, so use the result at once and do not store
    // it.
    s.pad_bindings = &c.pad_bindings;
    s.trace = pad_trace_enabled();
    return s;
}

std::pair<std::uint32_t, std::uint32_t> trigger_masks(std::span<const TriggerProfile> profiles,
                                                      std::uint32_t d) {
    if (d == 0 || d > profiles.size()) return {0x100, 0x200};
    const TriggerProfile& p = profiles[d - 1];
    return {p.left_mask, p.right_mask};
}

bool auto_confirm_pressed(std::uint32_t n, std::uint64_t frames_presented) {
    // With n = 60, frames 0 to 6 of each 60 are pressed, as 60 / 8 is 7. The test for 0 guards the
    // modulo.
    return n != 0 && frames_presented % n < n / 8;
}

// If 0x2000 is down when armed, it is masked out. Adding 0x0040 returns just 0x0040. Once 0x2000
// is released it leaves the mask, and its next press passes.
std::uint32_t hold_buttons(bool& armed, std::uint32_t& mask, std::uint32_t buttons) {
    if (armed) {
        mask = buttons;
        armed = false;
    }
    mask &= buttons;
    return buttons & ~mask;
}

// Builds a fresh state from keys, gamepad and touch, then applies the automatic confirm, the hold
// and the game's filter in that order. The result stays in m.pad for pad() until the next call.
void WindowInput::sample_pad(bool focused) {
    Impl& m = *m_;
    if (!m.game_input) {
        // Reports both triggers as released and inactive, so the driver does not keep a press from
        // before input stopped.
        camera::game_camera_triggers(false, false, false);
        m.pad = neutral_pad;
        return;
    }
    const PadSettings s = pad_settings();
    KeySources keys{m.mouse_captured, m.mouse_buttons, &m.scripted_keys, nullptr, 0};
    // Without focus the keyboard pointer stays null, and key_held then ignores the real keyboard.
    if (focused) keys.keyboard = SDL_GetKeyboardState(&keys.keyboard_size);
    const PadInput in = read(settings::current().key_bindings,
                             [&keys](std::uint16_t code) { return key_held(code, keys); });

    PadState state;
    state.buttons = in.buttons;
    // The left stick is summed as plain integers and clamped only after the last source, so
    // opposite pushes from different sources cancel out.
    int left_x = in.move_x, left_y = in.move_y;
    if (camera::game_camera_driving() || s.right_stick == RightStickMode::camera) {
        state.right_x = std::uint8_t(0x80 + in.camera_x);
        state.right_y = std::uint8_t(0x80 + in.camera_y);
    } else if (s.right_stick == RightStickMode::dpad) {
        if (in.camera_x < 0) state.buttons |= 0x0080;
        if (in.camera_x > 0) state.buttons |= 0x0020;
        if (in.camera_y < 0) state.buttons |= 0x0010;
        if (in.camera_y > 0) state.buttons |= 0x0040;
    }
    if (m.gamepad)
        read_gamepad(m.gamepad, s, state, left_x, left_y, in.extra_left_held, in.extra_right_held);
    else
        camera::game_camera_triggers(in.extra_left_held, in.extra_right_held, true);

    if (m.touch_active) {
        state.buttons |= m.touch.buttons();
        const touch::Point p = m.touch.stick();
        // A stick position of 0.5 adds 64, because 63.5 rounds away from zero.
        left_x += int(std::lroundf(p.x * 127.0f));
        left_y += int(std::lroundf(p.y * 127.0f));
    }
    state.left_x = add_byte(128, left_x);
    state.left_y = add_byte(128, left_y);

    if (auto_confirm_pressed(auto_confirm_period(), m.host.frames_presented()))
        state.buttons |= 0x2000;
    // Runs after all buttons are combined, so the hold covers every source, the automatic confirm
    // included.
    state.buttons = hold_buttons(m.hide_buttons_pending, m.hidden_buttons, state.buttons);
    if (game().direct_load_filter_pad) game().direct_load_filter_pad(state);

    // Compares with the previous sample, so it must come before m.pad is overwritten.
    const bool changed = state.buttons != m.pad.buttons || state.left_x != m.pad.left_x ||
                         state.left_y != m.pad.left_y || state.right_x != m.pad.right_x ||
                         state.right_y != m.pad.right_y;
    if (s.trace && changed)
        std::cout << "[pad] buttons 0x" << std::hex << state.buttons << std::dec << " analog "
                  << int(state.left_x) << ',' << int(state.left_y) << " right "
                  << int(state.right_x) << ',' << int(state.right_y) << std::endl;
    m.pad = state;
}

void Impl::open_gamepad(int device_index) {
    const char* added_name = SDL_GameControllerNameForIndex(device_index);
    // The first gamepad stays in use when others are plugged in; only the input script's device
    // takes its place.
    if (gamepad && !(added_name && std::string_view(added_name) == script_pad_name)) return;
    if (gamepad) SDL_GameControllerClose(gamepad);
    // Cleared before opening, so a failed open leaves no pointer to the closed device.
    gamepad = nullptr;
    SDL_GameController* opened = SDL_GameControllerOpen(device_index);
    if (!opened) {
        std::cout << "[pad] SDL_OpenGamepad failed: " << SDL_GetError() << std::endl;
        return;
    }
    gamepad = opened;
    // Removal events carry the instance id, not the device index used here, so it is kept for
    // close_gamepad.
    gamepad_id = std::uint32_t(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(opened)));
    const char* name = SDL_GameControllerName(opened);
    const PadSettings s = pad_settings();
    std::cout << "[pad] " << (name ? name : "gamepad") << " connected; confirm on "
              << (s.confirm_south ? "the south button" : "circle") << ", right stick "
              << right_stick_text(s.right_stick) << std::endl;
}

void Impl::close_gamepad(SDL_JoystickID id) {
    // The removal of a device that is not in use changes nothing.
    if (!gamepad || std::uint32_t(id) != gamepad_id) return;
    SDL_GameControllerClose(gamepad);
    gamepad = nullptr;
    gamepad_id = 0;
    std::cout << "[pad] gamepad disconnected" << std::endl;
    // Lets another connected gamepad take over. The pointer must already be null, because the scan
    // opens nothing while one is set.
    scan_gamepads();
}

void Impl::scan_gamepads() {
    const int count = SDL_NumJoysticks();
    // A device that fails to open leaves the pointer null, so the loop goes on to the next.
    for (int i = 0; i < count && !gamepad; ++i)
        if (SDL_IsGameController(i)) open_gamepad(i);
    if (gamepad) return;
    // Reached only when no gamepad could be opened; names the joysticks that SDL has no mapping
    // for.
    for (int i = 0; i < count; ++i) {
        if (SDL_IsGameController(i)) continue;
        const char* name = SDL_JoystickNameForIndex(i);
        std::cout << "[pad] " << (name ? name : "joystick") << " has no gamepad mapping, ignored"
                  << std::endl;
    }
    if (count <= 0) std::cout << "[pad] no gamepad connected, keyboard only" << std::endl;
}

void WindowInput::scan_gamepads() { m_->scan_gamepads(); }

// Unlike close_gamepad, this does not look for a replacement. A second call does nothing.
void WindowInput::release_gamepad() {
    if (m_->gamepad) SDL_GameControllerClose(m_->gamepad);
    m_->gamepad = nullptr;
}

const PadState& WindowInput::pad() const { return m_->pad; }

_SDL_GameController* WindowInput::gamepad() const { return m_->gamepad; }

}  // namespace varnel::input
