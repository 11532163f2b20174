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

// The launcher takes its own options and, for the start script to hand to the program, the
// program's options ("--play", "--install", "--in-place", "--adhoc-server", "--help", "-h") and
// arguments that are no option (a game folder, a disc image, a port). The program checks those.
struct Arguments {
    bool valid = true;
    bool quiet = false;           // "-SmokeTest" seen anywhere
    bool quiet_at_fault = false;  // "-SmokeTest" seen before the faulty argument
    std::string log_folder;       // the last "-LogDirectory" value; empty: the default
    std::string fault;            // the refused argument
    bool fault_needs_value = false;
};

Arguments parse_arguments(const std::vector<std::string>& arguments);

// The refusal of an argument: which one, and what the launcher takes.
std::string refusal(const Arguments& parsed);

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
