/*
 * Works out per-user folders from environment variables and the program's own location from its
 * /proc link. An unknown answer comes back as an empty path, which the log folder passes on from
 * the data folder.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <system_error>

namespace varnel::platform {

std::filesystem::path own_executable_path() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return path;
}

std::filesystem::path local_app_data_directory() {
    const char* data_home = std::getenv("XDG_DATA_HOME");
    if (data_home != nullptr && *data_home != '\0') return data_home;
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return std::filesystem::path(home) / ".local" / "share";
    return {};
}

std::filesystem::path launcher_log_directory() {
    const std::filesystem::path data = local_app_data_directory();
    // Joining onto an empty path would give the relative "Emberlight/logs", which depends on the
    // working folder.
    if (data.empty()) return {};
    return data / "Emberlight" / "logs";
}

}  // namespace varnel::platform
