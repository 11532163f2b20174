// The Saves rows and the save screen's shell: which rows show and which are disabled, their
// helps, where the focus goes back after an action, and the folder picker's cancel and memory.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hle/kernel/kernel.h"
#include "tests/ui/saves/save_screen_fixture.h"

namespace varnel::ui {
namespace {

namespace fs = std::filesystem;
using saves::Stage;

using testing::kData;
using testing::kMain;

class SaveRows : public testing::SaveScreenFixture {};

const char* const kImportInGame = "Import save\xE2\x80\xA6";
const char* const kImportPre = "Import a PSP save\xE2\x80\xA6";
const char* const kExport = "Export save\xE2\x80\xA6";
const char* const kBackUp = "Back up saves\xE2\x80\xA6";
const char* const kRestore = "Restore a backup";
const char* const kOpenSaves = "Open the saves folder";
const char* const kOpenManual = "Open the manual backups folder";
const char* const kOpenAuto = "Open the automatic backups folder";

// Without a stick, every row that needs the saves is disabled but stays visible. In game only the
// restore row is disabled. A backup count of 0 removes the restore row and the automatic backups
// row altogether.
TEST_F(SaveRows, ShownAndDisabledByStickCountAndMode) {
    struct Case {
        const char* name;
        bool stick;
        unsigned count;
        bool pre_boot;
        std::vector<std::string> rows;  // label, then "off" when disabled
    } const cases[] = {
        {"no stick, pre-boot",
         false,
         5,
         true,
         {kImportPre, "off", kExport, "off", kBackUp, "off", kRestore, "off", kOpenSaves, "off",
          kOpenManual, kOpenAuto}},
        {"stick, pre-boot",
         true,
         5,
         true,
         {kImportPre, kExport, kBackUp, kRestore, kOpenSaves, kOpenManual, kOpenAuto}},
        {"stick, in game",
         true,
         5,
         false,
         {kImportInGame, kExport, kBackUp, kRestore, "off", kOpenSaves, kOpenManual, kOpenAuto}},
        {"count 0, pre-boot",
         true,
         0,
         true,
         {kImportPre, kExport, kBackUp, kOpenSaves, kOpenManual}},
        {"count 0, no stick, in game",
         false,
         0,
         false,
         {kImportInGame, "off", kExport, "off", kBackUp, "off", kOpenSaves, "off", kOpenManual}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty path stands for no memory stick.
        savedata::set_memory_stick(c.stick ? stick() : fs::path());
        profile_.save_backup_count = c.count;
        pre_boot_ = c.pre_boot;
        screen_frame();
        // Labels and disabled marks go into one flat list, so a single comparison covers which
        // rows show, their order and their state. A disabled import row gives two entries, its
        // label and then "off".
        std::vector<std::string> shown;
        for (const ShownRow& r : rows_) {
            shown.push_back(r.label);
            if (r.options.disabled) shown.push_back("off");
        }
        EXPECT_EQ(shown, c.rows);
    }
}

TEST_F(SaveRows, HelpsAndNotesAreFilledIn) {
    // Two folders with similar names: save-backups takes the copies made by hand, SaveBackups the
    // automatic ones. The helps must not mix them up.
    const std::string manual = (folder_ / "save-backups").string();
    const std::string automatic = (folder_ / "SaveBackups").string();
    struct Case {
        bool pre_boot;
        const char* label;
        std::string help;
        std::string note;
    } const cases[] = {
        {true, kImportPre,
         "Copy a save from a PSP memory stick or an emulator: choose its "
         "PSP/SAVEDATA/QDKX58273 folder. Your current save is backed up first.",
         ""},
        {true, kRestore,
         "Put back one of the last 5 automatic backups. One is made before the game starts "
         "whenever the save changed.",
         ""},
        {false, kRestore,
         "Restore from the launcher's Saves screen, before the game starts: the running game "
         "would save over a restored save.",
         "From the launcher"},
        {false, kOpenManual, "Show " + manual + ", where Back up saves puts its copies.", ""},
        {false, kOpenAuto,
         "Show " + automatic +
             ": the copies made before the game starts, which Restore a backup lists.",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        pre_boot_ = c.pre_boot;
        screen_frame();
        const ShownRow* r = row(c.label);
        // A row that is not shown gives null, so this has to hold before the options are read.
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->options.help, c.help);
        EXPECT_EQ(r->options.note, c.note);
    }
}

// The backup folders are not on the stick, so their rows must work without one. The automatic
// folder is found from the working directory and has to be reported with its full path.
TEST_F(SaveRows, FolderRowsOpenTheirFoldersWithoutAStick) {
    savedata::set_memory_stick({});
    // The working directory belongs to the whole process, so it is put back at the end for the
    // tests that follow.
    const fs::path old_cwd = fs::current_path();
    fs::create_directories(folder_ / "work");
    fs::current_path(folder_ / "work");
    struct Case {
        const char* label;
        std::string line;  // what the failing opener reports: the folder it was given
    } const cases[] = {
        {kOpenManual, "[menu] cannot open " + (folder_ / "save-backups").string() + ": "},
        {kOpenAuto, "[menu] cannot open " + (folder_ / "work" / "SaveBackups").string() + ": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ::testing::internal::CaptureStdout();
        screen_frame();
        press(c.label);
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Only the beginning of the message is looked for; the reason after the colon is left
        // open.
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_EQ(state().stage, Stage::none);
    }
    fs::current_path(old_cwd);
}

TEST_F(SaveRows, CancelGivesTheFocusBackToTheStartingRow) {
    write_save(stick(), kMain);
    struct Case {
        const char* label;
        bool lose_stick;    // the stick goes away while the action runs
        const char* focus;  // the row focused afterwards
    } const cases[] =
        {
            {kExport, false, kExport},       {kBackUp, false, kBackUp},
            {kImportPre, false, kImportPre}, {kRestore, false, kRestore},
            {kBackUp, true, kOpenManual},  // nothing of rows 1 to 4 is enabled: no target
        };
    pre_boot_ = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Put back in every round, because a case may have taken the stick away.
        savedata::set_memory_stick(stick());
        screen_frame();
        press(c.label);
        ASSERT_NE(state().stage, Stage::none);
        // Taken away only after the page has opened: without a stick the row would be disabled and
        // could not be pressed.
        if (c.lose_stick) savedata::set_memory_stick({});
        // This compares pointers, which works because the cases hold the very constants named
        // here. Export and import open the folder picker, the other two open a page, and each is
        // left in its own way.
        if (c.label == kExport || c.label == kImportPre)
            cancel_picker();
        else
            back();
        ASSERT_EQ(state().stage, Stage::none);
        screen_frame();
        screen_frame();
        if (c.lose_stick)
            EXPECT_NE(focus_id(), page_row(kBackUp));
        else
            EXPECT_EQ(focus_id(), page_row(c.focus));
    }
}

// The focus should return to the row that opened the page, but that row may have become disabled
// meanwhile. It then goes to the first enabled row from the top, not to a neighbour.
TEST_F(SaveRows, FocusGoesToTheFirstEnabledRowWhenTheStartingOneIsDisabled) {
    write_save(stick(), kMain);
    pre_boot_ = true;
    screen_frame();
    press(kRestore);
    ASSERT_EQ(state().stage, Stage::restore_list);
    back();
    ASSERT_EQ(state().stage, Stage::none);
    // Switched while no page is open and before the next frame, so the rows are already in their
    // new state when the focus is given back.
    pre_boot_ = false;  // in game the restore row is disabled
    screen_frame();
    screen_frame();
    EXPECT_EQ(focus_id(), page_row(kImportInGame));
}

// Where Cancel leads depends on where the picker was opened: from the backup page it returns
// there, from a row it closes the screen.
TEST_F(SaveRows, PickerCancelReturnsToTheBackUpPageOrClosesInTheSameFrame) {
    write_save(stick(), kMain);
    screen_frame();
    press(kBackUp);
    ASSERT_EQ(state().stage, Stage::backup_page);
    press("Back up to another folder\xE2\x80\xA6");
    ASSERT_EQ(state().stage, Stage::pick_backup);
    cancel_picker();
    EXPECT_EQ(state().stage, Stage::backup_page);
    // The backup page is drawn in the very frame of the cancel, so no empty frame comes between.
    EXPECT_TRUE(drew_screen_);

    for (const char* label : {kExport, kImportInGame}) {
        SCOPED_TRACE(label);
        // In the first round this closes the backup page. In the second the stage is already none
        // and has to stay so.
        back();
        ASSERT_EQ(state().stage, Stage::none);
        screen_frame();
        press(label);
        ASSERT_TRUE(state().stage == Stage::pick_export || state().stage == Stage::pick_import);
        cancel_picker();
        EXPECT_EQ(state().stage, Stage::none);
        // The screen said it drew nothing, so the caller's rows came in the same frame.
        EXPECT_FALSE(drew_screen_);
        // The export row is found without another screen_frame, which shows that the rows were
        // drawn in the cancelling frame.
        EXPECT_NE(row(kExport), nullptr);
        screen_frame();
    }
}

// A run's export result and the stage it showed end with the run; the picker's folder is the
// user's and opens the next run's picker.
TEST_F(SaveRows, ARunsScreenEndsWithItAndThePickerFolderStays) {
    write_save(stick(), kMain);
    const fs::path destination = folder_ / "home" / "exports";
    fs::create_directories(destination);
    {
        // The inner block is the first run: this kernel is destroyed at its end, with the export
        // result still on screen.
        Kernel first;
        set_current_kernel(&first);
        screen_frame();
        press(kExport);
        choose(destination);
        ASSERT_EQ(state().stage, Stage::export_done);
        ASSERT_TRUE(state().export_result.ok);
    }
    Kernel second;
    set_current_kernel(&second);
    // Read before a frame is drawn, so the state has to be fresh as soon as the second kernel is
    // current.
    EXPECT_EQ(state().stage, Stage::none);
    EXPECT_FALSE(state().export_result.ok);
    EXPECT_TRUE(state().export_result.folder.empty());
    screen_frame();
    press(kExport);
    ASSERT_EQ(state().stage, Stage::pick_export);
    // The folder chosen in the first run, although the rest of the screen's state started over.
    EXPECT_EQ(state().browser->folder(), destination);
    state() = saves::SaveScreenState{};
    // Cleared before `second` is destroyed at the end of the test, so the current kernel does not
    // point to a dead object.
    set_current_kernel(nullptr);
}

// Export and import share one remembered folder: what was chosen as the export's destination is
// where the import's picker opens.
TEST_F(SaveRows, PickerKeepsItsFolderAcrossActionsAndPicksASaveFromTheList) {
    write_save(stick(), kMain);
    const fs::path source = folder_ / "home" / "stick" / "PSP" / "SAVEDATA";
    write_save(folder_ / "home" / "stick", kData);
    fs::create_directories(folder_ / "home" / "exports");
    screen_frame();
    press(kExport);
    ASSERT_EQ(state().stage, Stage::pick_export);
    // Nothing has been picked yet, so the picker starts in the home folder.
    EXPECT_EQ(state().browser->folder(), folder_ / "home");
    // The export goes into the SAVEDATA folder that already holds the data save, which is why the
    // import below finds two entries there.
    choose(source);
    ASSERT_EQ(state().stage, Stage::export_done);
    EXPECT_EQ(saves::last_picked_folder(), source);
    back();

    screen_frame();
    press(kImportInGame);
    ASSERT_EQ(state().stage, Stage::pick_import);
    EXPECT_EQ(state().browser->folder(), source);
    // The save's own folder is picked straight from the list.
    ASSERT_EQ(state().browser->entries().size(), 2u);  // the export's new folder comes first
    // The exported folder is not itself a save that can be picked, while the data save next to it
    // is.
    EXPECT_FALSE(state().browser->entries()[0].pickable);
    EXPECT_TRUE(state().browser->entries()[1].pickable);
    // Row 1 is the data save. Activating it goes straight to the review, without opening the
    // folder first.
    activate_picker_row(picker_row("##entry", 1));
    EXPECT_EQ(state().stage, Stage::review_import);
    // The source is the picked save's own folder, not the folder the picker was showing.
    EXPECT_EQ(state().import_source, source / kData);
}

}  // namespace
}  // namespace varnel::ui
