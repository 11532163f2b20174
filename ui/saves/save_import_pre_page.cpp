// Importing the game's main save before the game starts: the check of the chosen folder, the
// review of the incoming and the current save, the backup-then-import and its result.

#include <array>
#include <iostream>

#include "profile/game_profile.h"
#include "ui/folder_opening.h"
#include "ui/saves/save_pages.h"
#include "ui/saves/save_screen_state.h"
#include "ui/settings_rows.h"
#include "uibase/text/host_text.h"

namespace varnel::ui::saves {
namespace {

namespace fs = std::filesystem;
namespace li = savedata::launcher_import;

// A profile may leave the name null, and building a std::string from a null pointer is undefined,
// so null becomes an empty string.
std::string save_file_name() {
    const char* name = profile().save_file_name;
    return name ? name : "";
}

// Shared by the log and the result page, so both mention a backup under the same condition: it
// wasn't skipped and has a folder.
bool backup_written(const savedata::auto_backup::Result& backup) {
    return !backup.skipped && !backup.folder.empty();
}

}  // namespace

// Problems and errors reach the pages either as text keys or as ready words. Text starting with
// "saves." is looked up and formatted with the main save's folder and file name; anything else,
// such as "disk full", comes back unchanged.
std::string localize_save_text(const std::string& words) {
    if (words.size() > 5 && words.starts_with("saves."))
        return host_text::format(words,
                                 std::array<std::string, 2>{main_save_folder(), save_file_name()});
    return words;
}

// Fills in everything the review draws, so that the page needn't read the folders again each
// frame. The incoming summary uses the folder the check returned, not the argument, so it
// describes what would be imported. A problem doesn't stop the move to the review, which is where
// the player gets to read it.
void check_import_pre(const fs::path& folder) {
    SaveScreenState& s = save_screen_state();
    s.import_check = li::check_folder(folder, main_save_folder(), save_file_name());
    s.incoming_summary = savedata::summarize_folder(s.import_check.folder);
    s.current_summary = savedata::summarize_folder(saves_folder() / main_save_folder());
    std::cout << "[saves] launcher import check of " << utf8(s.import_check.folder) << ": "
              << (s.import_check.problem.empty() ? std::string("ok") : s.import_check.problem)
              << std::endl;
    go_to_stage(Stage::review_import_pre);
}

void show_import_pre_review(bool back) {
    SaveScreenState& s = save_screen_state();
    if (back) {
        open_browser(Stage::pick_import);
        return;
    }
    page_section(text("saves.import_pre.title").c_str());
    indented(format("saves.import_pre.from", {utf8(s.import_check.folder)}), colour::note);
    focus_rule();
    // With a problem, the summaries and the import button are left out, so run_import_pre can't be
    // started from this page unless the check passed. Choosing another folder and cancelling stay
    // available in both cases.
    if (!s.import_check.problem.empty()) {
        indented(localize_save_text(s.import_check.problem), colour::warning);
        gap();
    } else {
        page_info(text("saves.import_pre.incoming").c_str(),
                  describe_folder_summary(s.incoming_summary, SummaryKind::pre_boot));
        page_info(text("saves.import_pre.current").c_str(),
                  describe_folder_summary(s.current_summary, SummaryKind::pre_boot));
        indented(text("saves.import_pre.note"), colour::note);
        gap();
        if (page_button(text("saves.import_pre.button").c_str(),
                        RowOptions{false, "", text("saves.import_pre.button_help")},
                        colour::positive)) {
            run_import_pre();
            return;
        }
    }
    if (page_button(text("saves.import_pre.choose_another").c_str(),
                    RowOptions{false, "", text("saves.import_pre.choose_another_help")},
                    colour::text)) {
        open_browser(Stage::pick_import);
        return;
    }
    if (page_button(text("saves.import_pre.cancel").c_str(),
                    RowOptions{false, "", text("saves.import_pre.cancel_help")}, colour::text))
        close_save_screen();
}

// Expects a check without a problem in `import_check`. The order of backup and import is left to
// import_with_backup, which gets the import itself as a callback.
void run_import_pre() {
    SaveScreenState& s = save_screen_state();
    const auto time = now();
    // Made from the same `time` that is handed to import_with_backup, so the replaced save and the
    // backup carry one moment.
    const fs::path replaced = savedata::backup_directory(saves_folder(), time);
    const std::string name = main_save_folder();
    const fs::path root = memory_stick();
    // Fits import_save to the callback's types. The save goes in under the main save's name
    // whatever the chosen folder is called, so a copy in a folder named "old" is still imported as
    // the main save. It captures locals by reference and so must not outlive this function.
    const li::ImportStep step = [&](const li::Check& check) {
        // The empty error and the false stand for a check already passed, which is why this step
        // must not be used with a check that reported a problem.
        const savedata::SaveCheck save{check.folder, name, "", false};
        const savedata::ImportResult r = savedata::import_save(save, root, replaced);
        return li::Imported{r.ok, r.error, r.moved_aside};
    };
    // Stored in the screen state because the result page draws it over the following frames.
    s.import_pre_result = li::import_with_backup(auto_backup_config(), s.import_check, time, step);
    const li::Result& r = s.import_pre_result;
    std::cout << "[saves] launcher import from " << utf8(s.import_check.folder) << ": "
              << (r.ok ? std::string("done") : r.error);
    if (backup_written(r.backup)) std::cout << "; backed up to " << utf8(r.backup.folder);
    std::cout << std::endl;
    go_to_stage(Stage::import_pre_done);
}

void show_import_pre_result(bool back) {
    SaveScreenState& s = save_screen_state();
    if (back) {
        close_save_screen();
        return;
    }
    const li::Result& r = s.import_pre_result;
    page_section(text("saves.import_pre.title").c_str());
    focus_rule();
    if (r.ok) {
        page_info(text("saves.import_pre.done").c_str(), text("saves.import_pre.done_value"));
        // The backup and the replaced save are separate copies, so each row appears on its own
        // condition; a first import with nothing to replace may show neither.
        if (backup_written(r.backup))
            page_info(text("saves.import_pre.backed_up").c_str(), utf8(r.backup.folder));
        if (!r.kept_in.empty())
            page_info(text("saves.import_pre.replaced").c_str(), utf8(r.kept_in));
    } else {
        // The error goes through the same lookup as the check's problem, since it too may be a
        // text key.
        page_info(text("saves.import_pre.failed").c_str(), localize_save_text(r.error));
    }
    gap();
    // This is the folder of the installed save, not the import's source or the backup. Opening it
    // leaves the page up, whether the import worked or not.
    const fs::path live = auto_backup_config().save_dir;
    if (page_button(
            text("saves.restore.open_save_folder").c_str(),
            RowOptions{false, "", format("saves.restore.open_save_folder_help", {utf8(live)})},
            colour::text))
        open_folder(live);
    if (page_button(text("saves.import_pre.finish").c_str(),
                    RowOptions{false, "", text("saves.import_pre.finish_help")}, colour::text))
        close_save_screen();
}

}  // namespace varnel::ui::saves
