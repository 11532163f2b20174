// Importing saves while the game runs: the search of the chosen folder, the review of what each
// found save would replace, the import (an automatic backup first when the main save is
// replaced) and the result with its restart offer.

#include <imgui.h>

#include <iostream>
#include <system_error>

#include "profile/game_profile.h"
#include "ui/saves/save_pages.h"
#include "ui/saves/save_screen_state.h"
#include "ui/settings_rows.h"

namespace varnel::ui::saves {

namespace fs = std::filesystem;

// Rebuilds the candidate list from scratch for the chosen folder and opens the review even when
// nothing was found, so that the page can say so. Nothing is copied at this point.
void scan_import_folder(const fs::path& folder) {
    SaveScreenState& s = save_screen_state();
    s.import_source = folder;
    s.candidates.clear();
    s.other_games_left_out = 0;
    const std::vector<savedata::SaveCheck> checks =
        savedata::find_saves(folder, savedata::game_key());
    for (const savedata::SaveCheck& check : checks) {
        std::error_code error;
        // A save of another game is merely counted when it lies below the chosen folder, but kept
        // as a candidate when it is the chosen folder itself, since the player pointed straight at
        // it. Three saves found with one of them foreign in a subfolder give two candidates and a
        // count of 1. If the comparison fails, equivalent() returns false and the save is counted.
        if (check.other_game && !fs::equivalent(check.folder, folder, error)) {
            ++s.other_games_left_out;
            continue;
        }
        ImportCandidate c;
        c.folder = check.folder;
        c.name = check.name;
        c.error = check.error;
        c.other_game = check.other_game;
        c.incoming = savedata::summarize_folder(check.folder);
        // The installed save of the same name is what an import would replace. It is looked up
        // just for candidates without an error, as the review shows no current save for the
        // others.
        if (c.error.empty()) c.current = savedata::summarize_folder(saves_folder() / c.name);
        s.candidates.push_back(std::move(c));
    }
    std::cout << "[saves] " << s.candidates.size() << " save folder(s) found in " << utf8(folder)
              << "\n";
    for (const ImportCandidate& c : s.candidates)
        std::cout << "[saves]   " << c.name << ": " << (c.error.empty() ? "ok" : c.error) << "\n";
    std::cout.flush();
    go_to_stage(Stage::review_import);
}

void show_import_review(bool back) {
    SaveScreenState& s = save_screen_state();
    if (back) {
        open_browser(Stage::pick_import);
        return;
    }
    // `ready` counts the candidates that can be imported, and `replacing` those among them that
    // have an installed save. Candidates with an error are in neither, though they are still
    // listed below.
    std::size_t ready = 0;
    std::size_t replacing = 0;
    for (const ImportCandidate& c : s.candidates) {
        if (!c.error.empty()) continue;
        ++ready;
        if (c.current.present) ++replacing;
    }
    const GameProfile& p = profile();
    page_section(text("launcher.save.import.title").c_str());
    indented(format("launcher.save.import.from", {utf8(s.import_source)}), colour::note);
    if (s.candidates.empty())
        indented(format("launcher.save.import.none_found", {p.game_title ? p.game_title : ""}),
                 colour::warning);
    if (s.other_games_left_out != 0)
        indented(format(s.other_games_left_out == 1 ? "launcher.save.import.other_games_one"
                                                    : "launcher.save.import.other_games_many",
                        {std::to_string(s.other_games_left_out)}),
                 colour::note);
    for (std::size_t i = 0; i < s.candidates.size(); ++i) {
        const ImportCandidate& c = s.candidates[i];
        // The rows of each candidate use the same labels, so the index keeps their Dear ImGui IDs
        // apart.
        ImGui::PushID(static_cast<int>(i));
        page_section((savedata::save_label(c.name) + " (" + c.name + ")").c_str());
        if (i == 0) focus_rule();
        page_info(text("launcher.save.import.incoming").c_str(),
                  describe_folder_summary(c.incoming, SummaryKind::in_game));
        if (!c.error.empty())
            indented(format("launcher.save.import.cannot", {c.error}), colour::warning);
        else
            page_info(text("launcher.save.import.current").c_str(),
                      describe_folder_summary(c.current, SummaryKind::in_game));
        ImGui::PopID();
    }
    gap();
    // With candidates, the first section has already placed the focus rule; an empty list never
    // enters that loop, so it is placed ahead of the buttons instead.
    if (s.candidates.empty()) focus_rule();
    // No import button appears when every candidate has an error. With three candidates, one of
    // them faulty and one replacing a save, `ready` is 2 and `replacing` is 1: the button takes
    // the replace label, and its help is the text for many followed by the sentence for one
    // replaced save.
    if (ready > 0) {
        const char* label = replacing > 0 ? "launcher.save.import.replace_button"
                            : ready == 1  ? "launcher.save.import.button_one"
                                          : "launcher.save.import.button_many";
        const std::string name = p.display_name ? p.display_name : "";
        std::string help = format(ready == 1 ? "launcher.save.import.button_help_one"
                                             : "launcher.save.import.button_help_many",
                                  {name});
        if (replacing > 0)
            help += text(replacing == 1 ? "launcher.save.import.replace_help_one"
                                        : "launcher.save.import.replace_help_many");
        if (page_button(text(label).c_str(), RowOptions{false, "", help},
                        replacing > 0 ? colour::positive : colour::text)) {
            // The import moves on to the result stage, so the rest of the review must not be drawn
            // after it.
            import_candidates();
            return;
        }
    }
    if (page_button(text("launcher.save.import.choose_another").c_str(),
                    RowOptions{false, "", text("launcher.save.import.choose_another_help")},
                    colour::text)) {
        open_browser(Stage::pick_import);
        return;
    }
    if (page_button(text("launcher.save.import.cancel").c_str(),
                    RowOptions{false, "", text("launcher.save.import.cancel_help")}, colour::text))
        close_save_screen();
}

// Imports every candidate without an error, one by one; a failure is recorded and the loop goes on
// to the next. Each one tried adds an entry to `import_results`, which the result page reads.
void import_candidates() {
    SaveScreenState& s = save_screen_state();
    // One time serves both the folder for replaced saves and the automatic backup, so the two
    // belong to the same moment.
    const auto time = now();
    s.replaced_folder = savedata::backup_directory(saves_folder(), time);
    s.import_results.clear();
    const savedata::auto_backup::Config config = auto_backup_config();
    const std::string main = utf8(config.save_dir.filename());
    bool backup_failed = false;
    std::string backup_error;
    bool main_ready = false;
    for (const ImportCandidate& c : s.candidates)
        if (c.error.empty() && c.name == main) main_ready = true;
    // The backup runs before the loop because the loop may replace the main save. It is left out
    // when the profile's backup count is 0 or the main save is not among the importable
    // candidates.
    if (profile().save_backup_count != 0 && main_ready) {
        const savedata::auto_backup::Result r = savedata::auto_backup::back_up(config, time, {});
        if (r.ok && !r.skipped) std::cout << "[saves] backed up to " << utf8(r.folder) << "\n";
        // A skipped backup that is still `ok` doesn't hold up the import; only a real failure
        // does.
        backup_failed = !r.ok;
        backup_error = r.error;
    }
    for (const ImportCandidate& c : s.candidates) {
        if (!c.error.empty()) continue;
        // A failed backup stops the main save alone. With the main save and one other ready, the
        // main save gets a failed result carrying the backup's error, and the other is still
        // imported.
        if (backup_failed && c.name == main) {
            s.import_results.push_back({c.name, false, backup_error, {}, {}});
            std::cout << "[saves] import " << c.name << ": backup failed: " << backup_error << "\n";
            continue;
        }
        const savedata::SaveCheck check{c.folder, c.name, c.error, c.other_game};
        // All imports of this run share one folder for the saves they replace, so the result page
        // can name a single place.
        const savedata::ImportResult r =
            savedata::import_save(check, memory_stick(), s.replaced_folder);
        std::cout << "[saves] import " << c.name << " from " << utf8(c.folder) << ": "
                  << (r.ok ? std::string("done") : r.error);
        if (!r.moved_aside.empty())
            std::cout << "; the replaced save is in " << utf8(r.moved_aside);
        std::cout << "\n";
        s.import_results.push_back({c.name, r.ok, r.error, r.target, r.moved_aside});
    }
    std::cout.flush();
    go_to_stage(Stage::import_done);
}

void show_import_result(bool back) {
    SaveScreenState& s = save_screen_state();
    if (back) {
        close_save_screen();
        return;
    }
    page_section(text("launcher.save.import.title").c_str());
    bool any_imported = false;
    bool any_replaced = false;
    for (std::size_t i = 0; i < s.import_results.size(); ++i) {
        const ImportOutcome& o = s.import_results[i];
        ImGui::PushID(static_cast<int>(i));
        if (i == 0) focus_rule();
        // Failure is tested first, so a save that was moved aside before its import failed still
        // reads as not imported.
        const std::string value = !o.ok ? format("launcher.save.import.not_imported", {o.message})
                                  : !o.replaced_to.empty()
                                      ? text("launcher.save.import.imported_kept")
                                      : text("launcher.save.import.imported");
        // Dear ImGui doesn't display what follows "##" but uses it in the ID, so two saves with
        // the same label stay distinct.
        page_info((savedata::save_label(o.name) + "##" + std::to_string(i)).c_str(), value);
        ImGui::PopID();
        any_imported = any_imported || o.ok;
        // Doesn't depend on `ok`: the folder is named even if the import failed after the old save
        // was moved there.
        any_replaced = any_replaced || !o.replaced_to.empty();
    }
    if (any_replaced)
        indented(format("launcher.save.import.replaced_in", {utf8(s.replaced_folder)}),
                 colour::note);
    if (any_imported) indented(text("launcher.save.import.restart_note"), colour::text);
    gap();
    if (s.import_results.empty()) focus_rule();
    if (any_imported &&
        page_button(text("launcher.save.import.restart").c_str(),
                    RowOptions{false, "", text("launcher.save.import.restart_help")},
                    colour::positive)) {
        // Closing alone doesn't restart anything; the flag stays behind for the menu to pick up.
        s.restart_requested = true;
        close_save_screen();
        return;
    }
    // One button under two names: it offers to restart later if something was imported, and is a
    // plain "done" otherwise.
    if (page_button(
            text(any_imported ? "launcher.save.import.later" : "launcher.save.import.done").c_str(),
            RowOptions{false, "", text("launcher.save.import.done_help")}, colour::text))
        close_save_screen();
}

}  // namespace varnel::ui::saves
