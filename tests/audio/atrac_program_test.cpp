// The guest music program booted as the program boots a game: it reads hand-built ATRAC3
// frames from the memory stick and decodes them through the real decoder, whole and streamed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/profile/game_profile.h"
#include "hle/guest_system.h"
#include "hle/install_system.h"
#include "runtime/loader/elf.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"

namespace fs = std::filesystem;

namespace varnel {
namespace {

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(AtracProgram, GuestLinesMatchTheGoldenFile) {
    const fs::path root = fs::temp_directory_path() / ("atrac_program_" + std::to_string(getpid()));
    fs::create_directories(root / "ms0");
    fs::copy_file(fs::path(ATRAC_FIXTURE_DIR) / "real_mono.wav", root / "ms0/music.at3");

    std::string err;
    {
        GuestSystem system{32u << 20};
        quorvex::Runtime& runtime = system.runtime();
        const quorvex::Elf32Image image = quorvex::Elf32Image::from_file(ATRAC_MUSIC_ELF);
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        image.load_and_relocate(runtime.memory(), game().load_address);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        install_system(runtime, image, ProfilePaths{{}, root / "ms0"});
        runtime.run(image.runtime_entry(game().load_address), 10'000'000);
        ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
    }
    std::string guest;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("[guest] ", 0) == 0) guest += line.substr(8) + '\n';
    EXPECT_EQ(guest, read_text(ATRAC_MUSIC_GOLDEN)) << err;
    fs::remove_all(root);
}

}  // namespace
}  // namespace varnel
