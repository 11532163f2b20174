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

#include "app/command_line.h"
#include "app/restart.h"
#include "child_process.h"

namespace varnel::install {
namespace {

namespace fs = std::filesystem;

using Line = std::vector<std::string>;

Line with_program(std::vector<const char*> args) {
    args.insert(args.begin(), "./SkyreachNative");
    // Only command lines a game run can have.
    (void)parse_options(static_cast<int>(args.size()), args.data());
    return Line(args.begin(), args.end());
}

struct RestartCase {
    std::vector<const char*> run;
    Line play;
    Line setup;
};

TEST(RestartArguments, KeepEveryArgumentOfTheRun) {
    const RestartCase cases[] = {
        {{"games/one"},
         {"./SkyreachNative", "games/one", "--play"},
         {"./SkyreachNative", "--install"}},
        {{"--play", "games/one"},
         {"./SkyreachNative", "--play", "games/one"},
         {"./SkyreachNative", "--install", "--play"}},
        {{"games/one", "--play", "--play"},
         {"./SkyreachNative", "games/one", "--play", "--play"},
         {"./SkyreachNative", "--install", "--play", "--play"}},
        {{}, {"./SkyreachNative", "--play"}, {"./SkyreachNative", "--install"}},
        {{""}, {"./SkyreachNative", "", "--play"}, {"./SkyreachNative", "--install"}},
        // A run that began with the setup screens must not open them again after a restart to
        // play, and a restart into the setup asks for it once.
        {{"--install"}, {"./SkyreachNative", "--play"}, {"./SkyreachNative", "--install"}},
        {{"--install", "--play"},
         {"./SkyreachNative", "--play"},
         {"./SkyreachNative", "--install", "--play"}},
    };
    for (const RestartCase& c : cases) {
        const Line run = with_program(c.run);
        EXPECT_EQ(play_restart_arguments(run), c.play) << testing::PrintToString(run);
        EXPECT_EQ(setup_restart_arguments(run), c.setup) << testing::PrintToString(run);
        // What the restarted copy is started with parses as a game run again.
        for (const Line& line : {c.play, c.setup}) {
            std::vector<const char*> pointers;
            for (const std::string& a : line) pointers.push_back(a.c_str());
            EXPECT_NO_THROW(parse_options(static_cast<int>(pointers.size()), pointers.data()))
                << testing::PrintToString(line);
        }
    }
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

TEST(Restart, AnUnknownOwnPathFallsBackToTheStartedName) {
    EXPECT_EQ(program_to_restart("", "./SkyreachNative"), "./SkyreachNative");
    EXPECT_EQ(program_to_restart("/opt/game/SkyreachNative", "SkyreachNative"),
              "/opt/game/SkyreachNative");
}

// The probe restarts itself through a bare name that PATH would resolve to another program.
class RestartProbe : public testing::Test {
protected:
    fs::path decoy_folder =
        fs::temp_directory_path() / ("skrq-decoy-" + std::to_string(::getpid()));
    testing_support::ChildOptions options;

    void SetUp() override {
        fs::create_directories(decoy_folder);
        std::ofstream(decoy_folder / "skrq-probe") << "#!/bin/sh\necho decoy\nexit 9\n";
        ::chmod((decoy_folder / "skrq-probe").c_str(), 0755);
        options.environment["PATH"] = decoy_folder.string() + ":/usr/bin:/bin";
        options.environment["SKRQ_GAME_DIR"] = std::nullopt;
    }
    void TearDown() override { fs::remove_all(decoy_folder); }

    testing_support::ChildResult run_as(const fs::path& probe, const std::string& mode) {
        return testing_support::run_child(
            "/bin/bash", {"-c", "exec -a skrq-probe \"$0\" \"$1\"", probe.string(), mode}, options);
    }
};

TEST_F(RestartProbe, RestartRunsItsOwnFileWithTheNewArguments) {
    const testing_support::ChildResult r = run_as(RESTART_PROBE, "restart");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "argv0 skrq-probe\nargs second --play\nSKRQ_GAME_DIR unset\n");
}

TEST_F(RestartProbe, SetupRestartDropsTheGameFolderAndPassesInstall) {
    const testing_support::ChildResult r = run_as(RESTART_PROBE, "setup");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "argv0 skrq-probe\nargs --install\nSKRQ_GAME_DIR unset\n");
}

TEST_F(RestartProbe, SetupRestartKeepsTheRunsOptions) {
    const testing_support::ChildResult r = run_as(RESTART_PROBE, "setup-with-options");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "argv0 skrq-probe\nargs --install --play\nSKRQ_GAME_DIR unset\n");
}

TEST_F(RestartProbe, AFailedSetupRestartSaysSoWithExitCodeOne) {
    const fs::path copy = decoy_folder / "probe-copy";
    fs::copy_file(RESTART_PROBE, copy);
    ::chmod(copy.c_str(), 0755);
    const testing_support::ChildResult r = run_as(copy, "gone-setup");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Cannot restart skrq-probe for the setup; start it with --install\n");
}

}  // namespace
}  // namespace varnel::install
