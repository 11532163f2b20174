/*
 * Turns the state of the controllers into two separate results by way of one PadSample per frame.
 * sample_pads merges the pads, and from that sample fill_nav_inputs writes plain levels and keeps
 * nothing between frames. PadRepeatTable::update reads the same sample but remembers hold times,
 * so it has to run once per frame: a second call would add the time step twice. Both apply the
 * same stick threshold, so a lean that moves the focus also counts as a held direction.
 */
#include "ui/pad_navigation.h"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>

namespace varnel::ui {
namespace {

// The dead zone SDL's header suggests, and the lean at which a stick counts as a held direction.
constexpr int kDeadZone = 8000;
// Compared with the output of stick_amount, not with the raw axis: on the positive side the first
// raw value above it is 10477, since 2477 / 24767 is just over 0.10.
constexpr float kStickHeld = 0.10f;

constexpr std::uint32_t bit(SDL_GameControllerButton button) { return 1u << button; }

// Repeats between two held times, as Dear ImGui counts them for keys.
int repeat_amount(float before, float now, float delay, float rate) {
    // A held time of exactly 0 marks the frame of the press itself, which counts as one step.
    if (now == 0.0f) return 1;
    if (before >= now) return 0;
    if (rate <= 0.0f) return (before < delay && now >= delay) ? 1 : 0;
    // The −1 before the delay makes reaching the delay count as a repeat of its own. With delay
    // 0.25 and rate 0.05, going from 0.24 to 0.31 gives −1 and 1, so two repeats: at 0.25 and at
    // 0.30.
    const int count_before = before < delay ? -1 : static_cast<int>((before - delay) / rate);
    const int count_now = now < delay ? -1 : static_cast<int>((now - delay) / rate);
    return count_now - count_before;
}

struct NavButton {
    int nav;
    SDL_GameControllerButton button;
};

constexpr NavButton kDpad[] = {
    {ImGuiNavInput_DpadLeft, SDL_CONTROLLER_BUTTON_DPAD_LEFT},
    {ImGuiNavInput_DpadRight, SDL_CONTROLLER_BUTTON_DPAD_RIGHT},
    {ImGuiNavInput_DpadUp, SDL_CONTROLLER_BUTTON_DPAD_UP},
    {ImGuiNavInput_DpadDown, SDL_CONTROLLER_BUTTON_DPAD_DOWN},
};

constexpr int kStickNav[] = {ImGuiNavInput_LStickLeft, ImGuiNavInput_LStickRight,
                             ImGuiNavInput_LStickUp, ImGuiNavInput_LStickDown};

}  // namespace

float stick_amount(int value, bool negative_side) {
    const int lean = negative_side ? -value : value;
    if (lean <= kDeadZone) return 0.0f;
    // The axis runs from −32768 to 32767, so each side has its own span and both stops give 1. A
    // raw 20000 gives 12000 / 24767, about 0.48.
    const float span = negative_side ? 32768.0f - kDeadZone : 32767.0f - kDeadZone;
    return std::min(static_cast<float>(lean - kDeadZone) / span, 1.0f);
}

PadSample sample_pads(std::span<SDL_GameController* const> pads) {
    PadSample sample;
    for (SDL_GameController* pad : pads) {
        if (pad == nullptr) continue;
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b)
            if (SDL_GameControllerGetButton(pad, static_cast<SDL_GameControllerButton>(b)) != 0)
                sample.held |= 1u << b;
        const int x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX);
        const int y = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY);
        const float leans[4] = {stick_amount(x, true), stick_amount(x, false),
                                stick_amount(y, true), stick_amount(y, false)};
        // The order of `leans` has to match StickDirection. Taking the maximum keeps opposite
        // leans of two pads as two entries instead of cancelling them out.
        for (int i = 0; i < 4; ++i) sample.stick[i] = std::max(sample.stick[i], leans[i]);
    }
    return sample;
}

bool face_or_start_held(const PadSample& sample) {
    constexpr std::uint32_t five = bit(SDL_CONTROLLER_BUTTON_A) | bit(SDL_CONTROLLER_BUTTON_B) |
                                   bit(SDL_CONTROLLER_BUTTON_X) | bit(SDL_CONTROLLER_BUTTON_Y) |
                                   bit(SDL_CONTROLLER_BUTTON_START);
    return (sample.held & five) != 0;
}

void fill_nav_inputs(float* nav, const PadSample& sample, bool confirm_south) {
    std::fill(nav, nav + ImGuiNavInput_COUNT, 0.0f);
    const SDL_GameControllerButton confirm =
        confirm_south ? SDL_CONTROLLER_BUTTON_A : SDL_CONTROLLER_BUTTON_B;
    nav[ImGuiNavInput_Activate] = (sample.held & bit(confirm)) != 0 ? 1.0f : 0.0f;
    for (const NavButton& d : kDpad) nav[d.nav] = (sample.held & bit(d.button)) != 0 ? 1.0f : 0.0f;
    for (int i = 0; i < 4; ++i) nav[kStickNav[i]] = sample.stick[i];
    // Comes after the D-pad loop and only raises a value to 1, so a centred stick can't clear a
    // held D-pad button.
    if (sample.stick[stick_up] > kStickHeld) nav[ImGuiNavInput_DpadUp] = 1.0f;
    if (sample.stick[stick_down] > kStickHeld) nav[ImGuiNavInput_DpadDown] = 1.0f;
}

PadRepeatTable::Step PadRepeatTable::update(const PadSample& sample, float dt, float delay,
                                            float rate) {
    // The stick's entries, in StickDirection order, and the D-pad button each stands for.
    constexpr SDL_GameControllerButton kStickAs[] = {
        SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
        SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN};
    Step step;
    for (int i = 0; i < kButtons + 4; ++i) {
        const bool down =
            i < kButtons ? ((sample.held >> i) & 1u) != 0 : sample.stick[i - kButtons] > kStickHeld;
        float& t = held_for_[i];
        if (!down) {
            t = -1.0f;
            continue;
        }
        const float before = t;
        // The first frame stores 0 rather than `dt`, so the repeat delay is measured from the
        // frame that first saw the button down.
        t = before < 0.0f ? 0.0f : before + dt;
        const bool first = t == 0.0f;
        if (first && i < kButtons) step.pressed |= 1u << i;
        if (repeat_amount(before, t, delay, rate) <= 0 && !first) continue;
        // Being a bit set, this folds several repeats within one long frame into a single step,
        // and the D-pad and the stick held the same way into one bit.
        step.repeated |=
            bit(i < kButtons ? static_cast<SDL_GameControllerButton>(i) : kStickAs[i - kButtons]);
    }
    const bool left = (step.repeated & bit(SDL_CONTROLLER_BUTTON_DPAD_LEFT)) != 0;
    const bool right = (step.repeated & bit(SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) != 0;
    // Right wins when both directions step in the same frame.
    step.left_right = right ? 1 : (left ? -1 : 0);
    return step;
}

}  // namespace varnel::ui
