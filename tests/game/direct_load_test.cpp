// The direct load of a save slot: the navigation and the selector observer as tables, whole
// runs through a simulator of the game's title menus with an injected clock and audio mute,
// and what the overlay draws.

#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game/direct_load.h"
#include "game/frame_hub.h"
#include "game/save_hook.h"
#include "input/pad_state.h"
#include "platform/sha256.h"
#include "tests/game/save_builder.h"
#include "tests/game/title_menu_fixture.h"
#include "ui/interface_host.h"
#include "ui/over_game.h"
#include "uibase/text/host_text.h"

namespace varnel::tq::direct_load {
namespace {

using testing::GuestFixture;
using testing::TitleSimulator;

// ---- Navigation and selector observer -----------------------------------------------------

std::vector<std::uint32_t> run_navigation(Navigation& nav, const MenuState& state, int frames) {
    // Collects the button mask of each frame. step() answers for the current frame and
    // finish_frame() moves the counters on, so the two must be called in pairs and in this order.
    std::vector<std::uint32_t> out;
    for (int i = 0; i < frames; ++i) {
        out.push_back(nav.step(state));
        nav.finish_frame();
    }
    return out;
}

TEST(Navigation, APressLastsFourFramesAndTwentyEmptyFramesFollow) {
    Navigation nav(0);
    // The 37 frames are 12 of waiting, 4 of the press, 20 of pause and the first frame of the next
    // press.
    const std::vector<std::uint32_t> out = run_navigation(nav, {1, 3, false}, 37);
    std::vector<std::uint32_t> expected(12, 0);
    expected.insert(expected.end(), 4, button_start);
    expected.insert(expected.end(), 20, 0);
    expected.push_back(button_start);
    EXPECT_EQ(out, expected);
}

TEST(Navigation, AMenuChangeWaitsTwelveFramesAndReleasesAtOnce) {
    Navigation nav(1);
    // Twenty frames are 12 of waiting, 4 of the press and 4 of the pause, so 16 empty frames would
    // still be due if the menu stayed the same.
    run_navigation(nav, {1, 3, false}, 20);  // in the pause after the first press
    // The new screen drops the rest of that pause and starts a fresh wait of 12 frames, which
    // makes the 13th frame the first one with a button.
    std::vector<std::uint32_t> out = run_navigation(nav, {2, 1, false}, 13);
    std::vector<std::uint32_t> expected(12, 0);
    expected.push_back(button_cross);
    EXPECT_EQ(out, expected);
    // In the middle of a press the change drops the buttons on its own frame.
    out = run_navigation(nav, {2, 1, false}, 1);
    // This is the second of the four frames of the cross press, so two are still owed when the
    // screen changes on the next line.
    EXPECT_EQ(out[0], button_cross);
    EXPECT_EQ(run_navigation(nav, {3, 1, true}, 1)[0], 0u);
    EXPECT_FALSE(nav.failed);
}

// Each row gives the slot wanted, the menu state, whether the selector was passed first, and then
// the expected press, failed and done. The same screen can be right or wrong depending on the
// selector: screen 5 with cursor 1 is done after it, but a failure without it.
TEST(Navigation, ThePressFollowsTheScreenAndTheCursor) {
    struct Case {
        std::uint32_t slot;
        MenuState state;
        bool selector_first;
        std::uint32_t press;
        bool failed;
        bool done;
    } cases[] = {
        {2, {2, 0, false}, false, button_down, false, false},
        {0, {2, 2, false}, false, button_up, false, false},
        {1, {2, 1, false}, false, button_cross, false, false},
        {1, {2, 3, false}, false, 0, true, false},
        {1, {3, 1, true}, true, button_cross, false, false},
        {1, {3, 1, false}, true, button_left, false, false},
        {1, {4, 1, false}, true, button_cross, false, false},
        {1, {0, 1, false}, true, 0, false, false},
        {1, {5, 1, false}, true, 0, false, true},
        {1, {5, 0, false}, true, 0, true, false},
        {1, {5, 1, false}, false, 0, true, false},
        {1, {3, 1, true}, false, 0, true, false},
        {1, {4, 0, false}, true, 0, true, false},
        {1, {1, 3, false}, true, 0, true, false},
        {1, {6, 1, false}, true, 0, true, false},
        {3, {1, 3, false}, false, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "slot " << c.slot << " screen " << c.state.screen
                                          << " cursor " << c.state.cursor);
        Navigation nav(c.slot);
        // One frame on screen 2 with the cursor on the slot lets the navigation note that the
        // selector was there. It is far short of the 12 frames of waiting, so it adds no press of
        // its own.
        if (c.selector_first) run_navigation(nav, {2, c.slot, false}, 1);
        std::uint32_t press = 0;
        // Fourteen frames cover the 12 empty ones and two of the press. Joining the masks with OR
        // gives the button whichever frame it fell on, and would also show a second button if one
        // were pressed.
        for (std::uint32_t b : run_navigation(nav, c.state, 14)) press |= b;
        EXPECT_EQ(press, c.press);
        EXPECT_EQ(nav.failed, c.failed);
        EXPECT_EQ(nav.done, c.done);
    }
}

// Before the selector was seen, all other inputs read as screen 0 with cursor 3. Afterwards states
// 4, 5 and 6 become screens 3, 4 and 5, while 7 and 12 both become 6. State 3 counts as the
// selector only when mode and preview are both true, and only state 4 passes mode on in the third
// field.
TEST(SelectorObserver, TheScreensAfterTheSelectorAreReadOnlyOnceItWasSeen) {
    struct Case {
        std::uint32_t state;
        bool mode, preview;
        MenuState before, after;  // before and after the selector was seen
    } cases[] = {
        {3, true, true, {2, 1, false}, {2, 1, false}},
        {3, false, true, {0, 3, false}, {0, 1, false}},
        {3, true, false, {0, 3, false}, {0, 1, false}},
        {4, true, true, {0, 3, false}, {3, 1, true}},
        {4, false, true, {0, 3, false}, {3, 1, false}},
        {5, true, true, {0, 3, false}, {4, 1, false}},
        {6, true, true, {0, 3, false}, {5, 1, false}},
        {7, true, true, {0, 3, false}, {6, 1, false}},
        {12, false, false, {0, 3, false}, {6, 1, false}},
        {2, true, true, {0, 3, false}, {0, 1, false}},
        {0, true, true, {0, 3, false}, {0, 1, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        SelectorObserver fresh;
        EXPECT_EQ(fresh.step(c.state, 1, c.mode, c.preview), c.before);
        SelectorObserver seen;
        // The selector is shown with cursor 0 and the row is then stepped with cursor 1, so the 1
        // in the after column must come from the second call and not from a remembered one.
        seen.step(3, 0, true, true);
        EXPECT_EQ(seen.step(c.state, 1, c.mode, c.preview), c.after);
        EXPECT_TRUE(seen.seen);
    }
}

// ---- Whole runs ---------------------------------------------------------------------------

constexpr std::int64_t second = 1'000'000'000;

// The members are public because the scripts of the run cases are lambdas that reach the fixture
// through a DirectLoad reference.
class DirectLoad : public ::testing::Test {
public:
    void SetUp() override {
        // A variable set in the caller's shell could refuse the request or add trace lines to the
        // output that the tests compare exactly.
        unsetenv("SKRQ_DISABLE_DIRECT_LOAD");
        unsetenv("SKRQ_LOAD_TRACE");
        scramble_settings() = testing::test_scramble();
        // The clock and the mute capture this fixture, so TearDown has to replace them before the
        // object is gone.
        set_clock([this] { return clock; });
        set_mute([this](bool muted) { mutes.push_back(muted); });
        // Slots 0, 1 and 2 are in use under different names, so a run that ends on the wrong slot
        // shows in the printed name.
        save.used(0, "Ivo").used(1, "Uma").used(2, "Ed").u32(1, testing::money_at, 5);
        bytes = save.encode(table);
        // One table serves three places: it encodes the file, lies in guest memory and decodes the
        // preview. They must agree, or the preview would not be ready.
        guest.memory().copy_in(layout::save_table, table);
        preview = decode_save_preview(bytes, table);
        ASSERT_EQ(preview.state, SavePreview::ready);
        // The first 104 bytes of the slot's block, in plain form, are what the simulator is given
        // as the character to put in play.
        character.assign(save.bytes.begin() + slot_block(1),
                         save.bytes.begin() + slot_block(1) + 104);
    }
    // The request is reset while the clock and the mute still belong to this fixture, and only
    // then are they taken away. A test may call this in the middle and follow it with SetUp.
    void TearDown() override {
        reset_request();
        set_clock({});
        set_mute({});
        scramble_settings() = ScrambleSettings{};
    }

    // The game reads its save through the profile's hook (no preview folder: the write fails).
    void game_reads(const std::vector<std::uint8_t>& file) {
        save_preview_seen(guest.memory(), folder / "ms0", "QDKX58273", "KLDRSAV.BIN", file);
    }
    // Takes a request through to a started run. The start can be taken once, so the second
    // take_start() must answer false. A failed ASSERT leaves only this helper, and the calling
    // test goes on.
    void start(std::uint32_t slot = 1) {
        request(slot, preview.slots[slot]);
        ASSERT_TRUE(pending());
        ASSERT_TRUE(take_start());
        ASSERT_FALSE(take_start());
    }
    // One presented frame: the hub's step, then the pad sampler; answers the pad the game sees.
    input::PadState frame(input::PadState pad = {}) {
        // The integer division gives 16,666,666 ns. The clock moves before the step, so the first
        // frame already sees a time one step after the start.
        clock += second / 60;
        portrait_camera_driver()->frame(guest.runtime);
        filter_pad(pad);
        return pad;
    }
    // Frames through the simulator until the run ends or `limit` frames passed.
    int simulate(TitleSimulator& sim, int limit = 2000) {
        // Each frame's filtered buttons go to the simulator, whose answer sets the menu that the
        // next frame reads. The result is the number of frames when the run ends by itself, and
        // limit + 1 when the limit stopped it.
        int n = 0;
        while (active() && n++ < limit) sim.answer(frame().buttons);
        return n;
    }
    TitleSimulator simulator(std::function<void()> save_read = {}) {
        // Without a callback of its own, the simulator reads back the very bytes the preview was
        // made from, which is what a run needs to succeed.
        if (!save_read) save_read = [this] { game_reads(bytes); };
        return TitleSimulator(guest, character, save_read);
    }

    // Starts at 1000 s in nanoseconds. The cases of one test share it, so it runs on from one case
    // to the next.
    std::int64_t clock = 1000 * second;
    std::vector<bool> mutes;
    GuestFixture guest;
    const SaveTable table = testing::shuffled_table(3);
    testing::PlainSave save;
    std::vector<std::uint8_t> bytes;
    SavePreview preview;
    std::vector<std::uint8_t> character;
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "no-such-game-folder";
};

TEST_F(DirectLoad, ARunWalksTheMenusToTheSlotAndChecksTheCharacter) {
    ::testing::internal::CaptureStdout();
    start(1);
    TitleSimulator sim = simulator();
    simulate(sim);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(sim.stage, TitleSimulator::Stage::game);
    EXPECT_EQ(sim.cursor, 1u);
    EXPECT_FALSE(active());
    // Slots are printed counting from one, so slot 1 appears as slot=2. The save is verified on
    // the way through the menus, and ready comes last, once the character is in play.
    EXPECT_EQ(out,
              "[direct-load] requested slot=2 drovan=Uma\n"
              "[direct-load] verified slot=2 drovan=Uma\n"
              "[direct-load] ready slot=2 drovan=Uma state=09400000 orlen=777\n");
    // Sound goes off once at the start and on again once at the end, with no repeated calls
    // between.
    EXPECT_EQ(mutes, (std::vector<bool>{true, false}));
    EXPECT_FALSE(visible());
}

TEST_F(DirectLoad, TheLoadTraceShowsPressesAndEveryThirtiethFrame) {
    setenv("SKRQ_LOAD_TRACE", "1", 1);
    ::testing::internal::CaptureStdout();
    start(1);
    TitleSimulator sim = simulator();
    simulate(sim);
    const std::string out = ::testing::internal::GetCapturedStdout();
    unsetenv("SKRQ_LOAD_TRACE");
    // Flips count from one, so after 12 empty frames the first press of Start falls on the 13th.
    EXPECT_NE(out.find("[direct-load] flip=13 screen=1 cursor=3 buttons=0008\n"), out.npos) << out;
    // The trace prints on frames 1 and 31, which are 30 apart. While the menu pointer is zero the
    // line ends there; index, state and mode follow only once there is a menu record.
    EXPECT_NE(out.find("[load-trace] f=1 state=00000000 overlay=1000004F/3C0209A6 menu=00000000\n"),
              out.npos)
        << out;
    EXPECT_NE(out.find("[load-trace] f=31 state=00000000 overlay=8E02001C/0E21993E menu=09100000 "
                       "index=0 state=3 mode=1\n"),
              out.npos)
        << out;
    EXPECT_NE(out.find("[direct-load] ready slot=2"), out.npos);
}

// One way to disturb a run: the script acts on a run that has just started for slot 1, and the
// text id names the message it has to end with.
struct RunCase {
    const char* label;
    std::function<void(DirectLoad&)> script;
    const char* text_id;  // null: the run goes on
};

TEST_F(DirectLoad, ARunStopsWithAMessage) {
    RunCase cases[] = {
        {"exactly 90 s goes on",
         [](DirectLoad& t) {
             t.frame();
             // frame() adds one step itself, so the jump is shortened by that step and the second
             // frame lands exactly 90 s after the first. The limit therefore counts from the first
             // frame and still includes 90 s itself.
             t.clock += 90 * second - second / 60;
             t.frame();
         },
         nullptr},
        {"90 s and 1 ns time out",
         [](DirectLoad& t) {
             t.frame();
             t.clock += 90 * second - second / 60 + 1;
             t.frame();
         },
         "launcher.save.load_timeout"},
        {"a button on frame 15 is ignored",
         [](DirectLoad& t) {
             // Fourteen frames pass first, so the button arrives on the 15th. It does not cancel,
             // yet it is still kept from the game.
             for (int i = 0; i < 14; ++i) t.frame();
             const input::PadState pad = t.frame({0x4000, 0x80, 0x80, 0x80, 0x80});
             EXPECT_EQ(pad.buttons, 0u);
         },
         nullptr},
        {"a button on frame 16 cancels with a neutral pad",
         [](DirectLoad& t) {
             for (int i = 0; i < 15; ++i) t.frame();
             // This is the 16th frame, the first on which a button cancels. The press that cancels
             // is swallowed too and the sticks are centred, so the game sees nothing of it.
             const input::PadState pad = t.frame({0x0001, 0x00, 0xFF, 0x10, 0x20});
             EXPECT_EQ(pad.buttons, 0u);
             EXPECT_EQ(pad.left_x, 0x80);
             EXPECT_EQ(pad.left_y, 0x80);
             EXPECT_EQ(pad.right_x, 0x80);
             EXPECT_EQ(pad.right_y, 0x80);
         },
         "launcher.save.load_cancelled"},
        {"analog movement never cancels",
         [](DirectLoad& t) {
             // A hundred frames go well past the first 15, so the sticks are also tried while a
             // button would cancel.
             for (int i = 0; i < 100; ++i) {
                 const input::PadState pad = t.frame({0, 0x00, 0xFF, 0x00, 0xFF});
                 EXPECT_EQ(pad.left_x, 0x80);
                 EXPECT_EQ(pad.right_y, 0x80);
             }
         },
         nullptr},
        {"the selector before the save was read",
         [](DirectLoad& t) {
             // An empty lambda still counts as a callback, so simulator() does not put the default
             // read in its place and the run reaches the selector with no save seen.
             TitleSimulator sim = t.simulator([] {});
             t.simulate(sim, 100);
         },
         "launcher.save.load_changed"},
        {"another save read",
         [](DirectLoad& t) {
             testing::PlainSave other = t.save;
             // Only the name in the chosen slot differs. The file is encoded with the same table,
             // so it can be read and is turned down for its content.
             other.used(1, "Uma2");
             const std::vector<std::uint8_t> file = other.encode(t.table);
             TitleSimulator sim = t.simulator([&] { t.game_reads(file); });
             t.simulate(sim, 100);
         },
         "launcher.save.load_changed"},
        {"a save that cannot be read",
         [](DirectLoad& t) {
             std::vector<std::uint8_t> file = t.bytes;
             // A single flipped bit in the encoded file is enough, and the player gets the same
             // message as for a different save.
             file[5] ^= 1;
             TitleSimulator sim = t.simulator([&] { t.game_reads(file); });
             t.simulate(sim, 100);
         },
         "launcher.save.load_changed"},
        {"another character in play",
         [](DirectLoad& t) {
             // Only the simulator's copy of the character changes. The save it reads still matches
             // the preview, so the difference can show only once the game is in play.
             t.character[0] ^= 1;
             TitleSimulator sim = t.simulator();
             t.simulate(sim);
         },
         "launcher.save.load_changed"},
        {"no player block in game",
         [](DirectLoad& t) {
             TitleSimulator sim = t.simulator();
             // The loop stops as soon as the simulator is in the game, before the run has had a
             // frame to look at the player, so the pointer changed below is the first one it finds
             // there.
             while (active() && sim.stage != TitleSimulator::Stage::game)
                 sim.answer(t.frame().buttons);
             t.guest.memory().store32(layout::player_state_pointer, 0x09FFFF00);
             t.frame();
         },
         "launcher.save.load_changed"},
        {"menu state 7",
         [](DirectLoad& t) {
             TitleSimulator sim = t.simulator();
             while (sim.stage != TitleSimulator::Stage::confirm) sim.answer(t.frame().buttons);
             // Once the selector was seen, state 7 reads as screen 6, which the navigation takes
             // as a failure.
             t.guest.memory().store32(testing::menu_record + layout::title_menu_state, 7);
             t.frame();
         },
         "launcher.save.load_unexpected"},
        {"the title screen after the selector",
         [](DirectLoad& t) {
             TitleSimulator sim = t.simulator();
             while (sim.stage != TitleSimulator::Stage::selector) sim.answer(t.frame().buttons);
             // This frame lets the run see the selector. Without it the title screen that follows
             // would be an ordinary first screen and not a step back.
             t.frame();
             t.guest.title_screen();
             t.frame();
         },
         "launcher.save.load_unexpected"},
        {"a menu request",
         [](DirectLoad& t) {
             t.frame();
             // The menu key through the filter the run installed: swallowed, and the run ends.
             ui::InterfaceHost& face = ui::interface_host();
             face.attached = [] { return true; };
             bool toggle = true;
             // The exchange hands out the key press once and clears it, so the false in toggle
             // below proves that the press was taken although menu_requested() denied it.
             face.take_menu_toggle = [&toggle] { return std::exchange(toggle, false); };
             EXPECT_FALSE(ui::menu_requested());
             EXPECT_FALSE(toggle);
             // The host is shared and its callback refers to the local toggle, so it must be
             // emptied before this script returns.
             face = {};
             EXPECT_FALSE(veto_menu_request());
         },
         "launcher.save.load_cancelled"},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a new run: the old request and callbacks go, guest memory is reset, and
        // SetUp rebuilds the save, the preview and the character that a script may have changed.
        // The mute log is cleared separately because SetUp does not touch it.
        TearDown();
        guest.reset();
        SetUp();
        mutes.clear();
        ::testing::internal::CaptureStdout();
        start(1);
        c.script(*this);
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (c.text_id == nullptr) {
            EXPECT_TRUE(active()) << out;
            // A run that goes on is still muted. It is left active here, and the TearDown of the
            // next case or of the test ends it.
            EXPECT_EQ(mutes, std::vector<bool>{true});
            continue;
        }
        EXPECT_FALSE(active());
        EXPECT_NE(out.find(std::string("[direct-load] slot=2 ") + c.text_id + "\n"), out.npos)
            << out;
        EXPECT_EQ(mutes, (std::vector<bool>{true, false})) << out;
        // The message stays for 8 s.
        EXPECT_TRUE(visible());
        // One nanosecond before the 8 s are over the message still shows, and at exactly 8 s it is
        // gone.
        clock += 8 * second - 1;
        EXPECT_TRUE(visible()) << out;
        clock += 1;
        EXPECT_FALSE(visible());
        // Without a run the pad and the menu are the player's again.
        input::PadState pad{0x4000, 1, 2, 3, 4};
        filter_pad(pad);
        EXPECT_EQ(pad.buttons, 0x4000u);
        EXPECT_EQ(pad.right_y, 4);
        EXPECT_FALSE(veto_menu_request());
    }
}

TEST_F(DirectLoad, RefusedRequestsLeaveNothingPending) {
    DrovanSummary short_key = preview.slots[1];
    // The full appearance key has 64 characters, so dropping one makes it too short while the rest
    // of the summary stays valid.
    short_key.appearance.pop_back();
    DrovanSummary no_name = preview.slots[1];
    no_name.name.clear();
    struct Case {
        const char* label;
        std::uint32_t slot;
        DrovanSummary summary;
        const char* disable;
        bool accepted;
    } cases[] = {
        {"slot 2", 2, preview.slots[2], nullptr, true},
        {"slot 3", 3, preview.slots[1], nullptr, false},
        {"an absent slot", 0, DrovanSummary{}, nullptr, false},
        {"a 63-character key", 1, short_key, nullptr, false},
        {"no name", 1, no_name, nullptr, false},
        {"disabled with 1", 1, preview.slots[1], "1", false},
        {"disabled with 10", 1, preview.slots[1], "10", false},
        {"0 enables", 1, preview.slots[1], "0", true},
        {"empty enables", 1, preview.slots[1], "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        reset_request();
        if (c.disable)
            setenv("SKRQ_DISABLE_DIRECT_LOAD", c.disable, 1);
        else
            unsetenv("SKRQ_DISABLE_DIRECT_LOAD");
        // Only the first character of the variable counts: 10 disables just as 1 does, while 0 and
        // an empty value leave the direct load on.
        EXPECT_EQ(enabled(), c.disable == nullptr || c.disable[0] != '1');
        request(c.slot, c.summary);
        EXPECT_EQ(pending(), c.accepted);
        ::testing::internal::CaptureStdout();
        // An accepted start prints its requested line, which is captured here to keep the test's
        // output quiet. A refused request must have nothing to start.
        EXPECT_EQ(take_start(), c.accepted);
        ::testing::internal::GetCapturedStdout();
    }
    unsetenv("SKRQ_DISABLE_DIRECT_LOAD");
    reset_request();
    EXPECT_FALSE(active());
    EXPECT_FALSE(take_start());
}

TEST_F(DirectLoad, MessagesAreTheEnglishTexts) {
    struct Case {
        const char* id;
        const char* english;
    } cases[] = {
        {"launcher.save.load_cancelled", "Automatic load cancelled. Continue manually."},
        {"launcher.save.load_changed", "The selected save changed. Please load it manually."},
        {"launcher.save.load_timeout", "Automatic load timed out. Continue manually."},
        {"launcher.save.load_unexpected",
         "Automatic load stopped at an unexpected screen. Continue manually."},
    };
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {960, 544};
    io.DeltaTime = 1.0f / 60;
    io.IniFilename = nullptr;
    unsigned char* pixels;
    int w, h;
    // No renderer is attached, so asking for the pixels is what builds the font atlas that
    // NewFrame needs.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ::testing::internal::CaptureStdout();
        start(2);
        // Ends the run that was just started with the given message, without any frame in between.
        fail(c.id);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "[direct-load] requested slot=3 drovan=Ed\n[direct-load] slot=3 " +
                      std::string(c.id) + "\n");
        EXPECT_EQ(ui::host_text::get(c.id), c.english);
        // The message bar: its rectangle's colour across the top, then the message's glyphs.
        ImGui::NewFrame();
        draw();
        ImDrawList* list = ImGui::GetForegroundDrawList();
        ASSERT_GE(list->VtxBuffer.Size, 4);
        const ImDrawVert* v = list->VtxBuffer.Data;
        EXPECT_EQ(v[0].col, IM_COL32(10, 20, 26, 240));
        const float bar = ImGui::GetFontSize() * 2.5f;
        EXPECT_EQ(v[0].pos.x, 0);
        EXPECT_EQ(v[0].pos.y, 0);
        // A filled rectangle lists its corners clockwise from the top left, so vertex 2 is the
        // bottom right one.
        EXPECT_EQ(v[2].pos.x, 960);
        EXPECT_EQ(v[2].pos.y, bar);
        // One quad per visible glyph of the English message.
        int glyphs = 0;
        for (const char* p = c.english; *p; ++p) glyphs += *p != ' ';
        // Four vertices belong to the bar and four to each visible glyph. The cancelled message
        // has 40 characters besides its spaces, which makes 164.
        EXPECT_EQ(list->VtxBuffer.Size, 4 + 4 * glyphs);
        EXPECT_EQ(v[4].col, IM_COL32(240, 220, 170, 255));
        EXPECT_GE(v[4].pos.x, ImGui::GetFontSize());
        // Closes the frame, so that the next message can open a new one with an empty foreground
        // list.
        ImGui::Render();
    }
    ImGui::DestroyContext();
}

TEST_F(DirectLoad, TheLoadingScreenCentresItsLineOverARoundedBox) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {960, 544};
    io.DeltaTime = 1.0f / 60;
    io.IniFilename = nullptr;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    ::testing::internal::CaptureStdout();
    start(1);
    ::testing::internal::GetCapturedStdout();
    ImGui::NewFrame();
    // The loading line is drawn as soon as the run has started, before its first frame.
    draw();
    const ImDrawList* list = ImGui::GetForegroundDrawList();
    const float s = 544 * 0.038f;  // 20.672, inside 14..32
    const std::string line = "Loading Uma...";
    // Measured with the same font and size as the drawing, so the expected positions follow the
    // font and not fixed numbers.
    const float width = ImGui::GetFont()->CalcTextSizeA(s, FLT_MAX, 0, line.c_str()).x;
    const float x = (960 - width) * 0.5f, y = 544 * 0.64f;
    float min_x = 1e9f, min_y = 1e9f, max_x = -1e9f, max_y = -1e9f;
    int box = 0, text = 0, hint = 0;
    for (const ImDrawVert& v : list->VtxBuffer) {
        // The box, the line and the hint share one vertex list and are told apart by colour alone.
        // The transparent vertices that smooth the box's edge have another alpha and so stay out
        // of its bounds.
        if (v.col == IM_COL32(10, 20, 26, 205)) {
            ++box;
            min_x = std::min(min_x, v.pos.x);
            min_y = std::min(min_y, v.pos.y);
            max_x = std::max(max_x, v.pos.x);
            max_y = std::max(max_y, v.pos.y);
        }
        if (v.col == IM_COL32(218, 245, 200, 255)) {
            ++text;
            EXPECT_GE(v.pos.x, x - 1);
            EXPECT_LE(v.pos.x, x + width + 1);
            EXPECT_GE(v.pos.y, y - 1);
        }
        if (v.col == IM_COL32(232, 238, 242, 255)) {
            ++hint;
            EXPECT_GE(v.pos.y, 544 * 0.76f - 1);
        }
    }
    EXPECT_GT(box, 4);  // rounded: more than a plain quad
    // The box reaches one text size past the line on each side, half a size above its top and 1.6
    // sizes below it. With y at 348.16 that is from about 337.8 down to 381.2. The tolerance
    // covers the half pixel by which edge smoothing moves the solid vertices.
    EXPECT_NEAR(min_x, x - s, 0.5f);
    EXPECT_NEAR(max_x, x + width + s, 0.5f);
    EXPECT_NEAR(min_y, y - s * 0.5f, 0.5f);
    EXPECT_NEAR(max_y, y + s * 1.6f, 0.5f);
    EXPECT_EQ(text, 4 * 13);  // one quad per glyph of "Loading Uma..." but its space
    EXPECT_EQ(hint, 4 * 16);  // "Press Esc to cancel" but its spaces
    ImGui::Render();
    ImGui::DestroyContext();
}

}  // namespace
}  // namespace varnel::tq::direct_load
