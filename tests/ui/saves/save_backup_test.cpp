// Back-up and export from the save screen into real folders: time-stamped and replacing
// back-ups, the replace question, the setting written at once, the export's layout and the
// failures shown with the save store's text.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/ui/saves/save_screen_fixture.h"

namespace varnel::ui {
namespace {

namespace fs = std::filesystem;
using saves::Stage;
using testing::kData;
using testing::kMain;
using testing::same_tree;

// The tests find rows by their exact text, so these must match the screen's labels byte for byte.
// The escaped bytes are the UTF-8 form of the ellipsis character.
const char* const kBackUpRow = "Back up saves\xE2\x80\xA6";
const char* const kManual = "Back up to the manual backups folder";
const char* const kOther = "Back up to another folder\xE2\x80\xA6";
const char* const kStamp = "Add a timestamp to the backup name";

class SaveBackup : public testing::SaveScreenFixture {
protected:
    // Only a path: nothing here creates the folder, and a test below relies on it not existing
    // until a back-up is made.
    fs::path manual() const { return folder_ / "save-backups"; }
    // A failed assertion here returns from this helper only; the calling test carries on, so a
    // wrong stage can show up as later failures too.
    void open_backup_page() {
        screen_frame();
        press(kBackUpRow);
        ASSERT_EQ(state().stage, Stage::backup_page);
    }
    // The manual back-up from the back-up page; its output line.
    std::string back_up_to_manual() {
        ::testing::internal::CaptureStdout();
        // The capture surrounds just this press, so the result is the back-up's own line, or an
        // empty string when the press led to the replace question instead.
        press(kManual);
        return ::testing::internal::GetCapturedStdout();
    }
};

// Both passes expect the same stamp, 2026-09-19_19-05-12. The first takes the plain name, and the
// second, finding it taken, gets "-2" rather than a replace question.
TEST_F(SaveBackup, StampedBackUpsInOneSecondGetTwoFolders) {
    write_save(stick(), kMain);
    write_save(stick(), kData, 'D');
    const fs::path first = manual() / "2026-09-19_19-05-12";
    const fs::path second = manual() / "2026-09-19_19-05-12-2";
    for (const fs::path& target : {first, second}) {
        SCOPED_TRACE(target.filename().string());
        open_backup_page();
        EXPECT_EQ(back_up_to_manual(), "[saves] back up to " + target.string() + ": done\n");
        ASSERT_EQ(state().stage, Stage::backup_done);
        EXPECT_EQ(value("Backed up"), "Main save and QDKX58273DAT");
        EXPECT_EQ(value("To"), target.string());
        EXPECT_TRUE(same_tree(target / kMain, live(kMain)));
        EXPECT_TRUE(same_tree(target / kData, live(kData)));
        press("Done");
        // Done must leave no stage open, since the next pass opens the back-up page from the start
        // again.
        EXPECT_EQ(state().stage, Stage::none);
    }
}

TEST_F(SaveBackup, UnstampedConflictsAreNamedAndReplacedOnlyOnRequest) {
    write_save(stick(), kMain);
    write_save(stick(), kData, 'D');
    open_backup_page();
    EXPECT_EQ(value(kStamp), "on");
    press(kStamp);
    EXPECT_EQ(value(kStamp), "off");
    // The stored value is read before any back-up runs, so it is the switch itself that writes it.
    EXPECT_EQ(saved("saves.backup_timestamp"), "0");
    // Without a stamp the saves go straight into the manual folder, not into a subfolder, which is
    // why the next back-up meets this one.
    EXPECT_EQ(back_up_to_manual(), "[saves] back up to " + manual().string() + ": done\n");
    press("Done");

    // The live save now differs from its backup. Otherwise an unwanted copy would leave the tree
    // equal to the snapshot, and a replacement that did nothing would pass the last check.
    write_save(stick(), kMain, 'B');  // the live save moves on
    const auto earlier = testing::tree(manual());
    const std::string question = manual().string() +
                                 " already holds a backup of Main save and QDKX58273DAT. Backing "
                                 "up again replaces it with your saves as they are now.";
    struct Case {
        const char* name;
        bool use_back;  // Back instead of the Cancel row
    } const cases[] = {{"cancel", false}, {"back", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_backup_page();
        // No line is printed yet: the question comes before anything is copied.
        EXPECT_EQ(back_up_to_manual(), "");
        ASSERT_EQ(state().stage, Stage::confirm_replace);
        EXPECT_EQ(paragraphs(), std::vector<std::string>{question});
        if (c.use_back)
            back();
        else
            press("Cancel");
        EXPECT_EQ(state().stage, Stage::backup_page);
        EXPECT_EQ(testing::tree(manual()), earlier);
        // The first step back only returned to the back-up page; this one leaves it, so that the
        // next pass can open it afresh.
        back();
    }

    open_backup_page();
    back_up_to_manual();
    ASSERT_EQ(state().stage, Stage::confirm_replace);
    press("Replace the backup");
    EXPECT_EQ(state().stage, Stage::backup_done);
    EXPECT_EQ(value("To"), manual().string());
    EXPECT_TRUE(same_tree(manual() / kMain, live(kMain)));
}

// With nothing to copy, the page still opens, and its timestamp switch and folder row stay usable.
TEST_F(SaveBackup, WithoutASaveTheBackUpRowsAreDisabled) {
    open_backup_page();
    EXPECT_EQ(paragraphs(), std::vector<std::string>{"There is no save to back up yet."});
    struct Case {
        const char* label;
        bool disabled;
    } const cases[] = {{kStamp, false},
                       {kManual, true},
                       {kOther, true},
                       {"Open the manual backups folder", false},
                       {"Cancel", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The pointer is null when no row has the label, so it is asserted before its options are
        // read.
        const ShownRow* r = row(c.label);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->options.disabled, c.disabled);
    }
    // Pressing a disabled row must have no effect: the stage stays and not even an empty target
    // folder appears.
    press(kManual);
    EXPECT_EQ(state().stage, Stage::backup_page);
    EXPECT_FALSE(fs::exists(manual()));
    press("Cancel");
    EXPECT_EQ(state().stage, Stage::none);
}

TEST_F(SaveBackup, ExportLaysOutAMemoryStick) {
    write_save(stick(), kMain);
    write_save(stick(), kData, 'D');
    const fs::path destination = folder_ / "home" / "exports";
    fs::create_directories(destination);
    screen_frame();
    press("Export save\xE2\x80\xA6");
    ::testing::internal::CaptureStdout();
    choose(destination);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(state().stage, Stage::export_done);
    // The export makes its own stamped folder inside the chosen one, and the PSP/SAVEDATA layout
    // starts below that.
    const fs::path made = destination / "Emberlight saves 2026-09-19_19-05-12";
    EXPECT_EQ(out, "[saves] export to " + destination.string() + ": done, " + made.string() + "\n");
    EXPECT_TRUE(same_tree(made / "PSP" / "SAVEDATA" / kMain, live(kMain)));
    EXPECT_TRUE(same_tree(made / "PSP" / "SAVEDATA" / kData, live(kData)));
    EXPECT_EQ(labels(), (std::vector<std::string>{"Exported", "To", "Done"}));
    EXPECT_EQ(value("Exported"), "Main save, QDKX58273DAT");
    EXPECT_EQ(value("To"), made.string());
    EXPECT_EQ(paragraphs().size(), 1u);
}

// The folder has to exist while the picker shows it and be gone when it is chosen, so the picker
// is driven step by step here instead of through choose(). With FLATPAK_ID set, the same failure
// also shows a paragraph of advice.
TEST_F(SaveBackup, ExportIntoARemovedFolderShowsTheStoresText) {
    write_save(stick(), kMain);
    const fs::path destination = folder_ / "home" / "gone";
    const std::string flatpak =
        "The Flatpak can read your folders but write only to its own data folder and to "
        "Downloads. Pick Downloads or the manual backups folder; Open the manual backups folder "
        "shows where that is.";
    struct Case {
        const char* flatpak_id;
        std::vector<std::string> paragraphs;
    } const cases[] = {{nullptr, {}}, {"org.example.App", {flatpak}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flatpak_id ? c.flatpak_id : "no flatpak");
        if (c.flatpak_id)
            ::setenv("FLATPAK_ID", c.flatpak_id, 1);
        else
            ::unsetenv("FLATPAK_ID");
        // Each pass removes the folder, so it is made again for the next.
        fs::create_directories(destination);
        screen_frame();
        press("Export save\xE2\x80\xA6");
        saves::last_picked_folder() = destination;
        // Dropping the browser lets the following frames build it again, starting from the last
        // picked folder set above.
        state().browser.reset();
        screen_frame();
        screen_frame();
        // Removed after the picker was drawn and before its choice is activated, so the failure
        // comes from the export and not from the picker.
        fs::remove_all(destination);
        ::testing::internal::CaptureStdout();
        activate_picker_row(picker_row("##choose"));
        const std::string out = ::testing::internal::GetCapturedStdout();
        screen_frame();
        ASSERT_EQ(state().stage, Stage::export_done);
        const std::string reason = "The folder " + destination.string() + " does not exist.";
        EXPECT_EQ(out, "[saves] export to " + destination.string() + ": " + reason + "\n");
        EXPECT_EQ(value("Not exported"), reason);
        EXPECT_EQ(paragraphs(), c.paragraphs);
        back();
        EXPECT_EQ(state().stage, Stage::none);
    }
    ::unsetenv("FLATPAK_ID");
}

TEST_F(SaveBackup, FailedBackUpStillOffersItsTargetFolder) {
    write_save(stick(), kMain);
    // With a stamp the target would be a new subfolder; without one it is exactly the chosen
    // folder, so source and target coincide.
    settings::current().backup_timestamp = false;
    // The chosen folder is the saves folder itself: the store refuses to copy a save onto itself.
    const fs::path target = stick() / "PSP" / "SAVEDATA";
    open_backup_page();
    press(kOther);
    ASSERT_EQ(state().stage, Stage::pick_backup);
    choose(target);
    // The target already holds the live save, so it counts as a conflict and the question comes
    // before the refusal.
    ASSERT_EQ(state().stage, Stage::confirm_replace);
    // Snapshot of the live saves: a replacement that cleared its target before noticing the clash
    // would destroy them.
    const auto before = testing::tree(stick());
    ::testing::internal::CaptureStdout();
    press("Replace the backup");
    const std::string line = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(state().stage, Stage::backup_done);
    // The wording is taken from the result, so the test only demands that there is a reason and
    // that the output line and the row both carry it.
    const std::string reason = state().backup_result.error;
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(line, "[saves] back up to " + target.string() + ": " + reason + "\n");
    EXPECT_EQ(value("Not backed up"), reason);
    EXPECT_EQ(testing::tree(stick()), before);
    ::testing::internal::CaptureStdout();
    press("Open the folder");
    // Only the start of the line is compared, because the reason after the colon is left open.
    EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind(
                  "[menu] cannot open " + target.string() + ": ", 0),
              0u);
}

}  // namespace
}  // namespace varnel::ui
