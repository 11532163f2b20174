// The launcher save state shared by the save-data service and the launcher's pages, and the
// names and labels of the game's save folders.

#include <time.h>

#include <algorithm>
#include <mutex>

#include "profile/game_profile.h"
#include "savedata/cipher.h"
#include "savedata/launcher_saves.h"
#include "uibase/text/host_text.h"

namespace varnel::savedata {
namespace {

// One lock guards both values. The accessors copy them in and out while holding it, so no caller
// keeps a reference into the state after the lock is released.
struct LauncherState {
    std::mutex lock;
    std::optional<Block16> game_key;
    std::filesystem::path memory_stick;
};

LauncherState& launcher_state() {
    // The launcher's pages read it before, between and after runs: the process's by design.
    static LauncherState state;
    return state;
}

const SaveFolder* game_save_folder(std::string_view name) {
    // An entry without a name is passed over first, since comparing a string_view with a null
    // pointer is undefined.
    for (const SaveFolder& folder : game().save_folders)
        if (folder.name != nullptr && name == folder.name) return &folder;
    return nullptr;
}

}  // namespace

void set_memory_stick(const std::filesystem::path& root) {
    LauncherState& state = launcher_state();
    const std::lock_guard guard(state.lock);
    state.memory_stick = root;
}

std::filesystem::path memory_stick() {
    LauncherState& state = launcher_state();
    const std::lock_guard guard(state.lock);
    return state.memory_stick;
}

void remember_game_key(std::string_view name, const Block16& key) {
    // A request that fails this test leaves the key remembered earlier in place.
    if (name != game_name() || is_zero(key)) return;
    LauncherState& state = launcher_state();
    const std::lock_guard guard(state.lock);
    state.game_key = key;
}

std::optional<Block16> game_key() {
    LauncherState& state = launcher_state();
    const std::lock_guard guard(state.lock);
    return state.game_key;
}

std::string_view game_name() {
    const char* name = game().save_folder;
    // A string_view must not be built from a null pointer, so a profile without a save folder
    // gives an empty name.
    return name != nullptr ? std::string_view(name) : std::string_view();
}

bool is_game_save_name(std::string_view name) { return game_save_folder(name) != nullptr; }

std::string save_label(std::string_view folder_name) {
    const SaveFolder* folder = game_save_folder(folder_name);
    if (folder == nullptr) return std::string(folder_name);
    if (folder->label_text_id != nullptr) {
        std::string text = ui::host_text::get(folder->label_text_id);
        // Getting the id itself back is taken to mean that no text was found; the fixed label is
        // tried next, then the folder's name.
        if (text != folder->label_text_id) return text;
    }
    return folder->label != nullptr ? std::string(folder->label) : std::string(folder_name);
}

std::string timestamp_for_display(std::chrono::system_clock::time_point time) {
    // Whether to_time_t rounds or truncates is left to the library, so the time is floored first:
    // 12:00:59.9 shows as 12:00, not 12:01.
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm local{};
    // localtime_r fills the caller's own struct, where localtime would share one between threads.
    // A time it cannot convert gives an empty text.
    if (localtime_r(&seconds, &local) == nullptr) return {};
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return std::string(text, length);
}

}  // namespace varnel::savedata
