// The settings rows and the Video page on the headless interface, with the renderer a recording
// face: text rows typed into in place and through the on-screen keyboard, the Video page's value
// texts, steps, locks and what each change hands the renderer and keeps in "settings.ini".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ui/pages_fixture.h"
#include "ui/menu_shell.h"
#include "ui/settings_rows.h"
#include "ui/system_page.h"
#include "ui/text_input.h"
#include "ui/video_page.h"
#include "uibase/seam/system_dialog.h"
#include "uibase/text/host_text.h"

#include <fstream>

namespace varnel::ui {
namespace {

// One data folder serves all the tests here; it is made before main runs, and the language tests
// put their text files in it.
const auto kFolder = testing::pages_data_folder("skrq-ui-pages");

using settings::FrameRate;
using settings::PresentMode;

// Space and 0x7F lie just outside the visible range, '!' and '~' are its two ends. An address
// takes letters, digits, '-', '.', ':' and brackets, so '/', '_' and '@' are visible yet refused.
TEST(SettingsRowFilters, AcceptExactlyTheirCharacters) {
    struct Case {
        char32_t code;
        bool visible, address;
    } const cases[] = {
        {' ', false, false}, {'!', true, false}, {'~', true, false}, {0x7F, false, false},
        {'-', true, true},   {'.', true, true},  {':', true, true},  {'[', true, true},
        {']', true, true},   {'0', true, true},  {'z', true, true},  {'Z', true, true},
        {'/', true, false},  {'_', true, false}, {'@', true, false}, {0xE9, false, false},
    };
    for (const Case& c : cases) {
        // The cast makes the trace print a number, as some of the codes have no printable form.
        SCOPED_TRACE(static_cast<unsigned>(c.code));
        EXPECT_EQ(visible_ascii(c.code), c.visible);
        EXPECT_EQ(address_character(c.code), c.address);
    }
}

// Draws a single text row in a window of its own. Each row_frame call is one frame, and the
// field's editing state lives in ImGui between calls, so an edit is a series of frames with the
// same id.
class TextRows : public testing::PagesFixture {
protected:
    // One frame of the row; `activate` gives its field the keyboard focus first.
    bool row_frame(const char* id, std::string& value, std::size_t max_length, bool allow_empty,
                   const std::function<bool(char32_t)>& filter, bool activate = false,
                   std::vector<SDL_Scancode> keys = {}, std::string_view text = {}) {
        bool changed = false;
        frame(
            [&] {
                ImGui::SetNextWindowPos({0, 0});
                ImGui::SetNextWindowSize({1280, 720});
                ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
                // Applies to the next widget submitted, so it has to come right before the row.
                if (activate) ImGui::SetKeyboardFocusHere();
                changed = text_row(id, "Label", value, max_length, allow_empty, filter,
                                   RowOptions{false, "", "help"});
                ImGui::End();
            },
            std::move(keys), text);
        return changed;
    }
    // Activates the field, clears it, types `typed` and presses Enter: the value afterwards.
    std::string edit(const char* id, std::string value, std::size_t max_length, bool allow_empty,
                     const std::function<bool(char32_t)>& filter, std::string_view typed) {
        // The first frame asks for the focus and the second gives the field time to become active,
        // so that the first key is not lost.
        row_frame(id, value, max_length, allow_empty, filter, true);
        row_frame(id, value, max_length, allow_empty, filter);
        // Far more presses than the longest start value in the table needs. The frame without a
        // key in between ends each press, so the next Backspace counts as a new one.
        for (std::size_t i = 0; i < 140; ++i) {
            row_frame(id, value, max_length, allow_empty, filter, false, {SDL_SCANCODE_BACKSPACE});
            row_frame(id, value, max_length, allow_empty, filter);
        }
        // With nothing to type, Enter meets an empty field, which is how the table tests
        // allow_empty.
        if (!typed.empty()) row_frame(id, value, max_length, allow_empty, filter, false, {}, typed);
        row_frame(id, value, max_length, allow_empty, filter, false, {SDL_SCANCODE_RETURN});
        // One more frame after Enter, so that a value committed late is still in what is returned.
        row_frame(id, value, max_length, allow_empty, filter);
        return value;
    }
};

// Clearing "Hero" where empty is not allowed gives "Hero" back, while the server row becomes
// empty. Thirteen letters against a limit of 12 lose the last one, and "a b.c" loses its space to
// the filter. In the long case 200 letters under a limit of 200 come out as 131, so max_length is
// not the only bound.
TEST_F(TextRows, CommitsWhatEachRowAllows) {
    struct Case {
        const char* id;
        std::string start;
        std::size_t max_length;
        bool allow_empty;
        std::function<bool(char32_t)> filter;
        std::string typed;
        std::string expected;
    } const cases[] = {
        {"name", "Hero", 12, false, name_character, "", "Hero"},
        {"name13", "Hero", 12, false, name_character, "ABCDEFGHIJKLM", "ABCDEFGHIJKL"},
        {"server", "old.example", 100, true, visible_ascii, "", ""},
        {"server", "", 100, true, visible_ascii, "a b.c", "ab.c"},
        {"join_address", "", 100, true, address_character, "[fe80::1]:27312", "[fe80::1]:27312"},
        {"join_address", "", 100, true, address_character, "10.0.0.1 :1", "10.0.0.1:1"},
        {"long", "", 200, true, printable_ascii, std::string(200, 'a'), std::string(131, 'a')},
    };
    for (const Case& c : cases) {
        // Ids repeat in the table, so the trace adds the typed text to tell the cases apart.
        SCOPED_TRACE(c.id + (" typed " + c.typed));
        EXPECT_EQ(edit(c.id, c.start, c.max_length, c.allow_empty, c.filter, c.typed), c.expected);
    }
}

TEST_F(TextRows, FromAPadTheKeyboardAnswersTheRow) {
    // With the gamepad as the input device, activating a row opens the on-screen keyboard instead
    // of editing in place.
    device_ = InputDevice::gamepad;
    std::string value = "Hero";
    // Activation and the opening of the keyboard take two frames, so the open check comes after
    // the second one.
    row_frame("pad_name", value, 12, false, name_character, true);
    row_frame("pad_name", value, 12, false, name_character);
    ASSERT_TRUE(text_input_open());
    EXPECT_EQ(text_input_state().request.initial_text, "Hero");
    EXPECT_EQ(text_input_state().request.max_length, 12u);
    EXPECT_EQ(text_input_state().request.description, "help");
    EXPECT_FALSE(ImGui::IsAnyItemActive()) << "the field gives way to the keyboard";

    // The keyboard starts from the row's text with the insertion point at its end, so X makes
    // "HeroX".
    insert_character(U'X');
    finish_text_input(true);
    // Finishing the keyboard does not touch the value itself. The row collects the answer the next
    // time it is drawn, and that frame is the one that reports the change.
    EXPECT_TRUE(row_frame("pad_name", value, 12, false, name_character));
    EXPECT_EQ(value, "HeroX");
    row_frame("pad_name", value, 12, false, name_character);
    // The navigation focus is back on the row, so the pad goes on from where it was.
    EXPECT_EQ(GImGui->NavId, testing::InterfaceFixture::item_id("page", "##pad_name"));

    // Cancelled: the value stays.
    row_frame("pad_name", value, 12, false, name_character, true);
    row_frame("pad_name", value, 12, false, name_character);
    ASSERT_TRUE(text_input_open());
    // A cancelled answer is collected as well, but reports no change.
    finish_text_input(false);
    EXPECT_FALSE(row_frame("pad_name", value, 12, false, name_character));
    EXPECT_EQ(value, "HeroX");

    // An answer for a row not drawn waits for its next frame.
    row_frame("pad_name", value, 12, false, name_character, true);
    row_frame("pad_name", value, 12, false, name_character);
    ASSERT_TRUE(text_input_open());
    insert_character(U'Y');
    finish_text_input(true);
    // Two frames pass without the row. Its answer has to be kept for its id, neither dropped nor
    // used up, until the row is drawn again.
    frame([] {});
    frame([] {});
    EXPECT_TRUE(row_frame("pad_name", value, 12, false, name_character));
    EXPECT_EQ(value, "HeroXY");
}

class VideoPage : public testing::PagesFixture {
protected:
    // Without arguments it only draws the page. With a row's label it focuses that row and steps
    // it, 1 for right and -1 for left.
    void show(const char* focus = nullptr, int step = 0) { page_frame(video_page, focus, step); }
};

// Each case sets the state, steps one row, draws once more and compares a single string. The
// string joins what matters in that case: the row's text or note, the live setting, the saved text
// or the last renderer call.
TEST_F(VideoPage, StepsAndValueTexts) {
    settings::Settings& s = settings::current();
    struct Case {
        const char* name;
        std::function<void()> set_up;
        const char* row;
        int step;
        std::function<std::string()> result;
        std::string expected;
    } const cases[] = {
        {"x2 reads its target", [&] { s.internal_scale = 2; }, "Resolution", 0,
         [&] { return value("Resolution"); },
         "\xC3\x97"
         "2   960\xC3\x97"
         "544"},
        {"x6 right is Auto", [&] { s.internal_scale = 6; }, "Resolution", 1,
         [&] { return std::to_string(s.internal_scale) + " " + saved("video.internal_scale"); },
         "0 auto"},
        {"Auto left is x6", [&] { s.internal_scale = 0; }, "Resolution", -1,
         [&] { return std::to_string(s.internal_scale); }, "6"},
        {"a stored 8 steps to Auto", [&] { s.internal_scale = 8; }, "Resolution", 1,
         [&] { return std::to_string(s.internal_scale); }, "0"},
        {"a stored 8 steps left to 7", [&] { s.internal_scale = 8; }, "Resolution", -1,
         [&] { return std::to_string(s.internal_scale) + " " + value("Resolution"); },
         "7 \xC3\x97"
         "7   960\xC3\x97"
         "544"},
        {"window x1", [&] { s.window_scale = 1; }, "Window size", 0,
         [&] { return value("Window size"); },
         "\xC3\x97"
         "1   480\xC3\x97"
         "272"},
        {"window 4 right is 1", [&] { s.window_scale = 4; }, "Window size", 1,
         [&] { return calls_.back() + " " + saved("video.window_scale"); }, "window_scale=1 1"},
        // A display that holds no larger window than x2 offers no more, and a stored x3 shows as
        // the x2 window that it opened.
        {"on a small display x2 right is 1",
         [&] {
             // With a largest scale of 2 the choices are 1 and 2, so right from 2 wraps to 1.
             largest_scale_ = 2;
             s.window_scale = 2;
         },
         "Window size", 1, [&] { return calls_.back(); }, "window_scale=1"},
        {"on a small display x1 left is 2",
         [&] {
             // Left from 1 wraps to the largest size the display holds, here 2, and not to 4.
             largest_scale_ = 2;
             s.window_scale = 1;
         },
         "Window size", -1, [&] { return calls_.back(); }, "window_scale=2"},
        {"a stored x3 on a small display",
         [&] {
             // No step is made: the stored 3 is merely shown as ×2, the size the window really
             // has.
             largest_scale_ = 2;
             s.window_scale = 3;
         },
         "Window size", 0, [&] { return value("Window size"); },
         "\xC3\x97"
         "2   960\xC3\x97"
         "544"},
        {"fullscreen locks the window size", [&] { s.fullscreen = true; }, "Window size", 1,
         [&] { return note("Window size") + " " + std::to_string(s.window_scale); },
         "locked:Fullscreen 2"},
        {"game rate 30 from 30", [&] { game_rate_ = 30; }, "Frame rate", 1,
         [&] { return std::to_string(static_cast<int>(s.frame_rate)); }, "1"},
        {"game rate 60 from 60",
         [&] {
             // The default choice is the 30 entry, yet for a 60 game it counts as 60, the lowest
             // on offer, so right gives 90. The running rate is set to 90 as well, or the text
             // would carry a "(running at 60)" ending.
             game_rate_ = 60;
             now_rate_ = 90;
         },
         "Frame rate", 1, [&] { return value("Frame rate") + " " + saved("video.frame_rate"); },
         "90 90"},
        {"game rate 60 left from 60", [&] { game_rate_ = 60; }, "Frame rate", -1,
         [&] { return saved("video.frame_rate"); }, "display"},
        {"match display",
         [&] {
             // The text takes its 144 from the display's refresh rate. The running rate is equal
             // to it, so no "(running at" part follows.
             s.frame_rate = FrameRate::display;
             refresh_ = 144;
             now_rate_ = 144;
         },
         "Frame rate", 0, [&] { return value("Frame rate"); }, "Match display  144 Hz"},
        {"120 at 60 on a 60 Hz display, vsync on", [&] { s.frame_rate = FrameRate::fps120; },
         "Frame rate", 0,
         [&] { return value("Frame rate") + " | " + row("Frame rate")->options.help; },
         "120 (running at 60) | With Vsync on, no faster than the display refreshes."},
        {"120 lowered to 60 with vsync off",
         [&] {
             // The chosen 120 again runs at 60, but with vsync off the display is not what holds
             // it back, so the help gives the other reason.
             s.frame_rate = FrameRate::fps120;
             s.present_mode = PresentMode::immediate;
         },
         "Frame rate", 0, [&] { return row("Frame rate")->options.help; },
         "Lowered to keep the game at full speed; it tries the chosen rate again later."},
        {"unlimited locks three rows", [&] { s.unthrottled = true; }, "Frame rate", 1,
         [&] {
             // The third row is locked with an empty note, hence the bare "locked:". The final 0
             // is the frame rate setting, which the step right left alone.
             return note("Frame rate") + " | " + note("Fast loading") + " | " +
                    note("Lower when behind") + " | " +
                    std::to_string(static_cast<int>(s.frame_rate));
         },
         "locked:Game speed is Unlimited | locked:Game speed is Unlimited | locked: | 0"},
        {"no mailbox: On, Off (immediate)", [&] { mailbox_ = false; }, "Vsync", 1,
         [&] {
             // The loop's own step went from On to Off. Without mailbox there are just these two
             // choices, so this second step wraps to On, which is 0.
             show("Vsync", 1);
             return std::to_string(static_cast<int>(s.present_mode));
         },
         "0"},
        {"with mailbox", [&] {}, "Vsync", 1,
         [&] { return value("Vsync") + " " + saved("video.present_mode"); },
         "Off (mailbox) mailbox"},
        {"no fill: a locked Fill row", [&] { s.aspect = settings::Aspect::fill; }, "Aspect ratio",
         0, [&] { return value("Aspect ratio") + " | " + note("Fill"); },
         "Original | locked:Coming soon"},
        {"performance overlay", [&] {}, "Performance", 1,
         [&] { return calls_.back() + " " + value("Performance"); }, "perf_overlay=1 Overlay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Here s refers to the live settings, so the assignment resets them for the whole program,
        // and the save brings the file in line. A case then cannot pass on a value saved by the
        // one before.
        s = settings::defaults();
        settings::save();
        calls_.clear();
        // These go back to a 30 fps game on a 60 Hz display before set_up runs, because set_up may
        // change them for its own case.
        game_rate_ = 30;
        refresh_ = 60;
        now_rate_ = 60;
        mailbox_ = true;
        c.set_up();
        show(c.row, c.step);
        // The row may have been drawn with its old value in the frame that made the step, so a
        // plain frame follows before the texts are read.
        show();
        EXPECT_EQ(c.result(), c.expected);
    }
}

TEST_F(VideoPage, TheFrameRateListAtGameRate30) {
    settings::current().frame_rate = FrameRate::fps30;
    std::vector<std::string> shown;
    for (int i = 0; i < 6; ++i) {
        show();
        // Cuts off a "(running at" ending, leaving the bare choice. Where there is none, find
        // gives npos and substr keeps the whole text.
        shown.push_back(value("Frame rate").substr(0, value("Frame rate").find(" (")));
        show("Frame rate", 1);
        // A running rate above every listed choice keeps the "(running at" ending away, which the
        // last check relies on as it compares the uncut value.
        now_rate_ = 1000;
    }
    show();
    EXPECT_EQ(shown,
              (std::vector<std::string>{"30", "45", "60", "90", "120", "Match display  60 Hz"}));
    // Six steps through six entries end where they began, so the list wraps from "Match display"
    // to 30.
    EXPECT_EQ(value("Frame rate"), "30");
}

TEST_F(VideoPage, EachChangeIsInTheFileBeforeTheNextFrame) {
    const struct {
        const char* row;
        const char* key;
        std::string expected;
    } cases[] = {
        {"Lower when behind", "video.frame_rate_auto", "0"},
        {"Display", "video.fullscreen", "1"},
        {"Scaling filter", "video.sharp_screen", "1"},
        {"Texture filter", "video.sharp_textures", "1"},
        {"Game speed", "video.unthrottled", "1"},
        {"Aspect ratio", "video.aspect", "stretch"},

    };
    settings::current().frame_rate = FrameRate::fps60;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        // The file is read right after the frame that made the step, with no second frame, so the
        // save has to happen within that frame. Settings are not reset between cases; each one
        // checks a key that the others do not step.
        show(c.row, 1);
        EXPECT_EQ(saved(c.key), c.expected);
    }
}

class AudioPage : public testing::PagesFixture {};

// The device text and the locks depend on three inputs: whether a device is open, whether the game
// has started and whether the menu pauses it. Before boot a missing device is normal, so the rows
// stay open; in play it locks them.
TEST_F(AudioPage, TheDeviceDecidesWhatIsUsable) {
    struct Case {
        const char* name;
        bool device, before_boot, paused;
        std::string volume_note, device_text, restore_note;
    } const cases[] = {
        {"no device in play", false, false, false, "locked:No audio device", "None", "locked:"},
        {"before boot", false, true, false, "open:", "Opens when the game starts", "open:"},
        {"pausing menu", true, false, true,
         "open:", "44100 Hz stereo, paused while this menu is open", "open:"},
        {"over the game", true, false, false, "open:", "44100 Hz stereo", "open:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        audio_device_ = c.device;
        menu_.before_boot = c.before_boot;
        menu_.paused = c.paused;
        page_frame(audio_page);
        EXPECT_EQ(note("Volume"), c.volume_note);
        // Mute shares Volume's expected note, as the same condition locks both.
        EXPECT_EQ(note("Mute"), c.volume_note);
        EXPECT_EQ(value("Device"), c.device_text);
        EXPECT_EQ(note("Restore audio defaults"), c.restore_note);
    }
    // Back to the locked state, as the loop ended with a device open. The step left would lower 50
    // if the lock only changed the looks.
    audio_device_ = false;
    menu_.before_boot = false;
    settings::current().volume = 50;
    page_frame(audio_page, "Volume", -1);
    EXPECT_EQ(settings::current().volume, 50) << "a locked slider does not move";
}

// The note of the rows a missing device locks is a text of the interface, in its language.
TEST_F(AudioPage, TheLockNoteFollowsTheLanguage) {
    const auto texts = kFolder / "pt-BR.txt";
    std::ofstream(texts) << "launcher.audio.no_audio_device=Nenhum dispositivo de \xC3\xA1udio\n";
    // The provider names the file for pt-BR alone, so other languages keep the built-in texts. It
    // copies the path, because it is stored and called after this statement.
    host_text::set_provider([texts] {
        return host_text::language_setting() == "pt-BR" ? std::vector<std::filesystem::path>{texts}
                                                        : std::vector<std::filesystem::path>{};
    });
    // Set once the provider is in place, so that the switch finds the translated file.
    host_text::set_language("pt-BR");
    audio_device_ = false;
    menu_.before_boot = false;
    page_frame(audio_page);
    EXPECT_EQ(note("Volume"), "locked:Nenhum dispositivo de \xC3\xA1udio");
    // Provider and language are global and this fixture does not reset them itself, so later tests
    // would otherwise read Portuguese notes.
    host_text::set_provider(nullptr);
    host_text::set_language("auto");
}

class SystemPage : public testing::PagesFixture {
protected:
    void SetUp() override {
        PagesFixture::SetUp();
        system_face() = SystemFace{};
        // Records the address and reports failure, so no test opens a real window and the failure
        // message can be checked.
        system_face().open_url = [this](const std::string& url, std::string& error) {
            opened_.push_back(url);
            error = "no opener";
            return false;
        };
        system_face().device_name = [] { return std::string("Test GPU"); };
    }
    // The open_url hook captures this fixture, so the face is emptied before the fixture goes. The
    // language is reset here as well because a failed ASSERT leaves a test early.
    void TearDown() override {
        system_face() = SystemFace{};
        host_text::set_provider(nullptr);
        host_text::set_language("auto");
        PagesFixture::TearDown();
    }
    // Section headings are rows too, which is why "Language" and "Game" each occur twice in the
    // list expected before boot.
    std::vector<std::string> labels() const {
        std::vector<std::string> out;
        for (const ShownRow& r : rows_) out.push_back(r.label);
        return out;
    }
    std::vector<std::string> opened_;
};

TEST_F(SystemPage, RowsBeforeBootAndInPlay) {
    menu_.before_boot = true;
    page_frame(system_page);
    EXPECT_EQ(labels(),
              (std::vector<std::string>{
                  "Language", "Language", "Game", "Pause the game when the menu opens",
                  "Pause during multiplayer", "Open the data folder", "About",
                  interface_host().display_name, "Game", "Data folder", "Graphics", "Interface"}));
    EXPECT_EQ(value("Graphics"), "Vulkan on Test GPU");
    EXPECT_EQ(value("Interface"), std::string("Dear ImGui ") + IMGUI_VERSION);
    EXPECT_EQ(value("Data folder"), kFolder.string());
    // The build's one version, the one the home screen and the update check use.
    EXPECT_EQ(value(interface_host().display_name), PROGRAM_VERSION);

    menu_.before_boot = false;
    // The hook returns just the stick's root; the page adds PSP/SAVEDATA to it for the row.
    system_face().memory_stick = [] { return std::filesystem::path("/stick"); };
    page_frame(system_page);
    EXPECT_EQ(value("Saves folder"), "/stick/PSP/SAVEDATA");
    EXPECT_NE(row("Resume"), nullptr);
    EXPECT_NE(row("Set up game data again\xE2\x80\xA6"), nullptr);
    // The button only notes which question to ask. The menu's own frames then put up the popup,
    // and a quit is not requested until it is answered.
    press(system_page, "Quit game");
    EXPECT_EQ(menu_.confirm, ConfirmKind::quit);
    frame([&] { menu_frame(menu_); });
    frame([&] { menu_frame(menu_); });
    EXPECT_TRUE(menu_.confirm_shown) << "the quit popup asks first";
    EXPECT_FALSE(menu_.quit_requested);
}

TEST_F(SystemPage, LanguageChangesTheTextsAtOnce) {
    const auto texts = kFolder / "pt-BR.txt";
    std::ofstream(texts) << "launcher.system.data_folder=Pasta de dados\n";
    host_text::set_provider([texts] {
        return host_text::language_setting() == "pt-BR" ? std::vector<std::filesystem::path>{texts}
                                                        : std::vector<std::filesystem::path>{};
    });
    // Starts from a known language: a step right from "en" gives "pt-BR", and the next one wraps
    // to "auto".
    settings::current().language = "en";
    page_frame(system_page, "Language", 1);
    EXPECT_EQ(settings::current().language, "pt-BR");
    EXPECT_EQ(saved("ui.language"), "pt-BR");
    // The step is made while the page is being drawn, so the new texts are checked in the
    // following frame.
    page_frame(system_page);
    EXPECT_EQ(value("Language"), "Portugu\xC3\xAAs (Brasil)");
    EXPECT_EQ(value("Pasta de dados"), kFolder.string());
    // The row still answers to "Language" because the file translates one key only, the data
    // folder's.
    page_frame(system_page, "Language", 1);
    EXPECT_EQ(saved("ui.language"), "auto");
    page_frame(system_page);
    EXPECT_EQ(value("Language"), "Auto");
    // On "auto" the provider returns no file, so the translated label is gone.
    EXPECT_EQ(row("Pasta de dados"), nullptr);
}

// The row's own name changes with the language: it keeps the focus, so the next left/right
// steps on instead of only taking the focus back.
TEST_F(SystemPage, TheLanguageRowKeepsTheFocusAcrossItsOwnChange) {
    const auto texts = kFolder / "pt-BR.txt";
    std::ofstream(texts) << "launcher.system.language=Idioma\n";
    host_text::set_provider([texts] {
        return host_text::language_setting() == "pt-BR" ? std::vector<std::filesystem::path>{texts}
                                                        : std::vector<std::filesystem::path>{};
    });
    settings::current().language = "en";
    page_frame(system_page, "Language", 1);
    ASSERT_EQ(settings::current().language, "pt-BR");
    // The row is now drawn under its translated name, which changes its label while the focus is
    // on it.
    page_frame(system_page);
    ASSERT_NE(row("Idioma"), nullptr);
    // The step comes from the pad with no row named, so it reaches the language only if the focus
    // is still on that row. Moving from "pt-BR" to "auto" proves it.
    interface_frame().pad_left_right = 1;
    page_frame(system_page);
    // Cleared again, as the value would otherwise count as another step in a later frame.
    interface_frame().pad_left_right = 0;
    EXPECT_EQ(settings::current().language, "auto");
}

TEST_F(SystemPage, ADataFolderThatCannotBeFound) {
    // A failing lookup must not end the page: the exception's text becomes the row's value and
    // also stands in for the path in the printed line.
    system_face().data_folder = []() -> std::filesystem::path {
        throw std::runtime_error("no home folder");
    };
    page_frame(system_page);
    EXPECT_EQ(value("Data folder"), "no home folder");
    ::testing::internal::CaptureStdout();
    press(system_page, "Open the data folder");
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // Only the start is compared, as the reason after the colon is not fixed here. The empty
    // opened_ shows that the opener was not tried.
    EXPECT_TRUE(printed.starts_with("[menu] cannot open no home folder: ")) << printed;
    EXPECT_TRUE(opened_.empty());

    system_face().data_folder = {};
    ::testing::internal::CaptureStdout();
    press(system_page, "Open the data folder");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[menu] cannot open " + kFolder.string() + ": no opener\n");
    EXPECT_EQ(opened_, (std::vector<std::string>{"file://" + kFolder.string()}));
}

}  // namespace
}  // namespace varnel::ui
