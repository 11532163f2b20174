// "SkyreachNative --adhoc-server [port]" end to end. The test process moves into network and
// host-name namespaces of its own first, so the server, its announcements and the players all
// stay inside them: a veth pair gives the namespace two addresses to show.

#include "adhoc/discovery.h"
#include "adhoc/wire.h"
#include "tests/adhoc/discovery_netns.h"
#include "tests/adhoc/test_peer.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace adhoc = varnel::adhoc;
namespace ctl = varnel::adhoc::ctl;
namespace relay = varnel::adhoc::relay;
using discovery_test::eventually;
using discovery_test::Process;

constexpr int wait_ms = 60000;  // bound of every wait, only so that a broken run ends

const std::string bad_port = "Emberlight: --adhoc-server takes a port from 1024 to 65534\n";

class AdhocServerProgram : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        why_not = discovery_test::enter_private_network();
        if (why_not.empty())
            why_not = discovery_test::enter_private_host_name("player-pc.example.lan");
        if (why_not.empty()) {
            why_not = discovery_test::add_local_link("lan", "10.77.0.1/24", "169.254.3.3/16");
        }
    }

    void SetUp() override {
        if (!why_not.empty()) GTEST_SKIP() << why_not;
    }

    static std::vector<std::string> command(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{SKRQ_PROGRAM};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }

    // The whole standard output of a server on port, up to its last line.
    static std::string banner(std::uint16_t port) {
        const std::string p = std::to_string(port);
        const std::string suffix = port == 27312 ? "" : ":" + p;
        return "Ad hoc server on TCP " + p + " and " + std::to_string(adhoc::relay_port_for(port)) +
               ", announced on the local network as \"player-pc\".\n"
               "Players join with one of:\n"
               "  10.77.0.1" +
               suffix +
               "   (Local network, lana)\n"
               "  169.254.3.3" +
               suffix +
               "   (Link-local, lanb)\n"
               "Ctrl+C stops it.\n";
    }

    static std::string why_not;
};

std::string AdhocServerProgram::why_not;

bool accepts_tcp(std::uint16_t port) {
    adhoc_test::Peer peer(port);
    return peer.connected();
}

TEST_F(AdhocServerProgram, RunsUntilASignalStopsIt) {
    for (const int signal_number : {SIGINT, SIGTERM}) {
        Process server(command({"--adhoc-server", "30000"}));
        ASSERT_TRUE(server.wait_for_output("Ctrl+C stops it.\n", wait_ms)) << server.err();
        EXPECT_EQ(server.out(), banner(30000));
        EXPECT_TRUE(accepts_tcp(30000));
        EXPECT_TRUE(accepts_tcp(30001));

        // A second instance on the same port cannot start.
        Process second(command({"--adhoc-server", "30000"}));
        EXPECT_EQ(second.wait(wait_ms), 1);
        EXPECT_EQ(second.out(), "");
        EXPECT_NE(second.err().find("Cannot start the ad hoc server: TCP port 30000 is in use by "
                                    "another program\n"),
                  std::string::npos)
            << second.err();

        server.signal(signal_number);
        EXPECT_EQ(server.wait(wait_ms), 0) << signal_number;
        const std::string err = server.err();
        EXPECT_EQ(err.rfind("[adhoc-server] listening on TCP 30000 (matchmaking) and 30001 "
                            "(relay)\n",
                            0),
                  0u)
            << err;
        const std::string stopped = "[adhoc-server] stopped; everyone was disconnected\n";
        ASSERT_GE(err.size(), stopped.size());
        EXPECT_EQ(err.substr(err.size() - stopped.size()), stopped);
        EXPECT_FALSE(accepts_tcp(30000));
    }
}

TEST_F(AdhocServerProgram, BadPortsAreUsageErrors) {
    const std::vector<std::vector<std::string>> cases = {
        {"1023"},      {"65535"},  {"abc"},
        {""},          {"-1"},     {"70000"},
        {"30000abc"},  {"30000x"}, {"30002", "--play", "more"},
        {"30002", ""},
    };
    for (const std::vector<std::string>& rest : cases) {
        std::vector<std::string> arguments = {"--adhoc-server"};
        arguments.insert(arguments.end(), rest.begin(), rest.end());
        Process server(command(arguments));
        EXPECT_EQ(server.wait(wait_ms), 2) << rest[0];
        EXPECT_EQ(server.out(), "") << rest[0];
        EXPECT_EQ(server.err(), bad_port) << rest[0];
    }
}

TEST_F(AdhocServerProgram, AcceptedPorts) {
    struct Case {
        std::vector<std::string> arguments;
        std::uint16_t port;
    };
    const Case cases[] = {
        {{"--adhoc-server"}, 27312},  // never from the settings
        {{"--adhoc-server", "65534"}, 65534},
        {{"--adhoc-server", "1024"}, 1024},
        {{"--adhoc-server", " +30000"}, 30000},
    };
    for (const Case& c : cases) {
        Process server(command(c.arguments));
        ASSERT_TRUE(server.wait_for_output("Ctrl+C stops it.\n", wait_ms)) << server.err();
        EXPECT_EQ(server.out(), banner(c.port));
        EXPECT_TRUE(accepts_tcp(c.port)) << c.port;
        server.signal(SIGINT);
        EXPECT_EQ(server.wait(wait_ms), 0) << c.port;
    }
}

// A listener of the same namespace hears the server under the host name, with the players
// connected to it.
TEST_F(AdhocServerProgram, AnnouncedWithItsPlayers) {
    Process server(command({"--adhoc-server", "30000"}));
    ASSERT_TRUE(server.wait_for_output("Ctrl+C stops it.\n", wait_ms)) << server.err();
    adhoc::Discovery looker;
    looker.start_listening();
    auto heard = [&](std::uint32_t players, const std::string& product) {
        return eventually(
            [&] {
                for (const adhoc::FoundHost& h : looker.hosts()) {
                    if (h.name == "player-pc" && h.port == 30000 && h.relay_port == 30001 &&
                        h.players == players && h.product == product) {
                        return true;
                    }
                }
                return false;
            },
            wait_ms);
    };
    EXPECT_TRUE(heard(0, "QDKX58273")) << looker.status().announcements_heard;
    adhoc_test::Player alice(30000, adhoc_test::mac_of(1), "alice");
    ASSERT_TRUE(alice.scan());  // logged in once the server answers
    EXPECT_TRUE(heard(1, adhoc_test::product));
    server.signal(SIGINT);
    EXPECT_EQ(server.wait(wait_ms), 0);
    EXPECT_NE(server.err().find("alice (02:00:00:00:00:01, ULUS10000) logged in from"),
              std::string::npos)
        << server.err();
}

// Two clients of ours speaking the wire protocol meet in a group and exchange a datagram
// through the relay.
TEST_F(AdhocServerProgram, ClientsMeetAndRelayADatagram) {
    Process server(command({"--adhoc-server", "30000"}));
    ASSERT_TRUE(server.wait_for_output("Ctrl+C stops it.\n", wait_ms)) << server.err();
    adhoc_test::Player alice(30000, adhoc_test::mac_of(1), "alice");
    adhoc_test::Player bob(30000, adhoc_test::mac_of(2), "bob");
    const auto alice_host = alice.join("HUNT", 0);
    ASSERT_TRUE(alice_host);
    const auto bob_host = bob.join("HUNT", 1);
    ASSERT_TRUE(bob_host);
    EXPECT_EQ(*alice_host, adhoc_test::mac_of(1));  // the first member hosts the group
    EXPECT_EQ(*bob_host, adhoc_test::mac_of(1));
    const auto bob_arrived = alice.control.read_message();
    ASSERT_TRUE(bob_arrived);
    EXPECT_EQ(ctl::read_peer_joined(adhoc_test::bytes(*bob_arrived)).name, "bob");

    const std::uint16_t relay_port = adhoc::relay_port_for(30000);
    adhoc_test::Peer alice_link(relay_port);
    adhoc_test::Peer bob_link(relay_port);
    ASSERT_TRUE(
        alice_link.send(relay::init(relay::InitType::datagram, adhoc_test::mac_of(1), 7, {}, 0)));
    ASSERT_TRUE(
        bob_link.send(relay::init(relay::InitType::datagram, adhoc_test::mac_of(2), 7, {}, 0)));
    ASSERT_TRUE(alice.barrier());
    const std::string hello = "hello bob";
    alice_link.send(relay::pdp_header(adhoc_test::mac_of(2), 7, hello.size()) + hello);
    EXPECT_EQ(bob_link.read(relay::pdp_header_size + hello.size()),
              relay::pdp_header(adhoc_test::mac_of(1), 7, hello.size()) + hello);
    const std::string reply = "hi alice";
    bob_link.send(relay::pdp_header(adhoc_test::mac_of(1), 7, reply.size()) + reply);
    EXPECT_EQ(alice_link.read(relay::pdp_header_size + reply.size()),
              relay::pdp_header(adhoc_test::mac_of(2), 7, reply.size()) + reply);

    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(wait_ms), 0);
    EXPECT_TRUE(alice.control.wait_closed());
}

// The numbers of a process's open descriptors.
std::vector<int> open_descriptors(pid_t pid) {
    std::vector<int> open;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(listing)) {
            if (entry->d_name[0] != '.') open.push_back(std::atoi(entry->d_name));
        }
        ::closedir(listing);
    }
    return open;
}

// Lowers a process's descriptor limit so that `room` more descriptors can be opened (new ones
// take the lowest free numbers; those open above the limit stay open); the limit, 0 on failure.
int leave_descriptors(pid_t pid, int room) {
    const std::vector<int> open = open_descriptors(pid);
    int limit = 0;
    for (int free = 0; free < room; ++limit) {
        if (std::find(open.begin(), open.end(), limit) == open.end()) ++free;
    }
    rlimit current{};
    if (::prlimit(pid, RLIMIT_NOFILE, nullptr, &current) != 0) return 0;
    current.rlim_cur = static_cast<rlim_t>(limit);
    return ::prlimit(pid, RLIMIT_NOFILE, &current, nullptr) == 0 ? limit : 0;
}

// Whether every descriptor number below the limit is in use.
bool holds_every_descriptor(pid_t pid, int limit) {
    const std::vector<int> open = open_descriptors(pid);
    return std::count_if(open.begin(), open.end(), [&](int fd) { return fd < limit; }) == limit;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Players fill every descriptor the server may have; the login that finds none left is still
// answered, while the others stay logged in and keep the descriptors in use, and the shortage
// is logged once.
TEST_F(AdhocServerProgram, ALoginIsAnsweredWhileTheServerIsOutOfDescriptors) {
    Process server(command({"--adhoc-server", "30000"}));
    ASSERT_TRUE(server.wait_for_output("Ctrl+C stops it.\n", wait_ms)) << server.err();
    const int limit = leave_descriptors(server.pid(), 12);
    ASSERT_GT(limit, 0);
    const auto scan = ctl::opcode_only(ctl::Opcode::scan);
    std::vector<std::unique_ptr<adhoc_test::Player>> players;
    const auto add_player = [&] {
        const int n = static_cast<int>(players.size()) + 1;
        players.push_back(std::make_unique<adhoc_test::Player>(30000, adhoc_test::mac_of(n),
                                                               "player" + std::to_string(n)));
        players.back()->control.send(scan);
        return players.back().get();
    };
    // Logged in one after the other until the server holds every descriptor it may have.
    while (!holds_every_descriptor(server.pid(), limit)) {
        ASSERT_LT(players.size(), 64u) << server.err();
        const auto answer = add_player()->control.read_message();
        ASSERT_TRUE(answer) << server.err();
        ASSERT_EQ((*answer)[0], 5);  // scan complete: no groups
    }
    // The login that finds no descriptor left.
    add_player();
    adhoc_test::Player& last = *players.back();
    // The others keep talking, so that none of them times out and gives a descriptor back.
    const auto start = std::chrono::steady_clock::now();
    while (!adhoc_test::wait_readable(last.control.fd(), 0) &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(wait_ms)) {
        for (std::size_t i = 0; i + 1 < players.size(); ++i) {
            players[i]->control.discard_pending();
            players[i]->control.send(scan);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Read only once it has arrived: after the wait, the others would time out and make room.
    ASSERT_TRUE(adhoc_test::wait_readable(last.control.fd(), 0)) << server.err();
    const auto answer = last.control.read_message();
    ASSERT_TRUE(answer) << server.err();
    EXPECT_EQ((*answer)[0], 5);
    for (std::size_t i = 0; i + 1 < players.size(); ++i)
        EXPECT_TRUE(players[i]->scan()) << "player " << i + 1 << " is still logged in";

    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(wait_ms), 0);
    EXPECT_EQ(count_of(server.err(), "out of descriptors"), 1u) << server.err();
}

}  // namespace
