/*
 * Runs the mods page as a set of views over one ModsPageState, drawn anew each frame.
 * mods_page_frame takes in a dropped file, polls the worker tasks, draws the view and then handles
 * Back; a view change goes through go_to, which also asks for focus on the next drawing. An
 * install runs on a worker that gets copies and shares only the progress object, while the frame
 * that finds its result ready updates overlays, settings and the mod list. show_mods_page owns the
 * state, so before it returns it closes the text input and waits for the workers.
 */
#include "mods/mods_page.h"

#include <imgui.h>

#include <array>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <utility>

#include "game/hooks/text_mods.h"
#include "gpu/vulkan/renderer.h"
#include "mods/mod_manifest.h"
#include "mods/texture_dump.h"
#include "mods/version.h"
#include "profile/game_profile.h"
#include "settings/data_folder.h"
#include "ui/hints.h"
#include "ui/interface_frame.h"
#include "ui/layer.h"
#include "ui/settings_rows.h"
#include "ui/text_input.h"
#include "ui/widgets.h"
#include "uibase/text/host_text.h"

namespace varnel::tq {
namespace {

namespace fs = std::filesystem;
using View = ModsPageView;

constexpr ImU32 plain_colour = 0xFFF8F6F0;
constexpr ImU32 muted_colour = 0xFFBFB4A1;
constexpr ImU32 warning_colour = 0xFF6C74EB;
// SDL game controller buttons: south and east face.
constexpr unsigned pad_south = 0;
constexpr unsigned pad_east = 1;

ModsPageSeams& seams() {
    static ModsPageSeams value;
    return value;
}

void reload_texture_pack() {
    // A seam that is set replaces the real reload; with neither a seam nor a renderer, nothing
    // happens.
    if (seams().reload_texture_pack) {
        seams().reload_texture_pack();
        return;
    }
    if (gpu::VulkanRenderer* renderer = ui::Layer::get().renderer())
        renderer->reload_texture_pack();
}

void reload_texts() {
    if (seams().reload_host_text)
        seams().reload_host_text();
    else
        reload_host_text();
}

// The renderer asks for the text mods' fonts whenever it applies its texture pack.
[[maybe_unused]] const bool font_source_installed = [] {
    // Runs while static objects are initialised, just by the variable's existence. It hands over
    // the function, not a list, and mod_font_folders looks up the mods each time it is called.
    gpu::VulkanRenderer::set_font_pack_source(mod_font_folders);
    return true;
}();

std::string tr(const char* id) { return ui::host_text::get(id); }
std::string tr(const char* id, std::string first) {
    const std::array<std::string, 1> arguments{std::move(first)};
    return ui::host_text::format(id, arguments);
}
std::string tr(const char* id, std::string first, std::string second) {
    const std::array<std::string, 2> arguments{std::move(first), std::move(second)};
    return ui::host_text::format(id, arguments);
}

void go(ModsPageState& state, View view) { go_to(state, view); }

// Where Back, Cancel and No lead from the review views.
View review_exit(const ModsPageState& state) {
    // A dropped file clears from_catalogue and a catalogue choice sets it, so leaving the review
    // returns to where it began.
    return state.from_catalogue ? View::catalogue : View::installed_list;
}

// Needs a preview in the state. The worker gets its own copy of it, so the page may keep using the
// original, and a fresh progress object whose ownership both share.
void start_install(ModsPageState& state) {
    state.install_progress = std::make_shared<mods::InstallProgress>();
    auto progress = state.install_progress;
    mods::ModPreview preview = *state.preview;
    state.install_task = std::async(std::launch::async, [preview, progress] {
        // Whatever goes wrong comes back as the result: a task that throws would end the page.
        try {
            std::string message;
            const bool ok = mods::install(preview, *progress, message);
            return std::make_pair(ok, message);
        } catch (const std::exception& failure) {
            return std::make_pair(false, std::string(failure.what()));
        } catch (...) {
            return std::make_pair(false, std::string("Unknown error."));
        }
    });
    go(state, View::installing);
}

void poll_install(ModsPageState& state) {
    // Leaves unless the install has ended; the zero wait keeps the frame from blocking. get()
    // below empties the future, so each result is handled once.
    if (state.view != View::installing || !state.install_task.valid() ||
        state.install_task.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    const auto [ok, message] = state.install_task.get();
    const mods::ModInfo& info = state.preview->info;
    if (ok) {
        // The installed files may belong to a mod that is on, so overlays are set again from the
        // mods as they now stand.
        mods::restore_overlays();
        // The pack in use was replaced: switch it on again here, where the settings live; the
        // reload below covers it.
        if (state.install_progress->reenable_due.exchange(false))
            mods::finish_install(*state.preview);
    }
    state.last_install_ok = ok;
    state.result_message = ok ? tr("launcher.mods.installed_message", info.name)
                              : tr("launcher.mods.not_installed_message", message);
    // Read after finish_install, so the rows show the state it may have changed, and read after a
    // failure too.
    state.installed_mods = mods::installed();
    if (ok) {
        // Only a mod that is on needs the reload and the message that it was updated; one that is
        // off keeps the plain installed message.
        for (const mods::InstalledMod& mod : state.installed_mods) {
            if (!mod.enabled || mod.id != info.id) continue;
            reload_texture_pack();
            state.result_message = tr("launcher.mods.updated_message", info.name);
        }
    }
    go(state, View::install_result);
}

bool button(const std::string& label, bool focus) {
    if (focus) ui::focus_next_row();
    return ui::page_button(label.c_str(), ui::RowOptions{}, plain_colour);
}

void draw_mod_rows(ModsPageState& state) {
    std::string previous_type;
    for (const mods::InstalledMod& mod : state.installed_mods) {
        // A heading is drawn whenever the type differs from the row before, so mods of one type
        // must be adjacent: texture, texture, text gives two headings, while texture, text,
        // texture gives three.
        if (mod.type != previous_type)
            ui::section(tr("launcher.mods.group", mods::type_label(mod.type)));
        previous_type = mod.type;
        std::string label = mod.name;
        if (!mod.version.empty()) label += "  v" + mod.version;
        if (!mod.language.empty()) label += "  [" + mod.language + "]";
        label += "##" + mod.id;
        ui::RowOptions options;
        // A mod with a problem cannot be switched on, but one that is already on keeps a live
        // toggle so that it can be switched off.
        options.disabled = !mod.problem.empty() && !mod.enabled;
        // A problem is named ahead of the on or off state. position counts from 0, so the first
        // mod reads 1.
        options.note = !mod.problem.empty() ? tr("launcher.mods.cant_be_used")
                       : mod.enabled
                           ? tr("launcher.mods.on_position", std::to_string(mod.position + 1))
                           : tr("launcher.mods.off");
        options.help = mod.description;
        if (ui::page_toggle(label.c_str(), mod.enabled, options)) {
            state.switch_error.clear();
            state.switch_note.clear();
            // mod refers into state.installed_mods, which is replaced below; the copy outlives
            // that, and the return is needed because the loop would go on over the old elements.
            const mods::InstalledMod changed = mod;
            if (mods::set_enabled(changed, !changed.enabled, state.switch_error,
                                  &state.switch_note))
                reload_texture_pack();
            // Text mods also feed the host texts, so these are read again whether or not fonts
            // call for the pack reload.
            if (changed.type == "text") reload_texts();
            state.installed_mods = mods::installed();
            return;
        }
        if (!mod.problem.empty())
            ui::paragraph(tr("launcher.mods.cant_be_used_reason", mod.problem), muted_colour);
        for (const std::string& notice : mod.notices) ui::paragraph(notice, warning_colour);
    }
}

void draw_installed_list(ModsPageState& state, bool focus) {
    if (button(tr("launcher.catalog.browse"), focus)) {
        go(state, View::catalogue);
        return;
    }
    ui::section(tr("launcher.mods.install_a_mod"));
    ui::paragraph(tr("launcher.mods.to_install_a_mod_drag"), plain_colour);
    ui::paragraph(tr("launcher.mods.installed_mods_are_listed_below"), muted_colour);
    if (state.installed_mods.empty()) {
        ui::section(tr("launcher.mods.installed_mods"));
        ui::paragraph(tr("launcher.mods.no_mods_installed_yet"), muted_colour);
    } else {
        draw_mod_rows(state);
    }
    if (!state.switch_note.empty()) ui::paragraph(state.switch_note, muted_colour);
    if (!state.switch_error.empty()) ui::paragraph(state.switch_error, muted_colour);

    ui::section(tr("launcher.mods.texture_dump"));
    ui::RowOptions dump;
    dump.note = tr(state.texture_dump_on ? "launcher.mods.on" : "launcher.mods.off");
    dump.help = tr("launcher.mods.saves_the_games_original_textures");
    const std::string dump_label = tr("launcher.mods.dump_textures") + "##texture_dump";
    if (ui::page_toggle(dump_label.c_str(), state.texture_dump_on, dump)) {
        state.texture_dump_error.clear();
        // The shown state flips only once the setting is saved; a failed save keeps the toggle as
        // it was and shows an error.
        if (set_texture_dump_setting(!state.texture_dump_on))
            state.texture_dump_on = !state.texture_dump_on;
        else
            state.texture_dump_error = tr("launcher.mods.couldnt_save_the_setting_to");
    }
    std::string folder;
    try {
        folder = install::path_to_utf8(texture_dump_folder());
    } catch (const std::exception&) {}
    ui::paragraph(tr("launcher.mods.texture_dump_help", folder), muted_colour);
    if (!state.texture_dump_error.empty()) ui::paragraph(state.texture_dump_error, warning_colour);
    if (button(tr("launcher.mods.back"), false)) state.leave = true;
}

void draw_review(ModsPageState& state, bool focus) {
    const mods::ModPreview& preview = *state.preview;
    const mods::ModInfo& info = preview.info;
    if (focus) ImGui::SetScrollY(0);
    if (!preview.ok()) {
        ui::heading(tr("launcher.mods.cant_install_this_file"));
        ui::paragraph(preview.problem, plain_colour);
        if (button(tr("launcher.mods.ok"), focus)) go(state, View::installed_list);
        return;
    }
    ui::heading(info.name);
    if (!info.version.empty())
        ui::info_row(ui::host_text::cstr("launcher.mods.version"), info.version);
    if (!info.author.empty())
        ui::info_row(ui::host_text::cstr("launcher.mods.author"), info.author);
    ui::info_row(ui::host_text::cstr("launcher.mods.type"), info.type == "texture"
                                                                ? tr("launcher.mods.texture_pack")
                                                                : mods::type_label(info.type));
    if (!info.language.empty())
        ui::info_row(ui::host_text::cstr("launcher.mods.language"), info.language);
    ui::info_row(ui::host_text::cstr("launcher.mods.size"),
                 tr("launcher.mods.size_value", format_size(preview.total_bytes),
                    std::to_string(preview.file_count)));
    if (!info.description.empty()) ui::paragraph(info.description, plain_colour);
    if (!info.manifest_read) ui::paragraph(tr("launcher.mods.this_zip_has_no_mod"), muted_colour);
    if (info.affects_save)
        ui::paragraph(tr("launcher.mods.this_mod_changes_your_save"), warning_colour);
    if (preview.installed)
        ui::paragraph(preview.installed_version.empty()
                          ? tr("launcher.mods.this_replaces_the_installed_copy")
                          : tr("launcher.mods.replaces_version", preview.installed_version),
                      muted_colour);
    if (button(tr("launcher.mods.install"), focus)) {
        // Asks first only when both versions are known and the installed one is newer: putting 1.5
        // over 2.0 leads to confirm_downgrade. A first install, a missing version, or an equal or
        // newer one starts at once.
        if (!preview.installed || preview.installed_version.empty() || info.version.empty() ||
            !version_is_newer(preview.installed_version, info.version))
            start_install(state);
        else
            go(state, View::confirm_downgrade);
        return;
    }
    if (button(tr("launcher.mods.cancel"), false)) go(state, review_exit(state));
}

void draw_view(ModsPageState& state, bool focus) {
    switch (state.view) {
    case View::installed_list: draw_installed_list(state, focus); break;
    case View::catalogue: draw_catalogue(state, focus); break;
    case View::fetching_index:
    case View::downloading: draw_transfer(state); break;
    case View::review: draw_review(state, focus); break;
    case View::already_installed:
        ui::heading(state.preview->info.name);
        ui::paragraph(tr("launcher.mods.already_installed"), plain_colour);
        if (button(tr("launcher.mods.ok"), focus)) go(state, review_exit(state));
        break;
    case View::confirm_downgrade:
        ui::heading(state.preview->info.name);
        ui::paragraph(tr("launcher.mods.confirm_downgrade"), plain_colour);
        ui::info_row(ui::host_text::cstr("launcher.mods.version"), state.preview->info.version);
        ui::paragraph(tr("launcher.mods.replaces_version", state.preview->installed_version),
                      muted_colour);
        if (button(tr("dialog.button.yes"), false)) {
            start_install(state);
            break;
        }
        // Focus goes to No rather than Yes, so a hasty confirm keeps the installed copy.
        if (button(tr("dialog.button.no"), focus)) go(state, review_exit(state));
        break;
    case View::installing: {
        ui::heading(tr("launcher.mods.installing", state.preview->info.name));
        // The worker writes both counters while this draws, so each is read once for the bar and
        // its text. Until total is set it is 0, and the bar stays empty instead of dividing by
        // zero.
        const std::uint64_t done = state.install_progress->done;
        const std::uint64_t total = state.install_progress->total;
        ui::progress_bar(total == 0 ? 0.0f : static_cast<float>(done) / static_cast<float>(total),
                         tr("launcher.mods.progress", format_size(done), format_size(total)));
        break;
    }
    case View::install_result:
        ui::heading(
            tr(state.last_install_ok ? "launcher.mods.installed" : "launcher.mods.not_installed"));
        ui::paragraph(state.result_message, plain_colour);
        if (button(tr("launcher.mods.ok"), focus)) go(state, View::installed_list);
        break;
    }
}

bool cancel_pressed() {
    ui::Layer& layer = ui::Layer::get();
    // Cancel is the face button that does not confirm. With confirm on south it is east, so the
    // mask is 1 << 1 = 2; otherwise it is south, with mask 1.
    const unsigned cancel = layer.confirm_south() ? pad_east : pad_south;
    return (ui::interface_frame().pad_pressed & (1u << cancel)) != 0;
}

}  // namespace

void set_mods_page_seams(ModsPageSeams value) { seams() = std::move(value); }

void go_to(ModsPageState& state, ModsPageView view) {
    state.view = view;
    // Set together with the view so that its first drawing can place the focus and, for the
    // review, scroll to the top.
    state.focus_pending = true;
}

void choose_review_view(ModsPageState& state) {
    const mods::ModPreview& preview = *state.preview;
    // Versions are compared as plain text, so 1.0 over 1.0.0 still gets a review. An empty version
    // never counts as the same, and a preview with a problem goes to the review, which shows why.
    const bool same = preview.ok() && preview.installed && !preview.info.version.empty() &&
                      preview.info.version == preview.installed_version;
    go(state, same ? View::already_installed : View::review);
}

// Units are steps of 1024, with one decimal above plain bytes: 1023 gives "1023 B", 1536 gives
// "1.5 KB" and 1048576 gives "1.0 MB". The buffer holds even the largest 64-bit value written in
// GB.
std::string format_size(std::uint64_t bytes) {
    char out[32];
    const double value = static_cast<double>(bytes);
    if (bytes >= (1ull << 30))
        std::snprintf(out, sizeof out, "%.1f GB", value / (1ull << 30));
    else if (bytes < 1024)
        std::snprintf(out, sizeof out, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < (1ull << 20))
        std::snprintf(out, sizeof out, "%.1f KB", value / 1024);
    else
        std::snprintf(out, sizeof out, "%.1f MB", value / (1ull << 20));
    return out;
}

std::vector<fs::path> mod_font_folders() {
    std::vector<fs::path> folders;
    for (const mods::TextMod& mod : mods::enabled_text_mods()) {
        std::error_code error;
        // Mods without a font folder are left out; the error code turns a folder that cannot be
        // checked into a no instead of an exception.
        if (fs::is_directory(mod.font_folder, error)) folders.push_back(mod.font_folder);
    }
    return folders;
}

ModsPageState open_mods_page_state() {
    ModsPageState state;
    const fs::path data = install::user_data_directory();
    state.index_list_file = data / "mod-indexes.txt";
    // Indexes start with no listing, so nothing is fetched until one is opened; trouble reading
    // the list lands in index_error, which the catalogue view shows.
    for (catalog::Source& source : catalog::load_sources(state.index_list_file, state.index_error))
        state.indexes.push_back({std::move(source), {}, false, false});
    state.download_root = data / "mod-downloads";
    state.installed_mods = mods::installed();
    state.texture_dump_on = texture_dump_setting();
    return state;
}

bool mods_page_frame(ModsPageState& state, bool back, std::optional<fs::path> dropped) {
    // In these views a worker runs and its result will be matched to the preview or selection in
    // the state, so a file dropped now is ignored instead of replacing them.
    const bool busy = state.view == View::installing || state.view == View::fetching_index ||
                      state.view == View::downloading;
    if (dropped && !busy) {
        state.from_catalogue = false;
        state.preview = mods::inspect(*dropped);
        choose_review_view(state);
    }
    // Polling comes before drawing, so a finished task shows its new view in this same frame.
    poll_install(state);
    poll_catalogue_tasks(state);

    const char* subtitle = game().display_name;
    ui::begin_panel("##tq_mods", tr("launcher.mods.mods"), subtitle ? subtitle : "", false);
    ui::begin_content();
    // Taken and cleared before drawing, because a view change made while drawing sets it again for
    // the next frame.
    const bool focus = state.focus_pending;
    state.focus_pending = false;
    draw_view(state, focus);
    ui::begin_footer();
    const std::array<ui::Hint, 2> hints{{
        {ui::HintAction::confirm, ui::host_text::cstr("launcher.mods.select")},
        {ui::HintAction::back, ui::host_text::cstr("launcher.mods.back")},
    }};
    ui::hints(hints);
    ui::end_panel();

    if (back) {
        // The page cannot stop an install, so Back does nothing then. During a transfer it asks
        // for a cancel and the view stays until the worker ends. The default takes the catalogue
        // and install_result back to the installed list.
        switch (state.view) {
        case View::installed_list: state.leave = true; break;
        case View::installing: break;
        case View::fetching_index:
        case View::downloading: cancel_transfer(state); break;
        case View::review:
        case View::already_installed:
        case View::confirm_downgrade: go(state, review_exit(state)); break;
        default: go(state, View::installed_list); break;
        }
    }
    return !state.leave;
}

bool show_mods_page() {
    ui::Layer& layer = ui::Layer::get();
    if (!layer.attached()) return true;
    ModsPageState state = open_mods_page_state();
    bool input_was_open = false;
    const bool left = layer.run(
        [&] {
            // While the text input is open it has the frame; a drop waits in the layer.
            if (ui::text_input_open()) {
                ui::text_input_frame();
                input_was_open = true;
                return true;
            }
            // In the frame after the input closed, the page's window takes the keyboard focus
            // back and Dear ImGui focuses its first row: a drop waits one frame more, so that
            // its review can focus Install.
            const bool focus_returning = std::exchange(input_was_open, false);
            const bool back = layer.take_back() || cancel_pressed();
            return mods_page_frame(state, back,
                                   focus_returning ? std::nullopt : layer.take_dropped_file());
        },
        false);
    // The input's callback holds a reference to the state, which ends with this function.
    ui::cancel_text_input();
    state.catalogue_progress->cancel.exchange(true);
    // Workers are waited for, not abandoned. The raised flag asks a fetch or download to stop
    // early, while an install has no such flag and runs to its end.
    if (state.listing_task.valid()) state.listing_task.wait();
    if (state.download_task.valid()) state.download_task.wait();
    if (state.install_task.valid()) state.install_task.wait();
    return left;
}

}  // namespace varnel::tq
