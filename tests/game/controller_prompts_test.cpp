// Prompt labels for each controller family, the compact key names, the pixel font and the
// prompt widths, with pads as SDL virtual joysticks carrying real vendor and product ids.

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "game/controller_prompts.h"
#include "game/hooks/modern_camera.h"
#include "settings/settings.h"
#include "tests/game/camera_fixture.h"
#include "tests/mods/headless_ui.h"

namespace cp = varnel::tq::controller_prompts;
using varnel::input::Action;

namespace {

// The tests write to the process-wide settings, so a copy is kept and put back in `TearDown`,
// which GoogleTest runs even after a failed ASSERT in the test body.
class Prompts : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = varnel::settings::current();
        cp::set_pad_type_source(nullptr);
    }
    void TearDown() override {
        varnel::settings::current() = saved_;
        cp::set_pad_type_source(nullptr);
        // Removes the variable that the trace test sets, so that later tests run without it.
        unsetenv("SKRQ_CONTROLLER_PROMPTS_TRACE");
    }
    // The lambda holds its own copy of the type, so it stays valid after this call returns. An
    // empty optional means that no pad is in use and selects the keyboard family.
    static void use_pad(std::optional<int> type) {
        cp::set_pad_type_source([type] { return type; });
    }
    // Fills the first slot only; 255 in the second is the code that reads as "--" when it stands
    // alone.
    static void bind_pad(Action action, std::uint8_t code) {
        varnel::settings::current().pad_bindings[static_cast<std::size_t>(action)] = {code, 255};
    }
    // The keyboard counterpart of `bind_pad`, where 0 rather than 255 leaves the second slot
    // empty.
    static void bind_key(Action action, std::uint16_t key) {
        varnel::settings::current().key_bindings[static_cast<std::size_t>(action)] = {key, 0};
    }

private:
    varnel::settings::Settings saved_;
};

TEST_F(Prompts, EachSdlTypeChoosesItsFamily) {
    const struct {
        int type;
        cp::Family family;
    } cases[] = {
        {SDL_CONTROLLER_TYPE_XBOX360, cp::Family::xbox},
        {SDL_CONTROLLER_TYPE_XBOXONE, cp::Family::xbox},
        {SDL_CONTROLLER_TYPE_PS3, cp::Family::playstation},
        {SDL_CONTROLLER_TYPE_PS4, cp::Family::playstation},
        {SDL_CONTROLLER_TYPE_PS5, cp::Family::playstation},
        {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO, cp::Family::nintendo},
        {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT, cp::Family::nintendo},
        {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT, cp::Family::nintendo},
        {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR, cp::Family::nintendo},
        {SDL_CONTROLLER_TYPE_VIRTUAL, cp::Family::generic},
        {SDL_CONTROLLER_TYPE_UNKNOWN, cp::Family::generic},
        {SDL_CONTROLLER_TYPE_AMAZON_LUNA, cp::Family::generic},
    };
    // Each type is checked twice: through the mapping itself, then through the installed source
    // that the prompts consult.
    for (const auto& c : cases) {
        EXPECT_EQ(cp::family_for_type(c.type), c.family) << c.type;
        use_pad(c.type);
        EXPECT_EQ(cp::current_family(), c.family) << c.type;
    }
    // The keyboard and mouse were used last (or no pad is open).
    use_pad(std::nullopt);
    EXPECT_EQ(cp::current_family(), cp::Family::keyboard);
}

// SDL tells the type from the vendor and product ids of a virtual pad as of a real one.
TEST_F(Prompts, VirtualPadsReadAsTheirFamily) {
    // SDL ignores joystick input by default while no window of the program has focus, and this
    // test opens none.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    // The back label depends on the pad's type and not just on its family: the three playstation
    // pads give SEL, SHR and CRT, while their left trigger is L2 throughout.
    const struct {
        std::uint16_t vendor, product;
        cp::Family family;
        const char* trigger_left;
        const char* back;
    } pads[] = {
        {0x054C, 0x0268, cp::Family::playstation, "L2", "SEL"},  // PS3
        {0x054C, 0x09CC, cp::Family::playstation, "L2", "SHR"},  // PS4
        {0x054C, 0x0CE6, cp::Family::playstation, "L2", "CRT"},  // PS5
        {0x057E, 0x2009, cp::Family::nintendo, "ZL", "-"},       // Switch Pro
        {0x045E, 0x028E, cp::Family::xbox, "LT", "VW"},          // Xbox 360
        {0x045E, 0x02EA, cp::Family::xbox, "LT", "VW"},          // Xbox One
    };
    bind_pad(Action::select, 4);
    for (const auto& pad : pads) {
        SDL_VirtualJoystickDesc desc{};
        // SDL refuses a description whose version does not match; the other fields left at zero
        // mean no callbacks.
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.vendor_id = pad.vendor;
        desc.product_id = pad.product;
        desc.name = "prompt test pad";
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        SDL_GameController* controller = SDL_GameControllerOpen(index);
        ASSERT_NE(controller, nullptr) << SDL_GetError();
        // SDL works out the type and the prompts receive just that number, so they never touch the
        // controller itself.
        const int type = SDL_GameControllerGetType(controller);
        use_pad(type);
        EXPECT_EQ(cp::current_family(), pad.family) << std::hex << pad.product;
        EXPECT_EQ(cp::current_label(cp::Action::left), pad.trigger_left);
        EXPECT_EQ(cp::mapped_single_label(Action::select), pad.back) << std::hex << pad.product;
        // The controller is closed before its device goes away, and the device is detached in each
        // round so that the next pad is attached on its own.
        SDL_GameControllerClose(controller);
        SDL_JoystickDetachVirtual(index);
    }
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST_F(Prompts, TriggerLabelsByFamily) {
    const struct {
        cp::Family family;
        const char* left;
        const char* right;
    } cases[] = {
        {cp::Family::playstation, "L2", "R2"}, {cp::Family::nintendo, "ZL", "ZR"},
        {cp::Family::xbox, "LT", "RT"},        {cp::Family::generic, "LT", "RT"},
        {cp::Family::keyboard, "Q", "E"},
    };
    // The third argument is the bound key's name. It matters for the keyboard family alone: with
    // "Q" passed, the playstation label is still L2.
    for (const auto& c : cases) {
        EXPECT_EQ(cp::label(c.family, cp::Action::left, "Q"), c.left);
        EXPECT_EQ(cp::label(c.family, cp::Action::right, "E"), c.right);
    }
    // An empty key name gives a readable word here, whereas `compact_key` returns an empty name
    // unchanged.
    EXPECT_EQ(cp::label(cp::Family::keyboard, cp::Action::left, ""), "Unbound");
}

TEST_F(Prompts, ConfirmAndBackCodesFollowTheConfirmSetting) {
    use_pad(SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO);
    // Codes 240 and 241 stand for confirm and back, not for fixed buttons, so the bindings stay
    // the same below while the labels swap. This pad's south button is B: with `confirm_south`
    // off, confirm reads A and back B; with it on, confirm reads B and back A.
    bind_pad(Action::cross, 240);
    bind_pad(Action::circle, 241);
    varnel::settings::current().confirm_south = false;
    EXPECT_EQ(cp::mapped_single_label(Action::cross), "A");
    EXPECT_EQ(cp::mapped_single_label(Action::circle), "B");
    varnel::settings::current().confirm_south = true;
    EXPECT_EQ(cp::mapped_single_label(Action::cross), "B");
    EXPECT_EQ(cp::mapped_single_label(Action::circle), "A");
}

TEST_F(Prompts, ButtonLabelsOfEachFamily) {
    // The same code reads differently by type: 0 is Cross on a PS4 pad but B on a Switch Pro, and
    // 6 is STA on a PS3 pad but OPT on a PS5 one. Codes without a label, such as 7 and 255, give
    // "--" instead of failing.
    const struct {
        int type;
        std::uint8_t code;
        const char* text;
    } cases[] = {
        {SDL_CONTROLLER_TYPE_PS4, 0, "Cross"},
        {SDL_CONTROLLER_TYPE_PS4, 3, "Triangle"},
        {SDL_CONTROLLER_TYPE_XBOXONE, 1, "B"},
        {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO, 0, "B"},
        {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO, 2, "Y"},
        {SDL_CONTROLLER_TYPE_PS3, 6, "STA"},
        {SDL_CONTROLLER_TYPE_PS5, 6, "OPT"},
        {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO, 6, "+"},
        {SDL_CONTROLLER_TYPE_XBOX360, 6, "MNU"},
        {SDL_CONTROLLER_TYPE_PS4, 9, "L1"},
        {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO, 10, "R"},
        {SDL_CONTROLLER_TYPE_XBOXONE, 9, "LB"},
        {SDL_CONTROLLER_TYPE_UNKNOWN, 12, "DN"},
        {SDL_CONTROLLER_TYPE_UNKNOWN, 15, "M1"},
        {SDL_CONTROLLER_TYPE_PS4, 18, "P3"},
        {SDL_CONTROLLER_TYPE_XBOXONE, 20, "TP"},
        {SDL_CONTROLLER_TYPE_XBOXONE, 7, "--"},
        {SDL_CONTROLLER_TYPE_XBOXONE, 255, "--"},
    };
    // `square` is only a carrier for the code under test; the label comes from the code bound to
    // it, not from the action.
    for (const auto& c : cases) {
        use_pad(c.type);
        bind_pad(Action::square, c.code);
        EXPECT_EQ(cp::mapped_single_label(Action::square), c.text)
            << c.type << " code " << int{c.code};
    }
}

TEST_F(Prompts, CompactKeyNames) {
    // "Keypad 7" also begins with "Key", so the two prefixes have to be told apart: "Key Q" loses
    // its prefix, while "Keypad 7" keeps a K. A single letter is put in upper case, which the
    // pixel font needs.
    const struct {
        const char* name;
        const char* compact;
    } cases[] = {
        {"Keypad 7", "K7"},
        {"Key Q", "Q"},
        {"Key 300", "300"},
        {"Escape", "ESC"},
        {"Esc", "ESC"},
        {"Mouse Left", "ML"},
        {"NonUSBackslash", "\\"},
        {"Keypad Enter", "KEN"},
        {"Left Shift", "LS"},
        {"PageDown", "PGD"},
        {"Tab", "TAB"},
        {"CapsLock", "CAP"},
        {"q", "Q"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cp::compact_key(c.name), c.compact) << c.name;
}

TEST_F(Prompts, GroupedLabelsOfTheDpadAndTheStick) {
    // These are SDL scancodes: 82, 80, 81 and 79 are the arrow keys, and 26, 4, 22 and 7 are W, A,
    // S and D. The grouped label lists them as up, left, down, right.
    bind_key(Action::dpad_up, 82);
    bind_key(Action::dpad_left, 80);
    bind_key(Action::dpad_down, 81);
    bind_key(Action::dpad_right, 79);
    bind_key(Action::stick_up, 26);
    bind_key(Action::stick_left, 4);
    bind_key(Action::stick_down, 22);
    bind_key(Action::stick_right, 7);
    use_pad(std::nullopt);
    EXPECT_EQ(cp::mapped_label(Action::dpad_up), "D:Up|Left|Down|Right");
    EXPECT_EQ(cp::mapped_label(Action::stick_up), "D:W|A|S|D");
    use_pad(SDL_CONTROLLER_TYPE_PS4);
    // In the grouped label LT and RT mean left and right on the d-pad, not the triggers. The stick
    // shows the single name LS on a pad, and its key bindings do not appear.
    bind_pad(Action::dpad_up, 11);
    bind_pad(Action::dpad_left, 13);
    bind_pad(Action::dpad_down, 12);
    bind_pad(Action::dpad_right, 14);
    EXPECT_EQ(cp::mapped_label(Action::stick_up), "LS");
    EXPECT_EQ(cp::mapped_label(Action::dpad_up), "D:UP|LT|DN|RT");
    bind_pad(Action::l, 255);
    EXPECT_EQ(cp::mapped_label(Action::l), "--");
}

// Draws the text as five rows of '#' and '.', so that a failing glyph can be read in the test
// output.
std::string pixel_art(const std::string& text) {
    std::string art;
    for (int r = 0; r < 5; ++r) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (i > 0) art += ' ';
            const std::uint16_t glyph = cp::key_pixels(text[i]);
            // A glyph is 3 by 5 pixels, stored row by row from bit 14 at the top left to bit 0 at
            // the bottom right. For E the rows 111 100 110 100 111 make 0x79A7; row 1, column 0 is
            // bit 14 - 3 = 11, which is set.
            for (int j = 0; j < 3; ++j) art += (glyph >> (14 - 3 * r - j)) & 1 ? '#' : '.';
        }
        art += '\n';
    }
    return art;
}

TEST_F(Prompts, PixelFontSpellsEsc) {
    EXPECT_EQ(pixel_art("ESC"),
              "### .## .##\n"
              "#.. #.. #..\n"
              "##. .#. #..\n"
              "#.. ..# #..\n"
              "### ##. .##\n");
    // A character the font lacks is the question mark.
    EXPECT_EQ(cp::key_pixels('~'), 0x7282);
    // Lower case is missing from the font too, so text must be in upper case before it is drawn.
    EXPECT_EQ(cp::key_pixels('a'), 0x7282);
}

TEST_F(Prompts, OneCharacterKeepsTheMinimumWidth) {
    skrq_test::HeadlessUi ui;
    use_pad(std::nullopt);
    bind_key(Action::extra_left, 20);  // Q
    float width = 0;
    // The label has to be drawn inside a UI frame, so the lambda hands its width out through the
    // captured variable.
    ui.frame([&] { width = cp::draw(cp::Action::left, 10, 10, 28); }, "home");
    // At size 28 the minimum width is 28 * 22 / 14 = 44.
    EXPECT_FLOAT_EQ(width, 28.0f * 22 / 14);
    // A long binding grows past it.
    varnel::settings::current().key_bindings[static_cast<std::size_t>(Action::extra_left)] = {225,
                                                                                              226};
    ui.frame([&] { width = cp::draw(cp::Action::left, 10, 10, 28); }, "home");
    // The wider prompt must exceed 44 + 20 = 64, so a rounding difference cannot pass for growth.
    EXPECT_GT(width, 28.0f * 22 / 14 + 20);
}

TEST_F(Prompts, TraceLinePrintedOnlyOnAChange) {
    setenv("SKRQ_CONTROLLER_PROMPTS_TRACE", "1", 1);
    use_pad(SDL_CONTROLLER_TYPE_PS4);
    ::testing::internal::CaptureStdout();
    (void)cp::current_label(cp::Action::right);
    (void)cp::current_label(cp::Action::right);
    // Only the pad type changes, which turns the label from R2 to RT and so causes the second
    // line.
    use_pad(SDL_CONTROLLER_TYPE_XBOXONE);
    (void)cp::current_label(cp::Action::right);
    (void)cp::current_label(cp::Action::right);
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Four lookups print two lines, since a repeated label is not printed again.
    EXPECT_EQ(out, "[controller-prompts] right=R2\n[controller-prompts] right=RT\n");
    setenv("SKRQ_CONTROLLER_PROMPTS_TRACE", "0", 1);
    ::testing::internal::CaptureStdout();
    // The label changes from RT back to R2, which would print a line with the trace on; the
    // silence therefore comes from the "0", which is noticed although the trace was on earlier in
    // the same process.
    use_pad(SDL_CONTROLLER_TYPE_PS4);
    (void)cp::current_label(cp::Action::right);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// Time for the camera moves only when a test adds to it, so a target goes stale at a chosen point
// whatever the speed of the machine.
std::uint64_t camera_now = 1'000'000'000;
std::uint64_t camera_clock() { return camera_now; }

// The targeting panel follows the modern camera's own target: shown while the camera holds one
// and the provider is on, gone once the target is stale.
TEST(TargetingPanel, ShownWhileTheCameraHoldsATarget) {
    namespace mc = varnel::tq::modern_camera;
    mc::set_clock(camera_clock);
    // Drops any target held from before, which would make the first check below fail.
    mc::reset_state();
    // With no source installed, the panel reads the camera's own target.
    cp::set_target_source(nullptr);
    skrq_test::QuestCamera quest;
    quest.enemy(0, 0x09600000, 100, 0);
    cp::activate();
    EXPECT_FALSE(cp::panel_visible()) << "no target yet";
    // Selecting also records the target in the camera's state, and that record is what makes the
    // panel visible on the next line.
    EXPECT_EQ(mc::select_target(quest.view(), quest.player, 7, false).actor, 0x09600000u);
    EXPECT_TRUE(cp::panel_visible());
    // Nothing clears the target here: its age alone hides the panel.
    camera_now += 500'000'000;
    EXPECT_FALSE(cp::panel_visible()) << "a stale target";
    (void)mc::select_target(quest.view(), quest.player, 7, false);
    // The target was selected again just before, so it is fresh and only the switched-off provider
    // can hide the panel.
    cp::deactivate();
    EXPECT_FALSE(cp::panel_visible()) << "the provider is off";
    // The camera's state and clock outlive this test, so both are reset for the tests that follow.
    mc::reset_state();
    mc::set_clock(nullptr);
}

}  // namespace
