// The all-pads navigation inputs and the pressed / repeat steps of pad buttons, without pads.

#include <gtest/gtest.h>

#include <imgui.h>

#include <array>
#include <vector>

#include "ui/pad_navigation.h"

namespace varnel::ui {
namespace {

constexpr std::uint32_t bit(int button) { return 1u << button; }

TEST(PadNavigation, StickLeansPastTheDeadZone) {
    struct Case {
        int value;
        bool negative;
        float amount;
    };
    for (const Case c : {Case{0, false, 0},
                         {8000, false, 0},
                         {-8000, true, 0},
                         {8000, true, 0},
                         {32767, false, 1},
                         {-32768, true, 1},
                         {32767, true, 0},
                         {20384, false, 12384.0f / 24767},
                         {-20384, true, 12384.0f / 24768}})
        EXPECT_FLOAT_EQ(stick_amount(c.value, c.negative), c.amount) << c.value;
}

TEST(PadNavigation, NavigationInputsCarryMovesAndTheConfirmFaceOnly) {
    PadSample sample;
    sample.held = bit(SDL_CONTROLLER_BUTTON_A) | bit(SDL_CONTROLLER_BUTTON_B) |
                  bit(SDL_CONTROLLER_BUTTON_X) | bit(SDL_CONTROLLER_BUTTON_Y) |
                  bit(SDL_CONTROLLER_BUTTON_DPAD_LEFT) | bit(SDL_CONTROLLER_BUTTON_DPAD_UP) |
                  bit(SDL_CONTROLLER_BUTTON_LEFTSHOULDER) |
                  bit(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    sample.stick = {0, 0.25f, 0, 0.75f};
    std::array<float, ImGuiNavInput_COUNT> nav;
    for (const bool south : {true, false}) {
        SCOPED_TRACE(south);
        nav.fill(7.0f);
        sample.held &= ~bit(south ? SDL_CONTROLLER_BUTTON_B : SDL_CONTROLLER_BUTTON_A);
        sample.held |= bit(south ? SDL_CONTROLLER_BUTTON_A : SDL_CONTROLLER_BUTTON_B);
        fill_nav_inputs(nav.data(), sample, south);
        std::array<float, ImGuiNavInput_COUNT> expected{};
        expected[ImGuiNavInput_Activate] = 1;
        expected[ImGuiNavInput_DpadLeft] = 1;
        expected[ImGuiNavInput_DpadUp] = 1;
        expected[ImGuiNavInput_LStickRight] = 0.25f;
        expected[ImGuiNavInput_LStickDown] = 0.75f;
        // The library moves the focus for the D-pad only: the stick held down counts as it.
        expected[ImGuiNavInput_DpadDown] = 1;
        EXPECT_EQ(nav, expected);
        // The other face alone activates nothing.
        sample.held &= ~bit(south ? SDL_CONTROLLER_BUTTON_A : SDL_CONTROLLER_BUTTON_B);
        fill_nav_inputs(nav.data(), sample, south);
        EXPECT_EQ(nav[ImGuiNavInput_Activate], 0.0f);
    }
}

TEST(PadNavigation, FaceOrStartHeldArmsNothing) {
    struct Case {
        std::uint32_t held;
        bool blocks;
    };
    for (const Case c : {Case{0, false},
                         {bit(SDL_CONTROLLER_BUTTON_A), true},
                         {bit(SDL_CONTROLLER_BUTTON_B), true},
                         {bit(SDL_CONTROLLER_BUTTON_X), true},
                         {bit(SDL_CONTROLLER_BUTTON_Y), true},
                         {bit(SDL_CONTROLLER_BUTTON_START), true},
                         {bit(SDL_CONTROLLER_BUTTON_BACK) | bit(SDL_CONTROLLER_BUTTON_DPAD_UP) |
                              bit(SDL_CONTROLLER_BUTTON_LEFTSHOULDER),
                          false}}) {
        PadSample sample;
        sample.held = c.held;
        EXPECT_EQ(face_or_start_held(sample), c.blocks) << c.held;
    }
}

TEST(PadNavigation, PressesAndRepeatsFollowTheKeyRepeat) {
    // 0.1 s frames, repeat after 0.25 s every 0.1 s: held from frame 0 it steps on frames 0, 3,
    // 4, 5 ... (as Dear ImGui counts key repeats).
    PadRepeatTable table;
    PadSample right;
    right.held = bit(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) | bit(SDL_CONTROLLER_BUTTON_A);
    std::vector<int> steps;
    std::vector<std::uint32_t> pressed;
    for (int frame = 0; frame < 6; ++frame) {
        const auto step = table.update(right, 0.1f, 0.25f, 0.1f);
        steps.push_back(step.left_right);
        pressed.push_back(step.pressed);
    }
    EXPECT_EQ(steps, (std::vector<int>{1, 0, 0, 1, 1, 1}));
    EXPECT_EQ(pressed, (std::vector<std::uint32_t>{right.held, 0, 0, 0, 0, 0}));

    // Released and pressed again: a fresh press; the stick counts as left once past 0.1; right
    // wins over left.
    EXPECT_EQ(table.update({}, 0.1f, 0.25f, 0.1f).left_right, 0);
    PadSample stick;
    stick.stick[stick_left] = 0.05f;
    EXPECT_EQ(table.update(stick, 0.1f, 0.25f, 0.1f).left_right, 0);
    stick.stick[stick_left] = 0.5f;
    EXPECT_EQ(table.update(stick, 0.1f, 0.25f, 0.1f).left_right, -1);
    stick.held = bit(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    const auto both = table.update(stick, 0.1f, 0.25f, 0.1f);
    EXPECT_EQ(both.left_right, 1);
    EXPECT_EQ(both.pressed, bit(SDL_CONTROLLER_BUTTON_DPAD_RIGHT));
}

// Held buttons and stick directions step on the frame they are pressed and then with the key
// repeat; a stick direction steps as its D-pad button.
TEST(PadNavigation, HeldButtonsAndTheStickRepeat) {
    constexpr std::uint32_t up = bit(SDL_CONTROLLER_BUTTON_DPAD_UP);
    constexpr std::uint32_t down = bit(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    constexpr std::uint32_t left = bit(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    constexpr std::uint32_t shoulder = bit(SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    struct Case {
        const char* name;
        std::uint32_t held;
        StickDirection stick;  // leaned 0.5 unless `held` is used alone
        bool lean;
        std::uint32_t steps;  // the bit expected on frames 0, 3, 4, 5
    };
    const Case cases[] = {
        {"D-pad up", up, stick_left, false, up},
        {"D-pad down", down, stick_left, false, down},
        {"shoulder", shoulder, stick_left, false, shoulder},
        {"stick up", 0, stick_up, true, up},
        {"stick down", 0, stick_down, true, down},
        {"stick left", 0, stick_left, true, left},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PadRepeatTable table;
        PadSample sample;
        sample.held = c.held;
        if (c.lean) sample.stick[c.stick] = 0.5f;
        std::vector<std::uint32_t> repeated;
        for (int frame = 0; frame < 6; ++frame)
            repeated.push_back(table.update(sample, 0.1f, 0.25f, 0.1f).repeated);
        EXPECT_EQ(repeated, (std::vector<std::uint32_t>{c.steps, 0, 0, c.steps, c.steps, c.steps}));
    }
    // The D-pad and the stick held the same way step once a frame.
    PadRepeatTable table;
    PadSample both;
    both.held = up;
    both.stick[stick_up] = 1.0f;
    EXPECT_EQ(table.update(both, 0.1f, 0.25f, 0.1f).repeated, up);
}

}  // namespace
}  // namespace varnel::ui
