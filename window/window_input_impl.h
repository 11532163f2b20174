#pragma once
// The state of window input, shared by its two files: window_events.cpp (events, touch, the
// pointer, hotkeys) and pad_sampling.cpp (the pad state and the open gamepad).

#include <SDL.h>

#include "window/window_input.h"

namespace varnel::input {

struct WindowInput::Impl {
    explicit Impl(WindowHost& h) : host(h) {}

    WindowHost& host;
    std::function<bool(const SDL_Event&)> event_hook;
    bool game_input = true;
    bool hide_buttons_pending = false;
    std::uint32_t hidden_buttons = 0;
    bool pointer_free = false;
    bool scripted_input = false;
    bool mouse_captured = false;
    std::uint32_t mouse_buttons = 0;
    float mouse_motion[2] = {0, 0};
    touch::Controls touch;
    float touch_motion[2] = {0, 0};
    std::array<std::uint8_t, 512> scripted_keys{};
    input::PadState pad;
    SDL_GameController* gamepad = nullptr;
    std::uint32_t gamepad_id = 0;
    bool touch_active = false;
    // The inputs of the last touch layout: window size, touch size, d-pad flag, content.
    float touch_layout_inputs[4] = {0, 0, 0, 0};
    Extent touch_layout_offset, touch_layout_extent;
    bool touch_layout_made = false;

    void handle_device_event(const SDL_Event& event);
    void handle_hotkey(const SDL_Event& event);
    void handle_touch(const SDL_Event& event);
    void update_touch_layout();
    void open_gamepad(int device_index);
    void close_gamepad(SDL_JoystickID id);
    void scan_gamepads();
    // Buttons held now stay out of the pad until released.
    void arm_hold() { hide_buttons_pending = true; }
};

}  // namespace varnel::input
