/*
 * Turns the program's arguments into an Options value, and supplies the usage text, the name to
 * print in it and the setup that runs on the console. parse_options refuses what it cannot place
 * by throwing UsageError, so an Options it returns has no conflicting choices.
 * install_from_command_line takes such a value and maps the outcome of the setup to an exit code.
 */
#include "app/command_line.h"

#include <iostream>
#include <string_view>

#include "app/installer.h"
#include "profile/game_profile.h"
#include "settings/data_folder.h"

namespace varnel {
namespace {

// Fills a path slot at most once, so a second path for the same slot is an error instead of
// silently replacing the first.
void take_positional(std::optional<std::filesystem::path>& slot, std::filesystem::path value,
                     std::string_view argument) {
    if (slot) throw UsageError("unexpected argument " + std::string(argument));
    slot = std::move(value);
}

}  // namespace

Options parse_options(int argc, const char* const* argv) {
    Options options;
    // The order matters because "--install" decides where a later path goes. "--install a.iso"
    // fills image, while "a.iso --install" fills game_dir and is then refused by the last check.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") throw UsageError("");
        if (argument == "--install") {
            options.install = true;
        } else if (argument == "--play") {
            options.play = true;
        } else if (argument == "--in-place") {
            options.in_place = true;
        } else if (!argument.empty() && argument.front() == '-') {
            throw UsageError("unknown option " + std::string(argument));
        } else if (options.install) {
            // Paths are byte strings here, so the UTF-8 image path is taken as it is.
            take_positional(options.image, std::filesystem::path(argument), argument);
        } else {
            take_positional(options.game_dir, std::filesystem::path(argument), argument);
        }
    }
    // Checked after the loop so that "--in-place" may stand before or after the image. An image is
    // stored only once "--install" was seen, so this test demands both.
    if (options.in_place && !options.image)
        throw UsageError("--in-place needs --install image.iso");
    if (options.install && options.game_dir) throw UsageError("--install does not take a game_dir");
    return options;
}

std::string usage_text(std::string_view program) {
    const std::string p(program);
    std::string text;
    text += "usage: " + p + " [--play] [game_dir]\n       ";
    text += p + " --install [image.iso [--in-place]]\n       ";
    text += p + " --adhoc-server [port]\n";
    text +=
        "  game_dir        play from a directory holding EBOOT.ELF, disc.iso and ms0/\n"
        "  --play          start the game at once, without the home screen\n"
        "  --install       run the setup again on screen, then play\n"
        "  --install image set up from image.iso without the setup screens, then exit\n"
        "  --in-place      use the image where it is instead of copying it\n"
        "  --adhoc-server  run only the ad hoc server that Network > Host a session\n"
        "                  starts, on TCP port (default 27312) and the next one up,\n"
        "                  announced on the local network, until Ctrl+C\n";
    return text;
}

// options.image must hold a value, as it is dereferenced without a test. One handler is enough
// here: install() turns other standard exceptions into InstallError, and print_progress never
// cancels.
int install_from_command_line(const Options& options) {
    const std::filesystem::path destination = install::user_data_directory();
    try {
        install::install(
            *options.image,
            options.in_place ? install::ImageStorage::in_place : install::ImageStorage::copy,
            destination, install::print_progress);
    } catch (const install::InstallError& error) {
        const std::string text = error.what();
        std::cerr << "Setup failed: " << (text.empty() ? "Unknown exception" : text) << '\n';
        return 1;
    }
    std::cout << "Game data is ready in " << install::path_to_utf8(destination) << ". Start "
              << game().program_name << " to play." << std::endl;
    return 0;
}

std::string invoked_name(const char* argv0) {
    // A path that ends in a slash has an empty file name, so it falls back to the profile's name
    // just as a null argv0 does.
    const std::string name =
        argv0 != nullptr ? std::filesystem::path(argv0).filename().string() : std::string();
    return name.empty() ? std::string(game().program_name) : name;
}

}  // namespace varnel
