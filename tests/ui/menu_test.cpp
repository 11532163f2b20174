// The menu shell with test pages, and the interface over the game, on a headless Dear ImGui
// context: when the panel closes, tabs and their focus, the confirmation popup, the hint and
// toast timing, the two ways the menu opens, the game layer's panels and the menu request.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "tests/ui/interface_fixture.h"
#include "ui/dialog_panel.h"
#include "ui/menu_shell.h"
#include "ui/over_game.h"
#include "ui/text_input.h"
#include "ui/widgets.h"
#include "uibase/text/host_text.h"

namespace varnel::ui {
namespace {

using testing::kMs;

// Drives menu_frame() one frame at a time with scripted input and checks whether the menu stays
// open, what has focus and which texts it shows. Five stub pages fill the page table, all drawing
// the same two button rows, and record in the fixture which tab was drawn and where its rows lie.
// A test keeps one MenuState across its steps and sets input such as back_ or pad_pressed_ just
// before the step that should see it. Focus and the popup are read after a second step, once the
// frame that first drew them is over.
class MenuTest : public testing::InterfaceFixture {
protected:
    void SetUp() override {
        InterfaceFixture::SetUp();
        // The page table outlives the fixture while these functions capture this, so TearDown has
        // to empty it.
        for (int i = 0; i < 5; ++i)
            menu_pages()[i] = [this, i](MenuState& state) {
                ++page_calls_;
                page_state_ = &state;
                shown_tab_ = i;
                // Dear ImGui shows the part before ## and hashes the whole label into the id, so
                // content_row() needs the full "first##row".
                for (const char* row : {"first##row", "second##row"}) {
                    if (button_row(row, RowOptions{}, 0xFFFFFFFF)) pressed_.push_back(row);
                    // GetItemRectMin and GetItemRectMax describe the last item submitted, so this
                    // has to follow button_row() directly.
                    rects_.push_back({ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
                }
                if (on_page_) on_page_(state);
            };
    }
    // Clears the shared pages and whatever text input or system dialog a test left open, before
    // the base fixture takes down its own part.
    void TearDown() override {
        menu_pages() = {};
        cancel_text_input();
        dismiss_system_dialog_now();
        InterfaceFixture::TearDown();
    }

    // Runs one frame and returns menu_frame()'s answer, false meaning that the menu closes. rects_
    // is emptied first and so describes this frame alone, while page_calls_ and pressed_ keep
    // growing over the whole test.
    bool menu_step(MenuState& state, std::vector<SDL_Scancode> keys = {}) {
        bool stays = true;
        rects_.clear();
        frame([&] { stays = menu_frame(state); }, std::move(keys));
        return stays;
    }

    static ImGuiID content_row(const char* label) { return item_id("##menu/content", label); }

    int page_calls_ = 0;
    int shown_tab_ = -1;
    MenuState* page_state_ = nullptr;
    std::vector<std::string> pressed_;
    std::vector<std::pair<ImVec2, ImVec2>> rects_;
    std::function<void(MenuState&)> on_page_;
};

TEST_F(MenuTest, WhatCloses) {
    struct Case {
        const char* name;
        bool before_boot;
        bool toggle, back, cancel, start;
        bool stays;
    } const cases[] = {
        {"menu toggle", false, true, false, false, false, false},
        {"back", false, false, true, false, false, false},
        {"cancel button", false, false, false, true, false, false},
        {"start", false, false, false, false, true, false},
        {"start before boot", true, false, false, false, true, false},
        {"nothing", false, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuState state;
        state.before_boot = c.before_boot;
        // A step without input must leave the menu open, so that a close in the second step is due
        // to the case's input. It also shows that the previous case's input is gone.
        ASSERT_TRUE(menu_step(state));
        menu_toggle_ = c.toggle;
        back_ = c.back;
        // pad_pressed_ is a mask with one bit per SDL button number: B is 1, giving 2, and Start
        // is 6, giving 64.
        if (c.cancel) pad_pressed_ = 1u << SDL_CONTROLLER_BUTTON_B;
        if (c.start) pad_pressed_ = 1u << SDL_CONTROLLER_BUTTON_START;
        EXPECT_EQ(menu_step(state), c.stays);
    }
}

TEST_F(MenuTest, BackThatEndsAnEditDoesNotClose) {
    MenuState state;
    menu_step(state);
    menu_step(state);
    ASSERT_FALSE(rects_.empty());
    ImGuiIO& io = ImGui::GetIO();
    // The middle of the first row, taken from the last frame's rectangle, so the press hits the
    // row whatever its size.
    io.MousePos = {(rects_[0].first.x + rects_[0].second.x) / 2,
                   (rects_[0].first.y + rects_[0].second.y) / 2};
    io.MouseDown[0] = true;
    menu_step(state);  // the row is held: an item is active at the frame's end
    EXPECT_TRUE(state.item_was_active);
    io.MouseDown[0] = false;
    // The release and the back press arrive in the same frame. item_was_active, left by the frame
    // before, is what tells the menu that this press belongs to the edit; the next back press has
    // no such edit before it and closes.
    back_ = true;
    EXPECT_TRUE(menu_step(state));
    back_ = true;
    EXPECT_FALSE(menu_step(state));
}

TEST_F(MenuTest, TabsAndFirstRowFocus) {
    for (const bool cheats : {false, true}) {
        SCOPED_TRACE(cheats);
        int cheat_calls = 0;
        // An empty function means that there is no cheats tab. A set one adds a tab with index 5
        // after the five pages, which is why wrapping back from tab 0 gives 5 or 4.
        interface_host().cheat_rows =
            cheats ? std::function<void()>([&] { ++cheat_calls; }) : std::function<void()>();
        MenuState state;
        menu_step(state);
        menu_step(state);
        EXPECT_EQ(focus_id(), content_row("first##row"));
        menu_step(state, {SDL_SCANCODE_DOWN});
        menu_step(state);
        EXPECT_EQ(focus_id(), content_row("second##row"));
        menu_step(state, {SDL_SCANCODE_Q});  // back from the first tab wraps to the last
        EXPECT_EQ(state.tab, cheats ? 5 : 4);
        menu_step(state);
        // The cheats tab draws through cheat_rows and not through a stub page, so shown_tab_ is
        // unchanged there. One more step back reaches page 4, and both rounds end with the same
        // checks.
        if (cheats) {
            EXPECT_GT(cheat_calls, 0);
            menu_step(state, {SDL_SCANCODE_Q});
            menu_step(state);
        }
        EXPECT_EQ(shown_tab_, 4);
        // The second row had focus on the tab that was left; a newly shown tab starts at its first
        // row again.
        EXPECT_EQ(focus_id(), content_row("first##row"));
    }
}

TEST_F(MenuTest, FooterHintsByCase) {
    struct Case {
        bool before_boot;
        int tab;
        bool gamepad, sub_screen;
        const char* hints;
    } const cases[] = {
        {true, 4, true, false, "0 Select, 3 Change, 1 Back, 2 Section"},
        {false, 4, true, false, "0 Select, 1 Back, 2 Section, 4 Resume"},
        {false, 0, true, false, "0 Select, 3 Change, 1 Back, 2 Section, 4 Resume"},
        {false, 5, true, true, "0 Select, 3 Change, 1 Back, 2 Section, 4 Resume"},
        // The keyboard's Esc goes back and resumes: one hint, for what it does now.
        {true, 4, false, false, "0 Select, 3 Change, 1 Back, 2 Section"},
        {false, 0, false, false, "0 Select, 3 Change, 2 Section, 4 Resume"},
        {false, 4, false, true, "0 Select, 1 Back, 2 Section"},
    };
    for (const Case& c : cases) {
        MenuState state;
        state.before_boot = c.before_boot;
        state.tab = c.tab;
        std::string shown;
        for (const Hint& hint : menu_footer_hints(state, c.gamepad, c.sub_screen)) {
            if (!shown.empty()) shown += ", ";
            // Each hint is written as its action's number and its label, so reordering the action
            // enum changes the expected strings even when the labels stay the same.
            shown += std::to_string(static_cast<int>(hint.action)) + " " + hint.label;
        }
        EXPECT_EQ(shown, c.hints) << c.before_boot << " " << c.tab << " " << c.gamepad;
    }
}

TEST(MenuTexts, PopupAndPanelTexts) {
    struct Case {
        const char* id;
        const char* english;
    } const cases[] = {
        {"launcher.menu.settings", "Settings"},
        {"launcher.menu.paused", "Paused"},
        {"launcher.menu.running", "Running"},
        {"launcher.menu.cheats", "Cheats"},
        {"launcher.menu.resume", "Resume"},
        {"launcher.system.quit_the_game", "Quit the game?"},
        {"launcher.system.set_up_game_data_again_2", "Set up game data again?"},
        {"launcher.system.progress_since_your_last_save", "Progress since your last save is lost."},
        {"launcher.system.quit", "Quit"},
        {"launcher.system.close_and_set_up", "Close and set up"},
        {"launcher.system.cancel", "Cancel"},
        {"launcher.system.select", "Select"},
    };
    for (const Case& c : cases) EXPECT_EQ(host_text::get(c.id), c.english) << c.id;
    const std::string name = "The Game";
    // The span passes the one string as a list of a single argument, which fills the place at the
    // start of the text.
    EXPECT_EQ(host_text::format("launcher.system.setup_confirm_text", std::span(&name, 1)),
              "The Game closes the game and opens the setup, where you choose the disc image "
              "again. Progress since your last save is lost.");
}

TEST_F(MenuTest, TextInputTakesTheFrame) {
    MenuState state;
    menu_step(state);
    std::vector<std::optional<std::string>> answers;
    open_text_input({}, [&](std::optional<std::string> a) { answers.push_back(a); });
    // The count must stand still while the text input has the frame and rise by one in the next
    // step, when the page is drawn again. The back press ends the input with an empty optional,
    // reported exactly once, and leaves the menu open.
    const int calls = page_calls_;
    back_ = true;  // Esc
    EXPECT_TRUE(menu_step(state));
    EXPECT_EQ(page_calls_, calls);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].has_value());
    EXPECT_TRUE(menu_step(state));
    EXPECT_EQ(page_calls_, calls + 1);
}

TEST_F(MenuTest, ConfirmPopup) {
    struct Case {
        const char* name;
        ConfirmKind kind;
        std::vector<SDL_Scancode> keys;  // after the popup showed with Cancel focused
        bool back;
        bool stays;
        bool quit;
        bool setup;
    } const cases[] = {
        {"cancel", ConfirmKind::quit, {SDL_SCANCODE_RETURN}, false, true, false, false},
        {"back closes only the popup", ConfirmKind::quit, {}, true, true, false, false},
        {"quit",
         ConfirmKind::quit,
         {SDL_SCANCODE_LEFT, SDL_SCANCODE_RETURN},
         false,
         false,
         true,
         false},
        {"close and set up",
         ConfirmKind::set_up_again,
         {SDL_SCANCODE_LEFT, SDL_SCANCODE_RETURN},
         false,
         false,
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int setups = 0;
        interface_host().request_setup_on_exit = [&] { ++setups; };
        MenuState state;
        menu_step(state);
        // Setting confirm is what asks for the popup. Two steps later it is shown with Cancel
        // focused, so Enter alone cancels, and the quitting button takes Left first.
        state.confirm = c.kind;
        menu_step(state);
        menu_step(state);
        EXPECT_TRUE(state.confirm_shown);
        EXPECT_EQ(focus_id(), item_id("##confirm", "Cancel"));
        bool stays = true;
        for (const SDL_Scancode key : c.keys) {
            stays = menu_step(state, {key}) && stays;
            // An idle frame separates the keys so that each counts as a new press. Once a step has
            // returned false no more frames run: for "quit", Left keeps the menu open, Enter
            // closes it, and both this step and the one after the loop are skipped.
            if (stays) stays = menu_step(state) && stays;
        }
        back_ = c.back;
        if (stays) stays = menu_step(state);
        EXPECT_EQ(stays, c.stays);
        EXPECT_EQ(state.quit_requested, c.quit);
        // Both kinds request the quit, but set_up_again also calls request_setup_on_exit, once.
        EXPECT_EQ(setups, c.setup ? 1 : 0);
        if (c.stays) {
            EXPECT_EQ(state.confirm, ConfirmKind::none);
            EXPECT_TRUE(menu_step(state));
        }
    }
}

}  // namespace
}  // namespace varnel::ui
