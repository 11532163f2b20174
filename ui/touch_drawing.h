#pragma once
// The on-screen touch controls drawn over the game on Dear ImGui's background layer, behind every
// interface window. Reads the controls' state only.

#include <imgui.h>

#include "input/touch_controls.h"

namespace varnel::ui {

// `opacity` is the "input.touch_opacity" setting as a fraction; it is held to 0.1 ... 1.
void draw_touch_controls(const input::touch::Controls& controls, float opacity);

// The symbol of the four face buttons and the menu button; other controls draw nothing.
void draw_touch_symbol(ImDrawList* list, input::touch::Control control, ImVec2 centre, float radius,
                       ImU32 colour, float thickness);

}  // namespace varnel::ui
