// The client's diagnostics snapshot, its saved log, and the worker's life: nothing the caller
// does waits for the network.

#include "client_fixture.h"
#include "profile/env.h"
#include "profile/game_profile.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>

namespace {

using namespace adhoc_test;
using adhoc::StreamState;

// The file is read as bytes and split at '\n' alone, so a carriage return would stay in its line
// and fail a comparison. A newline at the end of the file adds no empty line, which lets a test
// take back() as the last text written. A file that cannot be opened gives an empty vector, hence
// the size checks before lines are indexed.
std::vector<std::string> file_lines(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

TEST(AdhocClientSnapshot, DefaultsBeforeTheFirstPublish) {
    TestClient t;
    t.c.start(adhoc::Identity{"", "A", mac_of(1), product});
    const adhoc::Diagnostics d = t.c.diagnostics();
    // Starting alone publishes nothing: the snapshot keeps its default values until the first step
    // below, even though the identity is already known.
    EXPECT_FALSE(d.enabled);
    EXPECT_EQ(d.state, adhoc::ServerState::off);
    EXPECT_TRUE(d.server.empty() && d.name.empty() && d.sockets.empty() && d.peers.empty());
    // The counters are unsigned, so they cannot cancel each other out: barring wrap-around, the
    // sum is zero only when each one is.
    EXPECT_EQ(d.packets_in + d.packets_out + d.bytes_in + d.bytes_out + d.dropped, 0u);
    t.run(1);
    EXPECT_TRUE(t.c.diagnostics().enabled);
    EXPECT_EQ(t.c.diagnostics().name, "A");
}

TEST(AdhocClientSnapshot, RatesOverTheTimeSinceThePreviousPublish) {
    TestClient t;
    // The count is above zero before the first publish, so a rate wrongly measured from zero would
    // show up as something other than 0.
    t.c.packets_in = 5;
    t.c.publish(t.time);
    EXPECT_EQ(t.c.diagnostics().packets_in_per_s, 0u);  // no previous publish
    t.c.packets_in += 3;
    t.c.bytes_out += 1000;
    // A quarter of a second after the first publish, the 3 new packets make 3 * 1000 / 250 = 12
    // per second and the 1000 bytes make 4000 per second. The total is still the running count, 5
    // + 3 = 8: only the rates look at the difference.
    t.c.publish(t.time + 250 * ms);
    const auto d = t.c.diagnostics();
    EXPECT_EQ(d.packets_in, 8u);
    EXPECT_EQ(d.packets_in_per_s, 12u);
    EXPECT_EQ(d.bytes_out_per_s, 4000u);
    EXPECT_EQ(d.packets_out_per_s, 0u);
}

TEST(AdhocClientSnapshot, SocketStates) {
    TestClient t;
    const int pdp = t.c.pdp_open(0, 10);
    const int listener = t.c.ptp_listen(7, 10, 4);
    // This reference is used until the end of the test, while ptp_open below adds another entry to
    // the same container, so the test relies on insertion leaving existing entries where they are.
    auto& l = t.c.ptp_sockets.at(listener);
    l.backlog.push_back({mac_of(2), 1, t.time});
    l.backlog.push_back({mac_of(3), 1, t.time});
    const int refused = t.c.ptp_open(0, mac_of(2), 9, 10, 0, 0);
    // The state is written straight into the socket, so the test reaches a refused stream without
    // any server or peer to refuse it.
    t.c.ptp_sockets.at(refused).state = StreamState::refused;
    // Four sockets have been opened by now and the loop expects three: this one must be gone from
    // the snapshot although nothing has run since it was closed.
    t.c.pdp_close(t.c.pdp_open(0, 10));  // closing sockets are not shown

    // Each row sets the two inputs by hand and names the texts they must give. Without a confirmed
    // group the PDP socket waits for the group, while the listener already says it is linking. The
    // count of waiting connections comes from the two backlog entries above and follows the
    // listener's state in each row.
    struct Case {
        bool confirmed, linked;
        const char* pdp;
        const char* listen;
    };
    for (const Case& k : {Case{false, false, "waiting for a group", "linking, 2 waiting"},
                          Case{true, false, "linking", "linking, 2 waiting"},
                          Case{true, true, "linked", "listening, 2 waiting"}}) {
        t.c.group_confirmed = k.confirmed;
        t.c.pdp_sockets.at(pdp).link.connected = k.linked;
        l.link.connected = k.linked;
        t.c.publish(t.time);
        const auto d = t.c.diagnostics();
        // This has to be fatal, as the lines below index the first three entries directly.
        ASSERT_EQ(d.sockets.size(), 3u);
        EXPECT_EQ(d.sockets[0].kind, "PDP");
        EXPECT_EQ(d.sockets[0].state, k.pdp);
        EXPECT_EQ(d.sockets[1].kind, "PTP listen");
        EXPECT_EQ(d.sockets[1].state, k.listen);
        EXPECT_EQ(d.sockets[2].kind, "PTP open");
        EXPECT_EQ(d.sockets[2].state, "refused");
        EXPECT_TRUE(d.sockets[2].has_peer);
        EXPECT_EQ(d.open_sockets, 2u);  // a refused stream is not counted
        // Only the PDP socket and the listener have their link flag set, so the count goes from 0
        // to 2 and the refused stream never adds to it.
        EXPECT_EQ(d.linked_sockets, k.linked ? 2u : 0u);
    }
    // The flags were raised by hand with no connection behind them, so they are lowered again
    // before the client is destroyed.
    t.c.pdp_sockets.at(pdp).link.connected = false;
    l.link.connected = false;
}

TEST(AdhocClientSavedLog, HeaderAndNamesWithinOneSecond) {
    skrq_test::TempFolder folder{"skrq-adhoc-log"};
    TestClient t;
    t.c.start(adhoc::Identity{"", "Ann", mac_of(1), product});
    t.c.publish(t.time);
    varnel::adhoc::log_event("a line of the log");
    // Two saves in one second; a pair that straddles a second tries again, in a folder of its
    // own so that the names it left take nothing from the next pair.
    std::filesystem::path first, second;
    const auto start = std::chrono::steady_clock::now();
    // An attempt that fails to save leaves two empty paths, whose stamps compare equal, so the
    // loop stops at once and the ASSERT after it reports the failure. If patience runs out first,
    // the last pair is kept and the check of the second name fails.
    for (int attempt = 0; !out_of_patience(start); ++attempt) {
        const auto logs = folder.path() / ("logs-" + std::to_string(attempt));
        first = t.c.save_log(logs);
        second = t.c.save_log(logs);
        // Both names start with the same second's stamp: the pair is the one to judge.
        const std::size_t stamp = std::string("adhoc-20260101-120000").size();
        // Only the length of the sample name matters, 21 characters: the fixed word, the date and
        // the time. Comparing that much ignores the "-2" and the extension, which differ even
        // within one second.
        if (first.filename().string().substr(0, stamp) ==
            second.filename().string().substr(0, stamp)) {
            break;
        }
    }
    ASSERT_FALSE(first.empty());
    const std::string name = first.filename().string();
    EXPECT_EQ(name.rfind("adhoc-", 0), 0u);
    EXPECT_EQ(name.size(), std::string("adhoc-20260101-120000.log").size());
    // Taking 4 characters off removes ".log", so adhoc-20260101-120000.log must be followed by
    // adhoc-20260101-120000-2.log.
    EXPECT_EQ(second.filename().string(), name.substr(0, name.size() - 4) + "-2.log");

    const auto lines = file_lines(second);
    // Eight header lines and at least one line of the log: this keeps both the begin() + 8 below
    // and back() within the vector.
    ASSERT_GE(lines.size(), 9u);
    // With no server, peer or socket the header has its shortest form, and an absent value is
    // written as "-" or "(none)". A peer or a socket would add lines between the traffic line and
    // the empty one.
    const std::vector<std::string> header = {
        std::string(varnel::game().display_name) + " ad hoc log",
        "",
        "server: (none) -> -",
        "state: off, failed attempts 0, reconnects 0, last error: -",
        "me: " + adhoc::format_mac(mac_of(1)) + " \"Ann\" " + product,
        "group: -",
        "traffic: in 0 packets / 0 bytes, out 0 packets / 0 bytes; dropped 0, timeouts 0",
        "",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 8), header);
    // The first 13 characters of a log line are left out of the comparison. A shorter line would
    // make substr throw, which also fails the test.
    EXPECT_EQ(lines.back().substr(13), "[adhoc] a line of the log");
    // No folder can be made under /proc, not even by root, so the save fails for every user, and
    // the failure is reported as an empty path.
    EXPECT_TRUE(t.c.save_log("/proc/no-such-folder").empty());
}

TEST(AdhocClientSavedLog, PeersSocketsAndGroup) {
    skrq_test::TempFolder folder{"skrq-adhoc-log"};
    TestClient t;
    t.c.start(adhoc::Identity{"example:1", "Ann", mac_of(1), product});
    t.c.wanted_group = "G";
    // The table holds the join time as a count of milliseconds, while the entry in heard below
    // keeps the clock's own value. Both stand for the same instant, so the two ages in the peer
    // line must come out equal.
    t.c.peer_table[mac_of(2)] = {mac_of(2), "Bo", static_cast<std::uint64_t>(t.time / ms), 5};
    t.c.heard[mac_of(2)] = t.time;
    const int open = t.c.ptp_open(40, mac_of(2), 41, 10, 0, 0);
    // Publishing 1500 ms after the times set above gives both "in group 1500 ms" and "heard 1500
    // ms ago" without any real waiting.
    t.c.publish(t.time + 1500 * ms);
    const auto lines = file_lines(t.c.save_log(folder.path()));
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[2], "server: example:1 -> -");
    // Naming a server is enough to leave the "off" of the test before, though no connection has
    // been tried yet.
    EXPECT_EQ(lines[3], "state: connecting, failed attempts 0, reconnects 0, last error: -");
    // The group was only wished for and never confirmed, which the log marks with "(joining)".
    EXPECT_EQ(lines[5], "group: G (joining)");
    EXPECT_EQ(lines[6], "peer: " + adhoc::format_mac(mac_of(2)) +
                            " \"Bo\" in group 1500 ms, heard 1500 ms ago");
    EXPECT_EQ(lines[7], "socket " + std::to_string(open) + ": PTP open port 40 connecting peer " +
                            adhoc::format_mac(mac_of(2)) + " port 41");
}

TEST(AdhocClientIdentity, FromTheEnvironmentWithDefaults) {
    // The environment belongs to the whole process, so the variables are set or cleared before
    // each reading and removed at the end; otherwise later tests would read them too.
    const std::string server = varnel::env_name("ADHOC_SERVER");
    const std::string name = varnel::env_name("ADHOC_NAME");
    const std::string mac = varnel::env_name("ADHOC_MAC");
    ::unsetenv(server.c_str());
    ::unsetenv(name.c_str());
    ::setenv(mac.c_str(), "not a mac", 1);
    adhoc::Identity id = adhoc::identity_from_environment("ULUS10000");
    EXPECT_EQ(id.server, "");
    EXPECT_EQ(id.name, "Player");
    // Text that is no MAC gives the default 02:00:00:00:00:01 instead of an error, just as a
    // missing name gives "Player".
    EXPECT_EQ(id.mac, (adhoc::Mac{2, 0, 0, 0, 0, 1}));
    EXPECT_EQ(id.product, "ULUS10000");
    ::setenv(server.c_str(), "[::1]:27400", 1);
    ::setenv(name.c_str(), "Ann", 1);
    ::setenv(mac.c_str(), "0a:0B:0c:0d:0e:0f", 1);
    id = adhoc::identity_from_environment("X");
    EXPECT_EQ(id.server, "[::1]:27400");
    EXPECT_EQ(id.name, "Ann");
    // Upper and lower case digits may be mixed: 0a to 0f are the decimal values 10 to 15.
    EXPECT_EQ(id.mac, (adhoc::Mac{10, 11, 12, 13, 14, 15}));
    // The text is read as the settings store reads "network.mac", which the same variable
    // overrides: both give the one MAC, and a group address is none.
    ::setenv(mac.c_str(), " 0x2:11:22:33:44:55 trailing", 1);
    EXPECT_EQ(adhoc::identity_from_environment("X").mac,
              (adhoc::Mac{2, 0x11, 0x22, 0x33, 0x44, 0x55}));
    ::setenv(mac.c_str(), "03:11:22:33:44:55", 1);
    // The lowest bit of the first octet marks a group address. 03 has it set, so the text is
    // refused although it is well formed, and the default is used, whose 02 has that bit clear.
    EXPECT_EQ(adhoc::identity_from_environment("X").mac, (adhoc::Mac{2, 0, 0, 0, 0, 1}));
    ::unsetenv(server.c_str());
    ::unsetenv(name.c_str());
    ::unsetenv(mac.c_str());
}

TEST(AdhocClientWorker, NothingWaitsForASlowResolver) {
    std::promise<void> latch;
    std::shared_future<void> released = latch.get_future().share();
    // Written on the thread that resolves and read by the test's loop, hence atomic.
    std::atomic<bool> resolving{false};
    adhoc::Client::Impl c{adhoc::Client::Impl::Options{
        {},
        [&](const std::string&, std::uint16_t port) {
            // Raised before the wait, so that once the test sees it the resolver is already busy
            // and the operations below really run against a held lookup.
            resolving = true;
            // A shared future can be waited for any number of times: a second lookup, such as one
            // for the server given by the later start, is held as well and returns at once after
            // the release.
            released.wait();
            return std::vector<platform::SocketAddress>{loopback(port)};
        },
        true}};
    c.start(adhoc::Identity{"127.0.0.1:1", "A", mac_of(1), product});
    const auto start = std::chrono::steady_clock::now();
    while (!resolving && !out_of_patience(start)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(resolving);
    // std::launch::async forces a thread of its own. A deferred task would not start until it was
    // waited for, and wait_for would never report ready. The results are ignored, since only the
    // return of each call matters here.
    auto every_operation = std::async(std::launch::async, [&] {
        char buffer[16] = {};
        c.join("G");
        c.scan();
        c.scan_results();
        c.group();
        c.peers();
        c.in_group();
        c.server_state();
        c.take_events();
        c.note_timeout();
        c.reconnect_now();
        c.leave();
        c.disconnect_now();
        c.diagnostics();
        const int p = c.pdp_open(0, 100);
        c.pdp_send(p, mac_of(2), 1, buffer, 4);
        c.pdp_receive(p);
        c.pdp_peek(p);
        c.pdp_waiting_bytes(p);
        c.pdp_close(p);
        const int l = c.ptp_listen(0, 100, 1);
        const int o = c.ptp_open(0, mac_of(2), 1, 100, 0, 0);
        c.ptp_accept(l);
        c.ptp_send(o, buffer, 4);
        c.ptp_receive(o, buffer, sizeof(buffer));
        c.ptp_exists(o);
        c.ptp_handles();
        c.ptp_info(o);
        c.ptp_close(o);
        // Stopping and starting with another server must also return while the lookup for the
        // first one is still held.
        c.stop();
        c.start(adhoc::Identity{"127.0.0.1:2", "A", mac_of(1), product});
    });
    // The resolver is held until this returns: an operation that waited for it never ends.
    EXPECT_EQ(every_operation.wait_for(patience), std::future_status::ready);
    latch.set_value();
    // The operations must have ended before shutdown, which would otherwise run beside them on the
    // same client.
    every_operation.wait();
    c.shutdown();
    c.shutdown();  // harmless: the worker is already joined
}

}  // namespace
