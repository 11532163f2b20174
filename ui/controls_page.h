#pragma once
// The Controls tab: the gamepad, sticks and triggers, the camera, the player's name, the mouse,
// the key and button bindings with their capture, and the touch controls.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/menu_shell.h"

namespace varnel::ui {

// What the page asks of the layer and the renderer; an empty member asks the layer.
struct ControlsFace {
    // The gamepad in use: its name (empty when it has none), or nothing without a gamepad.
    std::function<std::optional<std::string>()> gamepad_name;
    std::function<void(bool pad)> begin_binding_capture;
    std::function<bool()> capturing_binding;
    std::function<std::optional<std::uint16_t>()> take_captured_binding;
    std::function<bool()> capture_refused_reserved;
};
ControlsFace& controls_face();

void controls_page(MenuState& state);

// The binding rows in the middle of the page, after the capture's result; and the classic
// layout button at its end.
void binding_rows(MenuState& state);
void classic_layout_row();

}  // namespace varnel::ui
