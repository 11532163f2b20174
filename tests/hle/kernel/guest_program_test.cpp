// A guest test program booted by the built program with --play, as a game is: its "[guest] "
// lines match the expected output, no import is left to a stub, and the run ends with no thread
// left to run. The program and its expected output are the build's definitions GUEST_PROGRAM_ELF
// and GUEST_PROGRAM_EXPECTED (skrq_add_guest_program_test, cmake/GuestPrograms.cmake).

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/app/child_process.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing_support::ChildOptions;
using testing_support::ChildResult;
using testing_support::guest_lines;
using testing_support::play_options;
using testing_support::read_text;
using testing_support::run_child;

TEST(GuestProgram, LinesMatchTheExpectedOutput) {
    std::string pattern = (fs::temp_directory_path() / "skrq-guest-XXXXXX").string();
    const fs::path game = ::mkdtemp(pattern.data());
    fs::copy_file(GUEST_PROGRAM_ELF, game / "EBOOT.ELF");
    fs::create_directory(game / "ms0");

    ChildOptions options = play_options(game);
    for (const char* name : {"SKRQ_TRACE_SYNC", "SKRQ_TRACE_KERNEL"})
        options.environment.emplace(name, std::nullopt);
    const ChildResult r = run_child(SKRQ_PROGRAM, {"--play", game.string()}, options);
    fs::remove_all(game);

    EXPECT_EQ(guest_lines(r.err), read_text(GUEST_PROGRAM_EXPECTED)) << r.err;
    EXPECT_EQ(r.err.find("[hle-stub]"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("Runtime stopped: PSP scheduler deadlock: no runnable thread\n"),
              std::string::npos)
        << r.out;
}

}  // namespace
}  // namespace varnel
