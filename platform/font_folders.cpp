/*
 * Lists font folders by walking each root and adding the real folders found below it. The roots
 * come from a process-wide override if one is set, otherwise from fixed paths and the environment,
 * which is read again on each call.
 */
#include "platform/font_folders.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <utility>

namespace varnel::platform {
namespace {

struct Override {
    std::mutex lock;
    std::optional<std::vector<std::string>> folders;
};

// Never deleted, so a thread still running during exit cannot meet a destroyed mutex.
Override& override_state() {
    static Override* state = new Override;  // read by background scans until exit
    return *state;
}

std::string non_empty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

std::vector<std::string> roots() {
    {
        Override& state = override_state();
        std::lock_guard<std::mutex> guard(state.lock);
        // Returns a copy, so the slow folder walk runs without the lock. An override holding an
        // empty list counts as set and gives no folders at all.
        if (state.folders) return *state.folders;
    }
    std::vector<std::string> folders = {"/usr/share/fonts", "/usr/local/share/fonts"};
    if (const std::string data_home = non_empty("XDG_DATA_HOME"); !data_home.empty()) {
        folders.push_back(data_home + "/fonts");
    } else if (const std::string home = non_empty("HOME"); !home.empty()) {
        folders.push_back(home + "/.local/share/fonts");
    }
    return folders;
}

}  // namespace

std::vector<std::string> system_font_folders() {
    namespace fs = std::filesystem;
    std::vector<std::string> folders;
    for (const std::string& root : roots()) {
        folders.push_back(root);
        std::error_code error;
        fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied,
                                            error);
        // A missing root sets the error in the constructor, so the loop never starts. An error
        // further on ends this root's walk but keeps the folders already found.
        for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
            // is_directory follows symbolic links, so a link to a folder needs the second test to
            // be left out.
            std::error_code kind_error;
            if (it->is_directory(kind_error) && !it->is_symlink(kind_error))
                folders.push_back(it->path().string());
        }
    }
    return folders;
}

void override_system_font_folders(std::optional<std::vector<std::string>> folders) {
    Override& state = override_state();
    std::lock_guard<std::mutex> guard(state.lock);
    state.folders = std::move(folders);
}

}  // namespace varnel::platform
