#include "ui/system_page.h"

#include <imgui.h>

#include <array>
#include <string>
#include <utility>

#include "gpu/vulkan/renderer.h"
#include "profile/game_profile.h"
#include "settings/data_folder.h"
#include "settings/settings.h"
#include "ui/folder_opening.h"
#include "ui/interface_host.h"
#include "ui/layer.h"
#include "ui/save_screen.h"
#include "ui/settings_rows.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "uibase/text/host_text.h"

#ifndef SKRQ_VERSION_TEXT
#define SKRQ_VERSION_TEXT "dev"
#endif

namespace varnel::ui {
namespace {

constexpr ImU32 kQuitColour = 0xFF6C74EB;

// Each language in its own name; the first is the interface text for Auto.
constexpr std::array<const char*, 3> kLanguages = {"auto", "en", "pt-BR"};
constexpr std::array<const char*, 3> kLanguageNames = {nullptr, "English",
                                                       "Portugu\xC3\xAAs (Brasil)"};

std::string text(const char* id) { return host_text::get(id); }
std::string format1(const char* id, const std::string& argument) {
    const std::string arguments[] = {argument};
    return host_text::format(id, arguments);
}

// The folder's text, or why it could not be found; `found` says which.
std::string data_folder_text(bool& found) {
    found = false;
    try {
        const auto& f = system_face().data_folder;
        const std::filesystem::path folder = f ? f() : install::user_data_directory();
        found = true;
        return install::path_to_utf8(folder);
    } catch (const std::exception& error) {
        return error.what();
    }
}

void open_data_folder(const std::string& folder, bool found) {
    std::string error = "the data folder cannot be found";
    if (found) {
        const auto& f = system_face().open_url;
        if (!f) {
            open_folder(install::path_from_utf8(folder));
            return;
        }
        if (f(file_url(folder), error)) return;
    }
    report_folder_not_opened(folder, error);
}

std::string device_name() {
    if (const auto& f = system_face().device_name) return f();
    if (gpu::VulkanRenderer* r = Layer::get().renderer()) return r->device_name();
    return {};
}

void language_row(settings::Settings& s) {
    // A change renames the row itself, and the focus would stay with the old name: the row
    // takes it again when it is drawn under the new one.
    static bool refocus = false;
    if (std::exchange(refocus, false)) focus_next_row();
    std::size_t at = 0;
    for (std::size_t i = 1; i < kLanguages.size(); ++i)
        if (s.language == kLanguages[i]) at = i;
    const std::string value =
        at == 0 ? text("launcher.system.language_auto") : std::string(kLanguageNames[at]);
    const int step =
        page_choice(text("launcher.system.language").c_str(), value,
                    setting_row_options("ui.language", text("launcher.system.language_help")));
    if (step == 0) return;
    const int next = (static_cast<int>(at) + step + 3) % 3;
    s.language = kLanguages[static_cast<std::size_t>(next)];
    settings::save();
    host_text::set_language(s.language);
    refocus = true;
}

void game_rows(MenuState& state, settings::Settings& s, const std::string& folder, bool found) {
    const std::string name = interface_host().display_name;
    page_section(text("launcher.system.game").c_str());
    if (!state.before_boot &&
        page_button(text("launcher.system.resume").c_str(),
                    RowOptions{false, "", text("launcher.system.back_to_the_game")}, palette::text))
        state.close_requested = true;
    if (page_toggle(text("launcher.system.pause_the_game_when_the").c_str(), s.menu_pause,
                    setting_row_options("ui.menu_pause",
                                        text("launcher.system.on_the_game_stops_while")))) {
        s.menu_pause = !s.menu_pause;
        settings::save();
    }
    if (page_toggle(text("launcher.system.pause_during_multiplayer").c_str(),
                    s.menu_pause_multiplayer,
                    setting_row_options("ui.menu_pause_multiplayer",
                                        text("launcher.system.in_ad_hoc_play_the")))) {
        s.menu_pause_multiplayer = !s.menu_pause_multiplayer;
        settings::save();
    }
    if (page_button(text("launcher.system.open_the_data_folder").c_str(),
                    RowOptions{false, "", format1("launcher.system.open_data_folder_help", name)},
                    palette::text))
        open_data_folder(folder, found);
    if (state.before_boot) return;
    if (page_button(text("launcher.system.set_up_game_data_again").c_str(),
                    RowOptions{false, "", text("launcher.system.choose_the_disc_image_again")},
                    palette::text))
        state.confirm = ConfirmKind::set_up_again;
    if (page_button(text("launcher.system.quit_game").c_str(),
                    RowOptions{false, "", format1("launcher.system.quit_help", name)}, kQuitColour))
        state.confirm = ConfirmKind::quit;
}

void about_rows(const std::string& folder) {
    const GameProfile& profile = page_profile();
    page_section(text("launcher.system.about").c_str());
    page_info((interface_host().display_name + "##about_name").c_str(), SKRQ_VERSION_TEXT);
    page_info(text("launcher.system.game").c_str(),
              std::string(profile.game_title ? profile.game_title : "") + " (" +
                  (profile.disc_id ? profile.disc_id : "") + ")");
    page_info(text("launcher.system.data_folder").c_str(), folder);
    const auto& stick = system_face().memory_stick;
    const std::filesystem::path root = stick ? stick() : std::filesystem::path();
    if (!root.empty())
        page_info(text("launcher.system.saves_folder").c_str(),
                  install::path_to_utf8(root / "PSP" / "SAVEDATA"));
    page_info(text("launcher.system.graphics").c_str(),
              format1("launcher.system.graphics_value", device_name()));
    page_info("Interface", std::string("Dear ImGui ") + IMGUI_VERSION);
}

}  // namespace

SystemFace& system_face() {
    // Process-wide: the memory stick's seam is set once as the program starts; tests fill the
    // others, and an empty one takes the real step.
    static SystemFace face;
    return face;
}

void system_page(MenuState& state) {
    if (!state.before_boot && save_screen(state.back_pressed)) {
        if (take_restart_request()) {
            if (const auto& restart = interface_host().request_restart_on_exit) restart();
            state.close_requested = true;
            state.quit_requested = true;
        }
        return;
    }
    settings::Settings& s = settings::current();
    bool found = false;
    const std::string folder = data_folder_text(found);
    page_section(text("launcher.system.language_section").c_str());
    language_row(s);
    game_rows(state, s, folder, found);
    if (!state.before_boot) {
        page_section(text("launcher.system.saves").c_str());
        save_rows(false, false);
    }
    about_rows(folder);
}

}  // namespace varnel::ui
