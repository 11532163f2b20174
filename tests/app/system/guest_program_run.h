#pragma once
// Boots a guest test program as the program boots a game (the compiled NID table, the system
// installed over the profile's paths) and runs it to its stop, with its output captured.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include "app/system/guest_system.h"
#include "app/system/install_system.h"
#include "profile/game_profile.h"
#include "runtime/loader/elf.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"

namespace varnel::testing {

struct GuestProgramRun {
    std::string guest;  // the "[guest] " lines of standard error, without the prefix
    std::string err;    // all of standard error
    std::string stop;   // the runtime's stop reason
};

// `inspect` sees the runtime after the run, before the system is torn down.
inline GuestProgramRun run_guest_program(
    const std::string& elf, const ProfilePaths& paths,
    const std::function<void(quorvex::Runtime&)>& inspect = {}) {
    GuestProgramRun run;
    {
        GuestSystem system{32u << 20};
        quorvex::Runtime& runtime = system.runtime();
        const quorvex::Elf32Image image = quorvex::Elf32Image::from_file(elf);
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        image.load_and_relocate(runtime.memory(), game().load_address);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // A run without a disc image starts in the program's own folder, as a folder run does.
        ProfilePaths run_paths = paths;
        if (run_paths.executable.empty()) run_paths.executable = elf;
        install_system(system, image, run_paths);
        runtime.run(image.runtime_entry(game().load_address), 10'000'000);
        ::testing::internal::GetCapturedStdout();
        run.err = ::testing::internal::GetCapturedStderr();
        run.stop = runtime.stop_reason();
        if (inspect) inspect(runtime);
    }
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[guest] ", 0) == 0) run.guest += line.substr(8) + '\n';
    }
    return run;
}

// Makes an ISO 9660 image of a folder with xorriso; false when it fails.
inline bool make_disc_image(const std::filesystem::path& folder,
                            const std::filesystem::path& image) {
    const std::string command = "xorriso -as mkisofs -quiet -o '" + image.string() + "' '" +
                                folder.string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

}  // namespace varnel::testing
