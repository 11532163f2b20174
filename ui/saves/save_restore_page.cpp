// Putting back one of the automatic backups: the list with each backup's slot summary, the
// confirmation and the result.

#include <imgui.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <iostream>

#include "profile/game_profile.h"
#include "ui/folder_opening.h"
#include "ui/saves/save_pages.h"
#include "ui/saves/save_screen_state.h"
#include "ui/settings_rows.h"

namespace varnel::ui::saves {
namespace {

namespace fs = std::filesystem;
namespace ab = savedata::auto_backup;

// This one constant sizes the array and is also the limit passed to the hook, so the two cannot
// drift apart.
constexpr int kSummaryRoom = 8;

// Hours are not padded or wrapped, while minutes and seconds get two digits: 3725 gives 3725 /
// 3600 = 1, 3725 / 60 % 60 = 2 and 3725 % 60 = 5, so "1:02:05".
std::string play_time(std::uint32_t seconds) {
    char out[32];
    std::snprintf(out, sizeof out, "%u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return out;
}

// The selection is a plain index into `backups`, so it must be checked before each use as one.
// With an empty list no index passes, not even the initial 0.
bool valid_selection() {
    const SaveScreenState& s = save_screen_state();
    return s.selected_backup < s.backups.size();
}

void open_save_folder_row(const ab::Config& config) {
    if (page_button(
            text("saves.restore.open_save_folder").c_str(),
            RowOptions{false, "",
                       format("saves.restore.open_save_folder_help", {utf8(config.save_dir)})},
            colour::text))
        open_folder(config.save_dir);
}

}  // namespace

// Falls back to the "no summary" text when the profile has no hook, when the entry names no
// summary file, or when the hook answers zero or less. The caller therefore always gets something
// to display.
std::string backup_slot_summary(const ab::Config& config, const ab::Entry& entry) {
    const fs::path file = entry.summary(config);
    const auto hook = profile().read_save_summaries;
    std::array<std::uint64_t, kSummaryRoom> pairs{};
    int count = 0;
    if (hook != nullptr && !file.empty()) count = hook(file, pairs.data(), kSummaryRoom);
    // The hook was given room for eight: a larger answer must not send the read past them.
    count = std::min(count, kSummaryRoom);
    if (count <= 0) return text("saves.restore.no_summary");
    std::string summary;
    for (int i = 0; i < count; ++i) {
        if (i > 0) summary += text("saves.restore.slot_separator");
        // Each value packs two numbers: the rank in the low 32 bits and the play time in seconds
        // in the high 32. For example 0x00000E8D00000005 is rank 5 with 0xE8D = 3725 seconds,
        // shown as 1:02:05.
        const auto rank = static_cast<std::uint32_t>(pairs[i] & 0xFFFFFFFFu);
        const auto seconds = static_cast<std::uint32_t>(pairs[i] >> 32);
        // The rank in the words of the home screen's save slot.
        summary += format(
            "saves.restore.slot",
            {format("launcher.save.drovan_rank", {std::to_string(rank)}), play_time(seconds)});
    }
    return summary;
}

// Takes the list of backups once, on entering, and reads every summary here, so the pages that
// redraw each frame don't open the backup files again. `backups` and `backup_summaries` run in
// parallel: the same index means the same backup in both.
void start_restore() {
    SaveScreenState& s = save_screen_state();
    const ab::Config config = auto_backup_config();
    s.backups = ab::list(config, now());
    // Without this, summaries from an earlier visit would stay in front and be shown beside the
    // wrong backups.
    s.backup_summaries.clear();
    for (const ab::Entry& entry : s.backups)
        s.backup_summaries.push_back(backup_slot_summary(config, entry));
    go_to_stage(Stage::restore_list);
}

void show_restore_list(bool back) {
    SaveScreenState& s = save_screen_state();
    if (back) {
        close_save_screen();
        return;
    }
    const ab::Config config = auto_backup_config();
    page_section(text("saves.restore.title").c_str());
    indented(format("saves.restore.intro", {utf8(config.backup_root), std::to_string(config.keep)}),
             colour::note);
    if (s.backups.empty()) indented(text("saves.restore.none"), colour::text);
    // Must come right before the first button, whichever that is: the newest entry drawn first in
    // the list, or the save-folder row when there are no backups.
    focus_rule();
    for (std::size_t i = 0; i < s.backups.size(); ++i) {
        // The index as ID keeps two backups whose displayed stamps read alike from clashing in
        // ImGui.
        ImGui::PushID(static_cast<int>(i));
        const std::string label = ab::stamp_for_display(s.backups[i].stamp);
        const std::string summary = i < s.backup_summaries.size() ? s.backup_summaries[i] : "";
        const bool pressed = page_button(
            label.c_str(), RowOptions{false, summary, format("saves.restore.entry_help", {label})},
            colour::text);
        // Popped before the press is handled, because the branch below returns early and would
        // otherwise leave the ID stack unbalanced.
        ImGui::PopID();
        if (pressed) {
            s.selected_backup = i;
            go_to_stage(Stage::confirm_restore);
            return;
        }
    }
    gap();
    open_save_folder_row(config);
    if (page_button(
            text("saves.restore.open_backups").c_str(),
            RowOptions{false, "",
                       format("saves.restore.open_backups_help", {utf8(config.backup_root)})},
            colour::text))
        open_folder(config.backup_root);
    if (page_button(text("saves.restore.cancel").c_str(),
                    RowOptions{false, "", text("saves.restore.cancel_help")}, colour::text))
        close_save_screen();
}

// Going back, or arriving with an index that no longer fits the list, leads to the list and not
// out of the screen. Past this check `s.backups[i]` is in range.
void show_restore_confirm(bool back) {
    SaveScreenState& s = save_screen_state();
    if (back || !valid_selection()) {
        go_to_stage(Stage::restore_list);
        return;
    }
    const std::size_t i = s.selected_backup;
    page_section(text("saves.restore.confirm_title").c_str());
    const std::string summary = i < s.backup_summaries.size() ? s.backup_summaries[i] : "";
    indented(
        format("saves.restore.confirm_text", {ab::stamp_for_display(s.backups[i].stamp), summary}),
        colour::text);
    // The focus lands on the button that keeps the current saves, so the restore has to be chosen
    // deliberately.
    focus_rule();
    if (page_button(text("saves.restore.confirm_keep").c_str(),
                    RowOptions{false, "", text("saves.restore.confirm_keep_help")}, colour::text)) {
        go_to_stage(Stage::restore_list);
        return;
    }
    if (page_button(text("saves.restore.confirm_button").c_str(),
                    RowOptions{false, "", text("saves.restore.confirm_button_help")},
                    colour::warning))
        restore_selected_backup();
}

// Checks the index again because this function is also callable from outside the confirmation
// page. Success and failure both lead to `restore_done`; the stored result decides what that page
// says.
void restore_selected_backup() {
    SaveScreenState& s = save_screen_state();
    if (!valid_selection()) return;
    const ab::Entry& entry = s.backups[s.selected_backup];
    s.restore_result = ab::restore(auto_backup_config(), entry, now());
    std::cout << "[saves] restore " << entry.stamp << ": "
              << (s.restore_result.ok ? std::string("done") : s.restore_result.error) << std::endl;
    go_to_stage(Stage::restore_done);
}

void show_restore_result(bool back) {
    SaveScreenState& s = save_screen_state();
    if (back) {
        close_save_screen();
        return;
    }
    page_section(text("saves.restore.title").c_str());
    focus_rule();
    // The index is tested as well as the result, since the success text reads the stamp out of
    // `backups`.
    if (s.restore_result.ok && valid_selection())
        page_info(text("saves.restore.restored").c_str(),
                  format("saves.restore.restored_value",
                         {ab::stamp_for_display(s.backups[s.selected_backup].stamp)}));
    else
        page_info(text("saves.restore.failed").c_str(), s.restore_result.error);
    gap();
    open_save_folder_row(auto_backup_config());
    if (page_button(text("saves.restore.done").c_str(),
                    RowOptions{false, "", text("saves.restore.done_help")}, colour::text))
        close_save_screen();
}

}  // namespace varnel::ui::saves
