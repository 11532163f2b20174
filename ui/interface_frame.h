#pragma once
// What the widgets read from the interface layer in the current frame: the unit, the fonts, the
// footer help text and the pad's left/right steps. The layer fills it at each frame start.

#include <imgui.h>

#include <cstdint>
#include <string>

namespace varnel::ui {

struct InterfaceFrame {
    float unit = 20.0f;
    ImFont* body = nullptr;     // baked at `unit`; null: the atlas's first font
    ImFont* heading = nullptr;  // baked at 1.45 × `unit`
    // The footer's help text, and whether a row set it this frame.
    std::string help;
    bool help_set = false;
    // D-pad or left stick left (−1) / right (+1) pressed this frame on any pad, repeats counted.
    int pad_left_right = 0;
    // Pad buttons (bit = SDL game controller button) first pressed this frame on any pad.
    std::uint32_t pad_pressed = 0;
    // Those pressed or repeated this frame (the left stick as the D-pad), as the key repeat.
    std::uint32_t pad_repeated = 0;
    // The mouse events of this frame came from a touch screen.
    bool touch_mouse = false;
};

// The process-wide frame state (main thread only).
InterfaceFrame& interface_frame();

// Starts a frame's help: nothing set yet.
void reset_frame_help();

}  // namespace varnel::ui
