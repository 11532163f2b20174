// A guest program reads a disc file through the filter of an extension linked into this test
// program, booted as the program boots a game; its "[guest]" lines match a golden file.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/app/system/guest_program_run.h"
#include "tests/support/output_text.h"

namespace fs = std::filesystem;

namespace varnel {
namespace {

using testing_support::read_text;

TEST(IoFilterProgram, GuestReadsFilteredBytesAndTheExtensionTheRawOnes) {
    const fs::path root = fs::temp_directory_path() / ("io_filter_" + std::to_string(getpid()));
    fs::create_directories(root / "src/PSP_GAME/USRDIR");
    fs::create_directories(root / "ms0");
    {
        std::ofstream data(root / "src/PSP_GAME/USRDIR/DATA.BIN", std::ios::binary);
        for (int i = 0; i < 40; ++i) data.put(static_cast<char>(0x10 + i));
    }
    const std::string iso = (root / "disc.iso").string();
    ASSERT_TRUE(testing::make_disc_image(root / "src", iso));

    const testing::GuestProgramRun run =
        testing::run_guest_program(IO_FILTER_ELF, ProfilePaths{iso, root / "ms0"});
    EXPECT_EQ(run.guest, read_text(IO_FILTER_GOLDEN)) << run.err;
    fs::remove_all(root);
}

}  // namespace
}  // namespace varnel
