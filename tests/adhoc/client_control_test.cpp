// The client's control side: against the real server on loopback, against a silent fake
// server, and on bytes fed straight into the control link. Every client runs on its own
// injected clock, so back-offs and time-outs are reached by moving that clock.

#include "client_fixture.h"

#include <gtest/gtest.h>

namespace {

using namespace adhoc_test;
namespace ctl = varnel::adhoc::ctl;
using adhoc::CtlEvent;
using adhoc::ServerState;

// Lets the system pick a free port by binding to port 0, then closes the socket without ever
// listening, so that a connection to that port finds nobody.
std::uint16_t closed_port() {
    const platform::SocketHandle probe = platform::open_tcp(platform::AddressFamily::ipv4);
    platform::bind_socket(probe, loopback(0));
    const std::uint16_t port = platform::local_address(probe).port();
    platform::close_socket(probe);
    return port;
}

// A server that accepts one connection and never answers; it records what it receives.
class SilentServer {
public:
    SilentServer() { listener_ = listen_on_loopback(4, port_); }
    ~SilentServer() {
        platform::close_socket(conn_);
        platform::close_socket(listener_);
    }
    std::uint16_t port() const { return port_; }
    // Accepts and reads whatever is there, without waiting.
    const std::string& received() {
        // The listener does not block, so conn_ stays negative until a client is there and each
        // call tries again. Tests therefore call this repeatedly from a wait condition.
        if (conn_ < 0) {
            platform::SocketAddress peer;
            conn_ = platform::accept_socket(listener_, peer);
        }
        char buffer[4096];
        long n;
        // Ends when a read gives nothing more. The bytes are added to those of earlier calls, so
        // the caller sees the stream from its start.
        while (conn_ >= 0 && (n = platform::receive_now(conn_, buffer, sizeof(buffer))) > 0) {
            data_.append(buffer, static_cast<std::size_t>(n));
        }
        return data_;
    }

private:
    platform::SocketHandle listener_ = -1, conn_ = -1;
    std::uint16_t port_ = 0;
    std::string data_;
};

TEST(AdhocClientServerText, SplitsHostAndPort) {
    struct Case {
        const char* text;
        const char* host;
        std::uint16_t port;
        std::uint16_t relay;
    };
    // 27312 stands in for a port that is absent, zero or out of range. 4294967376 is 2^32 + 80,
    // which would pass as 80 if it were cut to 32 bits. Trailing text after digits is ignored, so
    // "80x" gives 80. Two or more colons without brackets are all host. The relay is the next port
    // up, except after 65535, where 65536 would not fit and 27313 is used.
    const Case cases[] = {
        {"[::1]:27400", "::1", 27400, 27401},
        {"h:0", "h", 27312, 27313},
        {"h:99999", "h", 27312, 27313},
        {"h:4294967376", "h", 27312, 27313},
        {"h:80x", "h", 80, 81},
        {"fe80::1", "fe80::1", 27312, 27313},
        {"h:65535", "h", 65535, 27313},
        {"server.lan", "server.lan", 27312, 27313},
        {"[fe80::2]", "fe80::2", 27312, 27313},
        {"h:", "h", 27312, 27313},
    };
    for (const Case& c : cases) {
        const adhoc::HostPort hp = adhoc::split_host_port(c.text);
        EXPECT_EQ(hp.host, c.host) << c.text;
        EXPECT_EQ(hp.port, c.port) << c.text;
        EXPECT_EQ(adhoc::relay_port_for(hp.port), c.relay) << c.text;
    }
}

TEST(AdhocClientServerText, ResolverPutsIpv4First) {
    const auto list = adhoc::resolve_server("127.0.0.1", 27400);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0], loopback(27400));
    // Names under .invalid are reserved never to resolve; the failure shows as an empty list, not
    // as an exception.
    EXPECT_TRUE(adhoc::resolve_server("name.invalid", 1).empty());
}

class AdhocClientWithServer : public ::testing::Test {
protected:
    adhoc::Server server;
    std::uint16_t port = 0;
    // A fatal failure here keeps the test body from running, so the tests may take port as valid.
    void SetUp() override {
        port = start_server(server);
        ASSERT_NE(port, 0);
    }
};

TEST_F(AdhocClientWithServer, LogsInJoinsScansAndSeesPeers) {
    LogWatch log;
    TestClient a;
    a.c.start(TestClient::identity(port, 1, "A"));
    ASSERT_TRUE(a.online());
    EXPECT_TRUE(log.has("[adhoc] using ad hoc server 127.0.0.1:" + std::to_string(port)));
    EXPECT_TRUE(log.has("[adhoc] logged in to 127.0.0.1:" + std::to_string(port) + " as \"A\" " +
                        adhoc::format_mac(mac_of(1))));

    a.c.join("G");
    std::vector<CtlEvent> events;
    // Stops at the first cycle that brings events, and the comparison below then takes the whole
    // batch, so an extra event beside the expected one fails the test.
    ASSERT_TRUE(a.until([&] {
        auto e = a.c.take_events();
        events.insert(events.end(), e.begin(), e.end());
        return !events.empty();
    }));
    EXPECT_EQ(events, std::vector<CtlEvent>{CtlEvent::joined});
    EXPECT_TRUE(a.c.in_group());
    ASSERT_TRUE(a.c.group());
    EXPECT_EQ(a.c.group()->name, "G");
    // A is the first member, so the group carries its own address as host.
    EXPECT_EQ(a.c.group()->host, mac_of(1));

    a.c.scan();
    events.clear();
    ASSERT_TRUE(a.until([&] {
        auto e = a.c.take_events();
        events.insert(events.end(), e.begin(), e.end());
        return !events.empty();
    }));
    EXPECT_EQ(events, std::vector<CtlEvent>{CtlEvent::scan_complete});
    ASSERT_EQ(a.c.scan_results().size(), 1u);
    // The scan also lists the group the client itself is in.
    EXPECT_EQ(a.c.scan_results()[0], (adhoc::GroupInfo{"G", mac_of(1)}));

    // Joining the group it is in answers at once and sends nothing.
    a.run(5);
    a.c.join("G");
    EXPECT_EQ(a.c.take_events(), std::vector<CtlEvent>{CtlEvent::joined});
    // The cycles run before the join let earlier messages go out, so bytes found here could only
    // come from the join.
    EXPECT_TRUE(a.c.ctl.send.empty());

    TestClient b;
    b.c.start(TestClient::identity(port, 2, "B"));
    // Called before the login is through: the wish is kept and carried out once the client is
    // online.
    b.c.join("G");
    // Neither client has a worker thread, so both need their cycles run in turn for the news to
    // reach A.
    ASSERT_TRUE(all_until({&a, &b}, [&] { return a.c.peers().size() == 1 && b.c.in_group(); }));
    EXPECT_TRUE(log.has("[adhoc] peer joined: B"));
    EXPECT_EQ(a.c.peers()[0].name, "B");
    EXPECT_EQ(b.c.peers()[0].mac, mac_of(1));

    // The same identity again changes nothing; a changed one leaves the group.
    const auto before = log.lines().size();
    b.c.start(TestClient::identity(port, 2, "B"));
    EXPECT_EQ(log.lines().size(), before);
    // Empties the queue of what the join left, so that the next call shows only what the new name
    // causes.
    b.c.take_events();
    auto renamed = TestClient::identity(port, 2, "B2");
    b.c.start(renamed);
    EXPECT_EQ(b.c.take_events(), std::vector<CtlEvent>{CtlEvent::disconnected});
    EXPECT_FALSE(b.c.in_group());
    ASSERT_TRUE(b.online());
}

TEST(AdhocClientBackoff, WaitsLongerAndReportsOnlySomeAttempts) {
    LogWatch log;
    TestClient a;
    // With nobody listening, each attempt fails and the back-off is free to grow to its limit.
    const std::uint16_t nobody = closed_port();
    a.c.start(TestClient::identity(nobody, 1, "A"));
    std::vector<std::uint64_t> waits;
    std::uint32_t last = 0;
    ASSERT_TRUE(a.until(
        [&] {
            // A changed count marks a new failed attempt; backoff_ms then holds the wait that
            // follows it.
            if (a.c.attempts != last) {
                last = a.c.attempts;
                waits.push_back(a.c.backoff_ms);
            }
            return a.c.attempts >= 21;
        },
        50 * ms));
    // The wait doubles from 500 ms and stays at 8000 ms. The 20 waits between attempts 1 and 21
    // add up to 7.5 s + 16 * 8 s = 135.5 s of the client's time, which steps of 50 ms cover in
    // about 2710 cycles.
    const std::vector<std::uint64_t> expected = {500, 1000, 2000, 4000, 8000, 8000};
    EXPECT_EQ(std::vector<std::uint64_t>(waits.begin(), waits.begin() + 6), expected);
    const std::string reach =
        "[adhoc] cannot reach the ad hoc server 127.0.0.1:" + std::to_string(nobody) + " (attempt ";
    std::vector<std::string> reported;
    for (const auto& line : log.lines()) {
        // The prefix ends just before the number, so what is left of a matching line is the
        // attempt and its bracket, such as "10)".
        if (line.rfind(reach, 0) == 0) reported.push_back(line.substr(reach.size()));
    }
    // Attempt 21 is made as well but not logged, which shows that the reports do not simply go on
    // after the 20th.
    EXPECT_EQ(reported, (std::vector<std::string>{"1)", "10)", "20)"}));
    EXPECT_EQ(a.resolutions, 1);  // one list, tried again and again
}

TEST_F(AdhocClientWithServer, TriesTheNextAddressAndBacksOffAfreshAfterLogin) {
    TestClient a;
    const std::uint16_t nobody = closed_port();
    // The dead address comes first, so getting online proves that the client moved on within the
    // list; the resolution count shows that it did not ask for a new one.
    a.resolve = [&](const std::string&, std::uint16_t) {
        return std::vector<platform::SocketAddress>{loopback(nobody), loopback(port)};
    };
    a.c.start(TestClient::identity(port, 1, "A"));
    ASSERT_TRUE(a.until([&] { return a.c.server_state() == ServerState::online; }, 10 * ms));
    EXPECT_EQ(a.resolutions, 1);
    EXPECT_EQ(a.c.current_address, loopback(port));
    // The login clears the back-off. After the server stops, the first wait is therefore 500 ms
    // again and not a continuation of earlier doubling.
    EXPECT_EQ(a.c.backoff_ms, 0u);
    server.stop();
    ASSERT_TRUE(a.until([&] { return a.c.server_state() == ServerState::connecting; }));
    EXPECT_EQ(a.c.backoff_ms, 500u);
    EXPECT_EQ(a.c.reconnects, 1u);
}

TEST_F(AdhocClientWithServer, RegainsTheGroupWithinTenSecondsOnly) {
    // Both passes use the fixture's server: the first leaves it running again for the second.
    for (const bool late : {false, true}) {
        LogWatch log;
        TestClient a;
        a.c.start(TestClient::identity(port, 1, "A"));
        a.c.join("G");
        ASSERT_TRUE(a.until([&] { return a.c.in_group(); }));
        // Takes away the event of the first join, so that the list read after the reconnect holds
        // only what the interruption caused.
        a.c.take_events();
        server.stop();
        ASSERT_TRUE(a.until([&] { return a.c.group_lost; }));
        EXPECT_TRUE(log.has("[adhoc] lost the server connection: closed"));
        // Moves the client 10.5 s on, past the ten-second window, without waiting in real time.
        if (late) a.time += 10500 * ms;
        // The same port again, because the client goes on trying the address it already has.
        ASSERT_TRUE(server.start(adhoc::ServerConfig{port, false}));
        // The clock moves only while the client waits out its back-off, not while its link
        // waits for the server: the window is measured on the client's own time.
        ASSERT_TRUE(a.until(
            [&] {
                if (!a.c.ctl.has_socket()) a.time += 5 * ms;
                // The flag falls in both outcomes, on regaining the group and on giving it up, so
                // one condition serves both passes.
                return !a.c.group_lost;
            },
            0));
        const auto events = a.c.take_events();
        if (late) {
            EXPECT_EQ(events, std::vector<CtlEvent>{CtlEvent::disconnected});
            EXPECT_FALSE(a.c.in_group());
            EXPECT_TRUE(log.has("[adhoc] the group is lost; reporting a disconnect to the game"));
        } else {
            // Regained in time, the group was never reported as lost: the game sees no event at
            // all.
            EXPECT_TRUE(events.empty());
            EXPECT_TRUE(a.c.in_group());
            EXPECT_TRUE(log.has("[adhoc] rejoined group G after reconnecting"));
        }
    }
}

TEST(AdhocClientTimeouts, JoinAndScanUnansweredForFifteenSeconds) {
    LogWatch log;
    SilentServer silent;
    TestClient a;
    a.c.start(TestClient::identity(silent.port(), 1, "A"));
    // Passes although the server never answers, so being online does not depend on a reply to the
    // login.
    ASSERT_TRUE(a.online());
    a.c.join("G");
    a.c.scan();
    a.run(10);
    EXPECT_TRUE(a.c.take_events().empty());
    // Puts the clock at about 14.91 s after the two requests, just short of the limit; the 200 ms
    // further down bring it to about 15.11 s, just beyond.
    a.time += 14900 * ms;
    a.run(1);
    EXPECT_TRUE(a.c.take_events().empty());
    a.time += 200 * ms;
    a.run(3);
    // Two errors, one for the join and one for the scan: each request is answered on its own.
    EXPECT_EQ(a.c.take_events(), (std::vector<CtlEvent>{CtlEvent::error, CtlEvent::error}));
    EXPECT_TRUE(log.has("[adhoc] could not join group G: the server did not answer"));
    EXPECT_TRUE(log.has("[adhoc] scan failed: the server did not answer"));
    // The wish is dropped too, so the client does not ask for the group again later.
    EXPECT_FALSE(a.c.wanted_group);
    // Login, connect and scan, then pings (0) and the disconnect (3) once the join gave up.
    const std::size_t head = ctl::login_size + ctl::connect_size + 1;
    // The search starts behind the login, connect and one-byte scan messages, so a byte of value 3
    // inside them cannot be taken for the disconnect. The condition also keeps the client cycling
    // until that message has gone out.
    ASSERT_TRUE(a.until([&] { return silent.received().find('\x03', head) != std::string::npos; }));
    const std::string& got = silent.received();
    EXPECT_EQ(got.substr(0, head), ctl::login(mac_of(1), "A", product) + ctl::connect("G") +
                                       ctl::opcode_only(ctl::Opcode::scan));
}

TEST(AdhocClientTimeouts, ConnectThatNeverCompletesFailsAfterEightSeconds) {
    // No completion event ever comes for a link that is not connected: only the time rule.
    adhoc::Link link;
    // The link is started at time 0, and service() is then called with no socket events, so a
    // refusal by the system is not seen here.
    ASSERT_TRUE(link.connect(loopback(closed_port()), 0));
    link.service(0, 8000 * ms);
    EXPECT_TRUE(link.has_socket());
    // Times are in nanoseconds: at exactly 8 s the link still stands, and one nanosecond later it
    // has failed and given up its socket.
    link.service(0, 8000 * ms + 1);
    EXPECT_TRUE(link.failed);
    EXPECT_FALSE(link.has_socket());
}

TEST(AdhocClientOffline, NoServerMeansErrorsForJoinAndScan) {
    LogWatch log;
    TestClient a;
    // An empty server text means that none is configured.
    a.c.start(adhoc::Identity{"", "A", mac_of(1), product});
    EXPECT_TRUE(log.has("[adhoc] no ad hoc server is configured; ad hoc play is offline"));
    EXPECT_EQ(a.c.server_state(), ServerState::off);
    a.c.join("G");
    a.c.scan();
    // Both errors are there before a single cycle has run, and the second call finds nothing:
    // events are handed out once.
    EXPECT_EQ(a.c.take_events(), (std::vector<CtlEvent>{CtlEvent::error, CtlEvent::error}));
    EXPECT_TRUE(a.c.take_events().empty());
    a.run(5);
    EXPECT_EQ(a.resolutions, 0);
}

// Bytes fed straight into the control link of a client that believes it is logged in.
struct FedClient : TestClient {
    // Sets by hand the state that a login, a sent join and a sent scan would leave. Without the
    // pending flags, the answers fed in would have no request to complete and the expected events
    // would not come.
    FedClient() {
        c.start(adhoc::Identity{"127.0.0.1:1", "A", mac_of(1), product});
        c.logged_in = true;
        c.wanted_group = "G";
        c.join_pending = true;
        c.scan_wanted = c.scan_pending = c.scan_sent = true;
    }
    // Bytewise feeding runs the parser after each byte, so an incomplete message has to stay in
    // the buffer untouched until its last byte arrives.
    void feed(const std::string& bytes, bool one_at_a_time) {
        if (!one_at_a_time) {
            c.ctl.receive += bytes;
            c.handle_ctl_input();
            return;
        }
        for (char b : bytes) {
            c.ctl.receive += b;
            c.handle_ctl_input();
        }
    }
};

TEST(AdhocClientInput, EveryMessageWholeOrAByteAtATime) {
    for (const bool bytewise : {false, true}) {
        FedClient f;
        // The last argument of peer_joined is the number by which peer_left names a member: 9
        // removes C and leaves B with 7. The ping, the chat line and the peer messages raise no
        // event, so only the scan and the join show up, in stream order.
        const std::string stream =
            ctl::opcode_only(ctl::Opcode::ping) + ctl::peer_joined("B", mac_of(2), 7) +
            ctl::peer_joined("me", mac_of(1), 8) + ctl::peer_joined("C", mac_of(3), 9) +
            ctl::scan_result("G", mac_of(2)) + ctl::opcode_only(ctl::Opcode::scan_complete) +
            ctl::joined(mac_of(2)) + ctl::chat_message("hi", "B") + ctl::peer_left(9);
        f.feed(stream, bytewise);
        EXPECT_TRUE(f.c.ctl.receive.empty());
        EXPECT_EQ(f.c.take_events(),
                  (std::vector<CtlEvent>{CtlEvent::scan_complete, CtlEvent::joined}));
        EXPECT_EQ(f.c.scan_results(), (std::vector<adhoc::GroupInfo>{{"G", mac_of(2)}}));
        const auto peers = f.c.peers();
        ASSERT_EQ(peers.size(), 1u) << bytewise;  // own MAC ignored, C left
        EXPECT_EQ(peers[0].name, "B");
        EXPECT_EQ(f.c.group()->host, mac_of(2));
        // A repeated announcement overwrites the row without a new "peer joined" line.
        LogWatch log;
        // The address identifies the member: the new name and number 11 land in B's row instead of
        // adding a second one.
        f.feed(ctl::peer_joined("B-renamed", mac_of(2), 11), bytewise);
        EXPECT_EQ(f.c.peers()[0].name, "B-renamed");
        EXPECT_FALSE(log.has("[adhoc] peer joined: B-renamed"));
    }
}

TEST(AdhocClientInput, UnknownOpcodesDropTheLink) {
    for (const int opcode : {1, 9}) {
        LogWatch log;
        FedClient f;
        // A valid ping goes first and a join confirmation last, so the test shows that reading
        // gets as far as the bad opcode and that the rest of the buffer is thrown away with the
        // link.
        f.feed(ctl::opcode_only(ctl::Opcode::ping) + std::string(1, static_cast<char>(opcode)) +
                   ctl::joined(mac_of(2)),
               false);
        EXPECT_TRUE(log.has("[adhoc] the server sent an unknown adhocctl opcode " +
                            std::to_string(opcode) + "; reconnecting"));
        EXPECT_TRUE(log.has("[adhoc] lost the server connection: protocol error"));
        EXPECT_TRUE(f.c.ctl.receive.empty());
        EXPECT_FALSE(f.c.in_group());  // nothing after the bad opcode was read
        EXPECT_EQ(f.c.server_state(), ServerState::connecting);
    }
}

TEST(AdhocClientInput, BadBytesBeforeACloseAreOneLoss) {
    LogWatch log;
    FedClient f;
    f.c.drop_ctl = false;  // as after the worker's first cycle
    // With no join or scan under way, neither can add a time-out of its own to the one call below.
    f.c.join_pending = f.c.scan_wanted = false;
    f.c.ctl.receive = std::string(1, '\x09');
    // Unread bad bytes and a failed link at once: maintain_ctl() has two reasons to drop the
    // connection in the same call. The bytes give the reason reported, and the loss is counted
    // once, so the back-off is 500 ms and not already doubled to 1000.
    f.c.ctl.failed = true;
    f.c.maintain_ctl(f.time);
    EXPECT_EQ(f.c.last_error, "protocol error");
    EXPECT_EQ(f.c.backoff_ms, 500u);
    EXPECT_EQ(f.c.attempts, 1u);
    EXPECT_EQ(f.c.reconnects, 1u);
    EXPECT_EQ(log.count("[adhoc] lost the server connection: protocol error"), 1);
    EXPECT_TRUE(log.has("[adhoc] cannot reach the ad hoc server 127.0.0.1:1 (attempt 1)"));
}

TEST(AdhocClientInput, LateScanCompleteReplacesResultsSilently) {
    FedClient f;
    // Otherwise the join would time out as well and add a second error.
    f.c.join_pending = false;
    f.c.scan_done = {{"OLD", mac_of(5)}};
    f.c.scan_started = f.time.load();
    // One millisecond past the 15 s limit, counted from scan_started.
    f.time += 15 * sec + ms;
    f.c.maintain_ctl(f.time);
    EXPECT_EQ(f.c.take_events(), std::vector<CtlEvent>{CtlEvent::error});
    // The game has already been told that the scan failed, so the late answer raises no event, but
    // its list still takes the place of "OLD".
    f.feed(ctl::scan_result("NEW", mac_of(6)) + ctl::opcode_only(ctl::Opcode::scan_complete),
           false);
    EXPECT_TRUE(f.c.take_events().empty());
    EXPECT_EQ(f.c.scan_results(), (std::vector<adhoc::GroupInfo>{{"NEW", mac_of(6)}}));
}

}  // namespace
