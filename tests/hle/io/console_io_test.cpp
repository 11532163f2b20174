// The console file-services program booted as the program boots a game, from a disc image that
// holds it as PSP_GAME/SYSDIR/EBOOT.BIN beside DATA.TXT, with a memory stick that holds one file
// of a known date.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/app/system/guest_program_run.h"
#include "tests/support/output_text.h"

namespace fs = std::filesystem;

namespace varnel {
namespace {

using testing_support::read_text;

TEST(ConsoleIoProgram, LinesMatchTheConsole) {
    const fs::path root = fs::temp_directory_path() / ("console_io_" + std::to_string(getpid()));
    const fs::path game = root / "src/PSP_GAME";
    fs::create_directories(game / "SYSDIR");
    fs::create_directories(game / "USRDIR");
    for (const char* name : {"ICON0.PNG", "PARAM.SFO", "PIC1.PNG"})
        std::ofstream(game / name) << name;
    fs::copy_file(CONSOLE_IO_ELF, game / "SYSDIR/EBOOT.BIN");
    std::ofstream(game / "SYSDIR/DATA.TXT") << "beside the executable";
    fs::create_directories(root / "ms0");
    std::ofstream(root / "ms0/DATED.BIN") << "dated";
    // Noon, so that the local date is the same in every time zone.
    using namespace std::chrono;
    const sys_seconds noon{sys_days{year{2001} / 2 / 3} + hours{12}};
    fs::last_write_time(root / "ms0/DATED.BIN",
                        time_point_cast<fs::file_time_type::duration>(file_clock::from_sys(noon)));
    const std::string iso = (root / "disc.iso").string();
    ASSERT_TRUE(testing::make_disc_image(root / "src", iso));

    const testing::GuestProgramRun run =
        testing::run_guest_program(CONSOLE_IO_ELF, ProfilePaths{iso, root / "ms0"});
    EXPECT_EQ(run.guest, read_text(CONSOLE_IO_EXPECTED)) << run.err;
    EXPECT_EQ(run.err.find("[hle-stub]"), std::string::npos) << run.err;
    fs::remove_all(root);
}

// Runs a program from a folder without a disc image, as a game folder holding only EBOOT.ELF
// plays, with an empty memory stick.
testing::GuestProgramRun run_from_folder(const std::string& elf, const std::string& name) {
    const fs::path root = fs::temp_directory_path() / (name + "_" + std::to_string(getpid()));
    const fs::path game = root / "game";
    fs::create_directories(game);
    fs::create_directories(root / "ms0");
    fs::copy_file(elf, game / "EBOOT.ELF");
    testing::GuestProgramRun run =
        testing::run_guest_program((game / "EBOOT.ELF").string(), ProfilePaths{{}, root / "ms0"});
    fs::remove_all(root);
    return run;
}

TEST(ConsoleIoProgram, FolderRunStartsInTheExecutablesFolder) {
    const testing::GuestProgramRun run = run_from_folder(CONSOLE_FOLDER_ELF, "console_folder");
    EXPECT_EQ(run.guest, read_text(CONSOLE_FOLDER_EXPECTED)) << run.err;
}

TEST(ConsoleIoProgram, EveryPathCallOnTheMemoryStick) {
    const testing::GuestProgramRun run = run_from_folder(CONSOLE_IO_PATHS_ELF, "console_io_paths");
    EXPECT_EQ(run.guest, read_text(CONSOLE_IO_PATHS_EXPECTED)) << run.err;
}

TEST(ConsoleIoProgram, EveryStringArgumentOutsideMemory) {
    const testing::GuestProgramRun run =
        run_from_folder(CONSOLE_IO_POINTERS_ELF, "console_io_pointers");
    EXPECT_EQ(run.guest, read_text(CONSOLE_IO_POINTERS_EXPECTED)) << run.err;
}

}  // namespace
}  // namespace varnel
