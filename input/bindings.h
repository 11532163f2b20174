#pragma once
// The 22 actions of the console controller and the host keys, mouse buttons and gamepad buttons
// bound to them: the built-in sets, rebinding, the keys the host keeps, the text form stored in
// "settings.ini", and the evaluation of held inputs. Main thread only.
//
// Key codes: 1 to 511 keyboard scancodes, 513 to 517 mouse buttons 1 to 5, 0 none. Gamepad
// buttons: the gamepad button numbers, 240 the confirm and 241 the back button of the pad in use,
// 255 none.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::input {

enum class Action : std::uint8_t {
    stick_up,
    stick_left,
    stick_down,
    stick_right,
    triangle,
    circle,
    cross,
    square,
    l,
    r,
    start,
    select,
    dpad_up,
    dpad_left,
    dpad_down,
    dpad_right,
    camera_up,
    camera_left,
    camera_down,
    camera_right,
    extra_left,
    extra_right,
};

inline constexpr std::size_t action_count = 22;

inline constexpr std::uint16_t no_key = 0;
inline constexpr std::uint8_t no_button = 255;
inline constexpr std::uint8_t confirm_button = 240;
inline constexpr std::uint8_t back_button = 241;

using KeyPair = std::array<std::uint16_t, 2>;
using KeySet = std::array<KeyPair, action_count>;
using PadPair = std::array<std::uint8_t, 2>;
using PadSet = std::array<PadPair, action_count>;

struct ActionInfo {
    const char* name;   // its identifier in settings keys
    const char* label;  // UTF-8, shown on the controls page
};

const ActionInfo& info(Action action);
// The action has a console button (triangle to dpad_right), so a gamepad button can drive it.
bool pad_bindable(Action action);

const KeySet& default_bindings();
const KeySet& classic_bindings();
const PadSet& default_pad_bindings();

// Rebinding; the answer is the action that lost the key or button.
std::optional<Action> assign(KeySet& set, Action action, std::uint16_t key);
std::optional<Action> assign_pad(PadSet& set, Action action, std::uint8_t button);

// While `active` answers true, `key` is the host's and does not reach game input. The table holds
// eight claims; a claim beyond them is dropped.
void claim_key(std::uint16_t key, std::function<bool()> active);

bool reserved_key(std::uint16_t key);
bool reserved_pad_button(std::uint8_t button);

std::string name(std::uint16_t key);
std::uint16_t from_name(std::string_view text);
std::string pad_name(std::uint8_t button);
std::uint8_t pad_from_name(std::string_view text);

std::string format(const KeyPair& pair);
// False leaves `pair` untouched.
bool parse(std::string_view text, KeyPair& pair);
std::string format_pad(const PadPair& pair);
bool parse_pad(std::string_view text, PadPair& pair);

struct PadInput {
    std::uint32_t buttons = 0;
    std::int32_t move_x = 0;
    std::int32_t move_y = 0;
    std::int32_t camera_x = 0;
    std::int32_t camera_y = 0;
    bool extra_left_held = false;
    bool extra_right_held = false;
};

PadInput read(const KeySet& set, const std::function<bool(std::uint16_t)>& held);
std::uint32_t read_pad(const PadSet& set, bool confirm_south,
                       const std::function<bool(std::uint8_t)>& held);

constexpr std::uint16_t key(std::uint16_t code) { return code; }
constexpr int key_position(std::uint16_t code) { return code >= 1 && code <= 511 ? code : -1; }
constexpr std::uint16_t mouse_button(int n) { return static_cast<std::uint16_t>(512 + n); }
constexpr int mouse_button_of(std::uint16_t code) {
    return code >= 513 && code <= 517 ? code - 512 : 0;
}

struct MouseTurn {
    float x = 0.0f;
    float y = 0.0f;
};

MouseTurn mouse_turn(float dx, float dy, float sensitivity, bool invert_x, bool invert_y,
                     float scale);

}  // namespace varnel::input
