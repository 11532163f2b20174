#include "app/game_paths.h"

#include <iostream>
#include <system_error>

#include "app/profile/env.h"

namespace varnel {

GamePaths game_paths(const std::filesystem::path& folder) {
    GamePaths paths;
    paths.executable = folder / "EBOOT.ELF";
    std::optional<std::string> disc = env("DISC");
    paths.disc_image = disc && !disc->empty() ? std::filesystem::path(*disc) : folder / "disc.iso";
    paths.memory_stick = folder / "ms0";
    std::error_code error;
    if (!std::filesystem::exists(paths.disc_image, error)) {
        std::cerr << "warning: " << paths.disc_image.string()
                  << " not found; disc0: is unavailable\n";
        paths.disc_image.clear();
    }
    return paths;
}

std::optional<GamePaths> find_game(const Options& options, bool& quit) {
    quit = false;
    if (options.game_dir) return game_paths(*options.game_dir);
    std::optional<std::string> folder = env("GAME_DIR");
    if (folder && !folder->empty()) return game_paths(*folder);
    // The installation in the per-user data folder, the home screen and the first-run setup
    // do not exist in this build yet: without a game folder there is nothing to play.
    std::cerr << "No game folder given: name one on the command line or in " << env_name("GAME_DIR")
              << ".\n";
    return std::nullopt;
}

}  // namespace varnel
