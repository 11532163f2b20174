// The dialogs, the text input and the menu over the game with the interface layer attached to a
// renderer under the GPU harness: keys and text arrive as pumped SDL events, time through the
// layer's clock seam. The layer is one per process: CTest runs every case in a process of its
// own.

#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <vector>

#include "gpu/vulkan/renderer.h"
#include "settings/settings.h"
#include "ui/dialog_panel.h"
#include "ui/interface_host.h"
#include "ui/layer.h"
#include "ui/menu_shell.h"
#include "ui/over_game.h"
#include "ui/text_input.h"
#include "uibase/seam/system_dialog.h"

namespace varnel::ui {
namespace {

// Runs dialogs, text input and the menu through the real interface layer and renderer, with the
// clock, sleep and present seams replaced. A test opens something with `record()` as its callback,
// pushes SDL events and flips; each flip draws first and pumps events second, so input shows its
// effect in a following draw. Answers collect in `answers`, and time passes only when a test or a
// flip advances `now`.
constexpr std::int64_t ms = 1'000'000;

struct DialogsTest : ::testing::Test {
    gpu::VulkanRenderer renderer;
    std::int64_t now = 1000 * ms;
    std::vector<std::optional<std::string>> answers;
    bool capturing = false;  // the test captures standard output itself

    void SetUp() override {
        // SDL drops joystick events while no window of the program has focus unless this is set,
        // and the harness cannot count on focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        LayerSeams& seams = layer_seams();
        // Installed before `attach`, so the layer starts on the test's clock. The closure refers
        // to the fixture, which is why TearDown clears the seams.
        seams.clock = [this] { return now; };
        seams.sleep = [](std::int64_t) {};
        seams.present = [](gpu::VulkanRenderer&, bool) {};
        settings::current().menu_hint_seen = true;
        std::string error;
        ::testing::internal::CaptureStdout();
        const bool ok = renderer.initialize(gpu::RendererConfig{}, error) && attach(renderer);
        ::testing::internal::GetCapturedStdout();
        // Checked only after the output capture has ended, since a failed assertion returns at
        // once and would leave it open.
        ASSERT_TRUE(ok) << error;
        // Keeps a case that changes settings from writing them out.
        interface_host().save_settings = [] {};
    }
    void TearDown() override {
        // Goes from the last device down because detaching one shifts the indexes of those after
        // it.
        for (int i = SDL_NumJoysticks() - 1; i >= 0; --i)
            if (SDL_JoystickIsVirtual(i)) SDL_JoystickDetachVirtual(i);
        layer_seams() = {};
        renderer.shutdown();
    }

    DialogCallback record() {
        return [this](std::optional<std::string> a) { answers.push_back(std::move(a)); };
    }
    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    // One flip: the drawing over the game, then the events pumped.
    void flip() {
        draw_over_game();
        // GoogleTest allows one capture of standard output at a time and aborts on a second, so a
        // test that captures for itself sets `capturing`.
        if (!capturing) ::testing::internal::CaptureStdout();
        renderer.pump_events();
        if (!capturing) ::testing::internal::GetCapturedStdout();
        now += 16 * ms;
    }
    void key(SDL_Keycode code, SDL_Scancode scancode) {
        // Press and release get a flip each, so the layer sees the key down for a frame; one call
        // advances the clock by 32 ms.
        for (const bool down : {true, false}) {
            SDL_Event e{};
            e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            e.key.keysym.sym = code;
            e.key.keysym.scancode = scancode;
            push(e);
            flip();
        }
    }
    void text(const char* typed) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        // Cuts text that does not fit SDL's fixed event buffer, so longer input needs several
        // calls.
        SDL_strlcpy(e.text.text, typed, sizeof e.text.text);
        push(e);
        flip();
    }
};

TEST_F(DialogsTest, YesNoDefaultNoAnswersNoOnReturn) {
    DialogRequest request;
    request.text = "Overwrite?";
    request.default_no = true;
    ASSERT_TRUE(open_system_dialog(DialogKind::yes_no, request, record()));
    for (int i = 0; i < 3; ++i) flip();
    EXPECT_EQ(system_dialog_look().subtitle, "Default: No");
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    ASSERT_EQ(answers.size(), 1u);
    // Return takes the focused button, and `default_no` puts the focus on No.
    EXPECT_EQ(answers[0], "no");
    EXPECT_FALSE(system_dialog_open());
}

TEST_F(DialogsTest, EscapeBacksOutOfAMessage) {
    ASSERT_TRUE(open_system_dialog(DialogKind::message, DialogRequest{}, record()));
    flip();
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    // Time must pass after the key before the answer is expected, so the clock is moved on and one
    // more frame drawn.
    now += 100 * ms;
    flip();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], "ok");
}

TEST_F(DialogsTest, TypedTextReachesTheGame) {
    TextInputRequest request;
    request.filter = name_character;
    ASSERT_TRUE(open_game_text_input(request, record()));
    EXPECT_TRUE(SDL_IsTextInputActive());
    EXPECT_STREQ(SDL_GetHint("SDL_ENABLE_SCREEN_KEYBOARD"), "0");
    flip();
    // The filter drops "%", leaving "Abc", and Backspace makes it "Ab". Had "%" been let through,
    // the answer would be "Ab%".
    text("Ab%c");
    key(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], "Ab");
    EXPECT_FALSE(SDL_IsTextInputActive());
}

TEST_F(DialogsTest, APadTypesOnlyOnceItsButtonsWereReleased) {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = Uint16(SDL_JOYSTICK_TYPE_GAMECONTROLLER);
    d.naxes = 6;
    d.nbuttons = 15;
    d.name = "Test Pad";
    const int index = SDL_JoystickAttachVirtualEx(&d);
    ASSERT_GE(index, 0) << SDL_GetError();
    // The layer opens the new pad while events are pumped; SDL finds a joystick by instance ID
    // only once it is open.
    flip();
    SDL_Joystick* pad = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
    ASSERT_NE(pad, nullptr);
    const bool south_confirms = settings::current().confirm_south;
    const int confirm = south_confirms ? SDL_CONTROLLER_BUTTON_A : SDL_CONTROLLER_BUTTON_B;
    const auto button = [&](int b, bool down) {
        SDL_JoystickSetVirtualButton(pad, b, down ? 1 : 0);
        // The first flip draws before it pumps the change, so the second is the first to draw with
        // the new button state.
        flip();
        flip();
    };
    SDL_JoystickSetVirtualButton(pad, confirm, 1);  // held when the input opens
    flip();
    ASSERT_TRUE(open_game_text_input(TextInputRequest{}, record()));
    flip();
    flip();
    // The button held since before opening must not type the focused key; it counts only after a
    // release and a new press.
    EXPECT_TRUE(text_input_state().buffer.empty());
    button(confirm, false);
    button(confirm, true);  // presses the focused key, "q"
    button(confirm, false);
    button(SDL_CONTROLLER_BUTTON_START, true);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], "q");
}

TEST_F(DialogsTest, EscapeOpensTheMenuAndItsQuitEndsTheRun) {
    settings::current().menu_pause = false;
    // Replaces the first page with one that asks to quit at once, so the test reaches the
    // confirmation without walking through the menu.
    menu_pages()[0] = [](MenuState& state) { state.confirm = ConfirmKind::quit; };
    key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    now += 100 * ms;
    ASSERT_TRUE(menu_requested());
    EXPECT_FALSE(menu_pauses());
    ::testing::internal::CaptureStdout();
    // Set for the rest of the test, because the menu's log lines are read from one capture
    // spanning all the flips below.
    capturing = true;
    open_menu_over_game();
    for (int i = 0; i < 4; ++i) flip();
    // Moves from the button focused at first to the one that quits; Return alone would not choose
    // it.
    key(SDLK_LEFT, SDL_SCANCODE_LEFT);
    key(SDLK_RETURN, SDL_SCANCODE_RETURN);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[menu] opened; the game keeps running\n"), std::string::npos) << out;
    EXPECT_NE(out.find("; quitting\n"), std::string::npos) << out;
    EXPECT_TRUE(take_quit_request()) << out;
    EXPECT_FALSE(menu_over_game());
    menu_pages() = {};
}

}  // namespace
}  // namespace varnel::ui
