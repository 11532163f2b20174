// The interface over the game on a headless Dear ImGui context: when a frame is drawn at all,
// the hint and toast timing, the two ways the menu opens and closes, the game layer's panels,
// and the menu request under dialogs and a filter.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "gpu/ge/media_state.h"
#include "settings/settings.h"
#include "tests/ui/interface_fixture.h"
#include "ui/dialog_panel.h"
#include "ui/menu_shell.h"
#include "ui/over_game.h"
#include "ui/text_input.h"

namespace varnel::ui {
namespace {

using testing::kMs;

// Puts test members behind the interface host's hooks: a test sets a flag, a path or a page
// action, makes one flip with draw(), then reads the counters and recorded arguments to see what
// the interface did.
class OverGameTest : public testing::InterfaceFixture {
protected:
    void SetUp() override {
        InterfaceFixture::SetUp();
        // The over-game state belongs to free functions rather than to this object, so it would
        // carry over between tests; it is reset here and again in TearDown.
        reset_over_game();
        settings::current().menu_hint_seen = false;
        settings::current().menu_pause = true;
        settings::current().menu_pause_multiplayer = false;
        InterfaceHost& face = interface_host();
        // Begins and ends are counted separately so that draw() can notice a frame begun without
        // being ended.
        face.begin_frame = [this] { ++begun_; };
        face.end_frame = [this] { ++ended_; };
        face.save_settings = [this] { ++saves_; };
        // Gives out one path per call, oldest first, and nothing once the queue is empty, so one
        // screenshot cannot start two toasts.
        face.take_saved_screenshot = [this]() -> std::optional<std::string> {
            if (screenshots_.empty()) return std::nullopt;
            std::string path = screenshots_.front();
            screenshots_.pop_front();
            return path;
        };
        // Reading a key flag also clears it, so one press is delivered once; a test can look at
        // the flag afterwards to learn whether the key was consumed.
        face.take_tool_toggle = [this] { return std::exchange(tool_key_, false); };
        face.take_wishlist_toggle = [this] { return std::exchange(wishlist_key_, false); };
        face.take_mods_toggle = [this] { return std::exchange(mods_key_, false); };
        // Plays the modal loop: one frame per turn until the page returns false, which gives true.
        // The limit of 100 turns makes a page that never closes end with false instead of hanging
        // the test.
        face.run = [this](const std::function<bool()>& page, bool show_game) {
            run_showed_game_ = show_game;
            for (int i = 0; i < 100; ++i) {
                bool stays = true;
                frame([&] { stays = page(); });
                if (!stays) return true;
            }
            return false;
        };
        // Page 0 becomes a probe that notes whether the menu says the game is paused, then runs
        // the test's action, which may change the menu state from inside the frame.
        menu_pages()[0] = [this](MenuState& state) {
            page_paused_ = state.paused;
            if (page_action_) page_action_(state);
        };
    }
    void TearDown() override {
        // The installed page captures this fixture, and the page table outlives it, so the table
        // is emptied before the object goes away.
        menu_pages() = {};
        cancel_text_input();
        dismiss_system_dialog_now();
        reset_over_game();
        InterfaceFixture::TearDown();
    }

    // One flip's drawing; the number of interface frames it began.
    int draw(std::vector<SDL_Scancode> keys = {}) {
        // A difference rather than the total, so a test can draw many times without resetting the
        // counter. The begin/end check compares totals, so an imbalance left by an earlier flip
        // fails here too.
        const int before = begun_;
        frame([] { draw_over_game(); }, std::move(keys));
        EXPECT_EQ(begun_, ended_);
        return begun_ - before;
    }

    // ImGui keeps a window's record after it stops being drawn, so finding it by name is not
    // enough; Active tells that it was submitted in the latest frame.
    static bool window_drawn(const char* name) {
        ImGuiWindow* window = ImGui::FindWindowByName(name);
        return window != nullptr && window->Active;
    }

    int begun_ = 0, ended_ = 0, saves_ = 0;
    std::deque<std::string> screenshots_;
    bool tool_key_ = false, wishlist_key_ = false, mods_key_ = false;
    bool run_showed_game_ = false;
    bool page_paused_ = false;
    // Empty means the page does nothing and the menu stays open.
    std::function<void(MenuState&)> page_action_;
};

// Two separate reasons for no frame: first the hint was already seen, then the hint is due but no
// interface is attached.
TEST_F(OverGameTest, NothingToShowDrawsNoFrame) {
    settings::current().menu_hint_seen = true;
    EXPECT_EQ(draw(), 0);
    attached_ = false;
    settings::current().menu_hint_seen = false;
    EXPECT_EQ(draw(), 0);
}

TEST_F(OverGameTest, HintShowsTwelveSecondsUntilAMenuOpened) {
    struct Sample {
        std::int64_t at_ms;
        bool drawn;
        float alpha;  // the hint's global alpha: it fades out over its last second
    } const samples[] = {
        {0, true, 1.0f}, {10'900, true, 1.0f}, {11'500, true, 0.5f}, {12'000, false, 0.0f}};
    // The first sample is drawn at offset 0, so the hint's clock starts here and the offsets below
    // are its age.
    const std::int64_t start = now_;
    for (const Sample& s : samples) {
        now_ = start + s.at_ms * kMs;
        EXPECT_EQ(draw() == 1, s.drawn) << s.at_ms;
        if (!s.drawn) continue;
        ImGuiWindow* hint = ImGui::FindWindowByName("##hint");
        ASSERT_TRUE(hint != nullptr && hint->Active);
        // Bottom centre, one unit above the bottom edge, once fitted to its content (an
        // auto-sized window is placed from its second frame).
        if (s.at_ms > 0) {
            // 640 and 720 are the middle and the bottom edge of a 1280 by 720 display.
            EXPECT_NEAR(hint->Pos.x + hint->Size.x / 2, 640.0f, 1.0f) << s.at_ms;
            EXPECT_NEAR(hint->Pos.y + hint->Size.y, 720.0f - interface_frame().unit, 1.0f);
        }
        // The top byte of a vertex colour is its alpha. The largest one is used because
        // antialiased edges have fully transparent vertices; at 11.5 s half of the last second is
        // left, so about 127.5 is expected.
        unsigned top = 0;
        for (const ImDrawVert& v : hint->DrawList->VtxBuffer) top = std::max(top, v.col >> 24);
        EXPECT_NEAR(static_cast<float>(top), 255.0f * s.alpha, 2.0f) << s.at_ms;
    }
    // A new start: the hint shows again until the menu is opened once.
    reset_over_game();
    // The reset restarts the hint's clock but leaves the setting alone, which is still false after
    // a hint that merely ran out. Opening the menu is what sets it and saves it, once.
    EXPECT_EQ(draw(), 1);
    open_menu_over_game();
    EXPECT_TRUE(settings::current().menu_hint_seen);
    EXPECT_EQ(saves_, 1);
    menu_toggle_ = true;
    draw();  // the toggle closes the menu
    EXPECT_FALSE(menu_over_game());
    reset_over_game();
    // The same reset brings no hint now, because the setting outlasts it.
    EXPECT_EQ(draw(), 0);
}

// The second picture arrives at 2400 ms, so the draw at 4800 ms is 2400 ms into its toast and
// still shows it, while 4950 ms is 2550 ms in and shows nothing. Without the restart the toast
// would already be gone at 4800 ms.
TEST_F(OverGameTest, ScreenshotToast) {
    settings::current().menu_hint_seen = true;
    const std::int64_t start = now_;
    screenshots_.push_back("/shots/a.png");
    EXPECT_EQ(draw(), 1);
    EXPECT_TRUE(window_drawn("##screenshot_toast"));
    now_ = start + 2400 * kMs;
    screenshots_.push_back("/shots/b.png");  // restarts the toast
    EXPECT_EQ(draw(), 1);
    now_ = start + 4800 * kMs;
    EXPECT_EQ(draw(), 1);
    now_ = start + 4950 * kMs;
    EXPECT_EQ(draw(), 0);
}

TEST_F(OverGameTest, PausingAndRunningMenus) {
    settings::current().menu_hint_seen = true;
    // Paused: the modal loop over the last game picture; closed by the menu toggle after 1.5 s.
    page_action_ = [this](MenuState&) {
        // The page moves the clock itself, so the logged time also proves that it ran once: a
        // second run would add another 1500 ms and the log would say 3.0 s.
        now_ += 1500 * kMs;
        menu_toggle_ = true;
    };
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(menu_pauses());
    // True means the game goes on, false that the player chose to quit.
    EXPECT_TRUE(run_menu());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(run_showed_game_);
    EXPECT_TRUE(page_paused_);
    EXPECT_NE(out.find("[menu] opened; the game is paused\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[menu] closed after 1.5 s\n"), std::string::npos) << out;
    // Closing must hand input back to the game, or it would resume without controls.
    EXPECT_TRUE(game_input_);
    EXPECT_FALSE(interactive_);

    // Quit from the pausing menu ends it with false.
    page_action_ = [](MenuState& state) { state.quit_requested = state.close_requested = true; };
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(run_menu());
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("; quitting\n"), std::string::npos) << out;

    // Running: drawn over the game with game input off until it closes.
    settings::current().menu_pause = false;
    EXPECT_FALSE(menu_pauses());
    // With no action the page leaves the menu open, so the state between opening and closing can
    // be checked.
    page_action_ = nullptr;
    ::testing::internal::CaptureStdout();
    open_menu_over_game();
    EXPECT_TRUE(menu_over_game());
    EXPECT_FALSE(game_input_);
    EXPECT_TRUE(interactive_);
    EXPECT_EQ(draw(), 1);
    // The paused runs above left this true, so false shows that the page was drawn again and was
    // told the game is running.
    EXPECT_FALSE(page_paused_);
    page_action_ = [](MenuState& state) { state.quit_requested = state.close_requested = true; };
    draw();
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[menu] opened; the game keeps running\n"), std::string::npos) << out;
    EXPECT_NE(out.find("; quitting\n"), std::string::npos) << out;
    EXPECT_FALSE(menu_over_game());
    EXPECT_TRUE(game_input_);
    // A menu over the game has no return value to carry the quit, so the request waits to be
    // taken. Taking it clears it, hence false the second time.
    EXPECT_TRUE(take_quit_request());
    EXPECT_FALSE(take_quit_request());

    // In an ad hoc session the multiplayer setting decides.
    interface_host().adhoc_session_active = [] { return true; };
    // menu_pause is still false here, so a true answer can come only from the multiplayer setting.
    settings::current().menu_pause_multiplayer = true;
    EXPECT_TRUE(menu_pauses());
}

TEST_F(OverGameTest, PanelToggles) {
    settings::current().menu_hint_seen = true;
    std::vector<std::string> calls;
    bool tool_refuses = false;
    InterfaceHost& face = interface_host();
    // The argument tells a panel that this is its first frame since opening; returning false
    // refuses to stay open.
    face.tool_panel = [&](bool first) {
        calls.push_back(first ? "tools first" : "tools");
        return !tool_refuses;
    };
    face.wishlist_panel = [&](bool first) {
        calls.push_back(first ? "wishlist first" : "wishlist");
        return true;
    };
    face.mods_manager_panel = [&](bool first) {
        calls.push_back(first ? "mods first" : "mods");
        return true;
    };
    enum Key { tools, wishlist, mods, back };
    struct Case {
        Key key;
        const char* drawn;  // the panel drawn after the key; null: none
        const char* line;   // printed by the key, if anything
        bool game_input;
    } const cases[] = {
        {tools, "tools first", nullptr, false},
        {wishlist, "wishlist first", nullptr, false},  // switches straight over
        {wishlist, nullptr, nullptr, true},            // the same key closes it
        {wishlist, "wishlist first", nullptr, false},
        {mods, "mods first", "[mods] in-game manager opened; game keeps running", false},
        {mods, nullptr, "[mods] in-game manager closed", true},
        {tools, "tools first", nullptr, false},
        {mods, nullptr, "[mods] in-game manager closed", true},  // mods over tools closes
        {mods, "mods first", "[mods] in-game manager opened; game keeps running", false},
        {back, nullptr, "[mods] in-game manager closed", true},
    };
    // The rows form one sequence, each starting from the panel the previous one left, so their
    // order matters. The mods key, for example, switches over from the wishlist in the fifth row
    // but closes the tools panel in the eighth.
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(&c - cases));
        calls.clear();
        tool_key_ = c.key == tools;
        wishlist_key_ = c.key == wishlist;
        mods_key_ = c.key == mods;
        back_ = c.key == back;
        ::testing::internal::CaptureStdout();
        draw();
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (c.drawn) {
            // Exactly one call also shows that the panel being replaced was not drawn in the same
            // flip.
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0], c.drawn);
        } else {
            EXPECT_TRUE(calls.empty());
        }
        if (c.line) {
            // A row without a line does not check that the key printed nothing.
            EXPECT_NE(out.find(std::string(c.line) + "\n"), std::string::npos) << out;
        }
        EXPECT_EQ(game_input_, c.game_input);
    }
    // A tools panel that refuses its first frame closes at once.
    tool_refuses = true;
    // The last row left no panel open, so this key opens the tools panel, whose first call now
    // returns false.
    tool_key_ = true;
    ::testing::internal::CaptureStdout();
    draw();
    EXPECT_NE(::testing::internal::GetCapturedStdout().find(
                  "[tools] unavailable for current selection\n"),
              std::string::npos);
    EXPECT_TRUE(game_input_);
    EXPECT_FALSE(interactive_);
}

TEST_F(OverGameTest, DialogsBlockPanelsAndTheMenuRequest) {
    settings::current().menu_hint_seen = true;
    int drawn = 0;
    interface_host().mods_manager_panel = [&](bool) { return ++drawn, true; };
    mods_key_ = true;
    ::testing::internal::CaptureStdout();
    draw();
    // A panel has to be open before the loop, or the first case could not show that a dialog
    // closes it. The second case starts without one and tests the ignored key alone.
    ASSERT_EQ(drawn, 1);
    struct Case {
        const char* name;
        bool text_input;
    } const cases[] = {{"text input", true}, {"system dialog", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text_input)
            open_text_input({}, {});
        else
            open_system_dialog_now(DialogKind::message, {}, {});
        mods_key_ = true;
        drawn = 0;
        EXPECT_EQ(draw(), 1);  // the dialog's own frame
        EXPECT_EQ(drawn, 0);   // the open panel closed and the key was ignored
        // The key is consumed even though it is ignored, so it cannot open the panel later, once
        // the dialog has gone.
        EXPECT_FALSE(mods_key_);
        menu_toggle_ = true;
        EXPECT_FALSE(menu_requested());
        EXPECT_TRUE(menu_toggle_);  // left untaken
        // Cleared by hand because the refused request did not take it; otherwise it would leak
        // into the next case.
        menu_toggle_ = false;
        cancel_text_input();
        dismiss_system_dialog_now();
    }
    ::testing::internal::GetCapturedStdout();
}

// A filter that returns true blocks the request. The rows cover the toggle, the touch button, a
// vetoed toggle and no input at all.
TEST_F(OverGameTest, MenuRequestFilterVetoes) {
    struct Case {
        bool filter_on;
        bool touch;
        bool toggle;
        bool requested;
    } const cases[] = {{false, false, true, true},
                       {false, true, false, true},
                       {true, false, true, false},
                       {false, false, false, false}};
    for (const Case& c : cases) {
        const bool veto = c.filter_on;
        set_menu_request_filter([veto] { return veto; });
        bool touch = c.touch;
        interface_host().take_touch_menu = [&] { return std::exchange(touch, false); };
        menu_toggle_ = c.toggle;
        EXPECT_EQ(menu_requested(), c.requested);
        // Taken even when vetoed, so a blocked press does not open the menu after the filter lets
        // requests through again.
        EXPECT_FALSE(menu_toggle_);
    }
    // Calling an empty std::function would throw, so this also shows that an empty filter counts
    // as no filter.
    set_menu_request_filter({});
    menu_toggle_ = true;
    EXPECT_TRUE(menu_requested());
}

// Goes through the media layer's hook table instead of calling the interface directly, following
// one menu from request to quit to show that the hooks reach the same state.
TEST_F(OverGameTest, TheFlipReachesTheInterfaceThroughItsHooks) {
    settings::current().menu_hint_seen = true;
    install_display_hooks();
    MediaHostHooks& hooks = media_host_hooks();
    menu_toggle_ = true;
    EXPECT_TRUE(hooks.menu_requested());
    EXPECT_TRUE(hooks.menu_pauses());
    ::testing::internal::CaptureStdout();
    hooks.open_menu_over_game();
    EXPECT_TRUE(hooks.menu_over_game());
    page_action_ = [](MenuState& state) { state.quit_requested = state.close_requested = true; };
    frame([&] { hooks.draw_over_game(); });
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(begun_, 1);
    EXPECT_FALSE(hooks.menu_over_game());
    EXPECT_TRUE(hooks.take_quit_request());
    EXPECT_FALSE(hooks.take_quit_request());
    // The hook table is global, so it is emptied to keep later tests from reaching the interface
    // through it.
    hooks = MediaHostHooks{};
}

}  // namespace
}  // namespace varnel::ui
