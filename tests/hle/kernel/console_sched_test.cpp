// The console's scheduling, shown by guest programs booted as the program boots a game, over a
// real disc image and a memory-stick folder with the test movie: each program's witness thread
// records whether a call gave up the CPU, and its lines match the golden file written from the
// console's behaviour.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/app/system/guest_program_run.h"
#include "tests/support/output_text.h"

namespace fs = std::filesystem;

namespace varnel {
namespace {

using testing_support::read_text;

struct ProgramCase {
    const char* name;
    const char* elf;
    const char* golden;
};

class ConsoleScheduling : public ::testing::TestWithParam<ProgramCase> {
protected:
    ConsoleScheduling() {
        fs::create_directories(root / "disc/PSP_GAME/USRDIR");
        fs::create_directories(root / "ms0");
        std::ofstream(root / "disc/PSP_GAME/PARAM.SFO") << "SFOTEXT";
        std::ofstream(root / "disc/PSP_GAME/USRDIR/DATA.BIN") << "disc data, sixteen bytes or more";
        EXPECT_TRUE(testing::make_disc_image(root / "disc", root / "disc.iso"));
        fs::copy_file(CONSOLE_SCHED_MOVIE, root / "ms0/movie.psmf");
    }
    ~ConsoleScheduling() override { fs::remove_all(root); }

    fs::path root = fs::temp_directory_path() / ("console_sched_" + std::to_string(getpid()));
};

TEST_P(ConsoleScheduling, GuestLinesMatchTheGoldenFile) {
    const ProgramCase& program = GetParam();
    const testing::GuestProgramRun run =
        testing::run_guest_program(program.elf, ProfilePaths{root / "disc.iso", root / "ms0"});
    EXPECT_EQ(run.guest, read_text(program.golden)) << run.err;
    EXPECT_EQ(run.err.find("[hle-stub]"), std::string::npos) << run.err;
    EXPECT_EQ(run.stop.rfind("PSP scheduler deadlock: no runnable thread", 0), 0u) << run.stop;
}

INSTANTIATE_TEST_SUITE_P(
    Areas, ConsoleScheduling,
    ::testing::Values(
        ProgramCase{"ThreadManager", CONSOLE_SCHED_KERNEL_ELF, CONSOLE_SCHED_KERNEL_GOLDEN},
        ProgramCase{"Services", CONSOLE_SCHED_SERVICES_ELF, CONSOLE_SCHED_SERVICES_GOLDEN},
        ProgramCase{"Threads", CONSOLE_THREADS_ELF, CONSOLE_THREADS_EXPECTED},
        ProgramCase{"Time", CONSOLE_TIME_ELF, CONSOLE_TIME_EXPECTED}),
    [](const ::testing::TestParamInfo<ProgramCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnel
