// The guest music program booted as the program boots a game: it reads hand-built ATRAC3
// frames from the memory stick and decodes them through the real decoder, whole and streamed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/app/system/guest_program_run.h"
#include "tests/support/output_text.h"

namespace fs = std::filesystem;

namespace varnel {
namespace {

TEST(AtracProgram, GuestLinesMatchTheGoldenFile) {
    const fs::path root = fs::temp_directory_path() / ("atrac_program_" + std::to_string(getpid()));
    fs::create_directories(root / "ms0");
    fs::copy_file(fs::path(ATRAC_FIXTURE_DIR) / "real_mono.wav", root / "ms0/music.at3");

    const testing::GuestProgramRun run =
        testing::run_guest_program(ATRAC_MUSIC_ELF, ProfilePaths{{}, root / "ms0"});
    EXPECT_EQ(run.guest, testing_support::read_text(ATRAC_MUSIC_GOLDEN)) << run.err;
    fs::remove_all(root);
}

}  // namespace
}  // namespace varnel
