/*
 * Runs a desktop helper program to ask the user for a file or folder. The request is turned into
 * the argument list of whichever helper is found first, the helper is started with its output on a
 * pipe, and the caller's thread polls until it has exited. Only then is the pipe read and the exit
 * status sorted into a path, an error or a cancellation. The caller's `keep_waiting` runs on this
 * same thread between polls.
 */
#include "platform/file_dialog.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/spawn.h"

namespace varnel::platform {
namespace {

std::vector<std::string> zenity_arguments(const std::string& program,
                                          const FileDialogRequest& request) {
    // The program's own path comes first, as argument zero.
    std::vector<std::string> arguments{program, "--file-selection", "--title=" + request.title};
    if (request.folder) arguments.push_back("--directory");
    // A trailing slash makes zenity open the folder rather than preselect it.
    if (!request.start_folder.empty())
        arguments.push_back("--filename=" + request.start_folder + "/");
    if (request.folder) return arguments;
    for (const FileFilter& filter : request.filters) {
        // The pattern "iso" becomes "*.iso", while "*" stays as it is.
        const std::string glob = filter.pattern == "*" ? "*" : "*." + filter.pattern;
        arguments.push_back("--file-filter=" + filter.name + " | " + glob);
    }
    return arguments;
}

std::vector<std::string> kdialog_arguments(const std::string& program,
                                           const FileDialogRequest& request) {
    // The start folder is a positional argument that stands before the filter, so it needs a value
    // even when none was asked for.
    const std::string start = request.start_folder.empty() ? "." : request.start_folder;
    if (request.folder) return {program, "--title", request.title, "--getexistingdirectory", start};
    std::string filter_text;
    // Filters go into one argument, a line each with the glob before the name, such as "*.iso|Disc
    // images". This is the reverse of zenity's order.
    for (const FileFilter& filter : request.filters) {
        if (!filter_text.empty()) filter_text += '\n';
        filter_text += (filter.pattern == "*" ? "*" : "*." + filter.pattern) + "|" + filter.name;
    }
    return {program, "--title", request.title, "--getopenfilename", start, filter_text};
}

// Collects text until the pipe ends, which happens only once every write end is closed. The parent
// must therefore close its own copy before calling this.
std::string read_all(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // A read error ends the text just as the end of data does, keeping what has arrived.
        if (got <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

std::filesystem::path find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    // A name with a slash would lead out of the listed folders, so it finds nothing.
    if (path == nullptr || name.empty() || name.find('/') != std::string::npos) return {};
    std::string_view rest = path;
    while (true) {
        const std::size_t colon = rest.find(':');
        // With no colon left, `colon` is npos and substr takes the whole remainder, so the last
        // entry is searched too. For "/usr/bin::tools:/opt", only "/usr/bin" and "/opt" are tried,
        // since relative entries are skipped like empty ones.
        const std::string_view folder = rest.substr(0, colon);
        // An empty entry is the current folder; a dialog helper is never taken from there.
        if (!folder.empty() && folder.front() == '/') {
            const std::filesystem::path candidate = std::filesystem::path(folder) / name;
            // With an error code, a folder that cannot be examined is passed over instead of
            // throwing.
            std::error_code error;
            if (std::filesystem::is_regular_file(candidate, error) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return {};
        rest.remove_prefix(colon + 1);
    }
}

bool file_dialog_available() {
    return !find_on_path("zenity").empty() || !find_on_path("kdialog").empty();
}

FileDialogAnswer open_file_dialog(const std::string& title, const std::vector<FileFilter>& filters,
                                  const std::function<bool()>& keep_waiting) {
    FileDialogRequest request;
    request.title = title;
    request.filters = filters;
    return run_file_dialog(request, keep_waiting);
}

FileDialogAnswer run_file_dialog(const FileDialogRequest& request,
                                 const std::function<bool()>& keep_waiting) {
    FileDialogAnswer answer;
    std::vector<std::string> arguments;
    std::filesystem::path program = find_on_path("zenity");
    if (!program.empty()) {
        arguments = zenity_arguments(program.string(), request);
    } else if (!(program = find_on_path("kdialog")).empty()) {
        arguments = kdialog_arguments(program.string(), request);
    } else {
        answer.error = "neither zenity nor kdialog is installed";
        return answer;
    }

    int pipe_fds[2];
    // Close-on-exec keeps the helper from inheriting the read end.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        answer.error = std::strerror(errno);
        return answer;
    }
    SpawnRequest spawn;
    spawn.program = program.string();
    spawn.arguments = arguments;
    spawn.output = pipe_fds[1];
    const SpawnResult started = spawn_process(spawn);
    ::close(pipe_fds[1]);
    if (started.error != 0) {
        ::close(pipe_fds[0]);
        answer.error = program.filename().string() + ": " + std::strerror(started.error);
        return answer;
    }

    // The chosen path is far shorter than the pipe's buffer, so the helper never blocks on it.
    int status = 0;
    bool abandoned = false;
    for (;;) {
        // WNOHANG returns 0 while the helper still runs, which lets the loop consult
        // `keep_waiting` between checks.
        const pid_t done = ::waitpid(started.process, &status, WNOHANG);
        if (done == started.process) break;
        if (done < 0 && errno != EINTR) break;
        // An empty `keep_waiting` means waiting without limit. Once it has answered false it is
        // not asked again and the signal is not repeated, but the loop goes on until the helper
        // has been reaped, so no zombie is left.
        if (!abandoned && keep_waiting && !keep_waiting()) {
            ::kill(started.process, SIGTERM);
            abandoned = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string output = read_all(pipe_fds[0]);
    ::close(pipe_fds[0]);
    // Must come before the status checks: a helper ended by SIGTERM would otherwise be reported as
    // an abnormal end instead of a cancellation.
    if (abandoned) return answer;
    if (!WIFEXITED(status)) {
        answer.error = program.filename().string() + " ended abnormally";
        return answer;
    }
    const int code = WEXITSTATUS(status);
    if (code == 1) return answer;  // the user cancelled
    if (code != 0) {
        answer.error = program.filename().string() + " exited with code " + std::to_string(code);
        return answer;
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
    // Success with no output leaves both fields empty, which callers read as cancelled.
    if (!output.empty()) answer.path = output;
    return answer;
}

}  // namespace varnel::platform
