// Two guest players in two processes of the program, ad hoc play on, one server on loopback in
// a network namespace of the test's own: both join "TEST" through their handlers, trade 100
// datagrams and a 64 KiB stream, and print what they saw.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "adhoc/server.h"
#include "discovery_netns.h"
#include "tests/support/output_text.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using varnel::testing_support::guest_lines;
using varnel::testing_support::read_text;

// One guest in a process of its own, with its own game and data folders below root, so the two
// players share no files.
struct Player {
    Player(const skrq_test::TempFolder& root, const std::string& name, const char* elf,
           const std::string& mac)
        : folder(root / name) {
        fs::create_directories(folder / "game");
        fs::create_directories(folder / "data");
        fs::copy_file(elf, folder / "game" / "EBOOT.ELF");
        // The folders and the ELF must exist before the program runs on them. Going through env
        // gives the variables to this child only and leaves the test's own environment alone.
        process.emplace(std::vector<std::string>{
            "/usr/bin/env", "SKRQ_DATA_DIR=" + (folder / "data").string(), "SKRQ_NO_RENDER=1",
            "SKRQ_GAME_LOG=0", "SKRQ_ADHOC=1", "SKRQ_ADHOC_SERVER=127.0.0.1",
            "SKRQ_ADHOC_MAC=" + mac, "SKRQ_ADHOC_NICKNAME=" + name, SKRQ_PROGRAM, "--play",
            (folder / "game").string()});
    }
    fs::path folder;
    std::optional<discovery_test::Process> process;
};

TEST(AdhocPairTest, TwoGuestsJoinTradeDatagramsAndAStream) {
    // Comes before the server and the players, so that their sockets and processes belong to the
    // private network.
    const std::string why = discovery_test::enter_private_network();
    if (!why.empty()) GTEST_SKIP() << "no private network: " << why;
    varnel::adhoc::Server server;
    ASSERT_TRUE(server.start({})) << server.status().error;

    // Declared before the players and so destroyed after them: the folders outlast both Process
    // objects.
    skrq_test::TempFolder root("skrq-adhoc-pair");
    Player pinger(root, "pinger", ADHOC_PINGER_ELF, "02:00:00:00:00:01");
    Player echo(root, "echo", ADHOC_ECHO_ELF, "02:00:00:00:00:02");
    // Both waits end before the output is read, and the checks below do not abort, so one player's
    // time-out still shows the other's output and reaches server.stop().
    const std::optional<int> pinger_end = pinger.process->wait(90000);
    const std::optional<int> echo_end = echo.process->wait(90000);
    const std::string pinger_err = pinger.process->err();
    const std::string echo_err = echo.process->err();
    EXPECT_TRUE(pinger_end.has_value()) << pinger_err;
    EXPECT_TRUE(echo_end.has_value()) << echo_err;
    EXPECT_EQ(guest_lines(pinger_err), read_text(ADHOC_PINGER_GOLDEN)) << pinger_err;
    EXPECT_EQ(guest_lines(echo_err), read_text(ADHOC_ECHO_GOLDEN)) << echo_err;
    server.stop();
}

}  // namespace
