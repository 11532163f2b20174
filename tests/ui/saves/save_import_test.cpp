// Importing saves from the save screen, while the game runs and before it starts: what the
// search finds and leaves out, the review and result pages, the old saves kept aside, the
// automatic backup first, the restart request, and damaged saves listed with their errors.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "savedata/save_backups.h"
#include "tests/ui/saves/save_screen_fixture.h"

namespace varnel::ui {
namespace {

namespace fs = std::filesystem;
namespace ab = savedata::auto_backup;
using saves::Stage;
using testing::kData;
using testing::kMain;
using testing::same_tree;

// The bytes E2 80 A6 are the UTF-8 form of the ellipsis U+2026. Rows are looked up by their label,
// so these strings must match the screen's labels byte for byte.
const char* const kImportInGame = "Import save\xE2\x80\xA6";
const char* const kImportPre = "Import a PSP save\xE2\x80\xA6";

// The saves to import live in a tree of their own, shaped like a memory stick, so a test can hold
// the same save name both in the source and on the live stick and tell the two apart by their
// contents.
class SaveImport : public testing::SaveScreenFixture {
protected:
    fs::path source() const { return folder_ / "home" / "other-stick"; }
    // The path at which write_save(source(), name) leaves a save. The tests compare it with logged
    // paths and with the live copy after an import.
    fs::path source_save(const char* name = kMain) const {
        return source() / "PSP" / "SAVEDATA" / name;
    }
    // From the rows: the picker, then `folder` chosen in it.
    void import_from(const fs::path& folder) {
        // The rows must be on screen before one can be pressed, so the stage has to be none when
        // this is called. A test that loops over cases must close its page before the next round.
        screen_frame();
        // The launcher and the running game label the row differently, so pre_boot_ has to be set
        // before this call.
        press(pre_boot_ ? kImportPre : kImportInGame);
        // A failed ASSERT leaves only this helper, not the test that called it. That is why the
        // tests assert the stage again after import_from.
        ASSERT_EQ(state().stage, Stage::pick_import);
        choose(folder);
    }
    // Joins the section headings in the order drawn, each ended by a semicolon, so one comparison
    // checks both their text and their order. A page headed "Import saves" with one main save
    // gives "Import saves;Main save (QDKX58273);".
    std::string sections() const {
        std::string out;
        for (const ShownRow& r : rows_)
            if (r.value == "section") out += r.label + ";";
        return out;
    }
};

// The same foreign save is met in two ways. Chosen itself, it gets a section with the reason it is
// refused; found while searching a parent, it only adds to a count, and the main save beside it is
// still offered.
TEST_F(SaveImport, OtherGamesSavesAreListedWhenChosenAndCountedWhenFound) {
    write_save(source(), kMain, 'N');
    write_save(source(), "OTHR12345");
    struct Case {
        const char* name;
        fs::path chosen;
        std::string sections;
        // The whole list is compared, so an extra paragraph fails the case as surely as a missing
        // one.
        std::vector<std::string> paragraphs;
    } const cases[] = {
        {"chosen directly",
         source_save("OTHR12345"),
         "Import saves;OTHR12345 (OTHR12345);",
         {"From " + source_save("OTHR12345").string(),
          "Cannot be imported: This save belongs to another game (OTHR12345)."}},
        {"found inside a parent",
         source(),
         "Import saves;Main save (QDKX58273);",
         {"From " + source().string(), "1 save belongs to other games and is left out."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        import_from(c.chosen);
        ASSERT_EQ(state().stage, Stage::review_import);
        EXPECT_EQ(sections(), c.sections);
        EXPECT_EQ(paragraphs(), c.paragraphs);
        // Closes the review, so that the next round finds the rows again.
        press("Cancel");
        EXPECT_EQ(state().stage, Stage::none);
    }
}

TEST_F(SaveImport, AnEmptyFolderOffersOnlyTheTwoButtons) {
    fs::create_directories(folder_ / "home" / "empty");
    ::testing::internal::CaptureStdout();
    // The capture spans the whole way from the rows to the review, so the expected line is the
    // only output allowed on that path. A search that finds nothing still logs its count of 0.
    import_from(folder_ / "home" / "empty");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[saves] 0 save folder(s) found in " + (folder_ / "home" / "empty").string() + "\n");
    ASSERT_EQ(state().stage, Stage::review_import);
    EXPECT_EQ(paragraphs(),
              (std::vector<std::string>{
                  "From " + (folder_ / "home" / "empty").string(),
                  "No saves of Wardens of Kaldor were found in this folder. Choose the folder "
                  "of one save of Wardens of Kaldor, or the PSP/SAVEDATA folder that holds it."}));
    EXPECT_EQ(labels(), (std::vector<std::string>{"Choose another folder", "Cancel"}));
    // One more frame is drawn before the focus is read. With no save to import, it rests on the
    // first of the two buttons.
    screen_frame();
    EXPECT_EQ(focus_id(), page_row("Choose another folder"));
}

// One import brings in a new save and replaces another, so both outcomes stand side by side in the
// log, the result rows and the folders. The fill letters N, M and O keep the three saves
// different, which lets same_tree tell which one ended up where.
TEST_F(SaveImport, NewAndReplacedSavesAndTheOldSaveKeptAside) {
    write_save(source(), kMain, 'N');
    write_save(source(), kData, 'M');
    write_save(stick(), kData, 'O');  // replaced; the main save is new
    // The old save is copied before the import, because the import moves it out of the live folder
    // and there would be nothing left to compare with.
    const fs::path old_data = folder_ / "old-data";
    fs::copy(live(kData), old_data, fs::copy_options::recursive);
    import_from(source());
    ASSERT_EQ(state().stage, Stage::review_import);
    EXPECT_EQ(value("Current save"), "None");  // the first candidate: the main save
    // One replaced save among the candidates is enough for the button to say "Replace and import";
    // when all are new it reads "Import this save".
    const ShownRow* button = row("Replace and import");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->options.help,
              "Copies the saves into Emberlight. The save it replaces is not deleted: it moves "
              "to the saves folder's .backup folder.");

    ::testing::internal::CaptureStdout();
    press("Replace and import");
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(state().stage, Stage::import_done);
    // The folder is named after the time of the import, which the fixture holds at 2026-09-19
    // 19:05:12. A test on the real clock could not spell out this path.
    const fs::path aside = stick() / "PSP" / "SAVEDATA" / ".backup" / "2026-09-19_19-05-12";
    // One line is logged per save, the main save first. Only the line of the replaced save goes on
    // to name where the old one went.
    EXPECT_EQ(out, "[saves] import " + std::string(kMain) + " from " + source_save().string() +
                       ": done\n[saves] import " + kData + " from " + source_save(kData).string() +
                       ": done; the replaced save is in " + (aside / kData).string() + "\n");
    EXPECT_EQ(value("Main save"), "Imported");
    EXPECT_EQ(value(kData), "Imported; the old save was kept");
    // The page names the dated folder, while the log names the save's folder inside it.
    EXPECT_EQ(paragraphs().at(0), "The replaced saves are in " + aside.string() + ".");
    EXPECT_TRUE(same_tree(live(kMain), source_save(kMain)));
    EXPECT_TRUE(same_tree(live(kData), source_save(kData)));
    // The old save must survive whole under its own name, not just be mentioned on the page.
    EXPECT_TRUE(same_tree(aside / kData, old_data));
}

// The stick holds no save of this name, so nothing is replaced: the button, its help and the
// result row all drop the words about an old save.
TEST_F(SaveImport, OnlyNewSavesShowNoReplacedParagraph) {
    write_save(source(), kData, 'M');
    import_from(source_save(kData));
    ASSERT_NE(row("Import this save"), nullptr);
    EXPECT_EQ(row("Import this save")->options.help, "Copies the save into Emberlight.");
    press("Import this save");
    ASSERT_EQ(state().stage, Stage::import_done);
    EXPECT_EQ(value(kData), "Imported");
    // The size is asserted first, since the next line indexes the list.
    ASSERT_EQ(paragraphs().size(), 1u);  // the restart note only
    // Searching backwards from position 0 can match only at the very start, so the result is 0
    // exactly when the text begins with these words.
    EXPECT_EQ(paragraphs()[0].rfind("The game reads its saves at the title screen.", 0), 0u);
}

// A failed backup stops only the save it was meant to protect. The main save stays as it was and
// reports the reason, while the data save of the same import still goes through.
TEST_F(SaveImport, AFailedBackupKeepsTheMainSaveButImportsTheOthers) {
    write_save(source(), kMain, 'N');
    write_save(source(), kData, 'M');
    write_save(stick(), kMain, 'O');
    const fs::path old_main = folder_ / "old-main";
    fs::copy(live(kMain), old_main, fs::copy_options::recursive);
    // A plain file now has the name of the automatic backups folder, so that folder cannot be
    // created and the backup fails. The temporary stream closes at the end of the statement,
    // before the import starts.
    std::ofstream(folder_ / "SaveBackups") << "in the way";
    import_from(source());
    press("Replace and import");
    ASSERT_EQ(state().stage, Stage::import_done);
    ASSERT_EQ(state().import_results.size(), 2u);
    // The wording of the error may depend on the system, so the test takes it from the result. It
    // checks that there is a reason and that the row shows it unchanged.
    const std::string reason = state().import_results[0].message;
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(value("Main save"), "Not imported: " + reason);
    EXPECT_EQ(value(kData), "Imported");
    // The live main save must still equal the copy made beforehand, although a good replacement
    // was at hand.
    EXPECT_TRUE(same_tree(live(kMain), old_main));
    EXPECT_TRUE(same_tree(live(kData), source_save(kData)));
}

TEST_F(SaveImport, RestartNowIsTakenOnceAndLaterLeavesIt) {
    struct Case {
        const char* button;
        bool restart;
    } const cases[] = {{"Later", false}, {"Restart now", true}};
    write_save(source(), kData, 'M');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        // The round before has imported this save. Without the removal the next import would
        // replace it, and the button would no longer read "Import this save". In the first round
        // there is nothing to remove, which is not an error.
        fs::remove_all(live(kData));
        import_from(source_save(kData));
        press("Import this save");
        ASSERT_EQ(state().stage, Stage::import_done);
        EXPECT_EQ(labels(), (std::vector<std::string>{"QDKX58273DAT", "Restart now", "Later"}));
        PagesFixture::press([this](MenuState&) { draw(false); }, c.button);
        EXPECT_EQ(state().stage, Stage::none);
        // Reading the request also clears it: after "Restart now" the first call gives true and
        // the second false. After "Later" both give false.
        EXPECT_EQ(take_restart_request(), c.restart);
        EXPECT_FALSE(take_restart_request());
    }
}

// Each kind of damage is tried in both modes. In game the parent is searched, so the good save
// beside the damaged one must stay importable; before the game the damaged folder itself is chosen
// and must be refused.
TEST_F(SaveImport, DamagedSavesAreListedWithTheirErrors) {
    const fs::path parent = folder_ / "home" / "damaged";
    write_save(parent, kMain, 'N');
    const fs::path saves = parent / "PSP" / "SAVEDATA";
    std::vector<char> whole;
    {
        std::ifstream in(saves / kMain / "PARAM.SFO", std::ios::binary);
        // Stream buffer iterators copy every byte; formatted reading would skip those that look
        // like white space.
        whole.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The seed is fixed and the standard defines this generator's sequence, so every run writes
    // the same noise.
    std::mt19937 random(7);
    std::string noise(whole.size(), '\0');
    // Each 32-bit number is cut down to one char. The noise is as long as the good file, so its
    // size alone does not give it away.
    for (char& c : noise) c = static_cast<char>(random());
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> damage;
    } const cases[] = {
        {"truncated",
         [&](const fs::path& f) {
             // Opening the stream empties the file, so the first 40 bytes of the good PARAM.SFO
             // are all that is left.
             std::ofstream(f / "PARAM.SFO", std::ios::binary).write(whole.data(), 40);
         }},
        {"random", [&](const fs::path& f) { std::ofstream(f / "PARAM.SFO") << noise; }},
        {"a folder",
         [](const fs::path& f) {
             // The file has to go first, because a folder cannot be created over a file of the
             // same name.
             fs::remove(f / "PARAM.SFO");
             fs::create_directories(f / "PARAM.SFO");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = saves / (std::string(kData));
        // Clears the folder the last case damaged. Otherwise the copy below would run into its
        // files, or into a folder in the place of PARAM.SFO.
        fs::remove_all(folder);
        fs::copy(saves / kMain, folder, fs::copy_options::recursive);
        c.damage(folder);
        for (const bool pre_boot : {false, true}) {
            // Set before import_from, which picks the row's label by it.
            pre_boot_ = pre_boot;
            import_from(pre_boot ? folder : parent);
            if (pre_boot) {
                ASSERT_EQ(state().stage, Stage::review_import_pre);
                EXPECT_FALSE(state().import_check.problem.empty());
                EXPECT_EQ(row("Back up and import"), nullptr);
            } else {
                ASSERT_EQ(state().stage, Stage::review_import);
                // Stays false both when the folder is not among the candidates and when it is
                // there without an error.
                bool listed = false;
                for (const saves::ImportCandidate& candidate : state().candidates)
                    if (candidate.folder == folder) listed = !candidate.error.empty();
                // The text is compared, not the pointer, because one side is a std::string. For a
                // folder in place of PARAM.SFO the test does not require an entry in the list.
                if (c.name != std::string("a folder")) {
                    EXPECT_TRUE(listed);
                }
                EXPECT_NE(row("Import this save"), nullptr);  // the good one still imports
            }
            // Back on the review leads to the picker, not to the rows, so the picker has to be
            // cancelled as well before the stage is none.
            back();
            cancel_picker();
            ASSERT_EQ(state().stage, Stage::none);
        }
    }
}

// The same helpers in launcher mode: import_from presses the launcher's row, and the pages are
// those of the stages ending in _pre.
class SaveImportPre : public SaveImport {
protected:
    void SetUp() override {
        SaveImport::SetUp();
        // Set after the base SetUp, so nothing done there can undo it.
        pre_boot_ = true;
    }
};

TEST_F(SaveImportPre, EveryLevelAboveTheSaveFindsIt) {
    write_save(source(), kMain, 'N');
    const fs::path found = source_save();
    // From the save folder itself up to the root of the stick: QDKX58273, SAVEDATA, PSP,
    // other-stick. Each must lead to the same save.
    for (const fs::path& chosen : {found, found.parent_path(), source() / "PSP", source()}) {
        SCOPED_TRACE(chosen.string());
        ::testing::internal::CaptureStdout();
        import_from(chosen);
        // The log, the check's folder and the "From" paragraph name the save that was found, not
        // the folder that was chosen. Choosing the stick's root still gives the full path down to
        // QDKX58273.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "[saves] launcher import check of " + found.string() + ": ok\n");
        ASSERT_EQ(state().stage, Stage::review_import_pre);
        EXPECT_EQ(state().import_check.folder, found);
        EXPECT_EQ(paragraphs().at(0), "From " + found.string());
        press("Cancel");
    }
}

TEST_F(SaveImportPre, ProblemsReadAsTheirTexts) {
    struct Case {
        const char* name;
        // Builds the folder for its case and returns the path to choose. It runs inside the loop,
        // so nothing is written before its case comes up.
        std::function<fs::path()> make;
        std::string text;
    } const cases[] = {
        {"no save",
         [&] {
             fs::create_directories(folder_ / "home" / "nothing");
             return folder_ / "home" / "nothing";
         },
         "No save of this game was found here. Choose the PSP/SAVEDATA/QDKX58273 folder."},
        {"bad PARAM.SFO",
         [&] {
             const fs::path f = write_save(folder_ / "home" / "bad", kMain);
             // Opening for writing discards the good contents, so the file is there but only three
             // bytes long.
             std::ofstream(f / "PARAM.SFO") << "PSF";
             return f;
         },
         "This save's PARAM.SFO is missing or damaged."},
        {"another save", [&] { return write_save(folder_ / "home" / "dat", kData); },
         "This folder is not the game's main save (QDKX58273)."},
        {"no data",
         [&] {
             const fs::path f = write_save(folder_ / "home" / "nodata", kMain);
             fs::remove(f / "KLDRSAV.BIN");
             return f;
         },
         "This save has no KLDRSAV.BIN data file, or it is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        import_from(c.make());
        ASSERT_EQ(state().stage, Stage::review_import_pre);
        // Guards the index below. The first paragraph is the "From" line, the second states the
        // problem.
        ASSERT_GE(paragraphs().size(), 2u);
        EXPECT_EQ(paragraphs()[1], c.text);
        // A save with a problem offers no button to import it, only another choice or the way out.
        EXPECT_EQ(labels(), (std::vector<std::string>{"Choose another folder", "Cancel"}));
        press("Cancel");
    }
}

// With no live save there is nothing to protect. The button still says "Back up and import", but
// neither the log line nor the done page mentions a backup.
TEST_F(SaveImportPre, WithoutALiveSaveNothingIsBackedUp) {
    write_save(source(), kMain, 'N');
    import_from(source());
    EXPECT_EQ(value("Current save"), "None");
    ::testing::internal::CaptureStdout();
    press("Back up and import");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[saves] launcher import from " + source_save().string() + ": done\n");
    ASSERT_EQ(state().stage, Stage::import_pre_done);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Imported", "Open save folder", "Done"}));
    EXPECT_EQ(value("Imported"), "The save is ready. Play to load it.");
    // Without a name, both live() and source_save() mean the main save.
    EXPECT_TRUE(same_tree(live(), source_save()));
}

// The replaced save ends up in two places: an automatic backup and the .backup folder on the
// stick. The page shows both, and both must equal the save as it was before the import.
TEST_F(SaveImportPre, ReplacingShowsTheBackupAndTheKeptOldSave) {
    write_save(source(), kMain, 'N', 500);
    write_save(stick(), kMain, 'O');
    const fs::path old_main = folder_ / "old-main";
    fs::copy(live(), old_main, fs::copy_options::recursive);
    import_from(source());
    const std::string current = value("Current save");
    // Only the start of the value is fixed here; the full text is printed if the check fails.
    EXPECT_EQ(current.rfind("Saved ", 0), 0u) << current;
    ::testing::internal::CaptureStdout();
    press("Back up and import");
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(state().stage, Stage::import_pre_done);
    // The list is read back from the backups folder after the import. Its single entry gives the
    // path that the log and the page must name.
    const std::vector<ab::Entry> backups = ab::list(saves::auto_backup_config());
    ASSERT_EQ(backups.size(), 1u);
    const fs::path kept = stick() / "PSP" / "SAVEDATA" / ".backup" / "2026-09-19_19-05-12" / kMain;
    EXPECT_EQ(out, "[saves] launcher import from " + source_save().string() +
                       ": done; backed up to " + backups[0].folder.string() + "\n");
    EXPECT_EQ(labels(),
              (std::vector<std::string>{"Imported", "Backed up to", "Old save also kept in",
                                        "Open save folder", "Done"}));
    EXPECT_EQ(value("Backed up to"), backups[0].folder.string());
    EXPECT_EQ(value("Old save also kept in"), kept.string());
    EXPECT_TRUE(same_tree(live(), source_save()));
    EXPECT_TRUE(same_tree(kept, old_main));
    EXPECT_TRUE(same_tree(backups[0].save(saves::auto_backup_config()), old_main));
}

// The save is found two levels below the chosen PSP folder. Back must reopen the picker at the
// folder the user chose, not at the save.
TEST_F(SaveImportPre, BackOnTheReviewReopensThePickerInItsLastFolder) {
    write_save(source(), kMain, 'N');
    import_from(source() / "PSP");
    ASSERT_EQ(state().stage, Stage::review_import_pre);
    back();
    ASSERT_EQ(state().stage, Stage::pick_import);
    screen_frame();
    EXPECT_EQ(state().browser->folder(), source() / "PSP");
}

}  // namespace
}  // namespace varnel::ui
