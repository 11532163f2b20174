#pragma once
// What the dialogs, the text input, the menu and the drawing over the game ask of the interface
// layer, the renderer, the settings and the game profile. The layer fills it when it attaches;
// tests fill it with their own pieces. A piece left empty answers false, 0 or nothing.

#include <SDL_gamecontroller.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ui/layer_input.h"

struct SDL_Window;

namespace varnel::ui {

// A game-layer panel: given the first-frame flag, true while it stays open.
using PanelHook = std::function<bool(bool first_frame)>;

struct InterfaceHost {
    // Layer.
    std::function<bool()> attached;
    std::function<void(bool)> set_interactive;
    std::function<bool()> take_back;
    std::function<bool()> take_menu_toggle;
    std::function<bool()> take_tool_toggle;
    std::function<bool()> take_wishlist_toggle;
    std::function<bool()> take_mods_toggle;
    std::function<bool()> confirm_south;
    std::function<bool()> gamepad_armed;
    std::function<InputDevice()> input_device;
    std::function<bool()> window_closed;
    std::function<void()> begin_frame;
    std::function<void()> end_frame;
    // The modal page loop: false when the window was closed.
    std::function<bool(const std::function<bool()>& page, bool show_game)> run;
    // Pad buttons (bit = SDL game controller button) pressed this frame, and those pressed or
    // repeated this frame.
    std::function<std::uint32_t()> pad_pressed;
    std::function<std::uint32_t()> pad_repeated;
    // Steady-clock nanoseconds.
    std::function<std::int64_t()> clock;

    // Renderer.
    std::function<void(bool)> hold_frame;
    std::function<void(bool)> set_game_input;
    std::function<SDL_Window*()> window;
    std::function<bool()> screen_keyboard_support;
    std::function<bool()> take_touch_menu;
    std::function<bool()> touch_controls_visible;
    std::function<void()> draw_touch_controls;
    std::function<std::optional<std::string>()> take_saved_screenshot;

    // Start-up, settings and the ad hoc session.
    std::function<void()> save_settings;
    std::function<void()> request_setup_on_exit;
    std::function<void()> request_restart_on_exit;
    std::function<bool()> adhoc_session_active;

    // Game profile.
    std::string display_name;
    std::function<void()> cheat_rows;
    PanelHook tool_panel;
    PanelHook wishlist_panel;
    PanelHook mods_manager_panel;
    std::function<bool()> overlays_visible;
    std::function<void()> draw_overlays;
    std::function<bool()> top_overlays_visible;
    std::function<void()> draw_top_overlays;
};

// The process-wide face (main thread only).
InterfaceHost& interface_host();

// Helpers over the face: the empty-piece answers in one place.
namespace host {
bool attached();
void set_interactive(bool on);
bool take_back();
bool take_menu_toggle();
bool confirm_south();
bool gamepad_armed();
InputDevice input_device();
bool window_closed();
std::uint32_t pad_pressed();
std::uint32_t pad_repeated();
std::int64_t now();
void hold_frame(bool on);
void set_game_input(bool on);
SDL_Window* window();
// The cancel face button: east when confirm sits on the south button, else south.
SDL_GameControllerButton cancel_button();
SDL_GameControllerButton confirm_button();
bool pressed(SDL_GameControllerButton button);
bool repeated(SDL_GameControllerButton button);
// Return and keypad Enter press the focused item, as Space and the confirm button do: this
// version of Dear ImGui reads Return only as text input. Call after the frame began and before
// the rows are drawn.
void activate_on_return();
}  // namespace host

}  // namespace varnel::ui
