// The home screen and its pages on the headless interface, with a game profile whose hooks are
// fakes: the information texts, back on the Saves page, the mods warning and its backup, the
// navigation list's geometry, logo and title by width, focus moves, drops, the language buttons
// and the answers of show_home.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/ui/start_pages_fixture.h"
#include "ui/home_pages.h"
#include "ui/home_screen.h"
#include "ui/save_screen.h"
#include "ui/setup_screens.h"
#include "ui/widgets.h"
#include "uibase/text/host_text.h"

namespace varnel::ui {
namespace {

namespace fs = std::filesystem;
using testing::Step;

const auto kFolder = testing::pages_data_folder("skrq-ui-home");

constexpr std::uint32_t kRed = 0xFF6C74EB;
constexpr std::uint32_t kMuted = 0xFFBFB4A1;

// A coloured row records its colour as text, so the expected colours are written in the same eight
// capital hex digits, kRed as "FF6C74EB".
std::string colour(std::uint32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", c);
    return text;
}

// What the fake hooks saw and answer.
struct Fakes {
    int mods_pages = 0;
    bool drop_waiting_at_mods = false;
    bool logo_answer = true;
    int logo_calls = 0;
    float logo[4] = {};
    std::vector<int> loads;  // numbers the save panel shows
    std::vector<std::string> added, removed;
    bool differ = false;
};
// The profile's hooks are plain function pointers and cannot capture the fixture, so they reach
// the running test's Fakes through this pointer. It is set from SetUp to TearDown and null
// outside.
Fakes* fakes = nullptr;
// Lets fake_mods_page, which has no access to the fixture, ask whether a dropped file is still
// waiting.
std::function<bool()> mods_dropped;

bool fake_mods_page() {
    ++fakes->mods_pages;
    // Noted during the call, because the state of the drop after the run would not tell whether it
    // was there when the page opened.
    fakes->drop_waiting_at_mods = mods_dropped();
    return true;
}
bool fake_page() { return true; }
bool fake_logo(float x, float y, float w, float h) {
    ++fakes->logo_calls;
    const float values[] = {x, y, w, h};
    std::copy(std::begin(values), std::end(values), fakes->logo);
    return fakes->logo_answer;
}
// Stands for the save panel with one invisible button for each number in loads, "load2" for 2,
// each registered with load_button_nav directly after it is drawn. With loads empty the panel has
// nothing to focus.
void fake_save_panel(float, float, float, float, bool) {
    for (const int n : fakes->loads) {
        const std::string id = "load" + std::to_string(n);
        ImGui::InvisibleButton(id.c_str(), {40, 20});
        load_button_nav(n);
    }
}
// Fills both lists whatever it answers; the answer alone says whether the mods differ.
bool fake_mods_differ(const fs::path&, std::vector<std::string>& added,
                      std::vector<std::string>& removed) {
    added = fakes->added;
    removed = fakes->removed;
    return fakes->differ;
}

// Runs the home screen from queued steps. Tests add steps first and then call a page or show_home,
// which plays them and returns; the fakes, view_ and info_ hold what went in and what came out.
class HomeTest : public testing::StartPagesFixture {
protected:
    void SetUp() override {
        StartPagesFixture::SetUp();
        fakes = &fakes_;
        mods_dropped = [this] { return drop_.has_value(); };
        // The home screen writes its button positions and title state here as it draws, and the
        // layout tests read them after the run.
        home_frame_view() = &view_;
        settings::current().language = "en";
        host_text::set_language("en");
        info_.game_folder = kFolder;
        info_.disc_image = kFolder / "disc.iso";
        info_.memory_stick_root = kFolder / "ms0";
        info_.image_is_copy = true;
    }
    void TearDown() override {
        // The hooks set by the Saves tests refer to those tests' local variables, which are gone
        // by now, so they are replaced before anything else can call them.
        save_screen_hooks() = SaveScreenHooks{};
        home_frame_view() = nullptr;
        fakes = nullptr;
        StartPagesFixture::TearDown();
    }

    // One run of the home screen to a closed window after the steps; its answer.
    install::HomeChoice home_until_closed() {
        // The closing step goes last, behind the steps that the test has already queued, and
        // guarantees that show_home returns.
        add(Step{.close = true});
        return show_home(info_);
    }

    ImGuiID nav_id(const char* label) const { return id_in("##home/navigation", label); }
    ImGuiID home_id(const char* label) const { return id_in("##home", label); }

    Fakes fakes_;
    HomeFrameView view_;
    install::HomeInfo info_;
};

TEST_F(HomeTest, InformationTexts) {
    // The wording of the disc text depends on the copy flag, not on where the file lies. The saves
    // folder is the memory stick's root with PSP/SAVEDATA added, and an empty root gives "None",
    // not a bare relative path.
    struct Case {
        fs::path disc;
        bool copy;
        fs::path stick;
        const char* disc_text;
        const char* saves_text;
    } const cases[] = {
        {"", false, "", "None; the game cannot read its disc", "None"},
        {"/games/image.iso", false, "/d/ms0", "/games/image.iso   (used where it is)",
         "/d/ms0/PSP/SAVEDATA"},
        {"/d/disc.iso", true, "", "/d/disc.iso   (the copy in the data folder)", "None"},
    };
    for (const Case& c : cases) {
        const install::HomeInfo info{"/d", c.disc, c.stick, c.copy};
        EXPECT_EQ(disc_image_text(info), c.disc_text);
        EXPECT_EQ(saves_folder_text(info), c.saves_text);
    }
    EXPECT_EQ(path_text(""), "None");
    EXPECT_EQ(join_names({}), "");
    EXPECT_EQ(join_names({"A", "B", "C"}), "A, B, C");
}

TEST_F(HomeTest, GameDataPage) {
    info_.disc_image.clear();
    // Starts as true so that the check for false proves that the page wrote its answer.
    bool set_up = true;
    add(Step{});
    add(Step{.back = true});
    EXPECT_TRUE(run_game_data_page(info_, set_up));
    EXPECT_FALSE(set_up);
    EXPECT_NE(shown("None; the game cannot read its disc"), nullptr);
    // The first row has focus: set up again.
    add(Step{});
    add(Step{.activate = true});
    EXPECT_TRUE(run_game_data_page(info_, set_up));
    EXPECT_TRUE(set_up);
    // Open the data folder stays on the page.
    add(Step{});
    // This button acts without ending the page, so the Back behind it is still needed.
    add_press("##home_data/content", "Open the data folder");
    add(Step{.back = true});
    EXPECT_TRUE(run_game_data_page(info_, set_up));
    EXPECT_EQ(opened_, std::vector<fs::path>{kFolder});
    // The result tells a closed window, false, from an ordinary leave, true; set_up carries the
    // choice.
    add(Step{.close = true});
    EXPECT_FALSE(run_game_data_page(info_, set_up));
}

TEST_F(HomeTest, SavesPageBackClosesAnOpenFlowFirst) {
    bool flow = true;
    int flow_backs = 0;
    save_screen_hooks().open = [&] { return flow; };
    // The hook answers whether a flow fills the page. On Back it ends its flow and still answers
    // true for that frame, so the same Back must not leave the page as well.
    save_screen_hooks().screen = [&](bool back) {
        if (!flow) return false;
        if (back) {
            ++flow_backs;
            flow = false;
        }
        return true;
    };
    add(Step{});
    add(Step{.back = true});  // closes the flow only
    add(Step{});
    add(Step{.back = true});  // leaves the page
    // A spare step: the second Back leaves in the fourth frame, so frames_ stays at 4. A page that
    // missed it would run a fifth.
    add(Step{});
    EXPECT_TRUE(run_saves_page(info_));
    EXPECT_EQ(flow_backs, 1);
    EXPECT_EQ(frames_, 4);
    EXPECT_NE(shown((kFolder / "ms0" / "PSP" / "SAVEDATA").string()), nullptr);
}

// The folder's path stands below Back, the Saves page's last row: Down on Back scrolls the page
// to its end, so the keyboard reaches the path on a window too small for the whole page.
TEST_F(HomeTest, DownOnTheLastRowScrollsToTheTextBelowIt) {
    // A window this low makes the page taller than its content area, without which there would be
    // nothing to scroll.
    ImGui::GetIO().DisplaySize = {640, 300};
    float scroll = -1, scroll_max = -1;
    add(Step{});
    add(Step{.window = "##home_saves/content", .label = "Back"});
    add(Step{});
    add(Step{.keys = {SDL_SCANCODE_DOWN}});
    // Idle frames in which the scroll can reach its target before it is read.
    for (int i = 0; i < 4; ++i) add(Step{});
    // Read from inside a frame, while the page is still running and its window is current.
    add(Step{.before = [&] {
        ImGuiWindow* content = window_named("##home_saves/content");
        ASSERT_NE(content, nullptr);
        scroll = content->Scroll.y;
        scroll_max = content->ScrollMax.y;
    }});
    add(Step{.close = true});
    EXPECT_FALSE(run_saves_page(info_));
    // Without this check the equality below would also hold for a page that fits, with both values
    // 0.
    EXPECT_GT(scroll_max, 0.0f) << "the page fits: nothing to scroll to";
    EXPECT_EQ(scroll, scroll_max);
}

TEST_F(HomeTest, SavesPageBackThatEndsATextFieldStays) {
    int frame = 0;
    save_screen_hooks().rows = [&](bool before_boot, bool) {
        EXPECT_TRUE(before_boot);
        static char name[16] = "x";
        // Focus is requested in the first frame only; asking again would reopen the field after
        // Escape and the page could never be left.
        if (frame++ == 0) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##name", name, sizeof name);
    };
    add(Step{});
    add(Step{});  // the field is active
    // Escape ends the field in the frame that asks for back: the page stays.
    add(Step{.keys = {SDL_SCANCODE_ESCAPE}, .back = true});
    add(Step{.back = true});
    add(Step{});
    EXPECT_TRUE(run_saves_page(info_));
    // The Back in the third frame only ended the field, and the one in the fourth left the page;
    // the fifth step is not played.
    EXPECT_EQ(frames_, 4);
}

TEST_F(HomeTest, ModsWarningTexts) {
    // Starts as play, so that Back has to change it.
    ModsChoice choice = ModsChoice::play;
    add(Step{});
    add(Step{.back = true});
    EXPECT_TRUE(run_mods_warning_page(info_, {}, {"A", "B"}, choice));
    EXPECT_EQ(choice, ModsChoice::back);
    const ShownRow* off = shown("Now off: A, B");
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->value, colour(kMuted));
    // The list of added mods is empty, so its line is left out entirely and not shown with nothing
    // after the colon.
    EXPECT_FALSE(shown_starting("Now on:"));
}

TEST_F(HomeTest, BackupBeforePlay) {
    // Three results of a backup: skipped, made, and failed. The first two go on to play, the third
    // keeps the page open. A profile count of 0 still asks to keep 1 backup, while 3 and 5 are
    // passed on as they are.
    struct Case {
        unsigned profile_count;
        std::uint64_t keep;
        BackupOutcome outcome;
        const char* line;
        bool plays;
    } const cases[] = {
        {0, 1, {true, true, {}, {}}, "skipped (no save, or same as the newest backup)", true},
        {3,
         3,
         {true, false, "/d/SaveBackups/20260101-000000", {}},
         "/d/SaveBackups/20260101-000000",
         true},
        {5, 5, {false, false, {}, "disk full"}, "disk full", false},
    };
    profile_.save_folder = "GAME00001";
    profile_.save_preview_file = "preview.bin";
    for (const Case& c : cases) {
        profile_.save_backup_count = c.profile_count;
        // Declared inside the loop, so a case in which the backup is not called cannot pass on the
        // request of the one before.
        BackupRequest seen;
        start_services().back_up_save = [&](const BackupRequest& r) {
            seen = r;
            return c.outcome;
        };
        // The first row, "Back up, then play", has focus.
        add(Step{});
        add(Step{.activate = true});
        // After a failure the page stays to show the reason, so this case needs a Back to end.
        if (!c.plays) {
            add(Step{});
            add(Step{.back = true});
        }
        // Starts as back, so a backup that succeeds has to change it to play.
        ModsChoice choice = ModsChoice::back;
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(run_mods_warning_page(info_, {"New"}, {}, choice));
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The whole output is compared, so a backup run or reported twice would fail too.
        EXPECT_EQ(out,
                  std::string("[saves] backup before play with changed mods: ") + c.line + "\n");
        EXPECT_EQ(seen.keep, c.keep);
        EXPECT_EQ(seen.save_folder, "GAME00001");
        EXPECT_EQ(seen.companion_file, "preview.bin");
        EXPECT_EQ(seen.memory_stick, info_.memory_stick_root);
        EXPECT_EQ(choice, c.plays ? ModsChoice::play : ModsChoice::back);
        if (!c.plays) {
            const ShownRow* failed = shown("The backup failed: disk full");
            ASSERT_NE(failed, nullptr);
            EXPECT_EQ(failed->value, colour(kRed));
        }
    }
}

// The expected layout is worked out again from the unit u and the display height H. The list's
// height is shared evenly as the pitch, and a button takes the pitch less a gap, at most 2.2 u and
// at least 10. With u = 20 and H = 720, for example, d is 28 and l is 591.8; five buttons get a
// pitch of 118.36, nine get 65.76, and in both cases the button is 44 high.
TEST_F(HomeTest, NavigationListGeometry) {
    const float u = interface_frame().unit;
    const float H = ImGui::GetIO().DisplaySize.y;
    const float d = 1.4f * u;
    const float l = std::max(H - 5.5f * u - 0.65f * d, 1.0f);
    // Five buttons are there without hooks, and each of the four page hooks adds one, which makes
    // nine.
    struct Case {
        bool hooks;
        int buttons;
    } const cases[] = {{false, 5}, {true, 9}};
    for (const Case& c : cases) {
        auto hook = c.hooks ? &fake_page : nullptr;
        profile_.show_mods_page = c.hooks ? &fake_mods_page : nullptr;
        profile_.show_cheats_page = hook;
        profile_.show_whats_new_page = hook;
        profile_.show_bug_report_page = hook;
        add(Step{});
        EXPECT_EQ(home_until_closed(), install::HomeChoice::quit);
        ASSERT_EQ(view_.navigation.size(), static_cast<std::size_t>(c.buttons));
        const float p = l / static_cast<float>(c.buttons);
        EXPECT_FLOAT_EQ(view_.pitch, p);
        const float hb = std::max(std::min(p - 0.28f * u, 2.2f * u), 10.0f);
        for (std::size_t k = 0; k < view_.navigation.size(); ++k) {
            const HomeButton& b = view_.navigation[k];
            // Measured from the first button, so the check covers the spacing and leaves the
            // list's own top edge open.
            EXPECT_NEAR(b.min.y - view_.navigation[0].min.y, static_cast<float>(k) * p, 0.01f);
            EXPECT_NEAR(b.max.y - b.min.y, hb, 0.01f);
        }
        // Settings stays first and Quit last, however many hooked pages stand between them.
        EXPECT_EQ(view_.navigation.front().action, HomeAction::settings);
        EXPECT_EQ(view_.navigation.back().action, HomeAction::quit);
    }
}

TEST_F(HomeTest, LogoAndTitleByWidth) {
    const float u = interface_frame().unit;
    const float H = ImGui::GetIO().DisplaySize.y;
    // The navigation column takes b, the smaller of 14 u and 0.32 of the width, and the rest
    // decides what is drawn. At width 300 the share is 96, which leaves 204, too little for a
    // logo. The title is a fallback for a hook that is missing or answers false, and it needs more
    // room than the logo: at 400 without a hook neither appears.
    struct Case {
        float width;
        bool logo_hook;
        bool logo_answer;
        float logo_height;  // 0: not called
        bool title;
    } const cases[] = {
        {300, true, true, 0, false},      // W ≤ 12u + b
        {400, true, true, 0.27f, false},  // 12u + b < W ≤ 22u + b
        {400, false, true, 0, false},     {1280, true, true, 0.32f, false},
        {1280, true, false, 0.32f, true},  // the hook drew nothing
        {1280, false, true, 0, true},
    };
    for (const Case& c : cases) {
        ImGui::GetIO().DisplaySize = {c.width, H};
        profile_.draw_launcher_logo = c.logo_hook ? &fake_logo : nullptr;
        fakes_.logo_answer = c.logo_answer;
        // The counter is cleared for each case, as the hook is expected not to run in some of
        // them.
        fakes_.logo_calls = 0;
        add(Step{});
        home_until_closed();
        const float b = std::min(14 * u, 0.32f * c.width);
        const float d = 1.4f * u;
        EXPECT_EQ(fakes_.logo_calls > 0, c.logo_height > 0) << c.width;
        if (c.logo_height > 0) {
            EXPECT_FLOAT_EQ(fakes_.logo[0], b + d);
            EXPECT_FLOAT_EQ(fakes_.logo[1], 0.25f * d);
            // What remains of the width beside the column, less a margin d on both sides.
            EXPECT_FLOAT_EQ(fakes_.logo[2], c.width - b - 2 * d);
            EXPECT_FLOAT_EQ(fakes_.logo[3], c.logo_height * H) << c.width;
        }
        EXPECT_EQ(view_.title, c.title) << c.width;
    }
}

TEST_F(HomeTest, FocusMoves) {
    // Each case: steps after the first frame (which focuses Play), then the item with focus.
    profile_.draw_save_preview = &fake_save_panel;
    const Step tab{.keys = {SDL_SCANCODE_TAB}};
    const Step shift_tab{.keys = {SDL_SCANCODE_TAB}, .shift = true};
    const Step down{.keys = {SDL_SCANCODE_DOWN}};
    // A key moves the focus by the following frame, so every key step is followed by an idle one.
    const Step idle{};
    struct Case {
        const char* name;
        std::vector<int> loads;
        const char* focus_window;  // an item focused first, or none (Play)
        const char* focus_label;
        std::vector<Step> steps;
        const char* window;  // where the item that ends with focus lies
        const char* label;
    };
    // Forward, the order is Play, the loads if there are any, then the languages. The navigation
    // list forms a group of its own next to Play: leaving it past either end leads to Play, and
    // Shift+Tab from Play enters it at Quit.
    const std::vector<Case> cases = {
        {"tab from the last button",
         {},
         "##home/navigation",
         "Quit",
         {tab, idle},
         "##home",
         "Play"},
        {"shift+tab from the first",
         {},
         "##home/navigation",
         "Settings",
         {shift_tab, idle},
         "##home",
         "Play"},
        {"tab from play without loads", {}, nullptr, nullptr, {tab, idle}, "##home", "##lang_en"},
        {"down from play without loads", {}, nullptr, nullptr, {down, idle}, "##home", "##lang_en"},
        {"tab from play to the first load",
         {2, 5},
         nullptr,
         nullptr,
         {tab, idle},
         "##home",
         "load2"},
        {"tab through the loads",
         {2, 5},
         nullptr,
         nullptr,
         {tab, idle, tab, idle},
         "##home",
         "load5"},
        {"tab from the last load",
         {2, 5},
         nullptr,
         nullptr,
         {tab, idle, tab, idle, tab, idle},
         "##home",
         "##lang_en"},
        {"shift+tab from play",
         {},
         nullptr,
         nullptr,
         {shift_tab, idle},
         "##home/navigation",
         "Quit"},
        {"tab from english",
         {},
         nullptr,
         nullptr,
         {tab, idle, tab, idle},
         "##home",
         "##lang_pt_br"},
    };
    for (const Case& c : cases) {
        fakes_.loads = c.loads;
        add(Step{});
        // Cases that start elsewhere than on Play put the focus there first and let one frame pass
        // before their keys.
        if (c.focus_label != nullptr) {
            add(Step{.window = c.focus_window, .label = c.focus_label});
            add(Step{});
        }
        for (const Step& s : c.steps) add(s);
        ImGuiID focused = 0;
        // The focus is read during the run, before the closing step ends the home screen.
        add(Step{.before = [&] { focused = focus_id(); }});
        home_until_closed();
        EXPECT_EQ(focused, id_in(c.window, c.label)) << c.name;
        // Two ids of 0 would be equal, so a missing item together with no focus could pass the
        // check above.
        EXPECT_NE(focused, 0u) << c.name;
    }
}

TEST_F(HomeTest, DroppedFiles) {
    // With the Mods hook the drop opens the Mods page and stays for it to take.
    profile_.show_mods_page = &fake_mods_page;
    add(Step{.drop = fs::path("/mods/pack.zip")});
    EXPECT_EQ(home_until_closed(), install::HomeChoice::quit);
    EXPECT_EQ(fakes_.mods_pages, 1);
    EXPECT_TRUE(fakes_.drop_waiting_at_mods);
    // Without it the drop is discarded and the page stays.
    profile_.show_mods_page = nullptr;
    // The fake Mods page leaves the drop where it is, so it is cleared by hand before the second
    // run.
    drop_.reset();
    add(Step{.drop = fs::path("/mods/pack.zip")});
    add(Step{});
    EXPECT_EQ(home_until_closed(), install::HomeChoice::quit);
    // Still 1 from the first run: without the hook no Mods page was opened.
    EXPECT_EQ(fakes_.mods_pages, 1);
    EXPECT_FALSE(drop_.has_value());
    EXPECT_EQ(runs_, 3);  // the first run (twice the home page), then one run
}

TEST_F(HomeTest, LanguageButtons) {
    const fs::path file = kFolder / "settings.ini";
    const auto read = [&file] {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // The settings file is saved with Portuguese first, so pressing that same button must leave
    // the file unchanged, byte for byte.
    settings::current().language = "pt-BR";
    settings::save();
    const std::string before = read();
    // An empty text would mean that the file was not read, and the comparison after the first
    // press would then prove nothing.
    ASSERT_FALSE(before.empty());
    add(Step{});
    add_press("##home", "##lang_pt_br");
    home_until_closed();
    EXPECT_EQ(read(), before);
    add(Step{});
    add_press("##home", "##lang_en");
    home_until_closed();
    EXPECT_EQ(settings::current().language, "en");
    EXPECT_NE(read(), before);
    // The new language must reach the text system as well as the settings and their file.
    EXPECT_EQ(host_text::language_setting(), "en");
}

// The steps of one test are played by several runs in turn, each show_home using those queued just
// before it.
TEST_F(HomeTest, Answers) {
    // Play without a mods hook plays; Quit quits; a closed window quits.
    add(Step{});
    add(Step{.activate = true});
    EXPECT_EQ(show_home(info_), install::HomeChoice::play);
    add(Step{});
    add_press("##home/navigation", "Quit");
    EXPECT_EQ(show_home(info_), install::HomeChoice::quit);
    add(Step{.close = true});
    EXPECT_EQ(show_home(info_), install::HomeChoice::quit);
    EXPECT_FALSE(interactive_);
    // Game data → set up again.
    add(Step{});
    add_press("##home/navigation", "Game data");
    add(Step{});
    // The Game data page opens with its set-up row focused, so activating without moving chooses
    // it.
    add(Step{.activate = true});
    EXPECT_EQ(show_home(info_), install::HomeChoice::set_up_again);
    // No interface: play at once.
    available_ = false;
    // No steps are queued: the answer has to come without a single frame.
    EXPECT_EQ(show_home(info_), install::HomeChoice::play);
}

// Back on the home screen, the button of the page left has focus; its help is the help line's,
// and no tooltip covers the button below it.
TEST_F(HomeTest, BackFromSavesFocusesSaves) {
    add(Step{});
    add_press("##home/navigation", "Saves");
    add(Step{});
    add(Step{.back = true});
    ImGuiID focused = 0;
    bool tooltip = false;
    // Dear ImGui keeps a tooltip's window in its list after it has gone, so the name alone is not
    // enough; the window must also have been active in the current frame.
    const auto tooltip_drawn = [] {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).starts_with("##Tooltip") &&
                w->LastFrameActive == ImGui::GetFrameCount())
                return true;
        return false;
    };
    add(Step{});
    add(Step{.before = [&] { focused = focus_id(); }});
    // One frame later than the focus check, since help for a newly focused button could appear
    // with a delay.
    add(Step{.before = [&] { tooltip = tooltip_drawn(); }});
    home_until_closed();
    EXPECT_EQ(focused, nav_id("Saves"));
    EXPECT_FALSE(tooltip);
}

// The warning stands between Play and the game while the mods differ from the save's, and its Back
// returns to the home screen, where Play raises it again.
TEST_F(HomeTest, ModsChangedStandsBeforePlay) {
    profile_.save_mods_differ = &fake_mods_differ;
    fakes_.differ = true;
    fakes_.added = {"Big Swords"};
    // Play → warning → Back (home again) → Play → warning → Play without a backup.
    add(Step{});
    add(Step{.activate = true});
    add(Step{});
    add_press("##home_mods_warning/content", "Back");
    add(Step{});
    add(Step{.activate = true});
    add(Step{});
    add_press("##home_mods_warning/content", "Play without a backup");
    EXPECT_EQ(show_home(info_), install::HomeChoice::play);
    // Each page shown is one run: home, warning, home, warning.
    EXPECT_EQ(runs_, 4);
    // No memory stick: no warning.
    info_.memory_stick_root.clear();
    // The fake still reports a difference, so it is the missing memory stick alone that lets Play
    // through at once.
    add(Step{});
    add(Step{.activate = true});
    EXPECT_EQ(show_home(info_), install::HomeChoice::play);
}

}  // namespace
}  // namespace varnel::ui
