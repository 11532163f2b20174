// The bug-report page and the in-game mod manager, frame by frame in a windowless interface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "mods/bug_report_page.h"
#include "mods/game_layer.h"
#include "mods/mod_manager.h"
#include "mods/mod_overlay.h"
#include "mods/mod_store.h"
#include "mods/online_hosts.h"
#include "mods/version.h"
#include "mods/whats_new.h"
#include "profile/game_profile.h"
#include "tests/mods/headless_ui.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_folder.h"
#include "ui/folder_opening.h"

namespace {

namespace fs = std::filesystem;
using skrq_test::HeadlessUi;
using namespace varnel::tq;

// Sends the program's data folder and XDG_DATA_HOME to a temporary folder that belongs to one
// test, and swaps the folder opener for one that only records, so a test can compare the folders
// the page asked for without a desktop.
class ReportPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("SKRQ_DATA_DIR", data_.path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", (data_ / "xdg").c_str(), 1);
        // The opener captures this fixture, so TearDown has to put the empty one back before
        // opened_ is destroyed.
        set_folder_opener([this](const fs::path& folder) { opened_.push_back(folder); });
    }
    void TearDown() override {
        set_folder_opener({});
        ::unsetenv("SKRQ_DATA_DIR");
        ::unsetenv("XDG_DATA_HOME");
    }

    // Select on the focused first row, then frames until the report's result is shown.
    void create_report(HeadlessUi& ui, BugReportPage& page) {
        // Every frame drawn here must report the page as still open, since Back is not pressed.
        auto draw = [&] { EXPECT_TRUE(bug_report_page_frame(page, false)); };
        ui.frame(draw, "##bug_report");
        ui.press(skrq_test::key_space, draw, "##bug_report");
        // A quick report (a failed one, say) can be done and taken in the press's last frame.
        if (page.task.valid()) {
            // Waiting only finishes the work. It is the next frame that moves the result from the
            // task to page.last, which leaves the task invalid as checked below.
            page.task.wait();
            ui.frame(draw, "##bug_report");
        }
        EXPECT_FALSE(page.task.valid());
        ASSERT_TRUE(page.last.has_value());
    }

    skrq_test::TempFolder data_{"skrq-report-page"};
    std::vector<fs::path> opened_;
};

TEST_F(ReportPageTest, CreatesTheReportShowsItsFolderAndLeavesWithBack) {
    HeadlessUi ui;
    BugReportPage page;
    create_report(ui, page);
    ASSERT_TRUE(page.last->ok) << page.last->error;
    EXPECT_TRUE(fs::is_regular_file(page.last->path));
    // Comparing the whole list also proves that the folder was opened once and not on each later
    // frame.
    EXPECT_EQ(opened_, std::vector<fs::path>{data_ / "BugReports"});
    ui.frame([&] { EXPECT_FALSE(bug_report_page_frame(page, true)); }, "##bug_report");
}

TEST_F(ReportPageTest, AFailedReportIsShownAndOpensNothing) {
    // A plain file named BugReports takes the place of the folder, so the folder cannot be
    // created. The temporary stream is closed at the end of this statement, before the report
    // starts.
    std::ofstream(data_ / "BugReports") << "in the way";
    HeadlessUi ui;
    BugReportPage page;
    create_report(ui, page);
    EXPECT_FALSE(page.last->ok);
    // The path is filled in even though nothing was written, so the message can name the file that
    // was meant to be created.
    EXPECT_EQ(page.last->error, "Could not create " + (data_ / "BugReports").string() + "/" +
                                    page.last->path.filename().string());
    EXPECT_TRUE(opened_.empty());
    // The failure names the whole path; so does the success, for the same file.
    const ReportResultRow failed = report_result_row(*page.last);
    EXPECT_STREQ(failed.label_id, "launcher.report.failed");
    EXPECT_EQ(failed.value, page.last->error);
    // The same result turned into a success keeps its path, so both rows can be compared for one
    // file.
    BugReportResult saved = *page.last;
    saved.ok = true;
    saved.error.clear();
    EXPECT_EQ(report_result_row(saved).value, page.last->path.string());
}

// A link row hands its address to the desktop's opener on PATH; without one it says so on
// screen, with the address to copy, as the folder rows do.
TEST_F(ReportPageTest, LinkRowsOpenTheAddressOrShowIt) {
    const char* path = std::getenv("PATH");
    // The text is copied because the pointer from getenv may no longer hold the old value once
    // setenv has replaced PATH.
    const std::string old_path = path != nullptr ? path : "";
    const fs::path bin = data_ / "bin";
    const fs::path record = data_ / "record";
    // While this empty folder is the whole PATH, looking up xdg-open fails; that is the state the
    // cases without an opener need.
    fs::create_directories(bin);
    ::setenv("PATH", bin.c_str(), 1);
    const std::string community = online::endpoints().community_link;
    const std::string release =
        online::release_repository_address() + "/releases/tag/v" + std::string(running_version);
    struct Case {
        const char* name;
        int downs;  // from the first row to the link's row
        bool whats_new;
        bool opener;
        std::string address;
    };
    // The case with an opener has to stay last: its script and its wider PATH are left in place by
    // the loop, so a later case without an opener would find xdg-open.
    const Case cases[] = {
        {"What's new: release page", 1, true, false, release},
        {"What's new: community", 2, true, false, community},
        {"Report a bug: community", 2, false, false, community},
        {"Report a bug: community, opened", 2, false, true, community},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.opener) {
            // The script writes its argument count and then each argument on its own line. It
            // writes to a .tmp file and renames it, so the record is complete as soon as it
            // exists. PATH then also gets the system folders, because the script calls mv.
            const fs::path script = bin / "xdg-open";
            std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '"
                                  << record.string() << ".tmp'\nmv '" << record.string()
                                  << ".tmp' '" << record.string() << "'\n";
            fs::permissions(script, fs::perms::owner_all);
            ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
        }
        HeadlessUi ui;
        WhatsNewPage notes;
        BugReportPage report;
        const char* window = c.whats_new ? "##whats_new" : "##bug_report";
        auto draw = [&] {
            if (c.whats_new)
                whats_new_frame(notes, false);
            else
                bug_report_page_frame(report, false);
        };
        ::testing::internal::CaptureStdout();
        // The panel settles its size over its first frames.
        for (int i = 0; i < 3; ++i) ui.frame(draw, window);
        // Focus starts on the first row, so two steps down reach the third row.
        for (int i = 0; i < c.downs; ++i) ui.press(skrq_test::key_down, draw, window);
        ui.press(skrq_test::key_space, draw, window);
        const std::string out = ::testing::internal::GetCapturedStdout();
        if (c.opener) {
            // The script runs in a process of its own and may finish after the key press has
            // returned, so the record is polled for.
            ASSERT_TRUE(skrq_test::eventually([&] { return fs::exists(record); }));
            std::ifstream in(record);
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);) lines.push_back(line);
            // The leading "1" shows that the address arrived as a single argument.
            EXPECT_EQ(lines, (std::vector<std::string>{"1", c.address}));
            EXPECT_FALSE(varnel::ui::folder_notice().has_value()) << out;
            continue;
        }
        // The text after the last colon is the start of the system's message for a missing file,
        // so the line gives the real reason for the failure.
        EXPECT_NE(out.find("[menu] cannot open " + c.address + ": xdg-open: No such file"),
                  std::string::npos)
            << out;
        ASSERT_TRUE(varnel::ui::folder_notice().has_value());
        EXPECT_TRUE(varnel::ui::folder_notice()->link);
        EXPECT_EQ(varnel::ui::folder_notice()->path, c.address);
        ::testing::internal::CaptureStdout();
        // Drawing the notice with true dismisses it. The next case must start without one, above
        // all the last, which expects that no notice was raised. The output of this frame is
        // captured only to be thrown away.
        ui.frame([] { varnel::ui::draw_folder_notice(true); }, "home");
        ::testing::internal::GetCapturedStdout();
        EXPECT_FALSE(varnel::ui::folder_notice().has_value());
    }
    ::setenv("PATH", old_path.c_str(), 1);
}

// Two questions are asked of each mod: whether its kind can change while the game runs, and
// whether its switch may be used right now.
TEST(ModManager, OnlyModsThatLeaveTheSaveAloneSwitchInGame) {
    struct Case {
        const char* type;
        bool affects_save;
        bool enabled;
        const char* problem;
        bool live;
        bool switchable;
    };
    // The type must be overlay, camera or qol in lower case, and a mod that affects the save is
    // refused whatever its type. A problem leaves the first answer alone and blocks only switching
    // on: the same overlay that needs a provider cannot be enabled, but can be disabled if it is
    // already on.
    const Case cases[] = {
        {"overlay", false, false, "", true, true},
        {"camera", false, true, "", true, true},
        {"qol", false, false, "", true, true},
        {"overlay", true, true, "", false, false},
        {"texture", false, true, "", false, false},
        {"text", false, false, "", false, false},
        {"Overlay", false, false, "", false, false},
        {"overlay", false, false, "Needs the provider.", true, false},
        {"overlay", false, true, "Needs the provider.", true, true},
    };
    for (const Case& c : cases) {
        mods::InstalledMod mod;
        mod.type = c.type;
        mod.affects_save = c.affects_save;
        mod.enabled = c.enabled;
        mod.problem = c.problem;
        EXPECT_EQ(live_switchable(mod), c.live) << c.type << " " << c.problem;
        EXPECT_EQ(can_switch(mod), c.switchable) << c.type << " " << c.problem;
    }
}

// An error replaces the whole line, while a note is added after the usual sentence with one space
// between them.
TEST(ModManager, StatusLineAfterASwitch) {
    struct Case {
        bool on;
        const char* error;
        const char* note;
        const char* status;
    };
    const Case cases[] = {
        {true, "", "", "Map enabled."},
        {false, "", "", "Map disabled."},
        {true, "", "Also on: Base.", "Map enabled. Also on: Base."},
        {true, "Could not save the list.", "", "Could not save the list."},
    };
    for (const Case& c : cases) EXPECT_EQ(switch_status("Map", c.on, c.error, c.note), c.status);
}

TEST(ModManager, OpensOverTheGameAndCloses) {
    skrq_test::TempFolder data("skrq-manager");
    ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
    HeadlessUi ui;
    // The press below draws several frames. Its lambda calls the manager first and then combines
    // the answer with open, so each frame is still drawn and open stays false once a frame has
    // closed the manager.
    bool open = false;
    EXPECT_TRUE(ui.frame([&] { open = game_mods_frame(true); }, "Mod Manager"));
    EXPECT_TRUE(open);
    EXPECT_EQ(mod_manager_status(), "");
    // The opening frame gave Close the keyboard focus.
    ui.press(
        skrq_test::key_space, [&] { open = game_mods_frame(false) && open; }, "Mod Manager");
    EXPECT_FALSE(open);
    ::unsetenv("SKRQ_DATA_DIR");
}

// Counts the calls of the one provider that has settings, so a test can tell drawn options from a
// node that stayed closed.
int camera_settings_drawn = 0;

TEST(ModManager, AProviderWithSettingsOffersItsOptions) {
    skrq_test::TempFolder data("skrq-manager");
    ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
    // Two camera mods are put on disk. Each provider registered below carries the id of one of
    // these folders.
    for (const char* id : {"cam-with-options", "cam-plain"}) {
        const std::filesystem::path folder = mods::mods_root() / id;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "mod.json")
            << R"({"name": ")" << id
            << R"(", "version": "1", "author": "a", "api_version": 1, "type": "camera"})";
    }
    mod_overlay::Provider plain;
    plain.activate = [](const std::filesystem::path&) {};
    plain.deactivate = [] {};
    plain.visible = [] { return false; };
    plain.draw = [] {};
    // Copied before an id is set, so both providers share the four callbacks and differ in their
    // id and in draw_settings.
    mod_overlay::Provider with_options = plain;
    plain.id = "cam-plain";
    with_options.id = "cam-with-options";
    with_options.draw_settings = [] { ++camera_settings_drawn; };
    ASSERT_TRUE(mod_overlay::register_provider(with_options));
    ASSERT_TRUE(mod_overlay::register_provider(plain));

    HeadlessUi ui;
    // This first frame creates the mod list's window; its stored state can be changed only after
    // that.
    ASSERT_TRUE(ui.frame([] { game_mods_frame(true); }, "Mod Manager"));
    // Open every mod's "Options" node as a click would; only the provider with settings has
    // one, and opening it draws them.
    ImGuiWindow* list = nullptr;
    // ImGui names a child window after its parent, its own name and an id, so the search goes by
    // the beginning of the name.
    for (ImGuiWindow* window : GImGui->Windows)
        if (std::string_view(window->Name).starts_with("Mod Manager/installed-mods")) list = window;
    ASSERT_NE(list, nullptr);
    // ImGui keeps a tree node's open state under a hash of its label, seeded with the ids around
    // it: the list window, then the mod's id, then "Options". For the mod without that node the
    // stored value has no effect.
    for (const char* id : {"cam-with-options", "cam-plain"})
        list->StateStorage.SetInt(ImHashStr("Options", 0, ImHashStr(id, 0, list->ID)), 1);
    ui.frame([] { game_mods_frame(false); }, "Mod Manager");
    EXPECT_EQ(camera_settings_drawn, 1);
    // The registry outlives this test, so both providers are taken out again for the tests that
    // follow.
    mod_overlay::registry().erase("cam-with-options");
    mod_overlay::registry().erase("cam-plain");
    ::unsetenv("SKRQ_DATA_DIR");
}

// Installing the layer fills the profile's slots; comparing addresses shows that each slot holds
// exactly this function.
TEST(ModManager, ProfileSlotsHoldThePages) {
    install_game_layer();
    const varnel::GameProfile& profile = varnel::game();
    EXPECT_EQ(profile.show_bug_report_page, &show_bug_report_page);
    EXPECT_EQ(profile.mods_frame, &game_mods_frame);
}

}  // namespace
