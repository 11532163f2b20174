#include "ui/start_services.h"

#include <cstdio>

#include "gpu/ge/media_state.h"
#include "gpu/vulkan/screenshots.h"
#include "ui/folder_opening.h"
#include "ui/interface_host.h"
#include "ui/layer.h"
#include "ui/over_game.h"
#include "ui/settings_rows.h"
#include "ui/widgets.h"

namespace varnel::ui {

StartServices& start_services() {
    // Process-wide: seams tests fill; an empty one takes the real step. The start pages come
    // before any run.
    static StartServices services;
    return services;
}

namespace start {

bool run(const std::function<bool()>& page) {
    const auto& loop = interface_host().run;
    if (!loop) return false;
    return loop(
        [&page] {
            host::activate_on_return();
            return page();
        },
        false);
}

bool available() {
    const StartServices& s = start_services();
    if (s.available) return s.available();
    return ensure_renderer() != nullptr && Layer::get().attached();
}

bool has_dropped_file() {
    const StartServices& s = start_services();
    if (s.has_dropped_file) return s.has_dropped_file();
    return Layer::get().has_dropped_file();
}

std::optional<std::filesystem::path> take_dropped_file() {
    const StartServices& s = start_services();
    if (s.take_dropped_file) return s.take_dropped_file();
    return Layer::get().take_dropped_file();
}

std::filesystem::path screenshot_folder() {
    const StartServices& s = start_services();
    if (s.screenshot_folder) return s.screenshot_folder();
    return gpu::screenshot_folder();
}

bool open_folder(const std::filesystem::path& folder) {
    const StartServices& s = start_services();
    if (s.open_folder) return s.open_folder(folder);
    return ui::open_folder(folder);
}

bool settings_before_boot() {
    const StartServices& s = start_services();
    if (s.settings_before_boot) return s.settings_before_boot();
    return run_settings_before_boot();
}

void begin_panel(const char* id, std::string_view title, std::string_view subtitle) {
    ui::begin_panel(id, title, subtitle, false);
    record_row(title, "title", {});
}

void heading(std::string_view text) {
    ui::heading(text);
    record_row(text, "heading", {});
}

void paragraph(std::string_view text, std::uint32_t colour) {
    ui::paragraph(text, colour);
    char name[16];
    std::snprintf(name, sizeof name, "%08X", colour);
    record_row(text, name, {});
}

bool button_row(const char* label, bool disabled, const std::string& help, std::uint32_t colour) {
    const RowOptions options{disabled, "", help};
    record_row(label, "row", options);
    return ui::button_row(label, options, colour);
}

}  // namespace start
}  // namespace varnel::ui
