#pragma once
// Starting a child program with chosen standard streams and working folder, and waiting for it.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varnel::platform {

struct SpawnRequest {
    std::string program;                 // a path; not searched on PATH
    std::vector<std::string> arguments;  // the argument vector, the program name first
    int input = 0;                       // descriptors that become the child's 0, 1 and 2
    int output = 1;
    int error = 2;
    std::filesystem::path working_folder;  // empty: this process's
};

struct SpawnResult {
    int error = 0;  // errno of a failed start; 0 when the child runs
    int process = -1;
};

// The child keeps this process's environment.
SpawnResult spawn_process(const SpawnRequest& request);

// The child's exit status when it ended normally; nothing when a signal ended it or the wait
// failed.
std::optional<int> wait_for_exit(int process);

}  // namespace varnel::platform
