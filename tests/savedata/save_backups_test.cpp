// Automatic save backups on real folders: made, skipped, named, rotated and put back.

#include "savedata/save_backups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "backup_support.h"

namespace {

namespace fs = std::filesystem;
using namespace varnel::savedata::auto_backup;
using savedata_test::listing;
using savedata_test::read_all;
using savedata_test::test_time;
using savedata_test::write_text;

// Runs backup, rotation, restore and recovery against real files in a temporary folder and checks
// what is left on disk. One Config ties the calls together: it names the live save, its summary
// file, the folder that holds the backups and how many to keep. Tests write a live save, pass a
// chosen time to back_up, back_up_if_changed or restore, then compare the Result with list() and
// with the files themselves. Because the time is an argument, a clock that stands still or runs
// backwards is just a smaller number of seconds. The last test sets up its own folder and makes
// one rename fail in the middle of a restore.
class SaveBackups : public testing::Test {
protected:
    savedata_test::TempFolder base;
    // Members are initialised in the order they are declared, so base has to stay above stick, and
    // stick above config.
    fs::path stick = base.path() / "ms0";
    Config config = make_config(stick, "QDKX58273", "save-preview/QDKX58273.txt", 5);

    // Stamps are written in local time, so the zone must be fixed before a test compares one with
    // a literal such as 20260304-050607.
    void SetUp() override { savedata_test::fix_time_zone(); }

    // Only KLDRSAV.BIN and the summary carry the data; PARAM.SFO and the nested notes stay the
    // same between calls. A second call overwrites these files but leaves anything else in the
    // save folder, so a test can build up generations by calling it again.
    void write_live_save(std::string_view data = "progress") {
        write_text(config.save_dir / "PARAM.SFO", "param");
        write_text(config.save_dir / "KLDRSAV.BIN", data);
        write_text(config.save_dir / "extra" / "notes.txt", "nested");
        write_text(config.summary_file, std::string("summary of ") + std::string(data));
    }

    // Offsets count from the stamp 20260304-050607, so at(60) is 20260304-050707 and at(600) is
    // 20260304-051607. Negative offsets work too and are used for backups older than the test
    // time.
    static Clock::time_point at(int seconds) { return test_time() + std::chrono::seconds(seconds); }
};

TEST_F(SaveBackups, ConfigFollowsTheMemoryStick) {
    // With a trailing slash, the parent of the path is ms0 itself and not the folder around it.
    // The backup root must still come out beside the stick, not inside it.
    const Config with_slash = make_config(base.path() / "ms0/", "QDKX58273", "", 3);
    EXPECT_EQ(with_slash.save_dir, stick / "PSP" / "SAVEDATA" / "QDKX58273");
    EXPECT_EQ(with_slash.backup_root, base.path() / "SaveBackups");
    EXPECT_TRUE(with_slash.summary_file.empty());
    EXPECT_EQ(with_slash.keep, 3u);
    EXPECT_EQ(config.summary_file, base.path() / "save-preview" / "QDKX58273.txt");
    // With no summary file configured, an entry has no summary path either, so the result must be
    // an empty path rather than the bare backup folder.
    EXPECT_TRUE((Entry{base.path() / "x", "x"}.summary(with_slash).empty()));
}

TEST_F(SaveBackups, NoLiveSaveCreatesNothing) {
    EXPECT_FALSE(changed_since_last_backup(config));
    // Having nothing to back up counts as success with skipped set, for the forced call as well as
    // the conditional one. The empty folder tells callers that no backup was made.
    for (const Result& result : {back_up(config, at(0), {}), back_up_if_changed(config, at(0))}) {
        EXPECT_TRUE(result.ok);
        EXPECT_TRUE(result.skipped);
        EXPECT_TRUE(result.folder.empty());
    }
    // The root is not created in advance, so a game that has not saved yet leaves no empty folder
    // behind.
    EXPECT_FALSE(fs::exists(config.backup_root));
}

TEST_F(SaveBackups, OnlyChangedContentsMakeABackup) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& save)> change;
        bool backup;
    };
    // The cases rule out shortcuts in the comparison. "progresz" is as long as "progress", so
    // sizes alone would miss it, and new.bin is empty, so only the set of file names gives it
    // away. Times and empty folders do not count as progress.
    const Case cases[] = {
        {"nothing", [](const fs::path&) {}, false},
        {"one byte", [](const fs::path& s) { write_text(s / "KLDRSAV.BIN", "progresz"); }, true},
        {"new file", [](const fs::path& s) { write_text(s / "extra" / "new.bin", ""); }, true},
        {"missing file", [](const fs::path& s) { fs::remove(s / "extra" / "notes.txt"); }, true},
        {"time only",
         [](const fs::path& s) {
             // Shifts the time well away from the backed-up one while the bytes stay equal, so a
             // comparison by time would wrongly report a change.
             fs::last_write_time(s / "KLDRSAV.BIN",
                                 fs::last_write_time(s / "KLDRSAV.BIN") - std::chrono::hours(5));
         },
         false},
        {"empty folder", [](const fs::path& s) { fs::create_directories(s / "empty"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The backups live under base too, so clearing all of it keeps one case from being
        // compared with the backup of the case before.
        fs::remove_all(base.path());
        fs::create_directories(base.path());
        write_live_save();
        const Result first = back_up_if_changed(config, at(0));
        ASSERT_TRUE(first.ok) << first.error;
        ASSERT_FALSE(first.skipped);
        c.change(config.save_dir);
        // Asked before the second backup on purpose: once that backup exists the save matches it
        // again, and the answer would be false for every case.
        EXPECT_EQ(changed_since_last_backup(config), c.backup);
        const Result second = back_up_if_changed(config, at(10));
        EXPECT_TRUE(second.ok) << second.error;
        EXPECT_EQ(second.skipped, !c.backup);
        EXPECT_EQ(list(config).size(), c.backup ? 2u : 1u);
    }
}

TEST_F(SaveBackups, BackupLayoutStampAndTimes) {
    write_live_save();
    // An empty folder does not trigger a backup, but when one is made the folder is copied along;
    // the listing below expects "QDKX58273/empty/".
    fs::create_directories(config.save_dir / "empty");
    // Thirty hours back is far enough that a copy stamped with the time of copying could not match
    // by chance.
    const auto old_time =
        fs::last_write_time(config.save_dir / "KLDRSAV.BIN") - std::chrono::hours(30);
    fs::last_write_time(config.save_dir / "KLDRSAV.BIN", old_time);

    const Result result = back_up(config, at(0), {});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(result.skipped);
    EXPECT_EQ(result.folder, config.backup_root / "20260304-050607");

    // The same moment as at(0), formatted here with the C library, so stamp_name is checked
    // against a separate calculation in local time and not only against itself.
    const std::time_t seconds = 1772600767;
    std::tm local{};
    localtime_r(&seconds, &local);
    char expected[32];
    std::strftime(expected, sizeof expected, "%Y%m%d-%H%M%S", &local);
    EXPECT_EQ(stamp_name(at(0)), expected);

    // Comparing the full set also catches extra files. The save sits in a folder named after the
    // game, and its summary lies beside that folder, not in it.
    EXPECT_EQ(listing(result.folder),
              (std::set<std::string>{"QDKX58273/", "QDKX58273/PARAM.SFO = param",
                                     "QDKX58273/KLDRSAV.BIN = progress", "QDKX58273/extra/",
                                     "QDKX58273/extra/notes.txt = nested", "QDKX58273/empty/",
                                     "QDKX58273.txt = summary of progress"}));
    EXPECT_EQ(fs::last_write_time(result.folder / "QDKX58273" / "KLDRSAV.BIN"), old_time);
    EXPECT_EQ(fs::last_write_time(result.folder / "QDKX58273.txt"),
              fs::last_write_time(config.summary_file));
}

TEST_F(SaveBackups, StampNames) {
    EXPECT_TRUE(is_stamp_name("20260304-050607"));
    // A stamp is eight digits, a dash and six digits, 15 characters in all. The first name has the
    // right length but its dash is one place early; the next two are 14 and 16 characters long;
    // then come a letter among the digits, a wrong separator and an empty name.
    for (const char* other : {"2026030-4050607", "20260304-05060", "20260304-0506071",
                              "2026030a-050607", "20260304_050607", ""})
        EXPECT_FALSE(is_stamp_name(other)) << other;
    EXPECT_EQ(stamp_for_display("20260304-050607"), "2026-03-04 05:06:07");
    // A name that is no stamp comes back unchanged, so it can still be shown.
    EXPECT_EQ(stamp_for_display("other.partial"), "other.partial");
}

TEST_F(SaveBackups, TwoInOneSecondTakeTheNextSecond) {
    write_live_save();
    ASSERT_TRUE(back_up(config, at(0), {}).ok);
    // The clock has not moved, so 20260304-050607 is taken and the name becomes 20260304-050608.
    // The first backup is neither overwritten nor merged with the second.
    const Result second = back_up(config, at(0), {});
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.folder.filename(), stamp_name(at(1)));
}

TEST_F(SaveBackups, AClockBehindTheNewestBackupStillMakesTheNewest) {
    write_live_save();
    // Backups up to ten minutes ahead of the clock, as after the clock was set back.
    for (int i = 0; i < 600; ++i) fs::create_directories(config.backup_root / stamp_name(at(i)));
    // The stamps at(0) to at(599) are taken, so the new name must pass all 600 of them. Stopping
    // at the first few tries would fail here, and a name below the newest would make the new
    // backup look old to rotation.
    const Result result = back_up(config, at(0), {});
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.folder, config.backup_root / stamp_name(at(600)));
    EXPECT_TRUE(fs::is_directory(result.folder / "QDKX58273"));
    const std::vector<Entry> entries = list(config);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries.front().folder, result.folder);
    // There are 600 old folders and one new one; keeping 5 of the 601 removes 596.
    EXPECT_EQ(result.removed.size(), 596u);
    // The comparison must use the backup just made. The other folders hold no save, so picking one
    // of them would report a change.
    EXPECT_FALSE(changed_since_last_backup(config));
}

TEST_F(SaveBackups, NewBackupSurvivesRotationWhateverItsStamp) {
    struct Case {
        const char* label;
        int newest_ahead_s;  // how far the newest backup's stamp is ahead of the clock
    };
    const Case cases[] = {
        {"a second ahead", 1}, {"an hour ahead", 3600}, {"same second", 0}, {"a day ahead", 86400}};
    for (const Case& c : cases) {
        fs::remove_all(config.backup_root);
        for (int i = 0; i < 5; ++i) {
            write_live_save("generation " + std::to_string(i));
            // Makes five backups a minute apart that end at the chosen lead. For "a second ahead"
            // the offsets are -239, -179, -119, -59 and 1, so only the last is ahead of at(0); for
            // "an hour ahead" they run from 3360 to 3600 and all are.
            ASSERT_TRUE(back_up(config, at(c.newest_ahead_s - 60 * (4 - i)), {}).ok) << c.label;
        }
        write_live_save("after the clock went back");
        // The clock is now at(0), at or behind the newest stamp. If the new backup were named by
        // the clock alone, it could sort below the others and be rotated out at once.
        const Result made = back_up_if_changed(config, at(0));
        ASSERT_TRUE(made.ok) << c.label << ": " << made.error;
        ASSERT_FALSE(made.skipped) << c.label;
        EXPECT_TRUE(fs::is_directory(made.folder)) << c.label;
        const std::vector<Entry> entries = list(config);
        ASSERT_EQ(entries.size(), 5u) << c.label;
        EXPECT_EQ(entries.front().folder, made.folder) << c.label;
        // Checks the contents as well as the name: the front entry must hold the progress saved
        // after the clock went back, not an older generation.
        EXPECT_EQ(read_all(entries.front().save(config) / "KLDRSAV.BIN"),
                  savedata_test::bytes_of("after the clock went back"))
            << c.label;
        EXPECT_EQ(made.removed.size(), 1u) << c.label;
        for (const fs::path& gone : made.removed) EXPECT_NE(gone, made.folder) << c.label;
        // Unchanged since the backup just made: nothing more to do.
        EXPECT_TRUE(back_up_if_changed(config, at(1)).skipped) << c.label;
    }
}

TEST_F(SaveBackups, FarOrImpossibleStampsNeverOutrankTheNewBackup) {
    struct Case {
        const char* label;
        std::vector<std::string> existing;
        const char* removed;  // null for none
        std::size_t listed;   // backups left, the new one first
    };
    // The three groups behave differently under a limit of 5. Stamps far ahead are not counted, so
    // all five stay and six are listed. Names with an impossible month, day, hour or minute are
    // counted, so one of the six goes, the lowest by name: 20260230-120000. After 99991231-235959
    // no later stamp fits in eight date digits, so counting on from the newest cannot work.
    const Case cases[] = {
        {"past the year 2262",
         {"22700101-000000", "22700101-000001", "22700101-000002", "22700101-000003",
          "22700101-000004"},
         nullptr,
         6},
        {"no real time",
         {"99999999-999999", "20261301-000000", "20260230-120000", "20260304-250000",
          "20260304-056000"},
         "20260230-120000",
         5},
        {"the last second a stamp names",
         {"99991231-235955", "99991231-235956", "99991231-235957", "99991231-235958",
          "99991231-235959"},
         nullptr,
         6},
    };
    // One live save serves all the cases, because back_up makes a backup whether or not anything
    // changed.
    write_live_save();
    for (const Case& c : cases) {
        fs::remove_all(config.backup_root);
        for (const std::string& name : c.existing)
            fs::create_directories(config.backup_root / name / "QDKX58273");
        const Result made = back_up(config, at(0), {});
        ASSERT_TRUE(made.ok) << c.label << ": " << made.error;
        // Named by the present time whatever the others are named.
        EXPECT_EQ(made.folder, config.backup_root / "20260304-050607") << c.label;
        EXPECT_TRUE(fs::is_directory(made.folder / "QDKX58273")) << c.label;
        EXPECT_EQ(made.removed, c.removed ? std::vector<fs::path>{config.backup_root / c.removed}
                                          : std::vector<fs::path>{})
            << c.label;
        // The order depends on the time given as the present, so the test's own time is passed; by
        // name alone the new backup would stand behind the stamps that are ahead.
        const std::vector<Entry> entries = list(config, at(0));
        ASSERT_EQ(entries.size(), c.listed) << c.label;
        EXPECT_EQ(entries.front().folder, made.folder) << c.label;
    }
}

// Backups stamped years ahead, left by a clock that was set wrong, are the player's data too: they
// stay, but they never take the place of backups made now, nor name them, nor stand first.
TEST_F(SaveBackups, StampsLeftByAWrongClockHoldNoBackupHostage) {
    struct Case {
        const char* label;
        const char* ahead_prefix;  // five backups named this plus "00".."04"
    };
    const Case cases[] = {{"the last year a stamp names", "99991231-2359"},
                          {"past the clock's own range", "22630101-0000"}};
    for (const Case& c : cases) {
        fs::remove_all(config.backup_root);
        std::vector<fs::path> ahead;
        for (int i = 0; i < 5; ++i) {
            // The prefix holds all but the seconds, so i = 3 gives 99991231-235903 or
            // 22630101-000003, both complete stamps of 15 characters.
            ahead.push_back(config.backup_root /
                            (c.ahead_prefix + std::string("0") + std::to_string(i)));
            write_text(ahead.back() / "QDKX58273" / "KLDRSAV.BIN", "made with the clock wrong");
        }
        // Five starts, each with changed progress, then a start with nothing changed.
        for (int start = 0; start < 5; ++start) {
            write_live_save("start " + std::to_string(start));
            // If the backups stamped ahead used up the limit of 5, the first start would already
            // remove something. They are left out of the count, so five starts fit without a
            // removal.
            const Result made = back_up_if_changed(config, at(60 * start));
            ASSERT_TRUE(made.ok) << c.label << ": " << made.error;
            ASSERT_FALSE(made.skipped) << c.label << " start " << start;
            EXPECT_EQ(made.folder.filename(), stamp_name(at(60 * start))) << c.label;
            EXPECT_TRUE(made.removed.empty()) << c.label << " start " << start;
        }
        write_live_save("start 5");
        const Result sixth = back_up_if_changed(config, at(300));
        ASSERT_TRUE(sixth.ok) << c.label << ": " << sixth.error;
        // The sixth present-day backup goes over the limit, and the oldest of those six goes,
        // at(0), not one of the five stamped ahead.
        EXPECT_EQ(sixth.removed, std::vector<fs::path>{config.backup_root / stamp_name(at(0))})
            << c.label;
        // The save is compared with the backup made at at(300). Comparing with the highest stamp
        // instead would find different data and make a new backup at every start.
        EXPECT_TRUE(back_up_if_changed(config, at(301)).skipped) << c.label;

        const std::vector<Entry> entries = list(config, at(301));
        ASSERT_EQ(entries.size(), 10u) << c.label;
        for (int i = 0; i < 5; ++i) {
            // Newest first: i = 0 is at(300) with "start 5", and i = 4 is at(60) with "start 1".
            EXPECT_EQ(entries[i].stamp, stamp_name(at(60 * (5 - i)))) << c.label;
            EXPECT_EQ(read_all(entries[i].save(config) / "KLDRSAV.BIN"),
                      savedata_test::bytes_of("start " + std::to_string(5 - i)))
                << c.label;
            // The ones stamped ahead follow, untouched, newest first.
            EXPECT_EQ(entries[5 + i].folder, ahead[4 - i]) << c.label;
        }
    }
}

TEST_F(SaveBackups, RecoveryFinishesOrUndoesAStoppedRestore) {
    // These names are siblings of the save folder and of the summary file, made by adding to the
    // name and not by going a level down, so putting one in place is a plain rename.
    const fs::path restoring = config.save_dir.string() + ".restoring";
    const fs::path replaced = config.save_dir.string() + ".replaced";
    const fs::path staged = config.summary_file.string() + ".restoring";
    const fs::path removal = config.summary_file.string() + ".removing";
    struct Case {
        const char* label;
        bool live, copy, old;  // which of the three folders a stopped restore left
        const char* expected;  // the live save's data file afterwards; null for no live save
        bool backup_had_summary;
        const char* summary;  // the live summary afterwards; null for none
    };
    // A whole live save wins, and without one the copy is used only if the old save was already
    // moved aside, which shows the copying had finished. A copy alone may be half written, so it
    // is dropped. The summary follows the same sign: it changes only when the old save is there
    // together with a live save or a copy, as in the second, third and sixth cases.
    const Case cases[] = {
        {"stopped while copying", true, true, false, "live", true, "live summary"},
        {"stopped between the two moves", false, true, true, "restored", true, "kept summary"},
        {"stopped while removing the old save", true, false, true, "live", true, "kept summary"},
        {"old save aside alone", false, false, true, "old", true, "live summary"},
        {"copy without an earlier save", false, true, false, nullptr, true, "live summary"},
        {"swap begun, backup without summary", false, true, true, "restored", false, nullptr},
        {"copy done, backup without summary", true, true, false, "live", false, "live summary"},
    };
    for (const Case& c : cases) {
        fs::remove_all(stick);
        fs::remove_all(config.summary_file.parent_path());
        if (c.live) write_text(config.save_dir / "KLDRSAV.BIN", "live");
        if (c.copy) write_text(restoring / "KLDRSAV.BIN", "restored");
        if (c.old) write_text(replaced / "KLDRSAV.BIN", "old");
        write_text(config.summary_file, "live summary");
        // A backup with a summary leaves a staged file to move into place; one without leaves an
        // empty marker whose presence alone says that the live summary has to go.
        write_text(c.backup_had_summary ? staged : removal,
                   c.backup_had_summary ? "kept summary" : "");
        recover(config);
        if (c.expected) {
            EXPECT_EQ(read_all(config.save_dir / "KLDRSAV.BIN"),
                      savedata_test::bytes_of(c.expected))
                << c.label;
        } else {
            EXPECT_FALSE(fs::exists(config.save_dir)) << c.label;
        }
        if (c.summary) {
            EXPECT_EQ(read_all(config.summary_file), savedata_test::bytes_of(c.summary)) << c.label;
        } else {
            EXPECT_FALSE(fs::exists(config.summary_file)) << c.label;
        }
        // Whichever way recovery decides, none of the four leftovers may stay, or the next run
        // would read them as another stopped restore.
        for (const fs::path& left : {restoring, replaced, staged, removal})
            EXPECT_FALSE(fs::exists(left)) << c.label << ": " << left;
    }
}

TEST_F(SaveBackups, RotationKeepsTheNewest) {
    write_live_save();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(back_up(config, at(60 * i), {}).ok);
    // Not a stamp name, so it must neither use up one of the five places nor be removed.
    fs::create_directories(config.backup_root / "not a backup");
    const Result sixth = back_up(config, at(600), {});
    ASSERT_TRUE(sixth.ok) << sixth.error;
    EXPECT_EQ(sixth.removed, std::vector<fs::path>{config.backup_root / stamp_name(at(0))});
    const std::vector<Entry> entries = list(config);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries.front().stamp, stamp_name(at(600)));
    EXPECT_EQ(entries.back().stamp, stamp_name(at(60)));
    EXPECT_TRUE(fs::exists(config.backup_root / "not a backup"));
}

TEST_F(SaveBackups, RestoringTheOldestMakesASafetyBackupAndSparesIt) {
    for (int i = 0; i < 5; ++i) {
        write_live_save("generation " + std::to_string(i));
        ASSERT_TRUE(back_up(config, at(60 * i), {}).ok);
    }
    write_live_save("played on");
    const Entry oldest = list(config).back();
    ASSERT_EQ(oldest.stamp, stamp_name(at(0)));

    // The live save differs from the newest backup, so restore first backs it up at at(1000).
    // Ordinary rotation would then remove the oldest of six, which is the very backup being
    // restored.
    const Result result = restore(config, oldest, at(1000));
    ASSERT_TRUE(result.ok) << result.error;
    // The result names the backup that was restored, not the extra one made on the way.
    EXPECT_EQ(result.folder, oldest.folder);
    EXPECT_TRUE(result.removed.empty());
    const std::vector<Entry> entries = list(config);
    // Five backups and the one made by restore: one over the limit for now, since nothing was
    // rotated out.
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries.front().stamp, stamp_name(at(1000)));
    EXPECT_EQ(read_all(entries.front().save(config) / "KLDRSAV.BIN"),
              savedata_test::bytes_of("played on"));
    EXPECT_EQ(read_all(config.save_dir / "KLDRSAV.BIN"), savedata_test::bytes_of("generation 0"));
    EXPECT_EQ(read_all(config.summary_file), savedata_test::bytes_of("summary of generation 0"));
    EXPECT_FALSE(fs::exists(config.save_dir.string() + ".restoring"));
    EXPECT_FALSE(fs::exists(config.save_dir.string() + ".replaced"));
}

TEST_F(SaveBackups, RestoreFailuresChangeNothing) {
    write_live_save();
    ASSERT_TRUE(back_up(config, at(0), {}).ok);
    write_live_save("later");
    const Entry entry = list(config).front();

    // A backup without the save inside.
    fs::remove_all(entry.save(config));
    const std::set<std::string> before = listing(base.path());
    Result result = restore(config, entry, at(10));
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(entry.save(config).string()), std::string::npos) << result.error;
    // The listing covers the backups as well as the live save, so this also shows that the missing
    // save was noticed before a backup of the live one was made.
    EXPECT_EQ(listing(base.path()), before);

    // What a stopped restore left beside a whole live save no longer blocks every later one.
    ASSERT_TRUE(back_up(config, at(20), {}).ok);
    const fs::path replaced = config.save_dir.string() + ".replaced";
    write_text(replaced / "KLDRSAV.BIN", "half removed");
    result = restore(config, list(config).front(), at(30));
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(fs::exists(replaced));
}

TEST_F(SaveBackups, RestoreWithoutSummaryDeletesTheLiveOne) {
    write_live_save();
    // The backup is made without a summary, and the next write_live_save brings a live one back.
    // Left in place after the restore, that summary would describe "later" while the save holds
    // "progress".
    fs::remove(config.summary_file);
    ASSERT_TRUE(back_up(config, at(0), {}).ok);
    write_live_save("later");
    const Result result = restore(config, list(config).back(), at(10));
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(fs::exists(config.summary_file));
    EXPECT_EQ(read_all(config.save_dir / "KLDRSAV.BIN"), savedata_test::bytes_of("progress"));
}

TEST_F(SaveBackups, DebrisOfInterruptedBackupsIsCleared) {
    write_live_save();
    // A stamp name followed by .partial marks an unfinished backup and is cleared whether it is a
    // folder or a file. other.partial has no stamp in front, so it is left alone.
    write_text(config.backup_root / "20250101-000000.partial" / "QDKX58273" / "KLDRSAV.BIN", "x");
    write_text(config.backup_root / "20250101-000001.partial", "a file");
    write_text(config.backup_root / "other.partial" / "keep.txt", "mine");
    // The leftover of a stopped restore lies beside the live save, not among the backups, yet
    // back_up clears it too.
    write_text(config.save_dir.string() + ".restoring/KLDRSAV.BIN", "half");
    ASSERT_TRUE(back_up(config, at(0), {}).ok);
    EXPECT_FALSE(fs::exists(config.backup_root / "20250101-000000.partial"));
    EXPECT_FALSE(fs::exists(config.backup_root / "20250101-000001.partial"));
    EXPECT_TRUE(fs::exists(config.backup_root / "other.partial" / "keep.txt"));
    EXPECT_FALSE(fs::exists(config.save_dir.string() + ".restoring"));
}

TEST_F(SaveBackups, BackupRootInTheWayIsAnError) {
    write_live_save();
    // A plain file where the backup folder belongs makes creating that folder fail.
    write_text(config.backup_root, "a file");
    const Result result = back_up(config, at(0), {});
    EXPECT_FALSE(result.ok);
    // A failure must not pass for "nothing to do", which is reported as skipped with ok true.
    EXPECT_FALSE(result.skipped);
    EXPECT_NE(result.error.find(config.backup_root.string() + ": "), std::string::npos);
}

TEST_F(SaveBackups, FailedCopyLeavesNoTrace) {
    // file_ops() is shared by the whole process, so this guard is declared before the replacement
    // below, which must not reach later tests.
    savedata_test::ScopedFileOps restore_ops;
    write_live_save();
    int copies = 0;
    varnel::platform::file_ops().copy_file = [&](const fs::path& from, const fs::path& to) {
        // Failing on the second copy means one file has already been written, so there is
        // something to clean up; failing on the first would prove less.
        if (++copies == 2) return std::make_error_code(std::errc::no_space_on_device);
        return varnel::platform::system_file_ops().copy_file(from, to);
    };
    const Result result = back_up(config, at(0), {});
    EXPECT_FALSE(result.ok);
    // is_empty throws when the path does not exist, so this also needs the root itself to remain.
    // Neither a stamped folder nor a .partial one may be left in it.
    EXPECT_TRUE(fs::is_empty(config.backup_root));
}

}  // namespace

namespace {

using namespace varnel::savedata::auto_backup;
namespace fs = std::filesystem;

TEST(SaveBackupRestore, AFailedMoveIntoPlaceBringsTheOldSaveBack) {
    savedata_test::fix_time_zone();
    savedata_test::TempFolder base;
    savedata_test::ScopedFileOps restore_ops;
    // With no summary file configured, the moves of the save folder are the only ones at stake
    // here.
    const Config config = make_config(base.path() / "ms0", "QDKX58273", "", 5);
    savedata_test::write_text(config.save_dir / "KLDRSAV.BIN", "first");
    ASSERT_TRUE(back_up(config, savedata_test::test_time(), {}).ok);
    savedata_test::write_text(config.save_dir / "KLDRSAV.BIN", "second");
    varnel::platform::file_ops().rename = [](const fs::path& from, const fs::path& to) {
        // Matches only the move of the finished copy into place. Moving the live save aside and
        // bringing it back use other source names and go through to the real rename, so the undo
        // can work.
        if (from.filename() == "QDKX58273.restoring")
            return std::make_error_code(std::errc::io_error);
        return varnel::platform::system_file_ops().rename(from, to);
    };
    // The list is read before restore runs, so its last entry is the backup holding "first". The
    // time equals that backup's own, so the backup of "second" has to take a later stamp.
    const Result result = restore(config, list(config).back(), savedata_test::test_time());
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(config.save_dir.string() + ": "), std::string::npos);
    // By the time the move fails the live save has already been set aside, so finding "second"
    // here means it was moved back and not merely left alone.
    EXPECT_EQ(savedata_test::read_all(config.save_dir / "KLDRSAV.BIN"),
              savedata_test::bytes_of("second"));
    EXPECT_FALSE(fs::exists(config.save_dir.string() + ".restoring"));
    EXPECT_FALSE(fs::exists(config.save_dir.string() + ".replaced"));
    // The safety backup of the changed save stays.
    EXPECT_EQ(list(config).size(), 2u);
}

}  // namespace
