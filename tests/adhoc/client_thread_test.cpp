// The driver program: under strace, every socket call of the client comes from its worker
// thread, never from the thread that calls the client's operations; and a client in another
// process meets one in this process in a group.

#include "client_fixture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace adhoc_test;

// A file that cannot be opened gives an empty string, so the searches in the tests fail and show
// the lack.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(AdhocClientThreads, SocketCallsComeOnlyFromTheWorker) {
    // The probe's exit status is not zero when the shell cannot find the program, and the test is
    // then skipped rather than failed.
    if (std::system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "strace is missing";
    varnel::adhoc::Server server;
    const std::uint16_t port = start_server(server);
    ASSERT_NE(port, 0);
    skrq_test::TempFolder folder{"skrq-adhoc-strace"};
    const auto commands = folder.write("commands", "start 127.0.0.1:" + std::to_string(port) +
                                                       " A 1\nwait-online\njoin G\n"
                                                       "wait-joined\nscan\nquit\n");
    const auto trace = folder / "trace";
    const auto out = folder / "out";
    // With -f strace follows the driver's threads too and starts each line of its file with the id
    // of the thread that made the call. The driver's own output goes to another file, so the two
    // never mix.
    const std::string command = "strace -f -qq -e trace=%network -o '" + trace.string() + "' '" +
                                SKRQ_CLIENT_DRIVER + "' < '" + commands.string() + "' > '" +
                                out.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string output = read_file(out);
    ASSERT_NE(output.find("online\njoined\n"), std::string::npos) << output;
    // The first line of output has four characters before the process id. On Linux a process's
    // main thread has that same id, so a trace line that begins with it is a call by the thread
    // that runs the commands.
    const std::string pid = output.substr(4, output.find('\n') - 4);

    std::istringstream lines(read_file(trace));
    std::string line;
    int worker_calls = 0;
    while (std::getline(lines, line)) {
        const std::string who = line.substr(0, line.find(' '));
        // Other network calls are passed over. "send" and "recv" have no bracket, so that sendto,
        // sendmsg and recvfrom match as well.
        if (line.find("connect(") == std::string::npos &&
            line.find("socket(") == std::string::npos && line.find("send") == std::string::npos &&
            line.find("recv") == std::string::npos) {
            continue;
        }
        EXPECT_NE(who, pid) << line;
        ++worker_calls;
    }
    // Without this an empty trace would pass, as the loop would have compared nothing.
    EXPECT_GT(worker_calls, 0);
}

TEST(AdhocClientProcesses, ClientsOfTwoProcessesMeet) {
    varnel::adhoc::Server server;
    const std::uint16_t port = start_server(server);
    ASSERT_NE(port, 0);
    skrq_test::TempFolder folder{"skrq-adhoc-driver"};
    const auto commands = folder.write("commands", "start 127.0.0.1:" + std::to_string(port) +
                                                       " D 9\njoin G\nwait-joined\nwait-peer\n"
                                                       "leave\nquit\n");
    const auto out = folder / "out";
    const std::string command = std::string("'") + SKRQ_CLIENT_DRIVER + "' < '" +
                                commands.string() + "' > '" + out.string() + "' 2>/dev/null";
    int exit_code = -1;
    // std::system returns only when the driver has ended, so it needs a thread of its own while
    // this one steps the client that the driver is waiting for.
    std::thread driver([&] { exit_code = std::system(command.c_str()); });

    // The watch exists before the client starts, so news of D cannot come before it.
    LogWatch log;
    TestClient t;
    t.c.start(TestClient::identity(port, 1, "A"));
    t.c.join("G");
    // D leaves as soon as it has seen A, so both news may arrive in one read: the log keeps them.
    const bool parted = t.until([&] { return log.has("[adhoc] peer left: D"); });
    // Joining comes before the checks: it makes exit_code and the output file final, and
    // destroying a thread that is still joinable would end the program.
    driver.join();
    EXPECT_TRUE(parted);
    EXPECT_TRUE(log.has("[adhoc] peer joined: D"));
    EXPECT_EQ(t.c.peers().size(), 0u);
    EXPECT_EQ(exit_code, 0);
    EXPECT_NE(read_file(out).find("joined\npeer\n"), std::string::npos);
}

}  // namespace
