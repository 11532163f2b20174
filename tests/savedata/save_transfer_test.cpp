// The launcher's back-up, export and import of saves on real folders, with saves written by the
// store under the generated key set.

#include "savedata/save_transfer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "backup_support.h"
#include "savedata/cipher.h"
#include "savedata/param_sfo.h"
#include "savedata/save_store.h"

namespace {

namespace fs = std::filesystem;
using varnel::Block16;
using varnel::Bytes;
using namespace varnel::savedata;
using savedata_test::listing;
using savedata_test::read_all;
using savedata_test::test_time;
using savedata_test::write_text;

// Runs back-up, export and import against a temporary folder tree and judges them by what ends up
// on disk. The fixture builds a stick folder with PSP/SAVEDATA under it, and its helper writes
// saves through the same store that later loads them. Tests that expect a refusal compare a
// listing of paths and file bytes taken before and after the call. Failing disks are imitated by
// replacing single entries of the platform's file operations. The remembered game key is shared by
// the whole process, so the export test that needs it unset has to run before the ones that set
// it.
constexpr Block16 kGameKey = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};

// The fixture gives each test its own folder tree and key store. Members are built in the order
// they are declared: stick is derived from base and saves from stick, so moving base below them
// would read a path that does not exist yet.
class SaveTransfer : public testing::Test {
protected:
    savedata_test::TempFolder base;
    fs::path stick = base.path() / "ms0";
    fs::path saves = stick / "PSP" / "SAVEDATA";
    // Installed while the fixture is constructed, so the keys are in place before SetUp runs and
    // before the first save is written; the destructor removes the store again.
    savedata_test::ScopedKeyStore keys{savedata_test::generated_key_set(21)};

    void SetUp() override { savedata_test::fix_time_zone(); }

    // Writes one save through the store and returns its folder. An empty save_name gives the
    // folder QDKX58273 and "DAT" gives QDKX58273DAT. With std::nullopt as key the save is
    // unprotected, which is what the export tests look for.
    fs::path write_game_save(std::string save_name, std::optional<Block16> key,
                             Bytes data = Bytes(300, 0x5A)) {
        const SaveFiles files{"QDKX58273", std::move(save_name), "KLDRSAV.BIN", key};
        SaveContents contents;
        contents.data = std::move(data);
        contents.title = "Title";
        contents.icon0 = savedata_test::bytes_of("icon");
        std::string error;
        // A fatal ASSERT only compiles in functions returning void, so a failed write is recorded
        // here and the test carries on with the returned path.
        EXPECT_TRUE(write_save(stick, files, contents, error)) << error;
        return save_folder(stick, files);
    }

    // Takes the wording from the standard library, so the expected errors match whatever text the
    // platform uses for the code.
    static std::string message_of(std::errc code) { return std::make_error_code(code).message(); }
};

// No save has been written, so the stick folder itself is missing. The result still reports the
// wanted destination, but neither it nor its parent "chosen" may be made.
TEST_F(SaveTransfer, NothingToBackUpCreatesNothing) {
    const fs::path destination = base.path() / "chosen" / "new";
    const BackupResult result = back_up_saves(stick, destination, false);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "There is no save to back up yet.");
    EXPECT_EQ(result.folder, destination);
    EXPECT_FALSE(fs::exists(base.path() / "chosen"));
}

TEST_F(SaveTransfer, BackUpCopiesEverySaveAndReplacesOnlyWhenAsked) {
    write_game_save("", std::nullopt);
    write_game_save("DAT", std::nullopt);
    write_text(saves / "QDKX58273" / "sub" / "ignored.txt", "not copied");
    const fs::path destination = base.path() / "chosen";
    write_text(destination / "QDKX58273" / "old.txt", "earlier backup");
    // Only the first save has a namesake in the destination. QDKX58273DAT would not be in the way
    // of anything and is not listed.
    EXPECT_EQ(backup_conflicts(stick, destination), std::vector<std::string>{"QDKX58273"});

    // One conflict stops the whole back-up: QDKX58273DAT could have been copied, yet the listing
    // below shows the destination exactly as it was.
    BackupResult result = back_up_saves(stick, destination, false);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "An earlier backup is in the way.");
    EXPECT_TRUE(result.saved.empty());
    EXPECT_EQ(listing(destination),
              (std::set<std::string>{"QDKX58273/", "QDKX58273/old.txt = earlier backup"}));

    result = back_up_saves(stick, destination, true);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.saved, (std::vector<std::string>{"QDKX58273", "QDKX58273DAT"}));
    for (const char* name : {"QDKX58273", "QDKX58273DAT"}) {
        for (const char* file : {"PARAM.SFO", "KLDRSAV.BIN", "ICON0.PNG"}) {
            EXPECT_EQ(read_all(destination / name / file), read_all(saves / name / file));
            // The copy carries over the modification time as well as the bytes, so a backup still
            // shows when the save was made.
            EXPECT_EQ(fs::last_write_time(destination / name / file),
                      fs::last_write_time(saves / name / file));
        }
    }
    // Replacing means the old folder goes away as a whole. A merge would leave old.txt among the
    // new files.
    EXPECT_FALSE(fs::exists(destination / "QDKX58273" / "old.txt"));
    // Only the files directly in a save folder are copied; the nested folder made above stays
    // behind.
    EXPECT_FALSE(fs::exists(destination / "QDKX58273" / "sub"));
    // No working folder may remain under its temporary name once the back-up has succeeded.
    EXPECT_FALSE(fs::exists(destination / ".QDKX58273.partial"));
}

// A file that cannot be copied is named by its whole path, as the folder that cannot be created
// or read is.
TEST_F(SaveTransfer, AFileThatCannotBeCopiedIsNamedByItsPath) {
    write_game_save("", std::nullopt);
    savedata_test::ScopedFileOps restore_ops;
    fs::path failed;
    varnel::platform::file_ops().copy_file = [&](const fs::path& from, const fs::path&) {
        failed = from;
        return std::make_error_code(std::errc::no_space_on_device);
    };
    const BackupResult result = back_up_saves(stick, base.path() / "backup", false);
    EXPECT_FALSE(result.ok);
    // Stops here if the copy operation was never called, since the message check below would then
    // compare against an empty path.
    ASSERT_FALSE(failed.empty());
    EXPECT_EQ(result.error,
              "cannot copy " + failed.string() + ": " + message_of(std::errc::no_space_on_device));
}

TEST_F(SaveTransfer, BackUpNeverCopiesASaveOntoOrIntoItself) {
    write_game_save("", std::nullopt);
    const std::set<std::string> before = listing(base.path());

    // With the saves folder as destination, the target for QDKX58273 is the live save. Replacing
    // is allowed in this call, so the refusal comes from the location and not from the rule about
    // earlier backups.
    BackupResult result = back_up_saves(stick, saves, true);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "The backup would replace the save itself.");
    EXPECT_EQ(listing(base.path()), before);

    // A copy of a save into its own folder would become part of what is being copied.
    // "deeper/still" does not exist, so the check has to work on paths that are not on disk, and
    // the unchanged listing shows that no folder was made on the way to the refusal.
    for (const fs::path& inside : {saves / "QDKX58273", saves / "QDKX58273" / "deeper" / "still",
                                   base.path() / "SaveBackups" / "x"}) {
        SCOPED_TRACE(inside.string());
        result = back_up_saves(stick, inside, true);
        EXPECT_FALSE(result.ok);
        EXPECT_NE(result.error.find(inside.string()), std::string::npos) << result.error;
        EXPECT_NE(result.error.find("lies inside"), std::string::npos) << result.error;
        EXPECT_EQ(listing(base.path()), before);
    }
    const ExportResult exported = export_saves(stick, saves / "QDKX58273", test_time());
    EXPECT_FALSE(exported.ok);
    EXPECT_NE(exported.error.find((saves / "QDKX58273").string()), std::string::npos);
    // A refused export leaves the folder empty, unlike a refused back-up, which still reports the
    // destination it was given.
    EXPECT_TRUE(exported.folder.empty());
    EXPECT_EQ(listing(base.path()), before);
}

TEST_F(SaveTransfer, FolderNames) {
    EXPECT_EQ(timestamp_for_path(test_time()), "2026-03-04_05-06-07");
    // Without a time the chosen folder is used directly, with one a dated folder inside it.
    EXPECT_EQ(backup_folder(base.path(), std::nullopt), base.path());
    EXPECT_EQ(backup_folder(base.path(), test_time()), base.path() / "2026-03-04_05-06-07");
    fs::create_directories(base.path() / "2026-03-04_05-06-07");
    // The dated name is taken now, so the numbering starts at 2.
    EXPECT_EQ(backup_folder(base.path(), test_time()), base.path() / "2026-03-04_05-06-07-2");
    EXPECT_EQ(backup_directory(base.path(), test_time()),
              base.path() / ".backup" / "2026-03-04_05-06-07");

    write_text(base.path() / "name", "a file counts too");
    fs::create_directories(base.path() / "name-2");
    fs::create_directories(base.path() / "name-3");
    // The name itself is held by a file and -2 and -3 by folders, so the first free candidate is
    // name-4.
    EXPECT_EQ(unique_folder(base.path(), "name"), base.path() / "name-4");
    // The function only picks a name. Until the caller creates the folder, a second call would
    // return the same one.
    EXPECT_FALSE(fs::exists(base.path() / "name-4"));
}

TEST_F(SaveTransfer, ExportToAMissingFolderCreatesNothing) {
    write_game_save("", std::nullopt);
    const fs::path missing = base.path() / "nowhere";
    const ExportResult result = export_saves(stick, missing, test_time());
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "The folder " + missing.string() + " does not exist.");
    EXPECT_TRUE(result.folder.empty());
    EXPECT_FALSE(fs::exists(missing));

    // Here the target folder exists and the stick does not, so the complaint is about the saves.
    const ExportResult none = export_saves(base.path() / "empty stick", base.path(), test_time());
    EXPECT_EQ(none.error, "There is no save to export yet.");
}

// Before the game has used its key in this run nothing is rewritten (the key is process-wide,
// so this case comes first).
TEST_F(SaveTransfer, ExportWithoutTheGameKeyCopiesSavesUnchanged) {
    // Guards the order of the tests. GoogleTest runs a suite in the order of definition unless
    // told to shuffle; with a key remembered by another test, this save would be rewritten and the
    // comparison below would fail for a reason hard to see.
    ASSERT_FALSE(game_key());
    write_game_save("", std::nullopt);
    const fs::path chosen = base.path() / "chosen";
    fs::create_directories(chosen);
    const ExportResult result = export_saves(stick, chosen, test_time());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.exported, std::vector<std::string>{"QDKX58273"});
    EXPECT_TRUE(result.encrypted.empty());
    EXPECT_EQ(listing(result.folder / "PSP" / "SAVEDATA" / "QDKX58273"),
              listing(saves / "QDKX58273"));
}

TEST_F(SaveTransfer, ExportProtectsUnprotectedSavesWithTheRememberedKey) {
    // A multiple of the cipher block: the protected data file holds whole blocks.
    const Bytes data(4800, 0x3C);
    write_game_save("", std::nullopt, data);
    const fs::path protected_save = write_game_save("DAT", kGameKey);
    // This stays set for the rest of the process, which is why the test without a key stands
    // above.
    remember_game_key("QDKX58273", kGameKey);
    const std::set<std::string> protected_before = listing(protected_save);
    const fs::path chosen = base.path() / "chosen";
    fs::create_directories(chosen);

    const ExportResult result = export_saves(stick, chosen, test_time());
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.error.empty()) << result.error;
    EXPECT_EQ(result.folder, chosen / "Emberlight saves 2026-03-04_05-06-07");
    EXPECT_EQ(result.exported, (std::vector<std::string>{"QDKX58273", "QDKX58273DAT"}));
    // Both saves are exported, but only the unprotected one is rewritten; the one already
    // protected does not count as encrypted.
    EXPECT_EQ(result.encrypted, std::vector<std::string>{"QDKX58273"});

    const fs::path out = result.folder / "PSP" / "SAVEDATA";
    const Bytes param_bytes = read_all(out / "QDKX58273" / "PARAM.SFO");
    const std::optional<ParamSfo> param = ParamSfo::parse(param_bytes);
    ASSERT_TRUE(param);
    // The pointer is null when the entry is absent, and the next line reads through it, so the
    // test must stop here in that case.
    ASSERT_NE(param->binary("SAVEDATA_PARAMS"), nullptr);
    EXPECT_NE(param->binary("SAVEDATA_PARAMS")->front(), 0);
    // The check runs over the raw file bytes and needs the position of the entry within them, not
    // the parsed copy.
    EXPECT_TRUE(verify_param_sfo(param_bytes, *param->data_offset("SAVEDATA_PARAMS")));
    // The stored bytes must differ from the plain data, and the load below must bring the plain
    // data back. Either check alone would miss a case: a plain copy, or data that can no longer be
    // read.
    EXPECT_NE(read_all(out / "QDKX58273" / "KLDRSAV.BIN"), data);
    // The export repeats the PSP/SAVEDATA layout, so its folder can be handed to the store as if
    // it were a stick.
    const LoadResult loaded =
        load_save(result.folder, SaveFiles{"QDKX58273", "", "KLDRSAV.BIN", kGameKey});
    ASSERT_EQ(loaded.status, LoadResult::loaded) << loaded.error;
    // A wrong length shows here as two numbers, before the comparison of the whole contents.
    EXPECT_EQ(loaded.contents.data.size(), data.size());
    EXPECT_EQ(loaded.contents.data, data);
    EXPECT_EQ(read_all(out / "QDKX58273" / "ICON0.PNG"), savedata_test::bytes_of("icon"));

    // Protecting this save again would change its bytes, so it has to arrive exactly as it was.
    EXPECT_EQ(listing(out / "QDKX58273DAT"), protected_before);
    // The live saves are never rewritten.
    EXPECT_EQ(read_all(saves / "QDKX58273" / "KLDRSAV.BIN").size(), 4800u);
}

TEST_F(SaveTransfer, ExportKeepsSavesWithTwoDataFilesAsTheyAre) {
    write_game_save("", std::nullopt);
    write_text(saves / "QDKX58273" / "SECOND.BIN", "another data file");
    // With a key available, the second data file is the only reason left for not encrypting this
    // save.
    remember_game_key("QDKX58273", kGameKey);
    const fs::path chosen = base.path() / "chosen";
    fs::create_directories(chosen);
    // Occupies the export's usual name, so the result has to move on to the one ending in -2.
    fs::create_directories(chosen / "Emberlight saves 2026-03-04_05-06-07");

    const ExportResult result = export_saves(stick, chosen, test_time());
    ASSERT_TRUE(result.ok) << result.error;
    // Leaving such a save as it is counts as a normal outcome: the export succeeds and reports no
    // error.
    EXPECT_TRUE(result.error.empty());
    EXPECT_EQ(result.folder, chosen / "Emberlight saves 2026-03-04_05-06-07-2");
    EXPECT_TRUE(result.encrypted.empty());
    EXPECT_EQ(listing(result.folder / "PSP" / "SAVEDATA" / "QDKX58273"),
              listing(saves / "QDKX58273"));
}

// Adds a live save and a folder to import. Its paths can use base and saves because the members of
// the parent fixture are constructed first. aside_root is only a path here; the live save goes
// there when an import replaces it.
class SaveImport : public SaveTransfer {
protected:
    fs::path aside_root = saves / ".backup" / "2026-03-04_05-06-07";
    fs::path incoming = base.path() / "incoming" / "QDKX58273";

    void SetUp() override {
        // The override hides the parent's version, which therefore has to be called by name.
        SaveTransfer::SetUp();
        write_game_save("", std::nullopt, Bytes(100, 0x11));
        // These are plain words, not a valid PARAM.SFO. The import relies on the check it is
        // handed and copies the files as they stand, so distinct text is enough to tell them from
        // the live save.
        write_text(incoming / "PARAM.SFO", "incoming param");
        write_text(incoming / "KLDRSAV.BIN", "incoming data");
        write_text(incoming / "ICON0.PNG", "incoming icon");
    }

    // Builds a check that reports no problem: just the folder and the name are filled in, and
    // error keeps its default.
    SaveCheck check_of(const fs::path& folder) const {
        SaveCheck check;
        check.folder = folder;
        check.name = "QDKX58273";
        return check;
    }
};

TEST_F(SaveImport, ReplacesTheLiveSaveAndKeepsTheOldOne) {
    const std::set<std::string> old_save = listing(saves / "QDKX58273");
    const ImportResult result = import_save(check_of(incoming), stick, aside_root);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.target, saves / "QDKX58273");
    EXPECT_EQ(result.moved_aside, aside_root / "QDKX58273");
    EXPECT_EQ(listing(result.target), listing(incoming));
    EXPECT_EQ(listing(aside_root / "QDKX58273"), old_save);
    // The incoming files are first gathered under this name beside the live save and then renamed
    // into place, so nothing may be left of it.
    EXPECT_FALSE(fs::exists(saves / ".import-QDKX58273"));
}

TEST_F(SaveImport, FailuresLeaveTheLiveSave) {
    const std::set<std::string> before = listing(base.path());

    // Source and target are the same folder here. Moving the live save aside would take away the
    // files to import.
    ImportResult result = import_save(check_of(saves / "QDKX58273"), stick, aside_root);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "This is the save Emberlight already uses.");
    EXPECT_EQ(listing(base.path()), before);

    SaveCheck bad = check_of(incoming);
    // An error found by the earlier check ends the import before anything is touched, and its text
    // is passed on unchanged.
    bad.error = "PARAM.SFO is damaged.";
    result = import_save(bad, stick, aside_root);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, bad.error);
    EXPECT_EQ(listing(base.path()), before);

    // An empty folder already aside: a plain rename would replace it.
    fs::create_directories(aside_root / "QDKX58273");
    // Taken again because the folder just created now belongs to the state that must survive.
    const std::set<std::string> with_aside = listing(base.path());
    result = import_save(check_of(incoming), stick, aside_root);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error,
              "cannot move the current save aside: " + message_of(std::errc::file_exists));
    EXPECT_TRUE(result.moved_aside.empty());
    EXPECT_EQ(listing(base.path()), with_aside);
}

TEST_F(SaveImport, AFailedFinalMoveBringsTheOldSaveBack) {
    savedata_test::ScopedFileOps restore_ops;
    varnel::platform::file_ops().rename = [](const fs::path& from, const fs::path& to) {
        // Fails just the last step. Moving the live save aside and bringing it back have other
        // source names and go through to the real rename, so the way back is really exercised.
        if (from.filename() == ".import-QDKX58273")
            return std::make_error_code(std::errc::io_error);
        // Calls the system's own table; going through file_ops() would enter this lambda again
        // without end.
        return varnel::platform::system_file_ops().rename(from, to);
    };
    const std::set<std::string> old_save = listing(saves / "QDKX58273");
    const ImportResult result = import_save(check_of(incoming), stick, aside_root);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error,
              "cannot move the imported save into place: " + message_of(std::errc::io_error));
    // The old save is back in its place, so the result must not point to a copy that was set
    // aside.
    EXPECT_TRUE(result.moved_aside.empty());
    EXPECT_EQ(listing(saves / "QDKX58273"), old_save);
    EXPECT_FALSE(fs::exists(aside_root / "QDKX58273"));
    EXPECT_FALSE(fs::exists(saves / ".import-QDKX58273"));
}

TEST_F(SaveImport, ACopyFailingMidwayMovesNothing) {
    savedata_test::ScopedFileOps restore_ops;
    int copies = 0;
    varnel::platform::file_ops().copy_file = [&](const fs::path& from, const fs::path& to) {
        // Of the three incoming files the first is really copied and the second fails, so there is
        // a half-filled folder to clear away before the listing can match.
        if (++copies == 2) return std::make_error_code(std::errc::no_space_on_device);
        return varnel::platform::system_file_ops().copy_file(from, to);
    };
    const std::set<std::string> before = listing(base.path());
    const ImportResult result = import_save(check_of(incoming), stick, aside_root);
    EXPECT_FALSE(result.ok);
    // Looks for the system's text alone, since which file is copied second depends on directory
    // order.
    EXPECT_NE(result.error.find(message_of(std::errc::no_space_on_device)), std::string::npos);
    EXPECT_TRUE(result.moved_aside.empty());
    EXPECT_EQ(listing(base.path()), before);
}

}  // namespace
