// The client's datagram and stream sockets: between clients in one group through the real
// server on loopback, against a fake relay, and on bytes fed straight into a relay link.

#include "client_fixture.h"
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <random>

namespace {

using namespace adhoc_test;
namespace relay = varnel::adhoc::relay;
using adhoc::StreamState;
using Impl = adhoc::Client::Impl;

std::string digest(const std::string& data) {
    return platform::sha256_bytes(
        {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
}

std::string pattern(std::size_t n, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

// A relay that accepts every link and closes it at once, counting them.
class ClosingRelay {
public:
    ClosingRelay() { listener_ = listen_on_loopback(16, port_); }
    ~ClosingRelay() { platform::close_socket(listener_); }
    std::uint16_t port() const { return port_; }
    int serve() {
        platform::SocketAddress peer;
        platform::SocketHandle s;
        while ((s = platform::accept_socket(listener_, peer)) >= 0) {
            platform::close_socket(s);
            ++accepted_;
        }
        return accepted_;
    }

private:
    platform::SocketHandle listener_ = -1;
    std::uint16_t port_ = 0;
    int accepted_ = 0;
};

// A client that believes it is in a confirmed group, with its relay at the given port. It is
// not started, so no control link runs that could take the group away again.
struct GroupedClient : TestClient {
    explicit GroupedClient(std::uint16_t relay_port = 1) {
        c.identity = adhoc::Identity{"127.0.0.1:1", "A", mac_of(1), product};
        c.group_confirmed = true;
        c.current_address = loopback(1);
        c.relay_port = relay_port;
    }
};

// Three clients in group G through the real server (C only once added).
class AdhocClientRelay : public ::testing::Test {
protected:
    adhoc::Server server;
    std::uint16_t port = 0;
    TestClient a, b, c;
    std::vector<TestClient*> running{&a, &b};

    void SetUp() override {
        port = start_server(server);
        ASSERT_NE(port, 0);
        a.c.start(TestClient::identity(port, 1, "A"));
        b.c.start(TestClient::identity(port, 2, "B"));
        a.c.join("G");
        b.c.join("G");
        ASSERT_TRUE(wait([&] { return a.c.peers().size() == 1 && b.c.peers().size() == 1; }));
    }
    void add_c() {
        running.push_back(&c);
        c.c.start(TestClient::identity(port, 3, "C"));
        c.c.join("G");
        ASSERT_TRUE(wait([&] { return a.c.peers().size() == 2 && c.c.peers().size() == 2; }));
    }
    bool wait(const std::function<bool()>& condition) { return all_until(running, condition); }
    static bool linked(Impl& x, int handle) {
        std::lock_guard lock(x.mutex);
        auto it = x.pdp_sockets.find(handle);
        return it != x.pdp_sockets.end() && it->second.link.connected;
    }
    // The relay needs the init before it routes; a round of datagrams from A's pa to B's pb
    // shows it is there. Every hello the server relayed reaches B before the cases start: none
    // is left in flight to be taken for a case's datagram.
    void settle_routes(int pa, int pb) {
        const std::string hello = "hello";
        int round = 0;
        ASSERT_TRUE(wait([&] {
            if (round++ % 100 == 0) a.c.pdp_send(pa, mac_of(2), 32768, hello.data(), hello.size());
            return b.c.pdp_peek(pb).has_value();
        }));
        const auto hellos = a.c.packets_out;
        const auto s = status_where(
            [&](const auto& st) { return st.relayed_packets + st.dropped_datagrams == hellos; });
        ASSERT_EQ(s.relayed_packets + s.dropped_datagrams, hellos);
        ASSERT_TRUE(wait([&] { return b.c.packets_in == s.relayed_packets; }));
        while (b.c.pdp_receive(pb)) {}
    }
    // The published status once it shows what pred wants (the server publishes it four times
    // a second), while the clients go on cycling.
    adhoc::ServerStatus status_where(const std::function<bool(const adhoc::ServerStatus&)>& pred) {
        adhoc::ServerStatus s;
        wait([&] { return pred(s = server.status()); });
        return s;
    }
};

TEST_F(AdhocClientRelay, DatagramsBetweenClients) {
    add_c();
    const int pa = a.c.pdp_open(0, 65536);
    const int pb = b.c.pdp_open(0, 65536);
    const int pc = c.c.pdp_open(0, 3);
    EXPECT_EQ(a.c.pdp_sockets.at(pa).port, 32768);
    ASSERT_TRUE(wait([&] { return linked(a.c, pa) && linked(b.c, pb) && linked(c.c, pc); }));
    ASSERT_NO_FATAL_FAILURE(settle_routes(pa, pb));

    struct Case {
        const char* what;
        std::size_t size;
        bool arrives;
    };
    for (const Case& k :
         {Case{"small", 1, true}, Case{"largest", 10240, true}, Case{"too large", 10241, false}}) {
        const std::string data = pattern(k.size);
        const auto dropped = a.c.dropped;
        EXPECT_TRUE(a.c.pdp_send(pa, mac_of(2), 32768, data.data(), data.size())) << k.what;
        EXPECT_EQ(a.c.dropped, dropped + (k.arrives ? 0 : 1)) << k.what;
        if (!k.arrives) continue;
        ASSERT_TRUE(wait([&] { return b.c.pdp_peek(pb) == data.size(); })) << k.what;
        const auto got = b.c.pdp_receive(pb);
        EXPECT_EQ(got->mac, mac_of(1)) << k.what;
        EXPECT_EQ(got->port, 32768) << k.what;
        EXPECT_EQ(got->data, data) << k.what;
        EXPECT_EQ(b.c.pdp_waiting_bytes(pb), 0u);
    }

    // A broadcast goes to both peers as two frames; C's buffer of 3 bytes takes 3, not 4.
    const auto out = a.c.packets_out;
    const std::string two = "ab";
    ASSERT_TRUE(a.c.pdp_send(pa, adhoc::broadcast_mac, 32768, two.data(), two.size()));
    EXPECT_EQ(a.c.packets_out, out + 2);
    ASSERT_TRUE(wait([&] { return b.c.pdp_peek(pb) && c.c.pdp_peek(pc); }));
    LogWatch log;
    const std::string one = "c", more = "de";
    a.c.pdp_send(pa, mac_of(3), 32768, one.data(), 1);
    a.c.pdp_send(pa, mac_of(3), 32768, more.data(), 2);
    ASSERT_TRUE(wait([&] { return c.c.packets_in == 3; }));
    EXPECT_EQ(c.c.pdp_waiting_bytes(pc), 3u);  // filled exactly; the third dropped
    EXPECT_EQ(c.c.dropped, 1u);
    EXPECT_TRUE(
        log.has("[adhoc-net] pdp " + std::to_string(pc) + " buffer full; datagram dropped"));

    // A closed socket still gives what it queued until the worker frees it.
    c.c.pdp_close(pc);
    EXPECT_EQ(c.c.pdp_receive(pc)->data, "ab");
    EXPECT_FALSE(c.c.pdp_send(pc, mac_of(1), 1, one.data(), 1));
    c.run(1);
    EXPECT_FALSE(c.c.pdp_receive(pc));
}

TEST(AdhocClientDatagrams, PortsAreHandedOutAndReused) {
    TestClient t;
    const int first = t.c.pdp_open(0, 100);
    const int second = t.c.pdp_open(0, 100);
    EXPECT_EQ(t.c.pdp_sockets.at(first).port, 32768);
    EXPECT_EQ(t.c.pdp_sockets.at(second).port, 32769);
    EXPECT_EQ(t.c.pdp_open(32769, 100), 0);  // in use
    t.c.pdp_close(first);
    const int again = t.c.pdp_open(32768, 0);  // a closing socket holds no port
    EXPECT_GT(again, second);
    EXPECT_EQ(t.c.pdp_sockets.at(again).buffer_size, 1u);
    t.run(1);
    EXPECT_EQ(t.c.pdp_sockets.count(first), 0u);
    EXPECT_EQ(t.c.pdp_open(0, 1), again + 1);
    EXPECT_EQ(t.c.pdp_sockets.at(again + 1).port, 32770);
}

TEST(AdhocClientDatagrams, SendOutsideAGroupIsDropped) {
    TestClient t;
    const int h = t.c.pdp_open(0, 100);
    const std::string data = "x";
    EXPECT_TRUE(t.c.pdp_send(h, mac_of(2), 1, data.data(), 1));
    EXPECT_EQ(t.c.dropped, 1u);
    EXPECT_FALSE(t.c.pdp_send(h + 1, mac_of(2), 1, data.data(), 1));
}

std::string frame(int n, std::size_t size) {
    return relay::pdp_header(mac_of(n), static_cast<std::uint16_t>(n),
                             static_cast<std::uint32_t>(size)) +
           pattern(size, n);
}

TEST(AdhocClientDatagrams, BroadcastWithoutPeersAndAOneByteBuffer) {
    LogWatch log;
    GroupedClient t;
    const int h = t.c.pdp_open(0, 0);  // stored as 1
    auto& s = t.c.pdp_sockets.at(h);
    s.link.socket = platform::open_tcp(platform::AddressFamily::ipv4);
    const std::string two = "ab";
    EXPECT_TRUE(t.c.pdp_send(h, adhoc::broadcast_mac, 1, two.data(), 2));
    EXPECT_EQ(t.c.packets_out, 0u);
    EXPECT_TRUE(s.link.send.empty());
    s.link.receive = frame(2, 2) + frame(3, 1);
    t.c.read_relay_datagrams(h, s);
    ASSERT_EQ(s.received.size(), 1u);
    EXPECT_EQ(s.received.front().data.size(), 1u);
    EXPECT_EQ(t.c.dropped, 1u);
    EXPECT_TRUE(log.has("[adhoc-net] pdp " + std::to_string(h) + " buffer full; datagram dropped"));
}

TEST(AdhocClientDatagrams, RelayFramesWholeSplitAndOversized) {
    struct Case {
        const char* what;
        std::size_t size;
        bool delivered;
    };
    for (const Case& k : {Case{"largest", 20480, true}, Case{"oversized", 20481, false}}) {
        LogWatch log;
        GroupedClient t;
        const int h = t.c.pdp_open(0, 100000);
        auto& s = t.c.pdp_sockets.at(h);
        // A byte at a time: the header is read once, the frame delivered with its last byte.
        for (char byte : frame(2, k.size)) {
            s.link.receive += byte;
            t.c.read_relay_datagrams(h, s);
            if (s.link.failed) break;
        }
        EXPECT_EQ(s.received.size(), k.delivered ? 1u : 0u) << k.what;
        EXPECT_EQ(s.link.failed, !k.delivered) << k.what;
        EXPECT_EQ(log.has("[adhoc] the relay sent an oversized datagram; reconnecting the socket"),
                  !k.delivered)
            << k.what;
        if (k.delivered) {
            EXPECT_EQ(s.received.front().data, pattern(k.size, 2));
        }
    }
}

TEST(AdhocClientDatagrams, FramesBeforeALossAreDeliveredAndRetriesBackOff) {
    GroupedClient t;
    const int h = t.c.pdp_open(0, 100000);
    auto& s = t.c.pdp_sockets.at(h);
    const std::string third = frame(4, 100);
    s.link.receive = frame(2, 10) + frame(3, 20) + third.substr(0, 50);
    s.link.failed = true;
    t.c.current_address.reset();  // nothing to reopen to: the back-off alone is seen
    t.c.maintain_datagrams(t.time);
    ASSERT_EQ(s.received.size(), 2u);
    EXPECT_EQ(s.received[1].mac, mac_of(3));
    EXPECT_FALSE(s.partial);
    EXPECT_TRUE(s.link.receive.empty());
    std::vector<std::uint64_t> waits = {s.retry_ms};
    for (int i = 0; i < 5; ++i) {
        s.link.failed = true;
        t.c.maintain_datagrams(t.time);
        waits.push_back(s.retry_ms);
    }
    EXPECT_EQ(waits, (std::vector<std::uint64_t>{250, 500, 1000, 2000, 4000, 4000}));
}

// The clock moves only while the socket waits for its retry: a link that is open waits for the
// relay and the kernel, whose real time must not count as time the link stayed up.
TEST(AdhocClientDatagrams, LinksToARelayThatClosesThemWaitUpToFourSeconds) {
    ClosingRelay relay_end;
    GroupedClient t(relay_end.port());
    const int h = t.c.pdp_open(0, 100);
    std::vector<std::uint64_t> waits;
    std::int64_t last = 0;
    ASSERT_TRUE(t.until(
        [&] {
            relay_end.serve();
            const auto& s = t.c.pdp_sockets.at(h);
            if (s.next_open != last) waits.push_back(s.retry_ms);
            last = s.next_open;
            if (!s.link.has_socket()) t.time += 10 * ms;
            return waits.size() >= 6;
        },
        0));
    EXPECT_EQ(waits, (std::vector<std::uint64_t>{250, 500, 1000, 2000, 4000, 4000}));
}

TEST_F(AdhocClientRelay, WithTheServerGoneNoDatagramLinkIsReopened) {
    const int pa = a.c.pdp_open(0, 100);
    ASSERT_TRUE(wait([&] { return linked(a.c, pa); }));
    server.stop();
    ASSERT_TRUE(a.until([&] { return a.c.server_state() == adhoc::ServerState::connecting; }));
    // The lost control link closed the relay links; without a confirmed group none reopens. (The
    // relay link's own close may have been seen a cycle earlier and set a retry: it stays unused.)
    LogWatch log;
    const auto retry = a.c.pdp_sockets.at(pa).retry_ms;
    a.run(200, 50 * ms);
    EXPECT_FALSE(a.c.pdp_sockets.at(pa).link.has_socket());
    EXPECT_EQ(a.c.pdp_sockets.at(pa).retry_ms, retry);  // a reopen would have failed, backing off
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.rfind("[adhoc-net] relay > init", 0), std::string::npos) << line;
    }
}

// A control server that answers the join and nothing else, while nobody listens on its relay
// port: the relay is gone but the group stays.
class JoinOnlyServer {
public:
    JoinOnlyServer() {
        for (int attempt = 0; attempt < 50 && port_ == 0; ++attempt) {
            listener_ = platform::open_tcp(platform::AddressFamily::ipv4);
            platform::bind_socket(listener_, loopback(0));
            const std::uint16_t port = platform::local_address(listener_).port();
            // The relay port must refuse: nothing may be bound there.
            const platform::SocketHandle probe = platform::open_tcp(platform::AddressFamily::ipv4);
            const bool relay_free = platform::bind_socket(probe, loopback(port + 1));
            platform::close_socket(probe);
            if (port < 65534 && relay_free) {
                platform::listen_socket(listener_, 4);
                platform::set_nonblocking(listener_);
                port_ = port;
            } else {
                platform::close_socket(listener_);
            }
        }
    }
    ~JoinOnlyServer() {
        platform::close_socket(conn_);
        platform::close_socket(listener_);
    }
    std::uint16_t port() const { return port_; }
    void serve() {
        if (conn_ < 0) {
            platform::SocketAddress peer;
            conn_ = platform::accept_socket(listener_, peer);
        }
        char buffer[4096];
        long n;
        while (conn_ >= 0 && (n = platform::receive_now(conn_, buffer, sizeof(buffer))) > 0) {
            received_ += static_cast<std::size_t>(n);
        }
        if (!answered_ &&
            received_ >= varnel::adhoc::ctl::login_size + varnel::adhoc::ctl::connect_size) {
            const std::string joined = varnel::adhoc::ctl::joined(mac_of(1));
            platform::send_bytes(conn_, joined.data(), joined.size());
            answered_ = true;
        }
    }

private:
    platform::SocketHandle listener_ = -1, conn_ = -1;
    std::uint16_t port_ = 0;
    std::size_t received_ = 0;
    bool answered_ = false;
};

TEST(AdhocClientDatagrams, WithTheRelayGoneLinksRetryUpToFourSeconds) {
    JoinOnlyServer control;
    ASSERT_NE(control.port(), 0);
    TestClient t;
    t.c.start(TestClient::identity(control.port(), 1, "A"));
    t.c.join("G");
    const int h = t.c.pdp_open(0, 100);
    std::vector<std::uint64_t> waits;
    std::int64_t last = 0;
    ASSERT_TRUE(t.until(
        [&] {
            control.serve();
            const auto& s = t.c.pdp_sockets.at(h);
            if (s.next_open != last) waits.push_back(s.retry_ms);
            last = s.next_open;
            return waits.size() >= 6;
        },
        10 * ms));
    EXPECT_EQ(waits, (std::vector<std::uint64_t>{250, 500, 1000, 2000, 4000, 4000}));
    EXPECT_TRUE(t.c.in_group());
}

// A guest's datagram or stream data ends the sender's poll at once: its cycle waits for the
// sockets for two minutes here, so without the wake the data would sit in the queue until the
// test gave up.
TEST_F(AdhocClientRelay, SendingEndsTheWorkersPollAtOnce) {
    const int pa = a.c.pdp_open(0, 65536);
    const int pb = b.c.pdp_open(0, 65536);
    ASSERT_TRUE(wait([&] { return linked(a.c, pa) && linked(b.c, pb); }));
    ASSERT_NO_FATAL_FAILURE(settle_routes(pa, pb));

    for (const std::string data : {"first", "second", "third"}) {
        std::atomic<bool> cycled{false};
        std::thread sender([&] {
            a.c.cycle(120000);  // the send below ends this poll
            cycled = true;
            a.c.cycle(120000);  // flushes the datagram, then waits again until the next wake
        });
        // Whether the sender is already in its poll or not, the send is what ends that poll.
        EXPECT_TRUE(a.c.pdp_send(pa, mac_of(2), 32768, data.data(), data.size()));
        const bool arrived = b.until([&] { return b.c.pdp_peek(pb).has_value(); });
        const auto start = std::chrono::steady_clock::now();
        while (!cycled && !out_of_patience(start)) std::this_thread::yield();
        const bool poll_ended = cycled;
        // The second cycle ends with the next wake.
        a.c.wake_worker();
        sender.join();
        ASSERT_TRUE(arrived) << data;
        EXPECT_TRUE(poll_ended) << data;
        EXPECT_EQ(b.c.pdp_receive(pb)->data, data);
    }
}

// Streams.

TEST_F(AdhocClientRelay, StreamCarriesBlocksIntactAndDrainsBeforeDisconnect) {
    const int listener = b.c.ptp_listen(20, 1 << 20, 4);
    const int open = a.c.ptp_open(0, mac_of(2), 20, 1 << 20, 100000, 50);
    int accepted = 0;
    ASSERT_TRUE(wait([&] {
        if (accepted == 0) accepted = b.c.ptp_accept(listener);
        return accepted != 0 && a.c.ptp_info(open).state == 3 &&
               b.c.ptp_sockets.at(accepted).link.connected;
    }));
    const auto before = server.status().relayed_packets;
    const std::string data = pattern(120000);
    EXPECT_EQ(a.c.ptp_send(open, data.data(), data.size()), 120000u);
    {
        const std::string& queued = a.c.ptp_sockets.at(open).link.send;
        const auto at = [&](std::size_t offset) {
            std::uint32_t n = 0;
            for (int i = 3; i >= 0; --i)
                n = n << 8 | static_cast<unsigned char>(queued[offset + i]);
            return n;
        };
        EXPECT_EQ(at(0), 51200u);
        EXPECT_EQ(at(51204), 51200u);
        EXPECT_EQ(at(102408), 17600u);
    }
    EXPECT_EQ(a.c.packets_out, 1u);
    ASSERT_TRUE(wait([&] { return b.c.ptp_info(accepted).waiting == data.size(); }));
    // Closed at A, the stream is disconnected at B, which still reads what arrived before.
    a.c.ptp_close(open);
    std::string got;
    ASSERT_TRUE(wait([&] {
        return b.c.ptp_info(accepted).state ==
               static_cast<std::uint32_t>(StreamState::disconnected);
    }));
    char buffer[8192];
    std::uint64_t n;
    while ((n = b.c.ptp_receive(accepted, buffer, sizeof(buffer))) > 0) got.append(buffer, n);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_EQ(digest(got), digest(data));
    const auto s = status_where([&](const auto& st) { return st.relayed_packets >= before + 3; });
    EXPECT_EQ(s.relayed_packets, before + 3);
}

TEST_F(AdhocClientRelay, SmallReaderLosesNothing) {
    const int listener = b.c.ptp_listen(21, 4096, 1);
    const int open = a.c.ptp_open(0, mac_of(2), 21, 65536, 100000, 50);
    int accepted = 0;
    ASSERT_TRUE(wait([&] {
        if (accepted == 0) accepted = b.c.ptp_accept(listener);
        return accepted != 0 && a.c.ptp_info(open).state == 3 &&
               b.c.ptp_sockets.at(accepted).link.connected;
    }));
    const std::string data = pattern(1 << 20, 7);
    std::size_t sent = 0;
    std::string got;
    char buffer[4096];
    int round = 0;
    ASSERT_TRUE(wait([&] {
        if (sent < data.size()) sent += a.c.ptp_send(open, data.data() + sent, data.size() - sent);
        // A slow reader: one read of at most 4096 bytes every third round.
        if (round++ % 3 == 0) {
            const auto n = b.c.ptp_receive(accepted, buffer, sizeof(buffer));
            got.append(buffer, n);
        }
        return got.size() == data.size();
    }));
    EXPECT_EQ(digest(got), digest(data));
    EXPECT_EQ(b.c.ptp_sockets.at(accepted).receive_buffer.size(), 0u);
}

// Two clients with their own worker threads, as the game runs them, through the fixture's
// server.
struct WorkerPair {
    std::unique_ptr<Impl> a = std::make_unique<Impl>(Impl::Options{});
    std::unique_ptr<Impl> b = std::make_unique<Impl>(Impl::Options{});

    static bool wait(const std::function<bool()>& condition) {
        const auto start = std::chrono::steady_clock::now();
        while (!out_of_patience(start)) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }
    bool meet(std::uint16_t port) {
        a->start(TestClient::identity(port, 11, "A"));
        b->start(TestClient::identity(port, 12, "B"));
        a->join("W");
        b->join("W");
        return wait([&] { return a->peers().size() == 1 && b->peers().size() == 1; });
    }
    ~WorkerPair() {
        a->shutdown();
        b->shutdown();
    }
};

// Many blocks written while the guest thread goes on queueing: the sender is held back once the
// reader's buffer is full and the path behind it too, and goes on when the reader does; every
// byte arrives once and in order.
TEST_F(AdhocClientRelay, StreamThroughWorkersHoldsBackAndResumesInOrder) {
    WorkerPair w;
    ASSERT_TRUE(w.meet(port));
    // A send room larger than the kernel takes at once: the worker is left with part of what it
    // took while the guest queues more behind it.
    constexpr std::uint64_t send_room = 4 << 20, read_room = 100000;
    const int listener = w.b->ptp_listen(30, read_room, 1);
    const int open = w.a->ptp_open(0, mac_of(12), 30, send_room, 100000, 50);
    int accepted = 0;
    ASSERT_TRUE(w.wait([&] {
        if (accepted == 0) accepted = w.b->ptp_accept(listener);
        return accepted != 0 && w.a->ptp_info(open).state == 3 &&
               w.b->ptp_info(accepted).state == 3;
    }));
    const std::string data = pattern(40 << 20, 9);
    std::size_t sent = 0;
    auto send_more = [&] {
        const std::uint64_t n = w.a->ptp_send(open, data.data() + sent, data.size() - sent);
        EXPECT_LE(n, send_room);
        sent += n;
        return n;
    };
    // Nothing is read until the reader's buffer is full and a send finds no room.
    ASSERT_TRUE(w.wait([&] {
        const bool full = w.b->ptp_info(accepted).waiting >= read_room;
        return (send_more() == 0 && full) || sent == data.size();
    }));
    std::string got;
    std::vector<char> buffer(70001);
    ASSERT_TRUE(w.wait([&] {
        if (sent < data.size()) send_more();
        const std::uint64_t n = w.b->ptp_receive(accepted, buffer.data(), buffer.size());
        got.append(buffer.data(), n);
        return got.size() >= data.size();
    }));
    EXPECT_EQ(got.size(), data.size());
    EXPECT_EQ(digest(got), digest(data));
}

TEST_F(AdhocClientRelay, StreamsAreLostWithTheGroup) {
    const int listener = b.c.ptp_listen(22, 1000, 1);
    const int open = a.c.ptp_open(0, mac_of(2), 22, 1000, 100000, 50);
    int accepted = 0;
    ASSERT_TRUE(wait([&] {
        if (accepted == 0) accepted = b.c.ptp_accept(listener);
        return accepted != 0 && a.c.ptp_info(open).state == 3;
    }));
    LogWatch log;
    a.c.leave();
    EXPECT_EQ(a.c.ptp_info(open).state, static_cast<std::uint32_t>(StreamState::disconnected));
    EXPECT_TRUE(log.has("[adhoc-net] stream " + std::to_string(open) + " lost with the group"));
}

TEST(AdhocClientStreams, ConnectAttemptsThenRefused) {
    ClosingRelay relay_end;
    GroupedClient t(relay_end.port());
    const int h = t.c.ptp_open(0, mac_of(2), 1, 100, 5000, 2);
    std::vector<std::int64_t> opened;
    // The clock moves only while the stream waits for its retry, not while a link waits for the
    // relay and the kernel: the gaps measure the retry wait itself.
    ASSERT_TRUE(t.until(
        [&] {
            const int n = relay_end.serve();
            if (n > static_cast<int>(opened.size())) opened.push_back(t.time.load());
            if (!t.c.ptp_sockets.at(h).link.has_socket()) t.time += 5 * ms;
            return t.c.ptp_info(h).state == static_cast<std::uint32_t>(StreamState::refused);
        },
        0));
    // Connects arrive after the retry wait, so gaps measure at least the 100 ms floor.
    relay_end.serve();
    EXPECT_EQ(relay_end.serve(), 3);
    ASSERT_EQ(opened.size(), 3u);
    EXPECT_GE(opened[1] - opened[0], 100 * ms);
    EXPECT_LT(opened[1] - opened[0], 200 * ms);
}

// A guest operation may reset a link while the worker reads and writes it outside the mutex:
// the socket stays open until the worker is done, so its number is not given to another socket
// meanwhile, and what the exchange did is dropped with it.
TEST(AdhocClientStreams, ResetDuringAnExchangeLeavesTheCloseToTheWorker) {
    std::uint16_t port = 0;
    const platform::SocketHandle listener = listen_on_loopback(1, port);
    adhoc::Link link;
    ASSERT_TRUE(link.connect(loopback(port), 0));
    Peer far;
    ASSERT_TRUE(wait_readable(listener, wait_ms));
    platform::SocketAddress from;
    far.adopt(platform::accept_socket(listener, from));
    ASSERT_TRUE(far.send("in"));
    ASSERT_TRUE(wait_readable(link.socket, wait_ms));
    link.send = "out";
    const platform::SocketHandle used = link.socket;
    ASSERT_TRUE(link.begin_exchange(platform::poll_read | platform::poll_write, 0));
    EXPECT_EQ(link.queued(), 3u);  // still the guest's, though the worker holds it
    link.reset();
    EXPECT_EQ(link.queued(), 0u);
    EXPECT_NE(platform::local_address(used).port(), 0);  // still open
    link.exchange(used, nullptr);
    link.end_exchange(1);
    EXPECT_FALSE(link.has_socket());
    EXPECT_TRUE(link.receive.empty());
    EXPECT_EQ(link.queued(), 0u);
    EXPECT_TRUE(far.wait_closed());
    platform::close_socket(listener);
}

TEST(AdhocClientStreams, SendRoomAndBlocks) {
    GroupedClient t;
    const int h = t.c.ptp_open(0, mac_of(2), 1, 1000, 0, 0);
    auto& s = t.c.ptp_sockets.at(h);
    const std::string hundred(100, 'x');
    EXPECT_EQ(t.c.ptp_send(h, hundred.data(), 100), 0u);  // not established
    s.state = StreamState::established;
    s.link.socket = platform::open_tcp(platform::AddressFamily::ipv4);
    s.link.send.assign(990, 'q');
    EXPECT_EQ(t.c.ptp_send(h, hundred.data(), 100), 10u);
    EXPECT_EQ(t.c.ptp_send(h, hundred.data(), 100), 0u);
    EXPECT_EQ(s.bytes_sent, 10u);
}

TEST(AdhocClientStreams, NoticesBacklogAndLateAccept) {
    GroupedClient t;
    const int h = t.c.ptp_listen(5, 100, 0);
    EXPECT_EQ(t.c.ptp_listen(5, 100, 0), 0);  // one listener per port
    auto& s = t.c.ptp_sockets.at(h);
    s.link.receive = relay::ptp_notice(mac_of(2), 7) + relay::ptp_notice(mac_of(3), 8);
    t.c.read_relay_stream(h, s);
    ASSERT_EQ(s.backlog.size(), 1u);  // backlog 0 keeps one
    EXPECT_EQ(t.c.ptp_info(h).waiting, 1u);
    t.time += 4600 * ms;
    EXPECT_EQ(t.c.ptp_accept(h), 0);
    EXPECT_TRUE(s.backlog.empty());
    s.link.receive = relay::ptp_notice(mac_of(3), 8);
    t.c.read_relay_stream(h, s);
    const int accepted = t.c.ptp_accept(h);
    ASSERT_NE(accepted, 0);
    EXPECT_EQ(t.c.ptp_info(accepted).peer_port, 8);
    EXPECT_EQ(t.c.ptp_info(accepted).state, static_cast<std::uint32_t>(StreamState::established));
    EXPECT_EQ(t.c.ptp_info(999).state, 0u);
}

std::string block(std::size_t n) {
    std::string out;
    varnel::adhoc::wire::put32(out, static_cast<std::uint32_t>(n));
    return out + std::string(n, 'b');
}

TEST(AdhocClientStreams, NoticeAndBlocksFromTheRelay) {
    struct Case {
        const char* what;
        std::size_t size;
        bool accepted;
    };
    for (const Case& k : {Case{"empty", 0, true}, Case{"largest", 102400, true},
                          Case{"oversized", 102401, false}}) {
        LogWatch log;
        GroupedClient t;
        const int h = t.c.ptp_open(0, mac_of(2), 1, 1 << 20, 0, 0);
        auto& s = t.c.ptp_sockets.at(h);
        // The notice and the block arrive in one read.
        s.link.receive = relay::ptp_notice(mac_of(2), 1) + block(k.size);
        t.c.read_relay_stream(h, s);
        EXPECT_EQ(s.state, StreamState::established) << k.what;
        EXPECT_EQ(s.receive_buffer.size(), k.accepted ? k.size : 0) << k.what;
        EXPECT_EQ(t.c.packets_in, k.accepted ? 1u : 0u) << k.what;
        EXPECT_EQ(s.link.failed, !k.accepted) << k.what;
        EXPECT_EQ(log.has("[adhoc] the relay sent an oversized stream block; closing the stream"),
                  !k.accepted)
            << k.what;
    }
}

}  // namespace
