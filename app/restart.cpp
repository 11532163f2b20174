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

std::vector<std::string> play_restart_arguments(const std::string& program,
                                                const Options& options) {
    std::vector<std::string> arguments{program};
    if (options.game_dir) arguments.push_back(options.game_dir->string());
    arguments.push_back("--play");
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
    std::cerr << "Cannot restart " << path << "; start it again to load the imported save\n";
    return 1;
}

int restart_for_setup(const std::string& program) {
    flush_streams();
    // The new copy must find its game through the installation record and the setup.
    ::unsetenv(env_name("GAME_DIR").c_str());
    platform::replace_process(program_to_restart(executable_path(), program),
                              {program, "--install"});
    std::cerr << "Cannot restart " << program << " for the setup; start it with --install\n";
    return 1;
}

}  // namespace varnel::install
