// Back up and export: the back-up page with its time-stamp toggle, the replace question, and the
// result pages of both copies.

#include <iostream>
#include <system_error>

#include "settings/settings.h"
#include "ui/folder_opening.h"
#include "ui/saves/save_pages.h"
#include "ui/saves/save_screen_state.h"
#include "ui/settings_rows.h"

namespace varnel::ui::saves {

namespace fs = std::filesystem;

// Draws one frame of the page. A branch that moves to another stage returns at once, so that the
// rest of a page already left is neither drawn nor able to act in the same frame.
void show_backup_page(bool back) {
    if (back) {
        close_save_screen();
        return;
    }
    // The list is read again each frame. When it is empty, a warning replaces the intro, and both
    // back-up buttons get that fact as their first row option.
    const std::vector<std::string> names = savedata::saves_to_back_up(memory_stick());
    const fs::path manual = manual_backups_folder();
    const std::string manual_text = utf8(manual);
    page_section(text("launcher.save.backup.title").c_str());
    if (names.empty())
        indented(text("launcher.save.backup.nothing"), colour::warning);
    else
        indented(format("launcher.save.backup.intro", {join_save_labels(names)}), colour::note);
    focus_rule();
    settings::Settings& s = settings::current();
    if (page_toggle(text("launcher.save.backup.timestamp").c_str(), s.backup_timestamp,
                    RowOptions{false, "", text("launcher.save.backup.timestamp_help")})) {
        // The switch is stored in the settings themselves, not in the screen's state, because
        // prepare_backup reads it from there when a destination is picked.
        s.backup_timestamp = !s.backup_timestamp;
        settings::save();
    }
    if (page_button(text("saves.manual_backups.back_up_here").c_str(),
                    RowOptions{names.empty(), "",
                               format("saves.manual_backups.back_up_here_help", {manual_text})},
                    colour::text)) {
        // The error_code overload doesn't throw when the folder can't be made, and a folder that
        // already exists is no error. It has to come before prepare_backup, which may start the
        // copy at once.
        std::error_code error;
        fs::create_directories(manual, error);
        prepare_backup(manual);
        return;
    }
    if (page_button(text("launcher.save.backup.other_folder").c_str(),
                    RowOptions{names.empty(), "", text("launcher.save.backup.other_folder_help")},
                    colour::text)) {
        open_browser(Stage::pick_backup);
        return;
    }
    if (page_button(text("saves.manual_backups.open").c_str(),
                    RowOptions{false, "", format("saves.manual_backups.open_help", {manual_text})},
                    colour::text))
        open_folder(manual);
    if (page_button(text("launcher.save.backup.cancel").c_str(),
                    RowOptions{false, "", text("launcher.save.backup.cancel_help")}, colour::text))
        close_save_screen();
}

// Settles where the back-up goes and whether the player must be asked first. Target and conflicts
// are kept in the screen state because the question is answered in a later frame, by which time
// `destination` is gone.
void prepare_backup(const fs::path& destination) {
    SaveScreenState& s = save_screen_state();
    const bool stamped = settings::current().backup_timestamp;
    // With the toggle on, the current time is passed along for the folder; with it off, the target
    // is made from the destination alone.
    s.backup_target = savedata::backup_folder(
        destination, stamped ? std::optional<savedata::TimePoint>(now()) : std::nullopt);
    // Cleared first so that conflicts from an earlier try without a time stamp can't raise the
    // question for a stamped back-up. With the stamp on, the list stays empty and the copy starts
    // directly; with it off and two saves in the way, the question names those two.
    s.backup_conflicts.clear();
    if (!stamped) s.backup_conflicts = savedata::backup_conflicts(memory_stick(), destination);
    if (s.backup_conflicts.empty())
        run_backup(false);
    else
        go_to_stage(Stage::confirm_replace);
}

// Asks before anything is overwritten. Back and the keep button both return to the back-up page
// with nothing written, so the destination has to be picked again from there.
void show_backup_replace(bool back) {
    SaveScreenState& s = save_screen_state();
    if (back) {
        go_to_stage(Stage::backup_page);
        return;
    }
    page_section(text("launcher.save.backup.replace_title").c_str());
    indented(format("launcher.save.backup.replace_text",
                    {utf8(s.backup_target), join_save_labels(s.backup_conflicts)}),
             colour::text);
    focus_rule();
    if (page_button(text("launcher.save.backup.replace_keep").c_str(),
                    RowOptions{false, "", text("launcher.save.backup.replace_keep_help")},
                    colour::text)) {
        go_to_stage(Stage::backup_page);
        return;
    }
    if (page_button(text("launcher.save.backup.replace_button").c_str(),
                    RowOptions{false, "", text("launcher.save.backup.replace_button_help")},
                    colour::warning))
        run_backup(true);
}

// Needs `backup_target` as prepare_backup left it. The copy runs within this call, so the frame
// waits for it, and success and failure both lead to the result page. `replace` is true only when
// the player has confirmed the question.
void run_backup(bool replace) {
    SaveScreenState& s = save_screen_state();
    s.backup_result = savedata::back_up_saves(memory_stick(), s.backup_target, replace);
    std::cout << "[saves] back up to " << utf8(s.backup_target) << ": "
              << (s.backup_result.ok ? std::string("done") : s.backup_result.error) << std::endl;
    go_to_stage(Stage::backup_done);
}

// Shows the result stored by run_backup, so drawing the page again each frame doesn't repeat the
// copy.
void show_backup_result(bool back) {
    SaveScreenState& s = save_screen_state();
    if (back) {
        close_save_screen();
        return;
    }
    const savedata::BackupResult& r = s.backup_result;
    page_section(text("launcher.save.backup.title").c_str());
    focus_rule();
    if (r.ok) {
        page_info(text("launcher.save.backup.backed_up").c_str(), join_save_labels(r.saved));
        page_info(text("launcher.save.backup.to").c_str(), utf8(r.folder));
    } else {
        page_info(text("launcher.save.backup.failed").c_str(), r.error);
        show_flatpak_note();
    }
    gap();
    // A failed back-up opens the folder it was aimed at instead of the one in the result. There is
    // no return after this button, so the page stays up and can still be closed.
    if (page_button(text("launcher.save.backup.open_folder").c_str(),
                    RowOptions{false, "", text("launcher.save.backup.open_folder_help")},
                    colour::text))
        open_folder(r.ok ? r.folder : s.backup_target);
    if (page_button(text("launcher.save.backup.done").c_str(),
                    RowOptions{false, "", text("launcher.save.backup.done_help")}, colour::text))
        close_save_screen();
}

// Unlike the back-up, an export is given the current time whatever the toggle says and has no
// replace question. The result names its own folder, which is why the log prints that one as well
// as the chosen one.
void run_export(const fs::path& chosen) {
    SaveScreenState& s = save_screen_state();
    s.export_result = savedata::export_saves(memory_stick(), chosen, now());
    std::cout << "[saves] export to " << utf8(chosen) << ": "
              << (s.export_result.ok ? "done, " + utf8(s.export_result.folder)
                                     : s.export_result.error)
              << std::endl;
    go_to_stage(Stage::export_done);
}

void show_export_result(bool back) {
    SaveScreenState& s = save_screen_state();
    if (back) {
        close_save_screen();
        return;
    }
    const savedata::ExportResult& r = s.export_result;
    page_section(text("launcher.save.export.title").c_str());
    focus_rule();
    if (r.ok) {
        page_info(text("launcher.save.export.exported").c_str(), list_save_labels(r.exported));
        // The row for encrypted saves is left out when there are none, so the page doesn't show an
        // empty value.
        if (!r.encrypted.empty())
            page_info(text("launcher.save.export.encrypted").c_str(),
                      list_save_labels(r.encrypted));
        page_info(text("launcher.save.export.to").c_str(), utf8(r.folder));
        indented(text("launcher.save.export.layout_note"), colour::note);
    } else {
        page_info(text("launcher.save.export.failed").c_str(), r.error);
        show_flatpak_note();
    }
    gap();
    if (page_button(text("launcher.save.export.done").c_str(),
                    RowOptions{false, "", text("launcher.save.export.done_help")}, colour::text))
        close_save_screen();
}

}  // namespace varnel::ui::saves
