// Restarts: the command line of the copy that a restart starts, and the replacement of the
// process itself (run in child processes).

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/restart.h"

namespace varnel::install {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> restart_line(std::vector<const char*> args) {
    args.insert(args.begin(), "./SkyreachNative");
    const Options options = parse_options(static_cast<int>(args.size()), args.data());
    return play_restart_arguments(args.front(), options);
}

using Line = std::vector<std::string>;

TEST(PlayRestart, KeepsOnlyTheGameFolderAndPlay) {
    EXPECT_EQ(restart_line({"games/one"}), (Line{"./SkyreachNative", "games/one", "--play"}));
    EXPECT_EQ(restart_line({"--play", "games/one"}),
              (Line{"./SkyreachNative", "games/one", "--play"}));
    EXPECT_EQ(restart_line({"games/one", "--play", "--play"}),
              (Line{"./SkyreachNative", "games/one", "--play"}));
    EXPECT_EQ(restart_line({}), (Line{"./SkyreachNative", "--play"}));
    EXPECT_EQ(restart_line({""}), (Line{"./SkyreachNative", "", "--play"}));
    // A run that began with the setup screens must not open them again after a restart.
    EXPECT_EQ(restart_line({"--install"}), (Line{"./SkyreachNative", "--play"}));
    EXPECT_EQ(restart_line({"--install", "--play"}), (Line{"./SkyreachNative", "--play"}));
}

TEST(RestartRequests, FlagsOnlyTurnOn) {
    EXPECT_FALSE(restart_requested_on_exit());
    EXPECT_FALSE(setup_requested_on_exit());
    request_restart_on_exit();
    request_restart_on_exit();
    EXPECT_TRUE(restart_requested_on_exit());
    EXPECT_FALSE(setup_requested_on_exit());
    request_setup_on_exit();
    EXPECT_TRUE(setup_requested_on_exit());
}

// The restart runs the program's own file (this test) again with the new arguments; a
// filter that matches no test makes that copy exit 0 at once.
TEST(RestartDeathTest, RestartReplacesTheProcessWithItsOwnProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            restart({"not-the-program-file", "--gtest_filter=NoSuchTest.Anywhere"});
            std::_Exit(7);
        },
        testing::ExitedWithCode(0), "");
}

TEST(RestartDeathTest, SetupRestartDropsTheGameFolderOverride) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path script =
        fs::temp_directory_path() / ("skrq-setup-restart-" + std::to_string(::getpid()));
    std::ofstream(script) << "#!/bin/sh\n"
                             "[ -z \"${SKRQ_GAME_DIR+x}\" ] || exit 9\n"
                             "[ \"$#\" = 1 ] && [ \"$1\" = --install ] || exit 8\n"
                             "exit 0\n";
    ::chmod(script.c_str(), 0755);
    EXPECT_EXIT(
        {
            ::setenv("SKRQ_GAME_DIR", "/games/one", 1);
            restart_for_setup(script.string());
            std::_Exit(7);
        },
        testing::ExitedWithCode(0), "");
    fs::remove(script);
}

TEST(Restart, FailureIsReportedWithExitCodeOne) {
    testing::internal::CaptureStderr();
    const int code = restart_for_setup("/nonexistent/folder/SkyreachNative");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(err,
              "Cannot restart /nonexistent/folder/SkyreachNative for the setup; start it with "
              "--install\n");
}

}  // namespace
}  // namespace varnel::install
