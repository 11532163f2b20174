// Restoring an automatic backup from the save screen: the slot summaries through the game
// profile's hook, the empty list, Back on each page, a stale selection, and the restore itself.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "savedata/save_backups.h"
#include "tests/ui/saves/save_screen_fixture.h"
#include "ui/saves/save_pages.h"

namespace varnel::ui {
namespace {

namespace fs = std::filesystem;
namespace ab = savedata::auto_backup;
using saves::Stage;
using testing::fixed_time;
using testing::kMain;
using testing::same_tree;

// The fake hook: writes what the test put here, up to the room it was given, and answers
// `answer` (the written count when negative).
struct FakeSummaries {
    std::vector<std::uint64_t> pairs;
    int answer = -1;
    int calls = 0;
    // The capacity passed in the last call, by which a test sees how much room the caller offered.
    int room = 0;
};
// Global because the hook is a plain function pointer and has no argument through which a test
// object could reach it. State would carry over between tests, so SetUp resets it.
FakeSummaries fake;

int fake_summaries(const std::filesystem::path&, std::uint64_t* out, int capacity) {
    ++fake.calls;
    fake.room = capacity;
    int written = 0;
    // Pairs past the capacity are dropped, so the buffer is never overrun, even when `answer` then
    // claims a larger count.
    for (const std::uint64_t pair : fake.pairs)
        if (written < capacity) out[written++] = pair;
    return fake.answer < 0 ? written : fake.answer;
}

// Packs one slot the way the hook hands it over: seconds in the upper 32 bits, rank in the lower.
// The seconds are widened before the shift, or their bits would be lost. pair(3, 3723) reads back
// as rank 3 and 1:02:03, since 3723 is 3600 + 2 * 60 + 3.
std::uint64_t pair(std::uint32_t rank, std::uint32_t seconds) {
    return std::uint64_t{seconds} << 32 | rank;
}

class SaveRestore : public testing::SaveScreenFixture {
protected:
    void SetUp() override {
        SaveScreenFixture::SetUp();
        fake = FakeSummaries{};
        profile_.read_save_summaries = fake_summaries;
        // Restoring is offered only before the game starts; in game its row is disabled and
        // open_list could not press it.
        pre_boot_ = true;
    }
    ab::Config config() const { return saves::auto_backup_config(); }
    // An automatic backup of the live save holding `fill`, made at `seconds` past the fixed time.
    void backup_of(char fill, int seconds) {
        // This overwrites the live save, so after several calls the stick holds the last fill. A
        // test that needs other contents writes them afterwards.
        write_save(stick(), kMain, fill);
        const fs::path preview = folder_ / "save-preview" / "QDKX58273.txt";
        fs::create_directories(preview.parent_path());
        std::ofstream(preview) << "preview " << fill << "\n";
        // The offset may be negative to make older backups: -7200 gives 17:05:12 when the fixed
        // time is 19:05:12.
        const ab::Result r = ab::back_up(config(), fixed_time(seconds), {});
        ASSERT_TRUE(r.ok) << r.error;
        // An unchanged save is not backed up again, so calls in a row need different fills. This
        // stops a test that forgot to change it.
        ASSERT_FALSE(r.skipped);
    }
    void open_list() {
        screen_frame();
        press("Restore a backup");
        ASSERT_EQ(state().stage, Stage::restore_list);
    }
};

// One backup serves all the cases; only the hook's answer and the two profile fields change. Hours
// are not wrapped into days: 360000 seconds show as 100:00:00, and 86399 as 23:59:59.
TEST_F(SaveRestore, SummariesOfTheHook) {
    backup_of('A', 0);
    const ab::Entry entry = ab::list(config()).at(0);
    struct Case {
        const char* name;
        std::vector<std::uint64_t> pairs;
        int answer;
        bool hook;
        bool preview;
        std::string summary;
    } const cases[] = {
        {"two slots",
         {pair(3, 3723), pair(7, 360000)},
         -1,
         true,
         true,
         "Drovan Rank  3, 1:02:03  /  Drovan Rank  7, 100:00:00"},
        {"three slots",
         {pair(1, 59), pair(2, 3600), pair(999, 86399)},
         -1,
         true,
         true,
         "Drovan Rank  1, 0:00:59  /  Drovan Rank  2, 1:00:00  /  Drovan Rank  999, 23:59:59"},
        {"no slot", {}, -1, true, true, "No summary"},
        {"no hook", {pair(3, 3723)}, -1, false, true, "No summary"},
        {"no preview file", {pair(3, 3723)}, -1, true, false, "No summary"},
        // A hook that answers more than the room it had: only the eight pairs it was given.
        {"count past the room",
         {pair(1, 1), pair(2, 2), pair(3, 3), pair(4, 4), pair(5, 5), pair(6, 6), pair(7, 7),
          pair(8, 8)},
         1000,
         true,
         true,
         "Drovan Rank  1, 0:00:01  /  Drovan Rank  2, 0:00:02  /  Drovan Rank  3, 0:00:03  /  "
         "Drovan Rank  4, 0:00:04  /  Drovan Rank  5, 0:00:05  "
         "/  Drovan Rank  6, 0:00:06  /  Drovan Rank  7, 0:00:07  /  Drovan Rank  8, 0:00:08"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fields not listed take their defaults, so calls and room start from zero in every
        // round.
        fake = FakeSummaries{c.pairs, c.answer};
        profile_.read_save_summaries = c.hook ? fake_summaries : nullptr;
        // Set anew in each round, so the null of the "no preview file" case does not last into the
        // next.
        profile_.save_preview_file = c.preview ? game().save_preview_file : nullptr;
        EXPECT_EQ(saves::backup_slot_summary(config(), entry), c.summary);
        if (c.hook && c.preview) {
            // The caller offers room for eight slots. In the last case the hook claims 1000, and
            // the summary must still stop at the eighth pair.
            EXPECT_EQ(fake.room, 8);
        }
        if (!c.preview) {
            // Without a preview file the summary is given up before the hook is asked at all.
            EXPECT_EQ(fake.calls, 0);
        }
    }
}

// An empty list still explains where backups go and how many are kept, and leaves the folder
// buttons and Cancel usable.
TEST_F(SaveRestore, NoBackupsYet) {
    open_list();
    const std::string root = (folder_ / "SaveBackups").string();
    EXPECT_EQ(paragraphs(),
              (std::vector<std::string>{
                  "Before the game starts, your save is copied to " + root +
                      " when it changed since the last copy. The newest 5 are kept.",
                  "There is no automatic backup yet. One is made the next time you play."}));
    EXPECT_EQ(labels(), (std::vector<std::string>{"Open save folder",
                                                  "Open the automatic backups folder", "Cancel"}));
    EXPECT_EQ(row("Open save folder")->options.help,
              "Show the save folder in the file manager: " + live().string());
    press("Cancel");
    EXPECT_EQ(state().stage, Stage::none);
}

TEST_F(SaveRestore, BackAndAStaleSelection) {
    // Set before the list opens, because the notes on its rows come from the hook.
    fake.pairs = {pair(3, 3723)};
    backup_of('A', 0);
    open_list();
    EXPECT_EQ(labels(), (std::vector<std::string>{"2026-09-19 19:05:12", "Open save folder",
                                                  "Open the automatic backups folder", "Cancel"}));
    EXPECT_EQ(row("2026-09-19 19:05:12")->options.note, "Drovan Rank  3, 1:02:03");

    // Each backup's row has its own focus scope, numbered by its place in the list, so 0 is the
    // newest. The value goes back to -1 for the rows outside the list.
    focus_scope_ = 0;
    press("2026-09-19 19:05:12");
    focus_scope_ = -1;
    ASSERT_EQ(state().stage, Stage::confirm_restore);
    EXPECT_EQ(paragraphs(),
              std::vector<std::string>{
                  "Your save is replaced with the backup from 2026-09-19 19:05:12 "
                  "(Drovan Rank  3, 1:02:03). Your current save is backed up first, so you "
                  "can restore it again later."});
    back();
    EXPECT_EQ(state().stage, Stage::restore_list);

    // A selection past the list: back to the list, nothing restored.
    write_save(stick(), kMain, 'Z');
    const auto before = testing::tree(folder_);
    // The list has one entry, so index 1 is the first one past its end.
    state().selected_backup = 1;
    state().stage = Stage::confirm_restore;
    screen_frame();
    EXPECT_EQ(state().stage, Stage::restore_list);
    // Called directly as well, without the page in between: the function has to check the
    // selection itself.
    saves::restore_selected_backup();
    EXPECT_EQ(state().stage, Stage::restore_list);
    // The whole test folder is compared, so this also rules out a safety backup made before the
    // selection was refused.
    EXPECT_EQ(testing::tree(folder_), before);

    back();
    EXPECT_EQ(state().stage, Stage::none);
}

// Three states of the save are in play: A and B as backups, C live. Restoring A must bring back A
// and keep C as a new backup.
TEST_F(SaveRestore, TheOldestBackupComesBackAfterASafetyBackup) {
    backup_of('A', -7200);
    backup_of('B', -3600);
    write_save(stick(), kMain, 'C');  // changed since the newest backup
    // The restore overwrites the live save, so C is copied first to compare with the safety
    // backup.
    const fs::path current = folder_ / "current";
    fs::copy(live(), current, fs::copy_options::recursive);
    open_list();
    ASSERT_EQ(state().backups.size(), 2u);
    // The list runs from newest to oldest, so index 1 is backup A, made 7200 seconds before
    // 19:05:12. The entry is copied, so it stays usable after the restore whatever becomes of the
    // list.
    const ab::Entry oldest = state().backups[1];
    EXPECT_EQ(oldest.stamp, "20260919-170512");

    focus_scope_ = 1;
    press("2026-09-19 17:05:12");
    focus_scope_ = -1;
    ASSERT_EQ(state().stage, Stage::confirm_restore);
    ::testing::internal::CaptureStdout();
    press("Restore");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[saves] restore 20260919-170512: done\n");
    ASSERT_EQ(state().stage, Stage::restore_done);
    EXPECT_EQ(value("Restored"), "The save from 2026-09-19 17:05:12");
    EXPECT_TRUE(same_tree(live(), oldest.save(config())));
    const std::vector<ab::Entry> after = ab::list(config());
    // The two old backups and the safety backup. The restored entry is not used up by the restore.
    ASSERT_EQ(after.size(), 3u);
    // The safety backup carries the fixed time itself and so sorts before the other two.
    EXPECT_EQ(after[0].stamp, "20260919-190512");
    EXPECT_TRUE(same_tree(after[0].save(config()), current));
    back();
    EXPECT_EQ(state().stage, Stage::none);
}

}  // namespace
}  // namespace varnel::ui
