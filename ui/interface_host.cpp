/*
 * Holds the process's one table of optional callbacks and wraps it in plain functions that can be
 * called before the table is filled. Queries go through `ask`, which gives a fixed answer for an
 * empty piece, while the setters then do nothing. The button helpers build on those answers; the
 * Return helper works on Dear ImGui's navigation state alone.
 */
#include "ui/interface_host.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace varnel::ui {
namespace {

// `Result` is deduced from `otherwise`, so the fallback has to carry the piece's own return type:
// a bare `nullptr` would not compile.
template <typename Result, typename Function>
Result ask(const Function& function, Result otherwise) {
    return function ? function() : otherwise;
}

}  // namespace

InterfaceHost& interface_host() {
    // Process-wide: the one interface of the process, filled as its layer attaches to the
    // renderer that serves every run; its game-profile pieces are the program's, not a run's.
    static InterfaceHost host;
    return host;
}

namespace host {

bool attached() { return ask(interface_host().attached, false); }
void set_interactive(bool on) {
    if (interface_host().set_interactive) interface_host().set_interactive(on);
}
bool take_back() { return ask(interface_host().take_back, false); }
bool take_menu_toggle() { return ask(interface_host().take_menu_toggle, false); }
bool confirm_south() { return ask(interface_host().confirm_south, false); }
bool gamepad_armed() { return ask(interface_host().gamepad_armed, false); }
InputDevice input_device() { return ask(interface_host().input_device, InputDevice::keyboard); }
bool window_closed() { return ask(interface_host().window_closed, false); }
std::uint32_t pad_pressed() { return ask(interface_host().pad_pressed, std::uint32_t{0}); }
// Without a source of repeats the first presses still count, so a press gives one step.
std::uint32_t pad_repeated() {
    return interface_host().pad_repeated ? interface_host().pad_repeated() : pad_pressed();
}
std::int64_t now() { return ask(interface_host().clock, std::int64_t{0}); }
void hold_frame(bool on) {
    if (interface_host().hold_frame) interface_host().hold_frame(on);
}
void set_game_input(bool on) {
    if (interface_host().set_game_input) interface_host().set_game_input(on);
}
SDL_Window* window() { return ask(interface_host().window, static_cast<SDL_Window*>(nullptr)); }

SDL_GameControllerButton cancel_button() {
    return confirm_south() ? SDL_CONTROLLER_BUTTON_B : SDL_CONTROLLER_BUTTON_A;
}
SDL_GameControllerButton confirm_button() {
    return confirm_south() ? SDL_CONTROLLER_BUTTON_A : SDL_CONTROLLER_BUTTON_B;
}
bool pressed(SDL_GameControllerButton button) { return (pad_pressed() >> button) & 1u; }
bool repeated(SDL_GameControllerButton button) { return (pad_repeated() >> button) & 1u; }

void activate_on_return() {
    ImGuiContext& g = *GImGui;
    const bool enter = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
    // Leaves Return alone with nothing focused, while an item is held or edited, or while a text
    // field wants the key.
    if (!enter || g.NavId == 0 || g.ActiveId != 0 || g.IO.WantTextInput) return;
    // Dear ImGui resets these ids as its frame starts, and items compare themselves with them as
    // they are drawn.
    g.NavActivateId = g.NavActivateDownId = g.NavActivatePressedId = g.NavId;
}

}  // namespace host

}  // namespace varnel::ui
