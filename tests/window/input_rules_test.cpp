// Window input without a window: the stick dead zone, the key-held test, trigger profiles, the
// hold of buttons held when game input starts, the automatic confirm, the pad trace and the
// hotkeys handed to the host.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include <SDL.h>

#include "settings/settings.h"
#include "window/pad_rules.h"
#include "window/window_input.h"

namespace varnel::input {
namespace {

using input::PadState;

constexpr std::uint32_t circle = 0x2000;

// No window: only the presented-frame count, which the automatic confirm follows.
struct NoWindow final : WindowHost {
    std::uint64_t frames = 0;
    SDL_Window* window() const override { return nullptr; }
    Surface surface() const override { return {}; }
    std::uint64_t frames_presented() const override { return frames; }
    void hotkey(Hotkey) override {}
};

TEST(StickDeadZone, LeavesTheInsideAloneAndScalesTheRest) {
    struct Case {
        float x, y;
        std::uint8_t want_x, want_y;
    };
    const Case cases[] = {
        {0.1f, 0.0f, 7, 9},        // inside: the outputs keep what they held
        {1.0f, 0.0f, 255, 128},    // full right
        {-1.0f, 0.0f, 1, 128},     // full left
        {0.0f, 1.0f, 128, 255},    // full down
        {0.0f, 0.15f, 7, 9},       // on the edge counts as inside
        {0.575f, 0.0f, 191, 128},  // half of the range beyond the dead zone
    };
    for (const Case& c : cases) {
        std::uint8_t x = 7, y = 9;
        stick_to_bytes(c.x, c.y, 0.15f, x, y);
        EXPECT_EQ(int(x), int(c.want_x)) << c.x << "," << c.y;
        EXPECT_EQ(int(y), int(c.want_y)) << c.x << "," << c.y;
    }
}

TEST(KeyHeld, CodesOutsideTheRangesAreNeverHeldAndMouseButtonsNeedCapture) {
    std::array<std::uint8_t, 512> scripted{};
    scripted[4] = 1;
    std::array<std::uint8_t, 600> keyboard{};
    keyboard[0] = keyboard[7] = keyboard[511] = 1;
    keyboard[512] = keyboard[518] = 1;
    KeySources k{false, 0xFFFFFFFFu, &scripted, keyboard.data(), int(keyboard.size())};
    for (std::uint16_t code : {0, 512, 518, 600, 0xFFFF}) EXPECT_FALSE(key_held(code, k)) << code;
    for (std::uint16_t code = 513; code <= 517; ++code) EXPECT_FALSE(key_held(code, k)) << code;
    EXPECT_TRUE(key_held(4, k));    // scripted
    EXPECT_TRUE(key_held(7, k));    // keyboard
    EXPECT_TRUE(key_held(511, k));  // the last scancode
    k.captured = true;
    for (std::uint16_t code = 513; code <= 517; ++code) EXPECT_TRUE(key_held(code, k)) << code;
    k.mouse_buttons = 1u << 3;
    EXPECT_TRUE(key_held(515, k));
    EXPECT_FALSE(key_held(514, k));
    // Not reading the keyboard: only scripted keys count.
    k.keyboard = nullptr;
    EXPECT_FALSE(key_held(7, k));
    EXPECT_TRUE(key_held(4, k));
}

TEST(TriggerProfiles, CountFromOneAndFallBackToShouldersBeyondTheList) {
    const TriggerProfile profiles[] = {{"a", "A", 0x1, 0x2}, {"b", "B", 0x10, 0x20}};
    using Masks = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(trigger_masks(profiles, 0), Masks(0x100, 0x200));
    EXPECT_EQ(trigger_masks(profiles, 1), Masks(0x1, 0x2));
    // The last profile is number size, not one past the list.
    EXPECT_EQ(trigger_masks(profiles, 2), Masks(0x10, 0x20));
    EXPECT_EQ(trigger_masks(profiles, 3), Masks(0x100, 0x200));
    EXPECT_EQ(trigger_masks({}, 1), Masks(0x100, 0x200));
}

TEST(AutoConfirm, PressesForAnEighthOfThePeriod) {
    int pressed = 0;
    for (std::uint64_t f = 0; f < 128; ++f) pressed += auto_confirm_pressed(64, f);
    EXPECT_EQ(pressed, 16);
    EXPECT_TRUE(auto_confirm_pressed(64, 7));
    EXPECT_FALSE(auto_confirm_pressed(64, 8));
    for (std::uint64_t f = 0; f < 64; ++f) {
        EXPECT_FALSE(auto_confirm_pressed(7, f));
        EXPECT_FALSE(auto_confirm_pressed(0, f));
    }
}

TEST(HoldButtons, HeldButtonsWaitForOneReleaseOthersPassAtOnce) {
    bool armed = true;
    std::uint32_t mask = 0;
    EXPECT_EQ(hold_buttons(armed, mask, 0x2000), 0u);
    EXPECT_FALSE(armed);
    EXPECT_EQ(hold_buttons(armed, mask, 0x2000 | 0x10), 0x10u);
    EXPECT_EQ(hold_buttons(armed, mask, 0x10), 0x10u);
    EXPECT_EQ(hold_buttons(armed, mask, 0x2000 | 0x10), 0x2010u);
}

// The pad sampling itself, with the switches this executable was started with
// (SKRQ_AUTO_CONFIRM=64 and SKRQ_TRACE_PAD).
TEST(SamplePad, AutoConfirmHoldAndTraceWithoutAWindow) {
    NoWindow host;
    WindowInput r(host);
    int pressed = 0;
    for (std::uint64_t f = 0; f < 64; ++f) {
        host.frames = f;
        r.sample_pad(false);
        pressed += (r.pad().buttons & circle) != 0;
    }
    EXPECT_EQ(pressed, 8);

    // The trace prints a line only when the state changes.
    host.frames = 20;
    r.sample_pad(false);
    ::testing::internal::CaptureStdout();
    r.sample_pad(false);
    host.frames = 0;
    r.sample_pad(false);
    r.sample_pad(false);
    host.frames = 20;
    r.sample_pad(false);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "[pad] buttons 0x2000 analog 128,128 right 128,128\n"
              "[pad] buttons 0x0 analog 128,128 right 128,128\n");

    // Game input turned on while circle is held: circle waits for its release.
    r.set_game_input(false);
    r.sample_pad(false);
    EXPECT_EQ(r.pad().buttons, 0u);
    r.set_game_input(true);
    host.frames = 0;
    r.set_scripted_key(SDL_SCANCODE_W, true);  // a stick key passes at once
    r.sample_pad(false);
    EXPECT_EQ(r.pad().buttons & circle, 0u);
    EXPECT_NE(r.pad().left_y, 128);
    host.frames = 20;
    r.sample_pad(false);
    host.frames = 0;
    r.sample_pad(false);
    EXPECT_EQ(r.pad().buttons & circle, circle);
    r.set_scripted_key(SDL_SCANCODE_W, false);
}

TEST(SamplePad, EveryDefaultKeySetsItsActionFromScriptedKeys) {
    // What each action does to the pad: a button bit, or a stick byte (index 0..3 for left x,
    // left y, right x, right y) moved to 1 or 255.
    struct Effect {
        std::uint32_t buttons;
        int stick;
        int value;
    };
    const Effect effects[] = {
        {0, 1, 1},       {0, 0, 1},       {0, 1, 255},     {0, 0, 255},    {0x1000, -1, 0},
        {0x2000, -1, 0}, {0x4000, -1, 0}, {0x8000, -1, 0}, {0x100, -1, 0}, {0x200, -1, 0},
        {0x8, -1, 0},    {0x1, -1, 0},    {0x10, -1, 0},   {0x80, -1, 0},  {0x40, -1, 0},
        {0x20, -1, 0},   {0, 3, 1},       {0, 2, 1},       {0, 3, 255},    {0, 2, 255},
    };
    NoWindow host;
    WindowInput r(host);
    host.frames = 20;  // outside the automatic confirm
    settings::current().right_stick = settings::RightStick::camera;
    const KeySet& keys = default_bindings();
    int checked = 0;
    for (std::size_t a = 0; a < std::size(effects); ++a) {
        for (std::uint16_t code : keys[a]) {
            if (code < 1 || code > 511) continue;
            r.set_scripted_key(code, true);
            r.sample_pad(false);
            const PadState p = r.pad();
            r.set_scripted_key(code, false);
            const std::uint8_t sticks[4] = {p.left_x, p.left_y, p.right_x, p.right_y};
            const char* name = info(Action(a)).name;
            EXPECT_EQ(p.buttons, effects[a].buttons) << name << " key " << code;
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(int(sticks[i]), i == effects[a].stick ? effects[a].value : 128)
                    << name << " key " << code << " stick byte " << i;
            ++checked;
        }
    }
    EXPECT_GE(checked, 20);

    // With the right stick as D-pad the camera keys press the D-pad instead.
    settings::current().right_stick = settings::RightStick::dpad;
    const std::pair<Action, std::uint32_t> dpad[] = {{Action::camera_up, 0x10},
                                                     {Action::camera_left, 0x80},
                                                     {Action::camera_down, 0x40},
                                                     {Action::camera_right, 0x20}};
    for (const auto& [action, mask] : dpad) {
        const std::uint16_t code = keys[std::size_t(action)][0];
        r.set_scripted_key(code, true);
        r.sample_pad(false);
        r.set_scripted_key(code, false);
        EXPECT_EQ(r.pad().buttons, mask) << info(action).name;
        EXPECT_EQ(r.pad().right_x, 0x80);
        EXPECT_EQ(r.pad().right_y, 0x80);
    }
    settings::current().right_stick = settings::defaults().right_stick;
    // Codes outside the scancode range are ignored by the script.
    r.set_scripted_key(0, true);
    r.set_scripted_key(512, true);
    r.sample_pad(false);
    EXPECT_EQ(r.pad().buttons, 0u);
}

// The hotkeys reach the host as its actions: first presses only, the texture-pack key only while
// the game has input, and nothing an event hook consumed.
TEST(Hotkeys, ReachTheHostAsActionsOnlyForFirstPressesTheHookLeaves) {
    struct Recorder final : WindowHost {
        std::vector<Hotkey> keys;
        SDL_Window* window() const override { return nullptr; }
        Surface surface() const override { return {}; }
        std::uint64_t frames_presented() const override { return 0; }
        void hotkey(Hotkey key) override { keys.push_back(key); }
    };
    struct Case {
        const char* what;
        Uint32 type;
        SDL_Scancode code;
        bool repeat, game_input, hooked;
        std::vector<Hotkey> want;
    };
    const Case cases[] = {
        {"F10", SDL_KEYDOWN, SDL_SCANCODE_F10, false, true, false, {Hotkey::texture_pack}},
        {"F10 for the interface", SDL_KEYDOWN, SDL_SCANCODE_F10, false, false, false, {}},
        {"F3", SDL_KEYDOWN, SDL_SCANCODE_F3, false, true, false, {Hotkey::overlay}},
        {"F3 for the interface",
         SDL_KEYDOWN,
         SDL_SCANCODE_F3,
         false,
         false,
         false,
         {Hotkey::overlay}},
        {"F12", SDL_KEYDOWN, SDL_SCANCODE_F12, false, false, false, {Hotkey::screenshot}},
        {"F3 repeated", SDL_KEYDOWN, SDL_SCANCODE_F3, true, true, false, {}},
        {"F12 released", SDL_KEYUP, SDL_SCANCODE_F12, false, true, false, {}},
        {"F12 hooked", SDL_KEYDOWN, SDL_SCANCODE_F12, false, true, true, {}},
        {"another key", SDL_KEYDOWN, SDL_SCANCODE_A, false, true, false, {}},
    };
    for (const Case& c : cases) {
        Recorder host;
        WindowInput input(host);
        input.set_game_input(c.game_input);
        bool hook_saw = false;
        input.set_event_hook([&](const SDL_Event&) {
            hook_saw = true;
            return c.hooked;
        });
        SDL_Event e{};
        e.type = c.type;
        e.key.keysym.scancode = c.code;
        e.key.repeat = c.repeat ? 1 : 0;
        input.handle_event(e);
        EXPECT_TRUE(hook_saw) << c.what;
        EXPECT_EQ(host.keys, c.want) << c.what;
    }
}

}  // namespace
}  // namespace varnel::input
