/*
 * Runs the save screens as a state machine over one shared SaveScreenState. `install_save_screen`
 * hands the interface its entry points: `rows` draws the menu and starts an action, and `screen`
 * draws whatever stage that action has reached. Picking stages go through `show_picker`, which
 * passes the chosen folder to the next step; other stages go to a page function. Steps move on
 * with `go_to_stage` and end with `close_save_screen`, after which `rows` puts the focus back.
 * `rows` also records whether the game has started, which the picker later relies on to choose
 * between the two kinds of import.
 */
#include "ui/saves/save_screen_install.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <span>
#include <system_error>
#include <utility>

#include "profile/game_profile.h"
#include "settings/data_folder.h"
#include "ui/folder_opening.h"
#include "ui/run_scoped.h"
#include "ui/save_screen.h"
#include "ui/saves/save_pages.h"
#include "ui/saves/save_screen_state.h"
#include "ui/settings_rows.h"
#include "ui/system_page.h"
#include "uibase/text/host_text.h"

namespace varnel::ui::saves {
namespace {

namespace fs = std::filesystem;

// The default covers the backup picker; stages that don't pick a folder have no label of their own
// here.
const char* picker_choose_label(Stage stage) {
    switch (stage) {
    case Stage::pick_import: return "launcher.save.picker.import_here";
    case Stage::pick_export: return "launcher.save.picker.export_here";
    default: return "launcher.save.picker.backup_here";
    }
}

// The error_code overload makes a folder that cannot be read count as "no save here" instead of
// throwing out of the picker.
bool holds_param_sfo(const fs::path& folder) {
    std::error_code error;
    return fs::is_regular_file(folder / "PARAM.SFO", error);
}

// The folder picker of the three picking stages.
bool show_picker(bool back) {
    SaveScreenState& s = save_screen_state();
    const Stage stage = s.stage;
    if (stage == Stage::pick_import && s.pre_boot)
        indented(format("saves.import_pre.browse_note", {main_save_folder()}), colour::note);
    else if (stage == Stage::pick_import)
        indented(text("launcher.save.picker.import_note"), colour::note);
    else if (stage == Stage::pick_export)
        indented(text("launcher.save.picker.export_note"), colour::note);
    else
        indented(text("launcher.save.picker.backup_note"), colour::note);

    // `go_to_stage` alone creates no browser, so a picking stage entered that way gets its browser
    // on its first frame.
    if (!s.browser) open_browser(stage);
    const FileBrowser::Result result = s.browser->frame(back);
    if (result == FileBrowser::Result::pending) return true;
    // Remembered whether a folder was chosen or the picker was closed, so the next picker opens
    // where the user stopped.
    last_picked_folder() = s.browser->folder();
    // Copied out, like the folder above, before the reset destroys the browser that holds them.
    const fs::path chosen = s.browser->chosen();
    s.browser.reset();
    if (result == FileBrowser::Result::closed) {
        // Cancelling the backup picker returns to the backup page it belongs to. Import and export
        // have no page before the picker, so cancelling them closes the whole screen, and the
        // false result tells `screen` that nothing is showing any more.
        if (stage == Stage::pick_backup) {
            go_to_stage(Stage::backup_page);
            return true;
        }
        close_save_screen();
        return false;
    }
    if (stage == Stage::pick_import && s.pre_boot)
        check_import_pre(chosen);
    else if (stage == Stage::pick_import)
        scan_import_folder(chosen);
    else if (stage == Stage::pick_backup)
        prepare_backup(chosen);
    else
        run_export(chosen);
    return true;
}

using Page = void (*)(bool back);

// Gives null for `none` and the picking stages, which `screen` handles before asking. A new stage
// needs a case here too: without one, `screen` would still return true but draw nothing.
Page page_of(Stage stage) {
    switch (stage) {
    case Stage::review_import: return show_import_review;
    case Stage::import_done: return show_import_result;
    case Stage::export_done: return show_export_result;
    case Stage::backup_page: return show_backup_page;
    case Stage::confirm_replace: return show_backup_replace;
    case Stage::backup_done: return show_backup_result;
    case Stage::restore_list: return show_restore_list;
    case Stage::confirm_restore: return show_restore_confirm;
    case Stage::restore_done: return show_restore_result;
    case Stage::review_import_pre: return show_import_pre_review;
    case Stage::import_pre_done: return show_import_pre_result;
    default: return nullptr;
    }
}

bool screen(bool back) {
    const Stage stage = save_screen_state().stage;
    if (stage == Stage::none) return false;
    if (stage == Stage::pick_import || stage == Stage::pick_export || stage == Stage::pick_backup)
        return show_picker(back);
    if (const Page page = page_of(stage)) page(back);
    return true;
}

// `label` is a text id, looked up when the row is drawn, whereas `help` and `note` hold finished
// text, except that an empty `note` means there is none.
struct SaveRow {
    const char* label;
    std::string help;
    std::string note;
    bool disabled;
};

// Rows are numbered 1 to 7, and those numbers tie together `list`, the switch and `last_row`.
// Restoring needs a memory stick, a game that has not started and a profile that keeps backups;
// the other three actions need only the stick.
void rows(bool pre_boot, bool focus_first) {
    SaveScreenState& s = save_screen_state();
    s.pre_boot = pre_boot;
    const GameProfile& p = profile();
    const bool has_stick = !memory_stick().empty();
    const bool keeps_backups = p.save_backup_count != 0;
    const bool restore_enabled = has_stick && pre_boot && keeps_backups;
    const auto enabled = [&](int row) { return row == 4 ? restore_enabled : has_stick; };

    // Returning from a screen prefers the row that opened it. If that row is disabled now, say row
    // 4 after the game has started, the first enabled row is taken instead. Without a memory stick
    // none qualifies, `target` stays 0 and no focus is moved.
    int target = 0;
    if (s.return_focus && s.last_row >= 1 && s.last_row <= 4 && enabled(s.last_row)) {
        target = s.last_row;
    } else if (s.return_focus || focus_first) {
        for (int row = 1; row <= 4 && target == 0; ++row)
            if ((row != 4 || keeps_backups) && enabled(row)) target = row;
    }
    // Cleared after one use; otherwise the focus would be pulled back to the same row on every
    // frame.
    s.return_focus = false;

    const fs::path manual = manual_backups_folder();
    const savedata::auto_backup::Config config = auto_backup_config();
    const SaveRow list[7] = {
        {pre_boot ? "saves.import_pre.row" : "launcher.saves_rows.import_save",
         pre_boot ? format("saves.import_pre.row_help", {main_save_folder()})
                  : text("launcher.saves_rows.copy_a_save_from_a"),
         "", !has_stick},
        {"launcher.saves_rows.export_save", text("launcher.saves_rows.copy_your_game_data_and_2"),
         "", !has_stick},
        {"launcher.saves_rows.back_up_saves", text("launcher.saves_rows.copy_all_of_this_games"),
         "", !has_stick},
        {"saves.restore.row",
         pre_boot ? format("saves.restore.row_help", {std::to_string(p.save_backup_count)})
                  : text("saves.restore.row_help_in_game"),
         pre_boot ? "" : text("saves.restore.row_in_game"), !restore_enabled},
        {"launcher.saves_rows.open_the_saves_folder",
         text("launcher.saves_rows.show_the_folder_the_game"), "", !has_stick},
        {"saves.manual_backups.open", format("saves.manual_backups.open_help", {utf8(manual)}), "",
         false},
        {"saves.auto_backups.open",
         format("saves.auto_backups.open_help", {utf8(config.backup_root)}), "", false},
    };
    for (int row = 1; row <= 7; ++row) {
        // Skipped rows keep their numbers, so the switch and a remembered `last_row` mean the same
        // for every profile.
        if ((row == 4 || row == 7) && !keeps_backups) continue;
        const SaveRow& r = list[row - 1];
        // Has to precede the button, as it acts on the next row drawn.
        if (row == target) focus_next_row();
        const std::string label = text(r.label);
        if (!page_button(label.c_str(), RowOptions{r.disabled, r.note, r.help}, colour::text))
            continue;
        switch (row) {
        case 1:
            s.last_row = 1;
            open_browser(Stage::pick_import);
            break;
        case 2:
            s.last_row = 2;
            open_browser(Stage::pick_export);
            break;
        case 3:
            s.last_row = 3;
            go_to_stage(Stage::backup_page);
            break;
        case 4:
            s.last_row = 4;
            start_restore();
            break;
        case 5: open_folder(saves_folder()); break;
        case 6: open_folder(manual); break;
        default: open_folder(config.backup_root); break;
        }
    }
}

}  // namespace

SaveScreenState& save_screen_state() { return run_scoped<SaveScreenState>(); }

fs::path& last_picked_folder() {
    // Process-wide: the user's place in the folders, which outlives any run.
    static fs::path folder;
    return folder;
}

SavesFace& saves_face() {
    // Process-wide: the screen's seams, set once as the interface starts.
    static SavesFace face;
    return face;
}

// Goes through the replaceable clock if one is set and the system clock otherwise, so code that
// stamps or lists backups should ask here.
std::chrono::system_clock::time_point now() {
    const auto& f = saves_face().now;
    return f ? f() : std::chrono::system_clock::now();
}

// Every stage change should pass through here: it also asks for the focus on the new page's first
// row and scrolls to the top. The scroll is skipped without an ImGui context or current window,
// since `SetScrollY` works on the current window.
void go_to_stage(Stage stage) {
    SaveScreenState& s = save_screen_state();
    s.stage = stage;
    s.focus_pending = true;
    if (ImGui::GetCurrentContext() != nullptr && ImGui::GetCurrentContext()->CurrentWindow)
        ImGui::SetScrollY(0.0f);
}

// Drops the picker and the import candidates but leaves `last_row` alone, because `rows` needs it
// together with `return_focus` to find the row to focus.
void close_save_screen() {
    SaveScreenState& s = save_screen_state();
    s.stage = Stage::none;
    s.browser.reset();
    s.candidates.clear();
    s.return_focus = true;
}

void open_browser(Stage stage) {
    SaveScreenState& s = save_screen_state();
    FileBrowser::Options options;
    options.filter_name = text("launcher.save.picker.folders");
    options.description = options.filter_name;
    options.empty_text = text("launcher.save.picker.empty");
    options.choose_label = text(picker_choose_label(stage));
    // Only an import looks for an existing save, so only there is a folder accepted for holding
    // PARAM.SFO.
    if (stage == Stage::pick_import) options.accept_folder = holds_param_sfo;
    const fs::path& last = last_picked_folder();
    const fs::path start = last.empty() ? FileBrowser::home() : last;
    s.browser.reset();
    s.browser = std::make_unique<FileBrowser>(start, std::move(options));
    go_to_stage(stage);
}

// Pages call this each frame just before their first button; the pending flag makes it act once
// per stage change, leaving the user free to move afterwards.
void focus_rule() {
    SaveScreenState& s = save_screen_state();
    if (!s.focus_pending) return;
    focus_next_row();
    s.focus_pending = false;
}

const GameProfile& profile() { return page_profile(); }

// A profile without a save folder gives an empty string, as building a std::string from null is
// undefined.
std::string main_save_folder() {
    const char* name = profile().save_folder;
    return name ? name : "";
}

fs::path memory_stick() { return savedata::memory_stick(); }

// Without a memory stick this is the relative path PSP/SAVEDATA; `rows` disables the row that
// opens it in that case.
fs::path saves_folder() { return memory_stick() / "PSP" / "SAVEDATA"; }

// If the data directory cannot be determined, the backups go beside the memory stick: for
// /data/memstick that is /data/save-backups.
fs::path manual_backups_folder() {
    try {
        return install::user_data_directory() / "save-backups";
    } catch (const std::exception&) {
        return memory_stick().parent_path() / "save-backups";
    }
}

savedata::auto_backup::Config auto_backup_config() {
    const GameProfile& p = profile();
    return savedata::auto_backup::make_config(memory_stick(), main_save_folder(),
                                              p.save_preview_file ? p.save_preview_file : "",
                                              p.save_backup_count);
}

// Only the last name is joined by the "and" text: three names read A, separator, B, and, C, while
// two read A and B. One name stands alone and an empty list gives an empty string.
std::string join_save_labels(const std::vector<std::string>& names) {
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            joined += text(i + 1 == names.size() ? "launcher.save.list_and"
                                                 : "launcher.save.list_separator");
        joined += savedata::save_label(names[i]);
    }
    return joined;
}

std::string list_save_labels(const std::vector<std::string>& names) {
    std::string joined;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) joined += text("launcher.save.list_separator");
        joined += savedata::save_label(names[i]);
    }
    return joined;
}

std::string describe_folder_summary(const savedata::FolderSummary& summary, SummaryKind kind) {
    const bool in_game = kind == SummaryKind::in_game;
    // Tested first, because the time and size mean something only for a folder that exists.
    if (!summary.present)
        return text(in_game ? "launcher.save.import.none" : "saves.import_pre.none");
    return format(in_game ? "launcher.save.import.saved" : "saves.import_pre.saved",
                  {savedata::timestamp_for_display(summary.newest), human_size(summary.bytes)});
}

// Scales with the font and rounds to whole pixels: a size of 20 indents by 16, a size of 25 by 20.
// `Unindent` must get the same value or later rows would drift sideways.
void indented(std::string_view words, ImU32 colour) {
    record_row(words, "paragraph", RowOptions{});
    const float indent = std::round(ImGui::GetFontSize() * 16.0f / 20.0f);
    ImGui::Indent(indent);
    paragraph(words, colour);
    ImGui::Unindent(indent);
}

void gap() { ImGui::Dummy({1.0f, std::round(ImGui::GetFontSize() * 12.0f / 20.0f)}); }

void show_flatpak_note() {
    if (std::getenv("FLATPAK_ID") != nullptr)
        indented(text("launcher.save.flatpak_note"), colour::note);
}

std::string text(const char* id) { return host_text::get(id); }

// The span only borrows the arguments, which live until the caller's full expression ends; the
// returned string is separate from them.
std::string format(const char* id, std::initializer_list<std::string> arguments) {
    return host_text::format(id, std::span<const std::string>(arguments.begin(), arguments.size()));
}

std::string utf8(const fs::path& path) { return savedata::path_utf8(path); }

// Reading a restart request also clears it, so one request is reported once. A memory-stick
// function that is already set on the System page is kept.
void install_save_screen() {
    SaveScreenHooks& hooks = save_screen_hooks();
    hooks.rows = rows;
    hooks.screen = screen;
    hooks.open = [] { return save_screen_state().stage != Stage::none; };
    hooks.take_restart_request = [] {
        return std::exchange(save_screen_state().restart_requested, false);
    };
    SystemFace& system = system_face();
    if (!system.memory_stick) system.memory_stick = [] { return savedata::memory_stick(); };
}

}  // namespace varnel::ui::saves
