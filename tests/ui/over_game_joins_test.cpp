// What each flip's drawing over the game brings along: the touch controls while the renderer
// shows them (and neither the menu nor a dialog covers the game), and one step of the
// input-script player, attached or not.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "settings/settings.h"
#include "tests/ui/interface_fixture.h"
#include "ui/dialog_panel.h"
#include "ui/input_script.h"
#include "ui/over_game.h"
#include "ui/text_input.h"

namespace varnel::ui {
namespace {

class OverGameJoins : public testing::InterfaceFixture {
protected:
    void SetUp() override {
        InterfaceFixture::SetUp();
        reset_over_game();
        settings::current().menu_hint_seen = true;
        settings::current().menu_pause = false;
        InterfaceHost& face = interface_host();
        face.begin_frame = [this] { ++begun_; };
        face.end_frame = [this] { ++ended_; };
        face.save_settings = [] {};
        face.touch_controls_visible = [this] { return touch_visible_; };
        face.draw_touch_controls = [this] { ++touch_draws_; };
    }
    void TearDown() override {
        cancel_text_input();
        dismiss_system_dialog_now();
        reset_over_game();
        InterfaceFixture::TearDown();
    }

    bool touch_visible_ = false;
    int begun_ = 0, ended_ = 0, touch_draws_ = 0;
};

TEST_F(OverGameJoins, TouchControlsAreDrawnWhileTheRendererShowsThem) {
    enum class Cover { none, menu, text_input, dialog };
    const struct Case {
        const char* name;
        bool visible;
        Cover cover;
        int frames;  // interface frames begun by the flip
        int draws;   // touch-control drawings
    } cases[] = {
        {"shown", true, Cover::none, 1, 1},
        {"hidden", false, Cover::none, 0, 0},
        {"under the menu", true, Cover::menu, 1, 0},
        {"under text input", true, Cover::text_input, 1, 0},
        {"under a dialog", true, Cover::dialog, 1, 0},
    };
    ::testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        touch_visible_ = c.visible;
        if (c.cover == Cover::menu) open_menu_over_game();
        if (c.cover == Cover::text_input) open_text_input({}, {});
        if (c.cover == Cover::dialog) open_system_dialog_now(DialogKind::message, {}, {});
        begun_ = ended_ = touch_draws_ = 0;
        frame([] { draw_over_game(); });
        EXPECT_EQ(begun_, c.frames);
        EXPECT_EQ(ended_, c.frames);
        EXPECT_EQ(touch_draws_, c.draws);
        cancel_text_input();
        dismiss_system_dialog_now();
        reset_over_game();
    }
    ::testing::internal::GetCapturedStdout();
}

// The player counts flips: each draw over the game, with or without an interface, is one frame.
TEST_F(OverGameJoins, EachFlipIsOneFrameOfTheInputScript) {
    ::setenv("SKRQ_INPUT_SCRIPT", "2:shot second;3:shot third", 1);
    ::unsetenv("SKRQ_INPUT_LIVE");
    ::testing::internal::CaptureStdout();
    script::attach();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[script] 2 steps\n");

    const struct Step {
        bool attached;
        const char* printed;
    } steps[] = {
        {true, ""},
        {false, "[script] frame 2: shot second\n"},
        {true, "[script] frame 3: shot third\n"},
    };
    for (const Step& s : steps) {
        attached_ = s.attached;
        ::testing::internal::CaptureStdout();
        frame([] { draw_over_game(); });
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), s.printed);
    }
    ::unsetenv("SKRQ_INPUT_SCRIPT");
}

}  // namespace
}  // namespace varnel::ui
