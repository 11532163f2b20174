/*
 * Holds two process-wide requests and replaces the process with a fresh copy of the program. The
 * flags are set while the program runs and read by the run sequence after the guest stops, where a
 * setup request wins over a plain restart. The argument builders turn the old command line into
 * the new one, and the restart functions then flush output and replace the process.
 */
#include "app/restart.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/process.h"
#include "profile/env.h"
#include "profile/resources.h"

namespace varnel::install {
namespace {

bool restart_flag = false;
bool setup_flag = false;

// Replacing the process discards whatever still sits in its buffers, so this must run before it;
// fflush(nullptr) covers every open C output stream.
void flush_streams() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

}  // namespace

void request_restart_on_exit() { restart_flag = true; }
void request_setup_on_exit() { setup_flag = true; }
bool restart_requested_on_exit() { return restart_flag; }
bool setup_requested_on_exit() { return setup_flag; }

std::vector<std::string> play_restart_arguments(const std::vector<std::string>& run) {
    std::vector<std::string> arguments;
    bool play = false;
    for (std::size_t i = 0; i < run.size(); ++i) {
        // Index 0 is the program name and is kept whatever it says. For example, {"sky",
        // "--install", "game"} becomes {"sky", "game", "--play"}.
        if (i != 0 && run[i] == "--install") continue;
        play = play || (i != 0 && run[i] == "--play");
        arguments.push_back(run[i]);
    }
    if (!play) arguments.push_back("--play");
    return arguments;
}

std::vector<std::string> setup_restart_arguments(const std::vector<std::string>& run) {
    // An empty run still gives two entries, an empty name and "--install", so front() is never
    // called on an empty vector.
    std::vector<std::string> arguments{run.empty() ? std::string() : run.front(), "--install"};
    for (std::size_t i = 1; i < run.size(); ++i) {
        const std::string& argument = run[i];
        // Positional arguments of a game run name its folder; "--install" is already there.
        if (argument.empty() || argument.front() != '-' || argument == "--install") continue;
        arguments.push_back(argument);
    }
    return arguments;
}

std::string program_to_restart(const std::filesystem::path& own_path, const std::string& name) {
    return own_path.empty() ? name : own_path.string();
}

int restart(const std::vector<std::string>& arguments) {
    flush_streams();
    const std::string path = program_to_restart(
        executable_path(), arguments.empty() ? std::string() : arguments.front());
    platform::replace_process(path, arguments);
    // Reached only when the replacement failed, since a successful one does not return.
    std::cerr << "Cannot restart " << path << "; start it again to load the imported save\n";
    return 1;
}

int restart_for_setup(const std::vector<std::string>& arguments) {
    flush_streams();
    const std::string program = arguments.empty() ? std::string() : arguments.front();
    // The new copy must find its game through the installation record and the setup.
    ::unsetenv(env_name("GAME_DIR").c_str());
    platform::replace_process(program_to_restart(executable_path(), program), arguments);
    std::cerr << "Cannot restart " << program << " for the setup; start it with --install\n";
    return 1;
}

int restart_for_setup(const std::string& program) {
    return restart_for_setup(std::vector<std::string>{program, "--install"});
}

}  // namespace varnel::install
