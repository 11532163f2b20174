/*
 * Draws three full-window pages and the text helpers they share. A page hands start::run a lambda
 * that draws one frame and returns whether to go on, and locals captured by reference carry its
 * state from frame to frame. A back request or a row sets `done`, but the frame is still drawn to
 * its end, so the panel opened by start::begin_panel gets closed in footer(). Where a page has a
 * result, it goes out through a reference parameter, apart from the bool that start::run returns.
 */
#include "ui/home_pages.h"

#include <imgui.h>

#include <chrono>
#include <iostream>

#include "profile/game_profile.h"
#include "settings/data_folder.h"
#include "ui/hints.h"
#include "ui/interface_frame.h"
#include "ui/interface_host.h"
#include "ui/save_screen.h"
#include "ui/settings_rows.h"
#include "ui/start_services.h"
#include "ui/widgets.h"
#include "uibase/text/host_text.h"

namespace varnel::ui {
namespace {

// Packed as alpha, blue, green, red from the high byte down: kRed 0xFF6C74EB is opaque, with red
// 0xEB, green 0x74 and blue 0x6C.
constexpr ImU32 kText = 0xFFF8F6F0;
constexpr ImU32 kMuted = 0xFFBFB4A1;
constexpr ImU32 kAccent = 0xFF91E8AA;
constexpr ImU32 kRed = 0xFF6C74EB;

float unit() { return interface_frame().unit; }

std::string text(const char* id) { return host_text::get(id); }

// The layer's back request, or the cancel face button pressed this frame.
bool back_asked() {
    // Taken on its own line before the button test: inside the `||`, a cancel press would skip the
    // call and leave the layer's request waiting for a later frame.
    const bool taken = host::take_back();
    return host::pressed(host::cancel_button()) || taken;
}

std::string subtitle() {
    const char* name = page_profile().display_name;
    return name != nullptr ? name : "";
}

bool row(const char* label_id, const char* help_id, ImU32 colour = kText) {
    return start::button_row(host_text::cstr(label_id), false, text(help_id), colour);
}

// Ends the panel as well as drawing the hints, so a page calls it last, after its content.
void footer(const char* select_id, const char* back_id) {
    begin_footer();
    const Hint list[] = {{HintAction::confirm, host_text::cstr(select_id)},
                         {HintAction::back, host_text::cstr(back_id)}};
    hints(list);
    end_panel();
}

// Must stand directly before the row that is to get the focus. The flag is cleared by the first
// call, so later frames leave the focus where the user moved it.
void take_first_focus(bool& focus_first) {
    if (focus_first) focus_next_row();
    focus_first = false;
}

}  // namespace

std::string path_text(const std::filesystem::path& path) {
    return path.empty() ? text("launcher.home.none") : install::path_to_utf8(path);
}

// Without an image the message stands alone; otherwise the path is followed by a note on whether
// the image is a copy or is used in place.
std::string disc_image_text(const install::HomeInfo& info) {
    if (info.disc_image.empty()) return text("launcher.home.none_the_game_cannot_read");
    return path_text(info.disc_image) + "   " +
           text(info.image_is_copy ? "launcher.home.the_copy_in_the_data"
                                   : "launcher.home.used_where_it_is");
}

std::string saves_folder_text(const install::HomeInfo& info) {
    if (info.memory_stick_root.empty()) return text("launcher.home.none");
    return path_text(info.memory_stick_root / "PSP" / "SAVEDATA");
}

// A separator goes in once something is joined: three names get two separators, a single name
// none, and an empty list gives an empty string.
std::string join_names(const std::vector<std::string>& names) {
    const std::string separator = text("launcher.mods_warning.separator");
    std::string joined;
    for (const std::string& name : names) {
        if (!joined.empty()) joined += separator;
        joined += name;
    }
    return joined;
}

void home_info_row(const char* label, const std::string& value) {
    // The paragraph's size follows the unit: the label is set at 0.8 of it.
    const float base = unit();
    interface_frame().unit = 0.8f * base;
    start::paragraph(label, kMuted);
    // Put back before the value is drawn. The unit is shared by the whole interface, so leaving it
    // would shrink the value too, and the next row would take 0.8 as its base and set 0.64.
    interface_frame().unit = base;
    start::paragraph(value, kText);
    ImGui::Dummy({1, px(6)});
}

void home_info_rows(const install::HomeInfo& info) {
    home_info_row(host_text::cstr("launcher.home.data_folder"), path_text(info.game_folder));
    home_info_row(host_text::cstr("launcher.home.disc_image"), disc_image_text(info));
    home_info_row(host_text::cstr("launcher.home.saves_folder"), saves_folder_text(info));
}

bool run_game_data_page(const install::HomeInfo& info, bool& set_up_again) {
    bool done = false;
    bool focus_first = true;
    // Cleared up front, so leaving by back or closing the window reports no new set-up.
    set_up_again = false;
    return start::run([&] {
        if (back_asked()) done = true;
        start::begin_panel("##home_data", text("launcher.home.game_data"), subtitle());
        begin_content();
        ImGui::Dummy({1, 0.3f * unit()});
        ImGui::Indent(px(16));
        home_info_rows(info);
        ImGui::Unindent(px(16));
        ImGui::Dummy({1, 0.3f * unit()});
        take_first_focus(focus_first);
        if (row("launcher.home.set_up_game_data_again",
                "launcher.home.choose_the_disc_image_again")) {
            set_up_again = true;
            done = true;
        }
        if (row("launcher.home.open_the_data_folder", "launcher.home.show_the_data_folder_in"))
            start::open_folder(info.game_folder);
        if (row("launcher.home.back", "launcher.home.back_to_the_home_screen")) done = true;
        footer("launcher.home.select", "launcher.home.back");
        return !done;
    });
}

bool run_saves_page(const install::HomeInfo& info) {
    bool focus_first = true;
    bool done = false;
    bool item_active_last = false;
    return start::run([&] {
        const bool back = back_asked();
        // Read before save_screen() gets the back request, which may close the flow: read
        // afterwards, the same press would seem to come with no flow open and would leave the page
        // too.
        const bool flow_open = save_screen_open();
        start::begin_panel("##home_saves", text("launcher.home.saves"), subtitle());
        begin_content();
        const bool flow_shown = save_screen(back);
        if (!flow_shown) {
            section(text("launcher.home.saves"));
            save_rows(true, focus_first);
            // Cleared just in frames that draw the rows: if a flow is shown from the first frame,
            // the focus waits until the list appears.
            focus_first = false;
            ImGui::Dummy({1, px(8)});
            if (row("launcher.home.back", "launcher.home.back_to_the_home_screen")) done = true;
            ImGui::Dummy({1, px(8)});
            ImGui::Indent(px(16));
            home_info_row(host_text::cstr("launcher.home.saves_folder"), saves_folder_text(info));
            ImGui::Unindent(px(16));
        }
        footer("launcher.home.select", "launcher.home.back");
        // Back closes an open flow first, and a back that ends a text field's editing stays.
        if (!flow_open && back && !item_active_last) done = true;
        // Kept for the next frame, because the press that ends editing may already have made the
        // field inactive by the time back is checked.
        item_active_last = ImGui::IsAnyItemActive();
        return !done;
    });
}

bool run_mods_warning_page(const install::HomeInfo& info, const std::vector<std::string>& added,
                           const std::vector<std::string>& removed, ModsChoice& choice) {
    bool done = false;
    bool focus_first = true;
    std::string backup_error;
    // Back is the starting value, so Cancel and the back button need only end the page.
    choice = ModsChoice::back;
    return start::run([&] {
        if (back_asked()) done = true;
        start::begin_panel("##home_mods_warning", text("launcher.mods_warning.title"), subtitle());
        begin_content();
        ImGui::Indent(px(16));
        start::paragraph(text("launcher.mods_warning.text"), kText);
        if (!added.empty()) {
            const std::string names[] = {join_names(added)};
            start::paragraph(host_text::format("launcher.mods_warning.added", names), kMuted);
        }
        if (!removed.empty()) {
            const std::string names[] = {join_names(removed)};
            start::paragraph(host_text::format("launcher.mods_warning.removed", names), kMuted);
        }
        if (!backup_error.empty()) {
            const std::string error[] = {backup_error};
            start::paragraph(host_text::format("launcher.mods_warning.backup_failed", error), kRed);
        }
        ImGui::Unindent(px(16));
        ImGui::Dummy({1, px(8)});
        take_first_focus(focus_first);
        if (row("launcher.mods_warning.backup_and_play",
                "launcher.mods_warning.backup_and_play_help", kAccent)) {
            const GameProfile& profile = page_profile();
            BackupRequest request;
            request.memory_stick = info.memory_stick_root;
            request.save_folder = profile.save_folder != nullptr ? profile.save_folder : "";
            request.companion_file =
                profile.save_preview_file != nullptr ? profile.save_preview_file : "";
            // At least one backup is kept: a profile count of 0 becomes 1.
            request.keep = std::max(profile.save_backup_count, 1u);
            request.time = std::chrono::system_clock::now();
            const auto& back_up = start_services().back_up_save;
            BackupOutcome outcome;
            // With no backup service set, the call is skipped and the outcome carries an error
            // text instead.
            if (back_up)
                outcome = back_up(request);
            else
                outcome.error = "no save store";
            std::cout << "[saves] backup before play with changed mods: "
                      << (!outcome.ok       ? outcome.error
                          : outcome.skipped ? "skipped (no save, or same as the newest backup)"
                                            : install::path_to_utf8(outcome.folder))
                      << std::endl;
            // `ok` alone decides: a backup that was skipped with `ok` set goes on to play as well.
            // A failure keeps the page open, and its message shows from the next frame, since that
            // paragraph is drawn above the rows.
            if (outcome.ok) {
                choice = ModsChoice::play;
                done = true;
            } else {
                backup_error = outcome.error;
            }
        }
        // Plays without a backup, which is also the way on after a failed one.
        if (row("launcher.mods_warning.play", "launcher.mods_warning.play_help")) {
            choice = ModsChoice::play;
            done = true;
        }
        if (row("launcher.mods_warning.cancel", "launcher.mods_warning.cancel_help")) done = true;
        footer("dialog.hint.select", "dialog.hint.back");
        return !done;
    });
}

}  // namespace varnel::ui
