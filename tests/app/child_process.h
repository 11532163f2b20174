#pragma once
// Runs a program as a child process and collects what it printed and how it ended.

#include <filesystem>
#include <functional>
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

// `play_options` for a child with a window on the caller's display: the renderer on, the sound
// to SDL's dummy driver.
ChildOptions on_screen_options(const std::filesystem::path& game);

// A game folder in the temporary folder holding one guest program as its EBOOT.ELF, with an empty
// "ms0"; removed with the object. `name` keeps it apart from other tests' folders.
struct GameFolder {
    std::filesystem::path path;
    GameFolder(const char* elf, const std::string& name);
    ~GameFolder();
    GameFolder(const GameFolder&) = delete;
    GameFolder& operator=(const GameFolder&) = delete;
};

// Polls until `done`, whose last answer it returns; the bound (skrq_test::kEventBound) only
// keeps a broken run from hanging the test.
bool wait_until(const std::function<bool()>& done);

}  // namespace varnel::testing_support
