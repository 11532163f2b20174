#pragma once
// What the screens shown before the game runs (setup, home screen and its pages, problem page)
// need besides the interface host: the window's dropped files, folders and the settings panel,
// and the services of the layers above the interface (the save store, the installer's space
// checks and progress lines), which start-up hands in. Tests replace any of them. An empty
// member takes the real step when the interface has one, else answers nothing, false or 0.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "settings/setup_interface.h"

namespace varnel::ui {

// An automatic backup of the live save before the game starts.
struct BackupRequest {
    std::filesystem::path memory_stick;
    std::string save_folder;
    std::string companion_file;  // empty: none
    std::uint64_t keep = 1;
    std::chrono::system_clock::time_point time;
};

struct BackupOutcome {
    bool ok = false;
    bool skipped = false;  // nothing new to copy
    std::filesystem::path folder;
    std::string error;
};

struct StartServices {
    // Window and layer.
    std::function<bool()> available;  // a renderer exists and the layer is attached to it
    std::function<bool()> has_dropped_file;
    std::function<std::optional<std::filesystem::path>()> take_dropped_file;
    std::function<std::filesystem::path()> screenshot_folder;
    std::function<bool(const std::filesystem::path&)> open_folder;
    std::function<bool()> settings_before_boot;

    // Save store.
    std::function<void(const std::filesystem::path&)> set_memory_stick;
    std::function<BackupOutcome(const BackupRequest&)> back_up_save;

    // Installer.
    std::function<std::uint64_t(const install::ImageInfo&)> space_needed;
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> free_space;
    std::function<void(const std::string&, std::uint64_t, std::uint64_t)> print_progress;
};

// The process-wide services (main thread, except `print_progress`, called by setup tasks).
StartServices& start_services();

namespace start {
// The interface's modal page loop (second argument false); false when the window closed.
bool run(const std::function<bool()>& page);
bool available();
bool has_dropped_file();
std::optional<std::filesystem::path> take_dropped_file();
std::filesystem::path screenshot_folder();
bool open_folder(const std::filesystem::path& folder);
bool settings_before_boot();

// The widget kit's pieces, also recorded as shown rows (value "title", "heading", "row", or the
// paragraph's colour as eight hex digits) so that tests can read what a frame showed.
void begin_panel(const char* id, std::string_view title, std::string_view subtitle);
void heading(std::string_view text);
void paragraph(std::string_view text, std::uint32_t colour);
bool button_row(const char* label, bool disabled, const std::string& help, std::uint32_t colour);
}  // namespace start

}  // namespace varnel::ui
