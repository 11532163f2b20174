#pragma once
// Where a run's executable, disc image and memory-stick root come from.

#include <filesystem>
#include <optional>

#include "app/command_line.h"

namespace varnel {

struct GamePaths {
    std::filesystem::path executable;    // the plain ELF "EBOOT.ELF"
    std::filesystem::path disc_image;    // empty: no disc devices for the guest
    std::filesystem::path memory_stick;  // the guest's ms0: root
};

// The paths of a game folder; warns (and leaves the disc image empty) when the image is missing.
GamePaths game_paths(const std::filesystem::path& folder);

// Whether an installation found in the data folder shows the home screen first, from the
// profile's choice, "--play" and the environment.
bool home_screen_shown(bool profile_home_screen, bool play);

// The game of this run, or nothing when the run ends: with exit code 0 when `quit` was set,
// else 1.
std::optional<GamePaths> find_game(const Options& options, bool& quit);

}  // namespace varnel
