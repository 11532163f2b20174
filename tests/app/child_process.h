#pragma once
// Runs a program as a child process and collects what it printed and how it ended.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/output_text.h"

namespace varnel::testing_support {

struct ChildResult {
    std::string out;
    std::string err;
    int exit_code = -1;  // -1 when the child did not exit normally
};

struct ChildOptions {
    // Variables to set (a value) or to remove (nothing), on top of this process's environment.
    std::map<std::string, std::optional<std::string>> environment;
    std::filesystem::path working_folder;  // empty: this process's
};

ChildResult run_child(const std::string& program, const std::vector<std::string>& arguments,
                      const ChildOptions& options = {});

// Options for a `--play` child that must not see the caller's game, disc, dispatch limit or
// interpreter switch: its data folder is `game`/data, with no game log and no renderer.
ChildOptions play_options(const std::filesystem::path& game);

}  // namespace varnel::testing_support
