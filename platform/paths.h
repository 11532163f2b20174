#pragma once
// The running program's own location and the per-user folders it keeps files in.

#include <filesystem>

namespace varnel::platform {

// The full path of the running program; empty when the system does not tell it.
std::filesystem::path own_executable_path();

// The per-user local application-data folder: XDG_DATA_HOME when set and not empty, else
// HOME joined with ".local/share"; empty when neither is set. Not created here.
std::filesystem::path local_app_data_directory();

// The launcher's default log folder, which the bug report reads back: the local
// application-data folder joined with "Emberlight" and "logs"; empty when that is unknown.
std::filesystem::path launcher_log_directory();

}  // namespace varnel::platform
