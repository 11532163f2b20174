#pragma once
// Gamepad input of the interface over every open pad: the navigation inputs Dear ImGui reads,
// and the pressed / repeat steps of pad buttons the widgets and tabs read. The library's own
// back end reads only the first pad, so the layer merges all of them here each frame.

#include <SDL_gamecontroller.h>

#include <array>
#include <cstdint>
#include <span>

namespace varnel::ui {

// Every open pad merged for one frame.
struct PadSample {
    std::uint32_t held = 0;  // bit = SDL game controller button, held on any pad
    // Left stick left, right, up, down: 0 inside the dead zone, up to 1 at the stop; the largest
    // over all pads.
    std::array<float, 4> stick{};
};

enum StickDirection { stick_left = 0, stick_right = 1, stick_up = 2, stick_down = 3 };

// How far a raw axis value leans towards one side, past the dead zone, as 0 ... 1.
float stick_amount(int value, bool negative_side);

PadSample sample_pads(std::span<SDL_GameController* const> pads);

// Whether any face button (south, east, west, north) or start is held.
bool face_or_start_held(const PadSample& sample);

// Fills Dear ImGui's navigation inputs (`nav`, ImGuiNavInput_COUNT floats): D-pad and stick
// moves, and the confirm face as activate. The stick held up or down also counts as the D-pad
// there, since the library moves the focus (with its repeat) for the D-pad only. The rest stays 0:
// cancel would clear the focus, and the menu and shoulder inputs switch windows.
void fill_nav_inputs(float* nav, const PadSample& sample, bool confirm_south);

// Counts presses and typematic repeats per pad button (and stick left / right) across frames.
class PadRepeatTable {
public:
    struct Step {
        std::uint32_t pressed = 0;  // first pressed this frame
        // Pressed or repeated this frame; a stick direction counts as its D-pad button.
        std::uint32_t repeated = 0;
        int left_right = 0;  // D-pad or stick left (−1) / right (+1), repeats counted
    };

    // `dt` is the frame's time step; `delay` and `rate` as the library's key repeat.
    Step update(const PadSample& sample, float dt, float delay, float rate);

private:
    static constexpr int kButtons = SDL_CONTROLLER_BUTTON_MAX;
    // Seconds held; negative while up. Four extra entries for the stick's directions.
    std::array<float, kButtons + 4> held_for_ = [] {
        std::array<float, kButtons + 4> a{};
        a.fill(-1.0f);
        return a;
    }();
};

}  // namespace varnel::ui
