#pragma once
// Requests, made while the game runs, that only a fresh process can honour: set up the game
// data again, or start the game again. main honours them after the guest has stopped.

#include <filesystem>
#include <string>
#include <vector>

namespace varnel::install {

void request_restart_on_exit();
void request_setup_on_exit();
bool restart_requested_on_exit();
bool setup_requested_on_exit();

// The command line of the copy that a restart to play starts, from `run` (the program name
// first, then the run's arguments): every argument in order, then "--play" unless one already
// is. "--install" is left out, so a restart never runs the setup again.
std::vector<std::string> play_restart_arguments(const std::vector<std::string>& run);

// The command line of the copy that a restart into the setup starts: the program name,
// "--install", then the run's other options in order. The game folder is left out: the setup
// chooses the game anew, and "--install" does not take one.
std::vector<std::string> setup_restart_arguments(const std::vector<std::string>& run);

// The file a restart runs: the program's own path, or `name` (the name it was started with)
// when its own path is unknown. Never a search of PATH, which could find another program.
std::string program_to_restart(const std::filesystem::path& own_path, const std::string& name);

// Starts the program again with `arguments` (the program name first) in place of this
// process; returns 1 only when that failed.
int restart(const std::vector<std::string>& arguments);

// Starts the program (its own file, as restart does) again with `arguments` (from
// setup_restart_arguments) and without the game-folder override; returns 1 only when that failed.
int restart_for_setup(const std::vector<std::string>& arguments);
// The same for a run without arguments: `program` (the name it was started with) and "--install".
int restart_for_setup(const std::string& program);

}  // namespace varnel::install
