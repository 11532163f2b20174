// The audio outputs, SAS and ATRAC as the console answers them: each area's guest program is
// booted as the program boots a game, over a memory-stick folder with the test files, and its
// lines match the output written from the console's behaviour.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/app/system/guest_program_run.h"
#include "tests/support/output_text.h"

namespace fs = std::filesystem;

namespace varnel {
namespace {

struct ProgramCase {
    const char* name;
    const char* elf;
    const char* expected;
};

class ConsoleAudio : public ::testing::TestWithParam<ProgramCase> {
protected:
    // The ATRAC program's files: one it loads whole, one it streams, and two whose loops end
    // before the file does.
    ConsoleAudio() {
        fs::create_directories(root / "ms0");
        fs::copy_file(fs::path(ATRAC_FIXTURE_DIR) / "real_mono.wav", root / "ms0/music.at3");
        fs::copy_file(fs::path(ATRAC_FIXTURE_DIR) / "real_stereo.wav", root / "ms0/stream.at3");
        fs::copy_file(fs::path(ATRAC_FIXTURE_DIR) / "tail_loop.wav", root / "ms0/tail.at3");
        fs::copy_file(fs::path(ATRAC_FIXTURE_DIR) / "tail_loop_one_frame.wav",
                      root / "ms0/tail1.at3");
    }
    ~ConsoleAudio() override { fs::remove_all(root); }

    fs::path root = fs::temp_directory_path() / ("console_audio_" + std::to_string(getpid()));
};

TEST_P(ConsoleAudio, GuestLinesMatchTheConsole) {
    const ProgramCase& program = GetParam();
    const testing::GuestProgramRun run =
        testing::run_guest_program(program.elf, ProfilePaths{{}, root / "ms0"});
    EXPECT_EQ(run.guest, testing_support::read_text(program.expected)) << run.err;
    EXPECT_EQ(run.stop, "guest called sceKernelExitGame") << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Areas, ConsoleAudio,
    ::testing::Values(ProgramCase{"Outputs", CONSOLE_AUDIO_ELF, CONSOLE_AUDIO_EXPECTED},
                      ProgramCase{"Sas", CONSOLE_SAS_ELF, CONSOLE_SAS_EXPECTED},
                      ProgramCase{"SasCalls", CONSOLE_SAS_CALLS_ELF, CONSOLE_SAS_CALLS_EXPECTED},
                      ProgramCase{"Atrac", CONSOLE_ATRAC_ELF, CONSOLE_ATRAC_EXPECTED},
                      ProgramCase{"AtracIds", CONSOLE_ATRAC_IDS_ELF, CONSOLE_ATRAC_IDS_EXPECTED}),
    [](const ::testing::TestParamInfo<ProgramCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnel
