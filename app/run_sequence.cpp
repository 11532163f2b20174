#include "app/run_sequence.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "adhoc/hosting.h"
#include "app/adhoc_server_mode.h"
#include "app/command_line.h"
#include "app/corpus_library.h"
#include "app/dispatch_limit.h"
#include "app/empty_runtime.h"
#include "app/game_paths.h"
#include "app/restart.h"
#include "app/setup_front_end.h"
#include "app/startup_keys.h"
#include "app/system/guest_system.h"
#include "app/system/install_system.h"
#include "app/translated_code.h"
#include "game/diagnostic_probes.h"
#include "gpu/ge/media_state.h"
#include "hle/kernel/kernel.h"
#include "platform/file_sync.h"
#include "platform/sha256.h"
#include "profile/editions.h"
#include "profile/game_profile.h"
#include "profile/profile_paths.h"
#include "profile/resources.h"
#include "runtime/base/error.h"
#include "runtime/cpu/interpreter.h"
#include "runtime/diagnostics/diagnostics.h"
#include "runtime/dispatch/host_stack.h"
#include "runtime/loader/elf.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"
#include "savedata/save_backups.h"
#include "settings/data_folder.h"
#include "settings/settings.h"
#include "uibase/text/host_text.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

// What a path that exists but is not a regular file is, for the message that refuses it.
std::optional<std::string> not_a_file(const fs::path& path) {
    std::error_code error;
    const fs::file_status link = fs::symlink_status(path, error);
    if (error || link.type() == fs::file_type::not_found) return std::nullopt;
    if (link.type() == fs::file_type::symlink && !fs::exists(fs::status(path, error)))
        return "a link to nothing";
    switch (fs::status(path, error).type()) {
    case fs::file_type::directory: return "a folder";
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::block:
    case fs::file_type::character: return "a device";
    case fs::file_type::regular: return std::nullopt;
    default: return "not a regular file";
    }
}

// The executable must be a regular file; status errors other than "not there" pass on.
void require_executable(const fs::path& executable) {
    std::error_code error;
    const fs::file_status status = fs::status(executable, error);
    if (error && status.type() != fs::file_type::not_found &&
        status.type() != fs::file_type::unknown)
        throw fs::filesystem_error("status", executable, error);
    if (status.type() == fs::file_type::regular) return;
    if (const std::optional<std::string> what = not_a_file(executable))
        throw quorvex::Error(executable.string() + " is " + *what + ", not the game's executable");
    throw quorvex::Error("Missing " + executable.string() + " (set the game up with " +
                         game().program_name + " --install)");
}

[[noreturn]] void refuse_too_large(const GameProfile& profile) {
    throw quorvex::Error("The executable needs more than the " +
                         std::to_string(profile.ram_size >> 20) +
                         " MiB of guest memory this profile declares");
}

// An executable larger than the guest's whole memory cannot load: refused before it is read.
void require_loadable_size(const fs::path& executable, const GameProfile& profile) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(executable, error);
    if (!error && size > profile.ram_size) refuse_too_large(profile);
}

// Which executable this is; the guest system makes its edition active for the run.
std::string identify(const fs::path& executable) {
    std::string digest = varnel::platform::sha256_file(executable);
    const ProfileVariant* variant = find_variant(digest);
    if (!is_known_executable(digest)) {
        std::cerr << "warning: " << executable.string() << " (SHA-256 " << digest
                  << ") is not an executable this build knows; it runs under the interpreter, "
                     "without recompiled code\n";
    } else if (variant != nullptr) {
        std::cout << "Edition:    " << variant->display_name << '\n';
    }
    return digest;
}

// The guest runs on a deep host stack: translated frames nest on it up to the chaining limit.
void run_guest(quorvex::Runtime& runtime, std::uint32_t entry, std::uint64_t limit) {
    quorvex::install_dispatch_diagnostics(runtime);  // the loop variants diagnostic settings choose
    const tq::DiagnosticProbes probes(runtime);      // the game's probes for the diagnostic loop
    quorvex::run_on_guest_stack([&] { runtime.run(entry, limit); });
}

// Step 12: the translated code for this executable, if the build has any.
void choose_translated_code(quorvex::Runtime& runtime, bool known, const ProfileVariant* variant,
                            const std::string& digest) {
    if (!known) return;  // unknown: everything runs under the interpreter
    if (variant == nullptr) {
        quorvex::register_generated_functions(runtime);
        return;
    }
    const fs::path library = variant_corpus_path(*variant);
    std::error_code error;
    if (!fs::exists(library, error)) {
        std::cout << "No recompiled code for " << variant->display_name << " (" << library.string()
                  << "); it runs under the interpreter.\n";
        return;
    }
    std::string problem;
    const std::optional<CorpusLibrary> corpus = open_corpus_library(library, digest, problem);
    if (!corpus) {
        std::cerr << "warning: cannot use " << library.string() << ": " << problem << '\n';
        return;
    }
    corpus->register_function(runtime);
}

// False with the message when another instance holds the data folder (`folder`); a data folder
// that cannot be found is reported later by whatever needs it.
bool claim_run_data_folder(platform::PathLock& claim, fs::path& folder, std::string& refusal) {
    try {
        folder = install::user_data_directory();
    } catch (const std::exception&) {
        return true;
    }
    return install::claim_data_folder(folder, claim, refusal);
}

// The saved interface language, before any screen or message box shows a text: the home screen
// is not the only way in (--play, input scripts, restarts).
void apply_saved_language() {
    try {
        ui::host_text::set_language(settings::current().language);
    } catch (const std::exception& error) {
        std::cerr << "[settings] " << error.what() << '\n';
    }
}

void report_backup(const savedata::auto_backup::Result& backup) {
    if (!backup.ok) {
        std::cerr << "[saves] automatic backup failed: " << backup.error << '\n';
    } else if (!backup.skipped) {
        std::cout << "[saves] automatic backup: " << install::path_to_utf8(backup.folder);
        if (!backup.removed.empty()) std::cout << ", " << backup.removed.size() << " older removed";
        std::cout << '\n';
    }
}

int run_game(int argc, char** argv, const Options& options) {
    const GameProfile& profile = game();
    // One running instance per data folder: two would rewrite each other's settings and saves.
    platform::PathLock data_folder_claim;
    fs::path data_folder;
    if (std::string refusal; !claim_run_data_folder(data_folder_claim, data_folder, refusal)) {
        std::cerr << "[settings] " << refusal << '\n';
        // A start from the desktop has no terminal to read: the refusal is shown as a box too.
        apply_saved_language();
        const std::string arguments[] = {install::path_to_utf8(data_folder), profile.program_name};
        if (!options.image)
            install::report_problem_in_dialog(
                ui::host_text::get("launcher.box.data_folder_in_use"),
                ui::host_text::format("launcher.box.data_folder_in_use_text", arguments), false);
        return 1;
    }
    apply_saved_language();
    if (options.image) return install_from_command_line(options);

    bool quit = false;
    std::optional<GamePaths> paths = find_game(options, quit);
    if (!paths) return quit ? 0 : 1;

    // A restore stopped part way is finished or undone before the game can read the save, then
    // a copy of the live save is made; a failed one does not stop the run.
    if (profile.save_folder != nullptr) {
        const savedata::auto_backup::Config backups = savedata::auto_backup::make_config(
            paths->memory_stick, profile.save_folder,
            profile.save_preview_file != nullptr ? profile.save_preview_file : "",
            profile.save_backup_count);
        savedata::auto_backup::recover(backups);
        if (profile.save_backup_count != 0)
            report_backup(savedata::auto_backup::back_up_if_changed(
                backups, std::chrono::system_clock::now()));
    }

    const ProfilePaths profile_paths{paths->disc_image, paths->memory_stick, paths->executable};
    try {
        require_executable(paths->executable);
    } catch (const quorvex::Error& error) {
        // A start from the desktop (a game folder that is not there) has no terminal to read.
        install::report_problem_in_dialog(ui::host_text::get("launcher.box.cannot_start"),
                                          error.what(), false);
        throw;
    }
    require_loadable_size(paths->executable, profile);
    const std::string digest = identify(paths->executable);
    const bool known = is_known_executable(digest);

    const quorvex::Elf32Image image = quorvex::Elf32Image::from_file(paths->executable);
    if (image.required_ram_size(profile.load_address) > profile.ram_size) refuse_too_large(profile);

    auto system = std::make_unique<GuestSystem>(profile.ram_size, find_variant(digest));
    quorvex::Runtime& runtime = system->runtime();
    for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
        runtime.nids().add(row.module, row.nid, row.name);
    image.load_and_relocate(runtime.memory(), profile.load_address);
    choose_translated_code(runtime, known, system->edition(), digest);

    // The save cipher's keys come from the data folder, whichever game folder plays.
    install_keys_from_data_folder(std::cerr);
    install_system(*system, image, profile_paths);

    const std::uint32_t entry = image.runtime_entry(profile.load_address);
    std::cout << profile.program_name << " PSP bootstrap\n"
              << "Executable: " << paths->executable.string() << '\n'
              << "SHA-256:    " << digest << '\n'
              << "Disc image: "
              << (paths->disc_image.empty() ? std::string("<none>") : paths->disc_image.string())
              << '\n'
              << "Entry:      " << quorvex::hex32(entry) << '\n'
              << "Functions:  " << runtime.function_count() << '\n';

    if (const std::optional<int> code = empty_runtime_exit(
            runtime.function_count(), quorvex::interpreter_fallback_enabled(), std::cout))
        return *code;

    const std::uint64_t limit = dispatch_limit(std::getenv("QUORVEX_MAX_DISPATCHES"));
    run_guest(runtime, entry, limit);

    std::cout << "Runtime stopped: " << runtime.stop_reason() << '\n';
    adhoc_shutdown();

    if (install::setup_requested_on_exit() || install::restart_requested_on_exit()) {
        std::vector<std::string> run(argv, argv + argc);
        if (run.empty()) run.emplace_back(profile.program_name);
        system.reset();
        if (install::setup_requested_on_exit())
            return install::restart_for_setup(install::setup_restart_arguments(run));
        return install::restart(install::play_restart_arguments(run));
    }

    std::cout << system->kernel().describe_threads() << '\n';
    runtime.report_hle_histogram(25);
    system->kernel().parts().get<GeListState>().ge.report_ignored_commands();
    return runtime.stop_reason().empty() ? 0 : 4;
}

}  // namespace

int run_program(int argc, char** argv) {
    const char* program = game().program_name;
    const std::string invoked = invoked_name(argc > 0 ? argv[0] : nullptr);
    try {
        // The server-only mode, taken only as the first argument; anywhere else on the line
        // "--adhoc-server" is an unknown option.
        if (argc > 1 && std::string_view(argv[1]) == "--adhoc-server")
            return run_adhoc_server(argc, argv);
        Options options;
        try {
            options = parse_options(argc, argv);
        } catch (const UsageError& usage) {
            const std::string message = usage.what();
            if (message.empty()) {
                std::cout << usage_text(invoked);
                return 0;
            }
            std::cerr << invoked << ": " << message << '\n' << usage_text(invoked);
            return 2;
        }
        return run_game(argc, argv, options);
    } catch (const std::exception& error) {
        adhoc_shutdown();
        std::cerr << program << " error: " << error.what() << '\n';
        return 1;
    }
}

}  // namespace varnel
