/*
 * Runs a program as a child process and returns its exit code and everything it printed, and
 * prepares the environment and game folder such runs need. The option builders fill a map of
 * variables, which the child applies to itself between fork and exec, so the calling process keeps
 * its own environment.
 */
#include "child_process.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/eventually.h"

namespace varnel::testing_support {
namespace {

// A file that cannot be opened gives an empty text, not an error.
std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// Blocks until the child ends, with no time limit. Output goes to files, not pipes, so a child
// that prints a lot cannot stall on a full pipe while the parent waits. Exit code 126 means the
// setup failed and 127 that the program could not be started.
ChildResult run_child(const std::string& program, const std::vector<std::string>& arguments,
                      const ChildOptions& options) {
    // Must be a writable array: mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/skrq-child-XXXXXX";
    const std::filesystem::path folder = ::mkdtemp(pattern);
    const std::filesystem::path out_path = folder / "out";
    const std::filesystem::path err_path = folder / "err";

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // Otherwise the child would start with a copy of the parent's unwritten output.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& [name, value] : options.environment) {
            // An empty value removes the variable, which differs from leaving it out of the map:
            // then the child inherits it.
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
        // A relative program path is resolved after this, from the new folder.
        if (!options.working_folder.empty() && ::chdir(options.working_folder.c_str()) != 0)
            std::_Exit(126);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) std::_Exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(program.c_str(), argv.data());
        // Reached only if execv fails. Leaves without running the exit handlers inherited from the
        // parent.
        std::_Exit(127);
    }
    ChildResult result;
    int status = 0;
    // After a failed fork pid is -1, which waitpid would take as any child. A child killed by a
    // signal leaves exit_code at its initial value.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    result.out = read_all(out_path);
    result.err = read_all(err_path);
    std::filesystem::remove_all(folder);
    return result;
}

ChildOptions play_options(const std::filesystem::path& game) {
    ChildOptions options;
    // The empty entries shield the run from variables set in the tester's own shell.
    options.environment = {
        {"SKRQ_NO_RENDER", "1"},
        {"SKRQ_GAME_LOG", "0"},
        {"SKRQ_DATA_DIR", (game / "data").string()},
        {"SKRQ_GAME_DIR", std::nullopt},
        {"SKRQ_DISC", std::nullopt},
        {"QUORVEX_MAX_DISPATCHES", std::nullopt},
        {"QUORVEX_NO_INTERPRETER", std::nullopt},
    };
    return options;
}

ChildOptions on_screen_options(const std::filesystem::path& game) {
    ChildOptions options = play_options(game);
    // Erasing the entry instead would let an inherited value through.
    options.environment["SKRQ_NO_RENDER"] = std::nullopt;
    options.environment["SDL_AUDIODRIVER"] = "dummy";
    return options;
}

GameFolder::GameFolder(const char* elf, const std::string& name)
    : path(std::filesystem::temp_directory_path() /
           ("skrq-" + name + "-" + std::to_string(::getpid()))) {
    // Clears what an earlier process with the same id may have left. Two live objects with the
    // same name in one process would share the folder.
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path / "ms0");
    std::filesystem::copy_file(elf, path / "EBOOT.ELF");
}

GameFolder::~GameFolder() { std::filesystem::remove_all(path); }

bool wait_until(const std::function<bool()>& done) { return skrq_test::eventually(done); }

}  // namespace varnel::testing_support
