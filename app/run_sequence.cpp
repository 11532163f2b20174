#include "app/run_sequence.h"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "app/command_line.h"
#include "app/editions.h"
#include "app/game_paths.h"
#include "app/game_profile.h"
#include "app/profile_paths.h"
#include "app/sha256.h"
#include "runtime/error.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

// The executable must be a regular file; status errors other than "not there" pass on.
void require_executable(const fs::path& executable) {
    std::error_code error;
    const fs::file_status status = fs::status(executable, error);
    if (error && status.type() != fs::file_type::not_found && status.type() != fs::file_type::unknown)
        throw fs::filesystem_error("status", executable, error);
    if (status.type() != fs::file_type::regular)
        throw quorvex::Error("Missing " + executable.string() + " (run scripts/prepare_game.sh)");
}

// Which executable this is; records the edition for the rest of the run.
std::string identify(const fs::path& executable) {
    std::string digest = quorvex::sha256_file(executable);
    const ProfileVariant* variant = find_variant(digest);
    set_active_variant(variant);
    if (!is_known_executable(digest)) {
        std::cerr << "warning: " << executable.string() << " (SHA-256 " << digest
                  << ") is not an executable this build knows; it runs under the interpreter, "
                     "without recompiled code\n";
    } else if (variant != nullptr) {
        std::cout << "Edition:    " << variant->display_name << '\n';
    }
    return digest;
}

int run_game(int argc, char** argv, const Options& options) {
    if (options.image) return install_from_command_line(options);

    bool quit = false;
    std::optional<GamePaths> paths = find_game(options, quit);
    if (!paths) return quit ? 0 : 1;

    // Automatic save backups belong to the save-data subsystem, which this build lacks yet.

    ProfilePaths profile_paths{paths->disc_image, paths->memory_stick};
    (void)profile_paths;
    require_executable(paths->executable);
    const std::string digest = identify(paths->executable);
    (void)digest;
    (void)argc;
    (void)argv;
    throw quorvex::Error("the guest runtime is not part of this build yet");
}

}  // namespace

std::uint64_t dispatch_limit(const char* value) {
    if (value == nullptr || *value == '\0') return default_dispatch_limit;
    std::uint64_t limit = 0;
    if (!quorvex::parse_c_unsigned(value, limit) || limit == 0)
        throw quorvex::Error(std::string("Invalid QUORVEX_MAX_DISPATCHES value: ") + value);
    return limit;
}

int run_program(int argc, char** argv) {
    const char* program = game().program_name;
    try {
        Options options;
        try {
            options = parse_options(argc, argv);
        } catch (const UsageError& usage) {
            const std::string message = usage.what();
            if (message.empty()) {
                std::cout << usage_text();
                return 0;
            }
            std::cerr << program << ": " << message << '\n' << usage_text();
            return 2;
        }
        return run_game(argc, argv, options);
    } catch (const std::exception& error) {
        std::cerr << program << " error: " << error.what() << '\n';
        return 1;
    }
}

}  // namespace varnel
