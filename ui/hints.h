#pragma once
// Footer hints and the settings tab bar, in the glyphs of the device in use: key caps for the
// keyboard, the gamepad family's face buttons and shoulder names for a pad.

#include <SDL_gamecontroller.h>
#include <SDL_scancode.h>

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varnel::ui {

enum class HintAction : std::uint32_t {
    confirm = 0,
    back = 1,
    section = 2,
    change = 3,
    menu = 4,
    start = 5,
    alternate = 6,
    erase = 7,
    shift = 8,
    space = 9,
    view = 10,
    cursor = 11,
};

struct Hint {
    HintAction action;
    const char* label;  // already translated
};

// The gamepad the renderer has open; `open` false when there is none.
struct PadLook {
    bool open = false;
    SDL_GameControllerType type = SDL_CONTROLLER_TYPE_UNKNOWN;
    std::string name;
};

// What the hints need of the device in use.
struct GlyphContext {
    bool gamepad = false;       // the last input came from a gamepad
    bool confirm_south = true;  // "input.confirm": the south face confirms
    PadLook pad;
};

struct ShoulderNames {
    const char* left;
    const char* right;
};
ShoulderNames shoulder_names(const PadLook& pad);
const char* view_button_name(const PadLook& pad);

// How a face button looks on this pad: a letter, or one of the four drawn symbols.
enum class FaceLook { a, b, x, y, cross, circle, square, triangle };
FaceLook face_look(const PadLook& pad, SDL_GameControllerButton button);

// One glyph of a hint.
struct Glyph {
    enum class Kind { cap, face, arrow_caps } kind;
    std::string text;                                           // cap
    SDL_GameControllerButton button = SDL_CONTROLLER_BUTTON_A;  // face
};

// The glyphs of `action`; nothing when the hint is left out for the keyboard. Actions above the
// table give an empty list (label only).
std::optional<std::vector<Glyph>> hint_glyphs(HintAction action, const GlyphContext& context);

// The glyph context of this frame (main thread), filled by the layer.
GlyphContext& glyph_context();

float draw_key_cap(ImVec2 at, const char* text, bool filled);
float draw_face_button(ImVec2 at, SDL_GameControllerButton button);
void draw_arrow(ImVec2 centre, float size, bool right, ImU32 colour);
float draw_arrow_caps(ImVec2 at);

void hints(std::span<const Hint> list);

// Tab steps this frame: Q / W (not while text is typed) and the pad's shoulders.
struct TabInput {
    bool previous = false;
    bool next = false;
};
TabInput tab_input();

// Draws the tab row and applies the steps; true when `current` changed.
bool tab_bar(const char* const* labels, int count, int& current);

}  // namespace varnel::ui
