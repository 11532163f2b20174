#pragma once
// The launcher: checks the package beside it, prepares the log folder, runs the start script
// under the shell with the launcher's own arguments, waits, and reports every failure.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace varnel::launcher {

inline constexpr const char* script_name = "Start-Emberlight.sh";
inline constexpr const char* program_name = "SkyreachNative";
inline constexpr const char* startup_log_name = "launcher-startup.log";

struct Arguments {
    bool valid = true;
    bool quiet = false;           // "-SmokeTest" seen anywhere
    bool quiet_at_fault = false;  // "-SmokeTest" seen before the faulty argument
    std::string log_folder;       // the last "-LogDirectory" value; empty: the default
};

Arguments parse_arguments(const std::vector<std::string>& arguments);

struct LauncherSeams {
    // Shows one error message; not called in quiet mode.
    std::function<void(const std::string&)> show_box;
    std::string shell = "/bin/sh";
    std::filesystem::path launcher_folder;  // empty: the folder of the running executable
};

// The launcher's arguments without the program name; returns the exit code. Every message also
// goes to standard error.
int run_launcher(const std::vector<std::string>& arguments, const LauncherSeams& seams);

}  // namespace varnel::launcher
