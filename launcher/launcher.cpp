/*
 * Starts the game's session through a shell script and turns each failure into one message and
 * exit code 1. run_launcher parses the arguments first and refuses a bad one before anything is
 * started. run_checked then finds the package folder, answers a help request straight from the
 * program, or runs the script with its output appended to the start-up log and waits for it.
 * Failures inside travel as exceptions to run_launcher, which writes them to stderr and, unless
 * the run is quiet, hands them to the box. A failed session's cause is read back from the log.
 */
#include "launcher/launcher.h"

#include <cstdio>
#include <fstream>
#include <string_view>

#include "platform/descriptors.h"
#include "platform/paths.h"
#include "platform/spawn.h"

namespace varnel::launcher {
namespace {

namespace fs = std::filesystem;

// Closes each refusal; keep it in step with parse_arguments and program_option.
constexpr const char* accepted_arguments =
    "The launcher takes -SmokeTest, -DataDirectory <folder>, -LogDirectory <folder>, and the "
    "game's --play, --install [image.iso [--in-place]], --adhoc-server [port], --help and a "
    "game folder.";

constexpr const char* launcher_usage =
    "usage: Emberlight [-SmokeTest] [-DataDirectory folder] [-LogDirectory folder] [options]\n"
    "  -SmokeTest             only check that the program starts; failures show no box\n"
    "  -DataDirectory folder  the data folder (settings, the installed game, saves)\n"
    "  -LogDirectory folder   where launcher-startup.log and the session folders go\n"
    "                         (default $XDG_DATA_HOME/Emberlight/logs)\n"
    "The other options go through Start-Emberlight.sh to the program:\n\n";

bool asks_for_help(const std::vector<std::string>& arguments) {
    for (const std::string& argument : arguments)
        if (argument == "--help" || argument == "-h") return true;
    return false;
}

// The main program's own options, which the start script hands on to it.
bool program_option(const std::string& argument) {
    // Without an entry here a dash option is refused as unknown. Words without a dash, such as a
    // port or an image path, need none.
    for (const char* option :
         {"--play", "--install", "--in-place", "--adhoc-server", "--help", "-h"})
        if (argument == option) return true;
    return false;
}
constexpr const char* no_launcher_folder = "Could not locate the launcher folder.";
constexpr const char* incomplete_package =
    "Extract the complete Emberlight package before starting it. Keep the executable, scripts "
    "and DLLs together.";
constexpr const char* no_session_folder = "Could not locate the session log folder.";
constexpr const char* no_startup_log = "Could not create the launcher startup log.";
constexpr const char* no_null_device = "Could not initialize the launcher.";
// Ends in a line break because the log folder's path is appended to it.
constexpr const char* session_failed =
    "Emberlight could not complete this session. Logs are available in:\n";
constexpr const char* not_prepared =
    "Could not prepare the launcher. Check that the package is complete and its log folder is "
    "writable.";

// A failure of the run, carrying its message to the one place that reports it.
struct Failure {
    std::string message;
};

// What the start script wrote of a failed session's cause into the start-up log since `from`:
// the program's last message, or nothing.
std::string session_cause(const fs::path& startup_log, std::uintmax_t from) {
    // Must match the line the start script writes, character for character. "SkyreachNative ended
    // with status 3: no disc" yields "no disc".
    constexpr std::string_view prefix = "SkyreachNative ended with status ";
    std::ifstream in(startup_log, std::ios::binary);
    // Skips what earlier sessions left in the log, so that an old cause is not reported for this
    // one.
    in.seekg(static_cast<std::streamoff>(from));
    std::string line, cause;
    while (std::getline(in, line)) {
        if (!line.starts_with(prefix)) continue;
        const std::size_t colon = line.find(": ", prefix.size());
        // Overwritten on every match, so the last one wins. A matching line without ": " leaves
        // the cause found before it.
        if (colon != std::string::npos) cause = line.substr(colon + 2);
    }
    return cause;
}

bool is_regular(const fs::path& path) {
    // Links are followed; errors other than "not found" throw.
    return fs::is_regular_file(fs::status(path));
}

int run_checked(const std::vector<std::string>& arguments, const Arguments& parsed,
                const LauncherSeams& seams) {
    fs::path folder = seams.launcher_folder;
    // A folder set in the seams takes precedence; otherwise the package is looked for beside the
    // launcher's own executable.
    if (folder.empty()) {
        const fs::path own = platform::own_executable_path();
        if (own.empty()) throw Failure{no_launcher_folder};
        folder = own.parent_path();
    }
    const fs::path script = folder / script_name;
    // Checked before the help branch too, since help also runs the program.
    if (!is_regular(script) || !is_regular(folder / program_name))
        throw Failure{incomplete_package};
    // Help is read on the terminal, not in a session log: the launcher's options, then the
    // program's own usage straight from it.
    if (asks_for_help(arguments)) {
        std::fputs(launcher_usage, stdout);
        // Puts the launcher's part out before the program starts, as text still in the buffer
        // could otherwise land after the program's own usage.
        std::fflush(stdout);
        platform::SpawnRequest request;
        request.program = (folder / program_name).string();
        request.arguments = {request.program, "--help"};
        const platform::SpawnResult started = platform::spawn_process(request);
        if (started.error != 0)
            throw Failure{"Could not start " + request.program + " (error " +
                          std::to_string(started.error) + ")."};
        const std::optional<int> status = platform::wait_for_exit(started.process);
        // A wait that yields no status counts as failure, exit code 1.
        return status.value_or(1);
    }

    fs::path log_folder = parsed.log_folder;
    if (log_folder.empty()) {
        log_folder = platform::launcher_log_directory();
        if (log_folder.empty()) throw Failure{no_session_folder};
    }
    // The script runs with the package as its working folder, and the failure message names this
    // path, so a relative one is resolved against the launcher's current folder here.
    log_folder = fs::absolute(log_folder);
    fs::create_directories(log_folder);

    const fs::path startup_log = log_folder / startup_log_name;
    std::error_code size_error;
    // Measured before the script can append anything, so it marks where this session's lines
    // begin. A log that does not exist yet starts at 0.
    const std::uintmax_t log_start =
        fs::exists(startup_log, size_error) ? fs::file_size(startup_log, size_error) : 0;
    const int log = platform::open_for_append(startup_log);
    if (log < 0) throw Failure{no_startup_log};
    const int null = platform::open_null_device(false);
    if (null < 0) {
        // From here on the log descriptor has to be closed by hand on every way out.
        platform::close_descriptor(log);
        throw Failure{no_null_device};
    }

    platform::SpawnRequest request;
    request.program = seams.shell;
    // The shell itself is the first argument, then the script's path, then the user's arguments
    // unchanged. The script thus sees the launcher's options as well, including -DataDirectory,
    // whose value the launcher does not use itself.
    request.arguments = {seams.shell, script.string()};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    // The script gets the null device as input, and both its output streams go to the start-up
    // log, where session_cause later looks.
    request.input = null;
    request.output = log;
    request.error = log;
    request.working_folder = folder;
    const platform::SpawnResult started = platform::spawn_process(request);
    // The launcher's own copies are closed before the result is checked, so a failed start does
    // not leave them open.
    platform::close_descriptor(null);
    platform::close_descriptor(log);
    if (started.error != 0)
        throw Failure{"Could not start " + seams.shell + " (error " +
                      std::to_string(started.error) + ")."};

    const std::optional<int> status = platform::wait_for_exit(started.process);
    // Only an exit status of 0 is a success; a missing status is reported like a failed session.
    if (status && *status == 0) return 0;
    // If the size could not be read, log_start is unusable and the whole log is searched.
    const std::string cause = session_cause(startup_log, size_error ? 0 : log_start);
    // With a cause the message reads "no disc", an empty line, then the general text and the log
    // folder; without one it begins with the general text.
    throw Failure{(cause.empty() ? "" : cause + "\n\n") + session_failed + log_folder.string()};
}

}  // namespace

// Checks the arguments and picks out what the launcher itself needs; the full list still goes to
// the script. If -LogDirectory is repeated, the last one counts.
Arguments parse_arguments(const std::vector<std::string>& arguments) {
    Arguments parsed;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-SmokeTest") {
            parsed.quiet = true;
        } else if ((argument == "-LogDirectory" || argument == "-DataDirectory") &&
                   i + 1 < arguments.size()) {
            // The next argument is the value, whatever it looks like.
            if (argument == "-LogDirectory") parsed.log_folder = arguments[i + 1];
            // Steps over the value, so that a folder name starting with a dash is not refused as
            // an option.
            ++i;
        } else if (program_option(argument) || argument.empty() || argument.front() != '-') {
            continue;
        } else {
            // Parsing stops at the first fault, so -SmokeTest silences the box only when it came
            // earlier: "-SmokeTest -x" is quiet, "-x -SmokeTest" is not.
            parsed.valid = false;
            parsed.quiet_at_fault = parsed.quiet;
            parsed.fault = argument;
            // These two get here only as the last argument, with no value after them.
            parsed.fault_needs_value = argument == "-LogDirectory" || argument == "-DataDirectory";
            return parsed;
        }
    }
    return parsed;
}

std::string refusal(const Arguments& parsed) {
    // A trailing -LogDirectory gives "Unknown launcher argument: -LogDirectory without its value."
    return "Unknown launcher argument: " + parsed.fault +
           (parsed.fault_needs_value ? " without its value" : "") + ".\n" + accepted_arguments;
}

int run_launcher(const std::vector<std::string>& arguments, const LauncherSeams& seams) {
    const Arguments parsed = parse_arguments(arguments);
    auto report = [&](const std::string& message, bool quiet) {
        std::fprintf(stderr, "%s\n", message.c_str());
        std::fflush(stderr);
        // stderr gets the message even in a quiet run; the box also needs a handler to be set.
        if (!quiet && seams.show_box) seams.show_box(message);
        return 1;
    };
    if (!parsed.valid) return report(refusal(parsed), parsed.quiet_at_fault);
    try {
        return run_checked(arguments, parsed, seams);
    } catch (const Failure& failure) {
        return report(failure.message, parsed.quiet);
    } catch (...) {
        // Catches everything that is not a Failure, such as the filesystem errors thrown when the
        // log folder cannot be created, so no exception leaves the launcher.
        return report(not_prepared, parsed.quiet);
    }
}

}  // namespace varnel::launcher
