#pragma once
// Window input: the event hook, the game-input switches, mouse, touch, scripted keys and the
// game controller, turned into the pad state.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

struct WindowInput {
    std::function<bool(const SDL_Event&)> event_hook;
    bool game_input = true;
    bool hide_buttons_pending = false;
    std::uint32_t hidden_buttons = 0;
    bool pointer_free = false;
    bool scripted_input = false;
    bool mouse_captured = false;
    std::uint32_t mouse_buttons = 0;
    float mouse_motion[2] = {0, 0};
    input::touch::Controls touch;
    float touch_motion[2] = {0, 0};
    bool touch_menu = false;
    std::array<std::uint8_t, 512> scripted_keys{};
    PadState pad;
    SDL_GameController* gamepad = nullptr;
    std::uint32_t gamepad_id = 0;
    bool touch_active = false;
    // The inputs of the last touch layout: window size, touch size, d-pad flag, content.
    float touch_layout_inputs[4] = {0, 0, 0, 0};
    Extent touch_layout_offset, touch_layout_extent;
    bool touch_layout_made = false;
};

}  // namespace varnel::gpu
