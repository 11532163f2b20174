/*
 * Settles which executable, disc image and memory stick a run uses, and talks to the user when
 * that cannot be settled at once. A folder given by argument or environment is taken directly;
 * otherwise find_game loops over searching the data folder, the home screen and the setup until
 * there is something to play or the run ends. When no setup screen can be shown, the console texts
 * here stand in for it.
 */
#include "app/game_paths.h"

#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <system_error>

#include "app/setup_front_end.h"
#include "hle/kernel/hle_helpers.h"
#include "profile/env.h"
#include "profile/game_profile.h"
#include "settings/data_folder.h"
#include "uibase/text/host_text.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

// The error_code form makes a missing or unreachable path answer false instead of throwing.
bool regular_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::string missing_image_text(const install::Installation& found) {
    const GameProfile& p = game();
    const std::string image = install::path_to_utf8(found.disc_image);
    const std::string name = p.display_name, program = p.program_name;
    const auto text = [](const char* id, const std::string& argument) {
        return ui::host_text::format(id, std::span(&argument, 1));
    };
    // The advice depends on whose file is gone: the copy made by the setup, or the user's own
    // image that was used in place.
    if (found.image_is_copy)
        return text("launcher.box.copy_missing", name) + "\n" + image + "\n\n" +
               text("launcher.box.copy_missing_fix", program);
    return text("launcher.box.image_moved", name) + "\n" + image + "\n\n" +
           text("launcher.box.image_moved_fix", program);
}

void print_no_game(const fs::path& data_folder) {
    const GameProfile& p = game();
    std::cerr << "No game data found in " << install::path_to_utf8(data_folder) << ".\n"
              << "Set up from your disc image of " << p.game_title << " (" << p.disc_id
              << ") with:\n  " << p.program_name << " --install /path/to/image.iso\n";
}

// No setup screen can be shown. "--install" without an image needs them; an installation that
// is there is then named rather than called missing.
void print_without_setup_screens(const fs::path& data_folder, bool install_asked) {
    // The search is made only for "--install", where find_game skipped it; without that option the
    // text is that no game was found.
    const std::optional<install::Installation> found =
        install_asked ? install::find_installation(data_folder) : std::nullopt;
    if (!found) {
        print_no_game(data_folder);
        return;
    }
    const GameProfile& p = game();
    std::cerr << p.game_title << " is set up in " << install::path_to_utf8(data_folder)
              << " (disc image " << install::path_to_utf8(found->disc_image) << "); start "
              << p.program_name << " without --install to play it.\n"
              << "--install without an image needs the setup screens, which need a display. To "
                 "set up again from a disc image:\n  "
              << p.program_name << " --install /path/to/image.iso\n";
}

}  // namespace

GamePaths game_paths(const fs::path& folder) {
    GamePaths paths;
    paths.executable = folder / "EBOOT.ELF";
    // The DISC setting replaces the folder's own disc.iso; an empty value counts as not set.
    std::optional<std::string> disc = env("DISC");
    paths.disc_image = disc && !disc->empty() ? fs::path(*disc) : folder / "disc.iso";
    paths.memory_stick = memory_stick_directory(folder);
    std::error_code error;
    if (!fs::exists(paths.disc_image, error)) {
        std::cerr << "warning: " << paths.disc_image.string()
                  << " not found; disc0: is unavailable\n";
        paths.disc_image.clear();
    }
    return paths;
}

// The first rule that applies decides. A profile without a home screen or "--play" is final; then
// HOME_SCREEN overrides the automation settings below it, so "1" shows the screen even with
// INPUT_SCRIPT set. Only the exact text "0" hides it.
bool home_screen_shown(bool profile_home_screen, bool play) {
    if (!profile_home_screen || play) return false;
    const std::optional<std::string> home = env("HOME_SCREEN");
    if (home && !home->empty()) return *home != "0";
    if (env_set("INPUT_SCRIPT") || env_set("INPUT_LIVE")) return false;
    return !env_set("AUTO_CONFIRM");
}

std::optional<GamePaths> find_game(const Options& options, bool& quit) {
    quit = false;
    // Explicit folders win over the data folder, the argument before GAME_DIR, and they skip both
    // the home screen and the setup.
    if (options.game_dir) return game_paths(*options.game_dir);
    const std::optional<std::string> folder = env("GAME_DIR");
    if (folder && !folder->empty()) return game_paths(*folder);

    const fs::path data_folder = install::user_data_directory();
    const bool show_home = home_screen_shown(game().home_screen, options.play);
    // These two flags carry the state between rounds: setup_first skips the search so that an
    // existing installation cannot bypass a requested setup, and came_from_home remembers that
    // there is a home screen to go back to.
    bool setup_first = options.install;
    bool came_from_home = false;
    for (;;) {
        std::optional<install::Installation> found;
        if (!setup_first) found = install::find_installation(data_folder);
        // An installation whose image has gone cannot be played, so the user is asked before
        // anything else is shown.
        if (found && !regular_file(found->disc_image)) {
            switch (install::report_problem(ui::host_text::get("launcher.box.disc_image_not_found"),
                                            missing_image_text(*found), true)) {
            case install::ProblemChoice::set_up_again: break;
            // The user saw the problem and chose to quit: the run ends without a failure.
            case install::ProblemChoice::quit: quit = true; return std::nullopt;
            case install::ProblemChoice::not_shown: return std::nullopt;
            }
            setup_first = true;
            continue;
        }
        if (found) {
            // The memory stick stays in the data folder even when the disc image is used from
            // elsewhere.
            GamePaths paths{found->executable, found->disc_image,
                            memory_stick_directory(data_folder)};
            if (!show_home) return paths;
            const install::HomeInfo info{found->executable.parent_path(), found->disc_image,
                                         paths.memory_stick, found->image_is_copy};
            switch (install::show_home(info)) {
            case install::HomeChoice::play: return paths;
            case install::HomeChoice::quit: quit = true; return std::nullopt;
            // This continue belongs to the outer loop: the next round skips the search and reaches
            // the setup.
            case install::HomeChoice::set_up_again:
                setup_first = true;
                came_from_home = true;
                continue;
            }
        }
        // Reached when no installation was found or when the setup was asked for.
        std::unique_ptr<install::InstallerUi> ui = install::make_installer_ui();
        if (!ui) {
            print_without_setup_screens(data_folder, options.install);
            return std::nullopt;
        }
        bool installed = false;
        try {
            installed = install::run_installer(*ui, data_folder);
        } catch (const install::DialogsUnavailable&) {
            // No question could be asked: the run fails, as one without a front end does.
            if (came_from_home) return std::nullopt;
            print_without_setup_screens(data_folder, options.install);
            return std::nullopt;
        }
        // Leaving the setup unfinished ends the run without a failure, unless it was opened from
        // the home screen. In that case the next round finds the old installation again and shows
        // the home screen.
        if (!installed && !came_from_home) {
            quit = true;
            return std::nullopt;
        }
        // With both flags cleared the next round searches again, so a new installation goes
        // through the same checks as an old one.
        setup_first = false;
        came_from_home = false;
    }
}

}  // namespace varnel
