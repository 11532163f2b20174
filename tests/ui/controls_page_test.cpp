// The Controls page and the binding capture on the headless interface, with the layer's capture
// and the gamepad as fields the test sets, and a copy of the game profile the test shapes.

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "input/bindings.h"
#include "profile/camera_driver.h"
#include "profile/game_profile.h"
#include "tests/ui/pages_fixture.h"
#include "ui/controls_page.h"
#include "ui/menu_shell.h"
#include "uibase/text/host_text.h"

namespace varnel::ui {
namespace {

// Drives the Controls page without a real layer: the tests shape the settings, the game profile
// and the capture hooks, draw frames, then read back the rows, notes and saved values. The page
// reaches the fixture through two globals, `controls_face()` and `page_profile_override()`, which
// SetUp fills and TearDown clears because they refer to members of the fixture. A binding capture
// takes two steps: pressing a row begins it, and a later frame collects the answer the test has
// left in `captured_`. The tables of cases restore the settings before each case, so that no case
// builds on the one before.
const auto kFolder = testing::pages_data_folder("skrq-ui-controls");

// The claims on F7 and F10 read these two flags. They are globals because the claims are
// registered once and outlive the fixture that registered them, so they cannot look at its
// members.
bool wishlist_on = false;
bool pack_installed = false;

// Fills the hook of a camera driver: the Aim speed row depends on the hook being set, and the
// cases compare a driver with it to one without.
bool aim_boost() { return false; }

class ControlsPage : public testing::PagesFixture {
protected:
    void SetUp() override {
        PagesFixture::SetUp();
        // SetUp runs for each test, but this initializer runs once per process, so a second test
        // does not claim the same keys again.
        static const bool claimed = [] {
            input::claim_key(64, [] { return wishlist_on; });
            input::claim_key(67, [] { return pack_installed; });
            return true;
        }();
        (void)claimed;
        // The flags outlive a test, so one that turned them on must not leave a claim active for
        // the next.
        wishlist_on = pack_installed = false;
        profile_ = game();
        profile_.player_name_label = "Hunter name";
        // The page gets a pointer, not a copy, so a case can change `profile_` after SetUp and the
        // next frame shows it.
        page_profile_override() = &profile_;
        ControlsFace& c = controls_face();
        c.gamepad_name = [this] { return pad_; };
        c.begin_binding_capture = [this](bool pad) {
            capturing_ = true;
            began_pad_ = pad;
        };
        c.capturing_binding = [this] { return capturing_; };
        // Hands the answer over once and empties the field, so that later frames do not bind the
        // same key again.
        c.take_captured_binding = [this] { return std::exchange(captured_, std::nullopt); };
        c.capture_refused_reserved = [this] { return refused_; };
    }
    void TearDown() override {
        // The hooks captured `this` and the override points at `profile_`; both must go before the
        // fixture is destroyed.
        controls_face() = ControlsFace{};
        page_profile_override() = nullptr;
        host_text::set_provider(nullptr);
        PagesFixture::TearDown();
    }
    void show(const char* focus = nullptr, int step = 0) { page_frame(controls_page, focus, step); }

    // Starts a capture on the keyboard row (or pad row) of `action` and answers it with `value`.
    void capture(input::Action action, bool pad, std::uint16_t value, bool refused = false) {
        // The keyboard row and the pad row of an action carry the same label, so the scope tells
        // them apart: the action's number plus 100 for the pad row, -1 for the keyboard row.
        focus_scope_ = pad ? static_cast<int>(action) + 100 : -1;
        press(controls_page, input::info(action).label);
        focus_scope_ = -1;
        // A failed assertion here leaves only this helper, not the test that called it; the checks
        // after the call still run.
        ASSERT_TRUE(menu_.capturing);
        ASSERT_EQ(began_pad_, pad);
        // The value is stored even when it is 0. With `refused` false, 0 stands for a capture that
        // ended without a binding, as the Esc case uses it.
        captured_ = value;
        refused_ = refused;
        // The capture must be over and its answer in place before the frame is drawn, because that
        // frame takes the answer, changes the binding and sets the note.
        capturing_ = false;
        show();
        refused_ = false;
    }

    GameProfile profile_;
    std::optional<std::string> pad_;
    bool capturing_ = false;
    bool began_pad_ = false;
    std::optional<std::uint16_t> captured_;
    bool refused_ = false;
};

TEST_F(ControlsPage, RowsFollowTheSettingsAndTheProfile) {
    static const TriggerProfile kTriggers[] = {{"one", "First pair"}, {"two", "Second pair"}};
    // The drivers are static because the profile keeps a pointer to them until TearDown, after the
    // locals of this test are gone.
    static const CameraDriver kNoAim{};
    static CameraDriver with_aim{};
    with_aim.aim_boost = aim_boost;
    settings::Settings& s = settings::current();
    struct Case {
        const char* name;
        std::function<void()> set_up;
        const char* row;
        // How far to move the focused `row` before reading the result; 0 only draws. For the right
        // dead zone, position 0 is "Same as left" (stored as -1) and position 1 is 0%, so 0.14
        // sits at position 15 and a step of 1 gives position 16, or 15%.
        int step;
        // Run after the last frame of the case, so it sees the rows as drawn then; `note` gives
        // "open:" or "locked:" with the reason, and a missing row reads as "<no row>".
        std::function<std::string()> result;
        std::string expected;
    } const cases[] = {
        {"no gamepad", [] {}, nullptr, 0, [&] { return value("Connected"); },
         "No gamepad; the keyboard and mouse drive the game"},
        {"an unnamed gamepad", [&] { pad_ = ""; }, nullptr, 0, [&] { return value("Connected"); },
         "Gamepad"},
        {"a named gamepad", [&] { pad_ = "Pad X"; }, nullptr, 0, [&] { return value("Connected"); },
         "Pad X"},
        {"right dead zone follows the left", [&] { s.right_dead_zone = -1; }, nullptr, 0,
         [&] { return value("Right stick dead zone"); }, "Same as left"},
        {"right dead zone 0 is position 1", [&] { s.right_dead_zone = 0; }, nullptr, 0,
         [&] { return value("Right stick dead zone"); }, "0%"},
        {"position 0 stores -1", [&] { s.right_dead_zone = 0; }, "Right stick dead zone", -1,
         [&] { return saved("input.right_dead_zone"); }, "same"},
        {"position 16 shows 15%", [&] { s.right_dead_zone = 0.14f; }, "Right stick dead zone", 1,
         [&] { return value("Right stick dead zone") + " " + saved("input.right_dead_zone"); },
         "15% 0.15"},
        {"no trigger profiles, no row", [&] { profile_.trigger_profiles = {}; }, nullptr, 0,
         [&] { return value("Trigger profile"); }, "<no row>"},
        {"a stored 7 shows the second",
         [&] {
             profile_.trigger_profiles = kTriggers;
             // Past the end on purpose: with two pairs the choices are 0 (Standard), 1 and 2, so 7
             // is shown as the last one instead of being used as an index.
             s.trigger_profile = 7;
         },
         nullptr, 0, [&] { return value("Trigger profile"); }, "Second pair"},
        {"up from the last wraps to Standard",
         [&] {
             profile_.trigger_profiles = kTriggers;
             // Shown as position 2, the last, so one step up comes round to position 0.
             s.trigger_profile = 7;
         },
         "Trigger profile", 1, [&] { return value("Trigger profile"); }, "Standard (L / R)"},
        {"right stick off",
         [&] {
             profile_.camera_driver = &with_aim;
             s.right_stick = settings::RightStick::off;
         },
         nullptr, 0,
         [&] {
             return note("Analog camera") + " | " + note("Invert camera horizontally") + " | " +
                    note("Swap camera axes") + " | " + note("Right stick D-pad point");
         },
         "locked:Right stick is not the camera | locked:Right stick is not the camera | "
         "locked:Right stick is not the camera | locked:Right stick is not the D-pad"},
        {"right stick D-pad with a camera driver",
         [&] {
             profile_.camera_driver = &with_aim;
             // Unlike the off setting above, this leaves the analog camera open along with the
             // D-pad point, since the game has a camera driver.
             s.right_stick = settings::RightStick::dpad;
         },
         nullptr, 0,
         [&] { return note("Analog camera") + " | " + note("Right stick D-pad point"); },
         "open: | open:"},
        {"analog camera off",
         [&] {
             profile_.camera_driver = &with_aim;
             s.analog_camera = false;
         },
         nullptr, 0, [&] { return note("Camera speed") + " | " + note("Aim speed"); },
         "locked:Analog camera is off | locked:Analog camera is off"},
        {"no aim hook, no Aim speed", [&] { profile_.camera_driver = &kNoAim; }, nullptr, 0,
         [&] { return value("Camera speed") + " | " + value("Aim speed"); },
         "190 deg/s | <no row>"},
        {"no camera driver",
         [&] {
             // Without a driver the analog row is gone, not locked, while the inversion row
             // remains usable.
             profile_.camera_driver = nullptr;
             s.right_stick = settings::RightStick::camera;
         },
         nullptr, 0,
         [&] { return value("Analog camera") + " | " + note("Invert camera vertically"); },
         "<no row> | open:"},
        {"sensitivity", [] {}, nullptr, 0, [&] { return value("Mouse sensitivity"); }, "0.10 deg"},
        {"mouse off", [&] { s.mouse = false; }, nullptr, 0,
         [&] { return note("Mouse sensitivity") + " | " + note("Invert mouse vertically"); },
         "locked:Mouse is off | locked:Mouse is off"},
        {"touch off", [&] { s.touch_controls = false; }, nullptr, 0,
         [&] {
             // The first row is the switch itself and must stay open, or touch controls could not
             // be turned on again from here.
             return note("On-screen controls") + " | " + note("D-pad") + " | " +
                    note("Controls opacity") + " | " + note("Controls size") + " | " +
                    note("Touch camera speed");
         },
         "open: | locked:On-screen controls are off | locked:On-screen controls are off | "
         "locked:On-screen controls are off | locked:On-screen controls are off"},
        {"the name row", [] {}, nullptr, 0, [&] { return value("Hunter name"); }, s.name},
    };
    // Copied after the table is built; the table's last case took `s.name` at that moment, which
    // still matches because no case has run yet.
    const settings::Settings start = s;
    const GameProfile profile = profile_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s = start;
        // Saved before `set_up` changes anything, so that `saved` cannot find a value written by
        // an earlier case.
        settings::save();
        profile_ = profile;
        pad_.reset();
        c.set_up();
        show(c.row, c.step);
        // A second frame without a step, so the result is read from rows drawn after the change
        // was stored.
        show();
        EXPECT_EQ(c.result(), c.expected);
    }
}

TEST_F(ControlsPage, ATranslatedSameAsLeftKeepsItsPercentSign) {
    const auto texts = kFolder / "same.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // provider names the file. A label used as a printf format would lose its percent sign or read
    // an argument for %d.
    std::ofstream(texts) << "launcher.controls.same_as_left=100% left %d\n";
    host_text::set_provider([texts] { return std::vector<std::filesystem::path>{texts}; });
    settings::current().right_dead_zone = -1;
    show();
    EXPECT_EQ(value("Right stick dead zone"), "100% left %d");
}

TEST_F(ControlsPage, Captures) {
    settings::Settings& s = settings::current();
    const std::string reserved =
        "Esc, F3, F9 and F12 are kept for the menu, performance overlay, mod manager and "
        "screenshots.";
    struct Case {
        const char* name;
        // Runs after the reset of settings, menu state and wishlist flag, so it can override any
        // of them.
        std::function<void()> set_up;
        input::Action action;
        bool pad;
        std::uint16_t value;
        bool refused;
        std::string note;
        std::function<std::string()> result;
        std::string expected;
    } const cases[] = {
        {"W onto Move left", [] {}, input::Action::stick_left, false, 26, false,
         "W was on Move forward; it is now on Move left only.",
         [&] {
             // Slots 0 and 1 are Move forward and Move left. Moving W empties the first and fills
             // the free second place of the other, giving "" and "A / W"; the saved text must
             // agree.
             return input::format(s.key_bindings[0]) + "|" + input::format(s.key_bindings[1]) +
                    "|" + saved("input.bind.stick_left");
         },
         "|A / W|A / W"},
        {"F3 is reserved", [] {}, input::Action::stick_left, false, 0, true, reserved,
         [&] { return input::format(s.key_bindings[1]); }, "A"},
        {"F7 while the wishlist is on", [] { wishlist_on = true; }, input::Action::square, false, 0,
         true, reserved + " F7 is kept for the Equipment Wishlist mod while it is on.",
         [] { return std::string(); }, ""},
        {"guide in a pad capture", [] {}, input::Action::cross, true, 255, true,
         "L3, R3 and Guide are kept for the menu (L3+R3).",
         [&] { return input::format_pad(s.pad_bindings[6]); },
         input::format_pad(input::default_pad_bindings()[6])},
        {"Esc clears the note", [&] { menu_.binding_note = "old"; }, input::Action::stick_up, false,
         0, false, "", [&] { return input::format(s.key_bindings[0]); }, "W"},
        {"a pad button ends a key capture", [] {}, input::Action::stick_up, false, 0, false, "",
         [&] { return std::string(menu_.capturing ? "capturing" : "idle"); }, "idle"},
        {"a third key replaces the second",
         [&] {
             // Both places are taken, so the new key 44 replaces 43 and keeps 40. Space also
             // leaves the action it was on, which the note names.
             s.key_bindings[10] = {40, 43};
         },
         input::Action::start, false, 44, false,
         "Space was on \xC3\x97  (back); it is now on START only.",
         [&] { return input::format(s.key_bindings[10]); },
         input::name(40) + " / " + input::name(44)},
    };
    const settings::Settings start = s;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s = start;
        menu_ = MenuState{};
        wishlist_on = false;
        c.set_up();
        capture(c.action, c.pad, c.value, c.refused);
        EXPECT_FALSE(menu_.capturing);
        EXPECT_EQ(menu_.binding_note, c.note);
        // The note has a row only when there is text; an empty one must not leave a blank row.
        EXPECT_EQ(value("Note"), c.note.empty() ? "<no row>" : c.note);
        EXPECT_EQ(c.result(), c.expected);
    }
}

TEST_F(ControlsPage, GamepadSectionAndClassicLayout) {
    show();
    std::size_t pad_rows = 0;
    bool in_pad = false;
    for (const ShownRow& r : rows_) {
        // The heading switches counting on and the reset row switches it off before the count, so
        // neither is included in the 12.
        if (r.label == "Gamepad buttons") in_pad = true;
        if (r.label == "Reset gamepad buttons") in_pad = false;
        if (in_pad && r.label != "Gamepad buttons") ++pad_rows;
    }
    EXPECT_EQ(pad_rows, 12u);
    EXPECT_EQ(row("F10"), nullptr);
    pack_installed = true;
    show();
    EXPECT_EQ(value("F10"), "Texture mods on/off (cannot be rebound)");

    settings::Settings& s = settings::current();
    // The classic layout replaces the keyboard table alone: this pad pair and the note set below
    // must come through unchanged.
    s.pad_bindings[4] = {1, 255};
    menu_.binding_note = "kept";
    press(controls_page, "Use the classic keyboard layout");
    EXPECT_EQ(s.key_bindings, input::classic_bindings());
    EXPECT_EQ(s.pad_bindings[4], (input::PadPair{1, 255}));
    EXPECT_EQ(menu_.binding_note, "kept");
}

TEST_F(ControlsPage, TheNoteSurvivesATabSwitch) {
    capture(input::Action::stick_left, false, 26);
    ASSERT_FALSE(menu_.binding_note.empty());
    const std::string note = menu_.binding_note;
    menu_.tab = 0;
    frame([&] { menu_frame(menu_); });
    menu_.tab = 2;
    // Emptied so that the Note row found below can only come from the frame drawn after the return
    // to the tab.
    rows_.clear();
    frame([&] { menu_frame(menu_); });
    EXPECT_EQ(value("Note"), note);
}

}  // namespace
}  // namespace varnel::ui
