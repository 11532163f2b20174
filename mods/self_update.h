#pragma once
// Self-update from the official release feed: the background check, the download that stages
// the package and starts the helper script, and what the home screen draws of it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace varnel::tq {

enum class UpdateStatus : std::int32_t {
    idle = 0,
    checking = 1,
    up_to_date = 2,
    available = 3,
    offline = 4,
    downloading = 5,
    restarting = 6,
    failed = 7,
};

void ensure_update_check();
bool draw_update_button(float width);
void draw_update_banner(float x, float y, float width);
bool current_release_notes(std::string& version, std::string& notes);

UpdateStatus update_status();

// The bodies of the check and download threads, run in place by tests. The caller has set
// the status to `checking` or `downloading` first.
void run_update_check();
void run_update_download();

// "Emberlight/update" in the local application-data folder, else in the temporary folder.
std::filesystem::path update_directory();

// What the update reaches outside the process; tests replace parts of it. An empty function or
// path keeps the built-in behaviour.
struct UpdateHooks {
    std::filesystem::path program_folder;  // the running program's folder
    std::filesystem::path update_folder;
    std::function<bool(const std::filesystem::path& script, const std::filesystem::path& folder)>
        start_script;
    std::function<void(const std::string& address)> open_page;
    std::function<int()> cheats;  // non-zero: cheats are on; empty: the game's cheat switches
};
void set_update_hooks(UpdateHooks hooks);

// Back to `idle` with every text empty and the dismissed version forgotten (tests only).
void reset_update_state();

// Opens a web page through the hooks, else the desktop's opener; one that cannot be started
// shows its address on screen to be opened by hand.
void open_web_page(const std::string& address);

}  // namespace varnel::tq
