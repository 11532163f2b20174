#pragma once
// The interface layer's event rules: which keys and buttons become requests (back, menu, the
// game layer's panels), which device is in use, binding captures and the last dropped file.
// Main thread only.

#include <SDL_events.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace varnel::ui {

enum class InputDevice : std::uint32_t { keyboard = 0, gamepad = 1 };

// What the rules ask of the rest of the program; the layer fills it from the renderer, the
// settings, the bindings and the game profile.
struct LayerInputHooks {
    std::function<std::int64_t()> clock;  // steady nanoseconds
    std::function<bool(std::uint16_t)> reserved_key;
    std::function<bool(std::uint8_t)> reserved_pad_button;
    // Whether the pad with this instance id holds the button (false when it is not open).
    std::function<bool(SDL_JoystickID, std::uint8_t)> pad_holds;
    std::function<float()> trigger_point;  // "input.trigger"
    // Hands an event to Dear ImGui's back end.
    std::function<void(const SDL_Event&)> to_interface;
    // Brings the window forward for a dropped file.
    std::function<void()> raise_window;
    bool tool_panel = false;
    bool mods_panel = false;
    bool wishlist_panel = false;
};

class LayerInput {
public:
    explicit LayerInput(LayerInputHooks hooks);

    // True when the event is consumed.
    bool handle_event(const SDL_Event& event);

    bool take_back();
    bool take_menu_toggle();
    bool take_mods_toggle();
    bool take_tool_toggle();
    bool take_wishlist_toggle();

    void begin_binding_capture(bool pad);
    bool capturing_binding() const { return capturing_; }
    std::optional<std::uint16_t> take_captured_binding();
    bool capture_refused_reserved() const { return capture_refused_reserved_; }

    bool has_dropped_file() const { return dropped_file_.has_value(); }
    std::optional<std::filesystem::path> take_dropped_file();

    void set_interactive(bool interactive);
    bool interactive() const { return interactive_; }
    bool window_closed() const { return window_closed_; }
    void set_window_closed() { window_closed_ = true; }
    // An input script drives the program: the window's focus, which other windows on the display
    // move, no longer reaches the interface. Losing it releases every key the interface holds,
    // and a scripted key is held for one frame only.
    void set_scripted(bool scripted) { scripted_ = scripted; }
    InputDevice input_device() const { return input_device_; }
    void set_input_device(InputDevice device) { input_device_ = device; }

    // Once per frame while unarmed: arms when no pad holds a face or start button.
    void update_arming(bool any_face_or_start_held);
    bool gamepad_armed() const { return gamepad_armed_; }

    LayerInputHooks& hooks() { return hooks_; }

private:
    bool capture_event(const SDL_Event& event, bool& consumed);
    void end_capture(std::uint16_t code, bool by_pad);
    void resolve_escape();
    bool pass_on(const SDL_Event& event);
    std::int64_t now() const;

    LayerInputHooks hooks_;
    bool interactive_ = false;
    bool window_closed_ = false;
    bool scripted_ = false;
    InputDevice input_device_ = InputDevice::keyboard;
    std::int64_t escape_time_ = 0;
    bool escape_pending_ = false;
    std::int64_t last_pad_button_time_ = 0;
    bool gamepad_armed_ = false;
    bool menu_toggle_ = false;
    bool mods_toggle_ = false;
    bool tool_toggle_ = false;
    bool wishlist_toggle_ = false;
    bool back_requested_ = false;
    bool capturing_ = false;
    bool capture_pad_ = false;
    bool capture_refused_reserved_ = false;
    std::optional<std::uint16_t> captured_;
    std::optional<std::filesystem::path> dropped_file_;
};

}  // namespace varnel::ui
