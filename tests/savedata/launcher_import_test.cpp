// The launcher's import page: the look at a picked folder, and the backup made before the
// import step is allowed to replace the live save.

#include "savedata/launcher_import.h"

#include <gtest/gtest.h>

#include <functional>

#include "backup_support.h"
#include "savedata/param_sfo.h"

namespace {

namespace fs = std::filesystem;
using varnel::Bytes;
using namespace varnel::savedata;
using namespace varnel::savedata::launcher_import;
using savedata_test::test_time;
using savedata_test::write_all;
using savedata_test::write_text;

// Builds small saves on disk and runs the two halves of the import page against them. check_folder
// turns the folder a player picked into the save's own folder or a problem key; import_with_backup
// takes such a check, backs up the live save and only then calls the import step it was given. The
// table test covers the first half, one folder per case. The fixture covers the second with a step
// that counts its calls, so a test can tell whether the import was reached.
void write_save(const fs::path& folder, std::string_view directory,
                std::string_view data = "data") {
    ParamSfo param;
    param.set_string("SAVEDATA_DIRECTORY", directory, 64);
    param.set_string("TITLE", "Title", 128);
    fs::create_directories(folder);
    write_all(folder / "PARAM.SFO", param.serialize());
    write_text(folder / "KLDRSAV.BIN", data);
}

TEST(LauncherImportCheck, FindsTheMainSaveOrNamesTheProblem) {
    savedata_test::TempFolder base;
    struct Case {
        const char* what;
        std::function<void(const fs::path& picked)> make;
        std::string picked_below;  // what the player picks, relative to the case folder
        std::string found;         // the located folder, relative to the case folder
        std::string problem;
    };
    // The first three cases reach the same kind of save from different depths, and each must end
    // at the save's own folder. An empty `found` means that nothing was located and the check
    // hands back the picked folder.
    const Case cases[] = {
        {"the PSP folder",
         [](const fs::path& p) { write_save(p / "PSP/SAVEDATA/QDKX58273", "QDKX58273"); }, "PSP",
         "PSP/SAVEDATA/QDKX58273", ""},
        {"the memory stick",
         [](const fs::path& p) { write_save(p / "PSP/SAVEDATA/QDKX58273", "QDKX58273"); }, "",
         "PSP/SAVEDATA/QDKX58273", ""},
        {"the save itself", [](const fs::path& p) { write_save(p / "QDKX58273", "QDKX58273"); },
         "QDKX58273", "QDKX58273", ""},
        {"only other saves",
         [](const fs::path& p) { write_save(p / "SAVEDATA/ULXX00001", "ULXX00001"); }, "", "",
         "saves.import_pre.problem.no_save"},
        {"another save picked directly",
         [](const fs::path& p) { write_save(p / "ULXX00001", "ULXX00001"); }, "ULXX00001",
         "ULXX00001", "saves.import_pre.problem.other_save"},
        {"an empty PARAM.SFO",
         [](const fs::path& p) {
             write_save(p / "QDKX58273", "QDKX58273");
             // The file stays in place with no bytes in it, so the folder still counts as the save
             // and the problem is bad_sfo, not no_save.
             write_text(p / "QDKX58273/PARAM.SFO", "");
         },
         "", "QDKX58273", "saves.import_pre.problem.bad_sfo"},
        {"a PARAM.SFO of 65,537 bytes",
         [](const fs::path& p) {
             write_save(p / "QDKX58273", "QDKX58273");
             Bytes big = savedata_test::read_all(p / "QDKX58273/PARAM.SFO");
             // One byte more than 64 KiB (65,536 + 1). The file starts with a valid PARAM.SFO and
             // is only padded, so its size is what sets it apart from a good one.
             big.resize(65537, 0);
             write_all(p / "QDKX58273/PARAM.SFO", big);
         },
         "", "QDKX58273", "saves.import_pre.problem.bad_sfo"},
        {"a damaged PARAM.SFO",
         [](const fs::path& p) {
             write_save(p / "QDKX58273", "QDKX58273");
             // The folder is still expected to be found, so locating the save cannot depend on
             // PARAM.SFO being readable.
             write_text(p / "QDKX58273/PARAM.SFO", "not a parameter file");
         },
         "", "QDKX58273", "saves.import_pre.problem.bad_sfo"},
        {"an empty data file",
         [](const fs::path& p) { write_save(p / "QDKX58273", "QDKX58273", ""); }, "", "QDKX58273",
         "saves.import_pre.problem.no_data"},
        {"no data file",
         [](const fs::path& p) {
             write_save(p / "QDKX58273", "QDKX58273");
             fs::remove(p / "QDKX58273/KLDRSAV.BIN");
         },
         "", "QDKX58273", "saves.import_pre.problem.no_data"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A numbered folder for each case keeps the saves of one case out of the search made for
        // another.
        const fs::path folder = base.path() / std::to_string(n++);
        fs::create_directories(folder);
        c.make(folder);
        // Appending an empty path would add a trailing separator, and "0/" does not compare equal
        // to "0". The empty string is therefore handled apart, here and for `found` below.
        const fs::path picked = c.picked_below.empty() ? folder : folder / c.picked_below;
        const Check check = check_folder(picked, "QDKX58273", "KLDRSAV.BIN");
        EXPECT_EQ(check.problem, c.problem);
        EXPECT_EQ(check.ok(), c.problem.empty());
        EXPECT_EQ(check.folder, c.found.empty() ? picked : folder / c.found);
    }
    // Without a data file name the data file is not looked at.
    const fs::path empty_data = base.path() / "empty data";
    // The same zero-length data file gave no_data in the table, where its name was passed to the
    // check.
    write_save(empty_data, "QDKX58273", "");
    EXPECT_TRUE(check_folder(empty_data, "QDKX58273", "").ok());
}

// Members are initialized in the order they are declared, and `config` and `check` both take paths
// from `base`, so `base` must stay first. No save is written here: a test that needs a live one
// puts it in config.save_dir itself.
class LauncherImport : public testing::Test {
protected:
    savedata_test::TempFolder base;
    auto_backup::Config config =
        auto_backup::make_config(base.path() / "ms0", "QDKX58273", "save-preview/QDKX58273.txt", 5);
    Check check{base.path() / "incoming", ""};
    int steps = 0;
    // Also confirms that the step receives the folder that was checked. It moves nothing and just
    // reports success with a made-up `kept_in` path, which the result must pass on.
    ImportStep step = [this](const Check& seen) {
        ++steps;
        EXPECT_EQ(seen.folder, check.folder);
        return Imported{true, "", base.path() / "kept"};
    };

    void SetUp() override { savedata_test::fix_time_zone(); }
};

TEST_F(LauncherImport, NoLiveSaveSkipsTheBackupAndImports) {
    // With no live save there is nothing to lose, so a skipped backup counts as a good one and the
    // import goes ahead without creating the backup folder.
    const Result result = import_with_backup(config, check, test_time(), step);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.backup.ok);
    EXPECT_TRUE(result.backup.skipped);
    EXPECT_EQ(steps, 1);
    EXPECT_EQ(result.kept_in, base.path() / "kept");
    EXPECT_FALSE(fs::exists(config.backup_root));
}

TEST_F(LauncherImport, BacksUpEvenAnUnchangedSave) {
    write_save(config.save_dir, "QDKX58273");
    // This first backup already holds the save as it is and takes the folder name for test_time().
    // The import asks for another at the same time, which must neither be skipped as unchanged nor
    // overwrite this one. It moves on to the name one second later, leaving two backups in the
    // list.
    ASSERT_TRUE(auto_backup::back_up(config, test_time(), {}).ok);
    const Result result = import_with_backup(config, check, test_time(), step);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_FALSE(result.backup.skipped);
    EXPECT_EQ(result.backup.folder.filename(),
              auto_backup::stamp_name(test_time() + std::chrono::seconds(1)));
    EXPECT_EQ(auto_backup::list(config).size(), 2u);
    EXPECT_EQ(steps, 1);
}

TEST_F(LauncherImport, StopsBeforeTheImportWhenTheBackupOrCheckFails) {
    write_save(config.save_dir, "QDKX58273");
    // A regular file where the backup folder belongs makes the backup fail, and its error must
    // become the error of the whole import.
    write_text(config.backup_root, "a file where the backups go");
    Result result = import_with_backup(config, check, test_time(), step);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.backup.ok);
    EXPECT_EQ(result.error, result.backup.error);
    EXPECT_FALSE(result.error.empty());

    // The blocking file is still there, so a backup would fail too. Getting the check's own text
    // back shows that a failed check ends the import before the backup is tried.
    const Check bad{base.path(), "saves.import_pre.problem.no_save"};
    result = import_with_backup(config, bad, test_time(), step);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "saves.import_pre.problem.no_save");
    EXPECT_FALSE(result.backup.ok);
    // Counts over both calls above: neither the failed backup nor the failed check may reach the
    // import step.
    EXPECT_EQ(steps, 0);

    const Imported failed{false, "cannot move the imported save into place: x", {}};
    // With the blocking file gone the backup succeeds, so the only failure left is the one the
    // step returns.
    fs::remove(config.backup_root);
    result = import_with_backup(config, check, test_time(), [&](const Check&) { return failed; });
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, failed.error);
    // The backup's outcome is reported apart from the import's, so a caller still learns of the
    // backup when the import itself fails.
    EXPECT_TRUE(result.backup.ok);
}

}  // namespace
