#pragma once
// How a button prompt looks for the device in use: the bound key or gamepad button of an input
// action named in the vocabulary of the pad's family, the prompt pills and key caps drawn over
// the game, the compact key names and the 3 x 5 pixel font the native-prompt replacement uses,
// and the "controller-prompts" overlay provider. Main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "game/wishlist_overlay.h"
#include "input/bindings.h"

namespace varnel::tq::controller_prompts {

enum class Family : std::uint32_t {
    keyboard = 0,
    xbox = 1,
    playstation = 2,
    nintendo = 3,
    generic = 4
};

// The two prompts drawn here: the mod actions "extra_left" and "extra_right".
enum class Action : std::uint32_t { left = 0, right = 1 };

// The family of an SDL gamepad type (SDL_GameControllerType).
Family family_for_type(int sdl_type);

// The SDL gamepad type of the pad the player is using now, none while the keyboard and mouse
// are. An empty function restores the interface layer's answer.
using PadTypeSource = std::function<std::optional<int>()>;
void set_pad_type_source(PadTypeSource source);

// Whether the modern camera has a target; an empty function restores the camera's own answer
// (`modern_camera::target`).
using TargetSource = std::function<bool()>;
void set_target_source(TargetSource source);

Family current_family();

std::string label(Family family, Action action, std::string_view binding);
std::string current_label(Action action);
std::string mapped_single_label(input::Action action);
std::string mapped_label(input::Action action);
std::string compact_key(std::string_view key_name);
std::uint16_t key_pixels(char c);

// Draws on the foreground draw list with the top-left corner at (x, y); the width taken.
float draw(Action action, float x, float y, float size);
float prompt_width(Action action);

wishlist::ControlHints control_hints();

// Provider callbacks.
void activate();
void deactivate();
bool active();
bool panel_visible();
void draw_panel();

// Registers the provider once per process.
bool register_renderer();

}  // namespace varnel::tq::controller_prompts
