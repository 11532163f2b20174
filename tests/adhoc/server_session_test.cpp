// The server over real TCP on loopback, inside a network namespace of the test's own:
// sessions, the relay, the limits and hostile players. The server runs on an injected clock,
// so time-outs are reached by moving that clock, never by waiting.

#include "adhoc/log.h"
#include "adhoc/server.h"
#include "adhoc/server_impl.h"
#include "discovery_netns.h"
#include "test_peer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <thread>

namespace {

using namespace adhoc_test;
namespace adhoc = varnel::adhoc;
namespace ctl = varnel::adhoc::ctl;
namespace relay = varnel::adhoc::relay;

constexpr std::int64_t second = 1000000000;

bool log_has(const std::string& text) {
    for (const auto& line : adhoc::log_lines()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

class AdhocSession : public ::testing::Test {
protected:
    std::atomic<std::int64_t> clock{1000 * second};
    adhoc::Server server{[this] { return clock.load(); }};
    std::uint16_t port = 0;

    void SetUp() override {
        const std::string why = discovery_test::enter_private_network();
        if (!why.empty()) GTEST_SKIP() << why;
        port = start_server(server);
        ASSERT_NE(port, 0);
    }

    std::uint16_t relay_port() const { return adhoc::relay_port_for(port); }

    Peer link(relay::InitType type, const Mac& own, std::uint16_t own_port, const Mac& peer = {},
              std::uint16_t peer_port = 0) {
        Peer p(relay_port());
        p.send(relay::init(type, own, own_port, peer, peer_port));
        return p;
    }

    // The published status once it shows what pred wants. The snapshot follows the clock: each
    // step moves it past the publish interval and waits for the publish at that time, so the
    // clock never runs ahead of the server into its time-outs.
    adhoc::ServerStatus status_where(const std::function<bool(const adhoc::ServerStatus&)>& pred) {
        adhoc::ServerStatus s = server.status();
        const auto start = std::chrono::steady_clock::now();
        while (!pred(s) &&
               std::chrono::steady_clock::now() - start < std::chrono::milliseconds(wait_ms)) {
            const std::int64_t uptime = s.uptime_ms;
            clock += second / 2;
            while ((s = server.status()).uptime_ms == uptime &&
                   std::chrono::steady_clock::now() - start < std::chrono::milliseconds(wait_ms)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        return s;
    }
};

TEST_F(AdhocSession, LoginJoinAndPeers) {
    EXPECT_TRUE(log_has("[adhoc-server] listening on TCP " + std::to_string(port) +
                        " (matchmaking) and " + std::to_string(relay_port()) + " (relay)"));
    Player a(port, mac_of(1), "alice");
    EXPECT_EQ(a.join("GROUP", 0), mac_of(1));

    Player b(port, mac_of(2), "bob");
    b.control.send(ctl::connect("GROUP"));
    auto to_b = b.control.read_message();
    ASSERT_TRUE(to_b);
    ASSERT_EQ(to_b->size(), ctl::peer_joined_size);
    const auto alice = ctl::read_peer_joined(bytes(*to_b));
    EXPECT_EQ(alice.name, "alice");
    EXPECT_EQ(alice.mac, mac_of(1));
    EXPECT_EQ(alice.player_id, 1u);  // loopback players take the counter
    auto joined = b.control.read_message();
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->size(), ctl::joined_size);
    EXPECT_EQ(ctl::read_joined(bytes(*joined)), mac_of(1));

    auto to_a = a.control.read_message();
    ASSERT_TRUE(to_a);
    const auto bob = ctl::read_peer_joined(bytes(*to_a));
    EXPECT_EQ(bob.name, "bob");
    EXPECT_EQ(bob.player_id, 2u);

    const auto s = status_where([](const auto& st) { return st.players.size() == 2; });
    ASSERT_EQ(s.players.size(), 2u);
    EXPECT_EQ(s.players[0].address, "127.0.0.1");
    EXPECT_EQ(s.players[1].product, product);
    EXPECT_EQ(s.groups, 1u);

    b.control.send(ctl::opcode_only(ctl::Opcode::disconnect));
    auto left = a.control.read_message();
    ASSERT_TRUE(left);
    EXPECT_EQ(ctl::read_peer_left(bytes(*left)), 2u);
}

TEST_F(AdhocSession, ScansSeeOnlyTheSameProduct) {
    Player a(port, mac_of(1), "a");
    ASSERT_TRUE(a.join("MINE", 0));
    Peer other(port);
    other.send(ctl::login(mac_of(3), "c", "ULJM99999") + ctl::connect("THEIRS"));
    ASSERT_TRUE(other.read_message());  // joined
    const auto answer = a.scan();
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), 2u);
    EXPECT_EQ(ctl::read_scan_result(bytes((*answer)[0])).group, "MINE");
    EXPECT_EQ((*answer)[1], ctl::opcode_only(ctl::Opcode::scan_complete));
}

TEST_F(AdhocSession, ChatIsNotEchoed) {
    Player a(port, mac_of(1), "alice");
    Player b(port, mac_of(2), "bob");
    ASSERT_TRUE(a.join("G", 0));
    ASSERT_TRUE(b.join("G", 1));
    ASSERT_TRUE(a.control.read_message());  // bob joined
    a.control.send(client_chat("hello there"));
    auto chat = b.control.read_message();
    ASSERT_TRUE(chat);
    EXPECT_EQ(ctl::read_server_chat(bytes(*chat)).text, "hello there");
    EXPECT_EQ(ctl::read_server_chat(bytes(*chat)).sender, "alice");
    EXPECT_TRUE(a.barrier());  // nothing but the scan answers came back to alice
}

TEST_F(AdhocSession, MessagesOneByteAtATime) {
    Player b(port, mac_of(2), "bob");
    ASSERT_TRUE(b.join("G", 0));
    Peer a(port);
    const std::string stream =
        ctl::login(mac_of(1), "alice", product) + ctl::connect("G") + client_chat("hi");
    for (char byte : stream) {
        ASSERT_TRUE(a.send(std::string(1, byte)));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    auto peer = a.read_message();
    ASSERT_TRUE(peer);
    EXPECT_EQ(ctl::read_peer_joined(bytes(*peer)).name, "bob");
    auto joined = a.read_message();
    ASSERT_TRUE(joined);
    EXPECT_EQ((*joined)[0], 6);
    EXPECT_EQ((*b.control.read_message())[0], 2);
    EXPECT_EQ(ctl::read_server_chat(bytes(*b.control.read_message())).text, "hi");
}

// --- relay -----------------------------------------------------------------------------------

class AdhocRelaySession : public AdhocSession {
protected:
    std::optional<Player> a, b;

    void SetUp() override {
        AdhocSession::SetUp();
        a.emplace(port, mac_of(1), "alice");
        b.emplace(port, mac_of(2), "bob");
        ASSERT_TRUE(a->join("G", 0));
        ASSERT_TRUE(b->join("G", 1));
        ASSERT_TRUE(a->control.read_message());
    }

    static std::string frame(const Mac& to, std::uint16_t to_port, const std::string& payload) {
        return relay::pdp_header(to, to_port, static_cast<std::uint32_t>(payload.size())) + payload;
    }
};

TEST_F(AdhocRelaySession, DatagramsAreNeverEchoed) {
    Peer da = link(relay::InitType::datagram, mac_of(1), 7);
    Peer db = link(relay::InitType::datagram, mac_of(2), 7);
    ASSERT_TRUE(a->barrier());
    da.send(frame(mac_of(2), 7, "unicast") + frame(adhoc::broadcast_mac, 7, "broadcast"));
    EXPECT_EQ(db.read(relay::pdp_header_size + 7), relay::pdp_header(mac_of(1), 7, 7) + "unicast");
    EXPECT_EQ(db.read(relay::pdp_header_size + 9),
              relay::pdp_header(mac_of(1), 7, 9) + "broadcast");
    ASSERT_TRUE(a->barrier());
    EXPECT_EQ(da.pending(), 0u);
}

TEST_F(AdhocRelaySession, LargestFrameIsRelayedAndOneMoreClosesTheSender) {
    Peer da = link(relay::InitType::datagram, mac_of(1), 7);
    Peer db = link(relay::InitType::datagram, mac_of(2), 7);
    ASSERT_TRUE(a->barrier());
    const std::string payload(relay::max_datagram, 'p');
    da.send(frame(mac_of(2), 7, payload));
    EXPECT_EQ(db.read(relay::pdp_header_size + payload.size()),
              relay::pdp_header(mac_of(1), 7, relay::max_datagram) + payload);
    da.send(relay::pdp_header(mac_of(2), 7, relay::max_datagram + 1) + payload + "x");
    EXPECT_TRUE(da.wait_closed());
    ASSERT_TRUE(a->barrier());
    EXPECT_EQ(db.pending(), 0u);
    EXPECT_TRUE(log_has("closing datagram socket 02:00:00:00:00:01 port 7: oversized datagram"));
}

TEST_F(AdhocRelaySession, StreamWithALateListener) {
    // The connector asks before the listener exists, and sends data before the accept.
    Peer connect = link(relay::InitType::connect, mac_of(1), 3000, mac_of(2), 20);
    const std::string early = std::string("\x05\0\0\0early", 9);
    connect.send(early);
    ASSERT_TRUE(a->barrier());
    Peer listen = link(relay::InitType::listen, mac_of(2), 20);
    EXPECT_EQ(listen.read(relay::ptp_notice_size), relay::ptp_notice(mac_of(1), 3000));

    Peer accept = link(relay::InitType::accept, mac_of(2), 20, mac_of(1), 3000);
    EXPECT_EQ(accept.read(relay::ptp_notice_size + early.size()),
              relay::ptp_notice(mac_of(1), 3000) + early);
    EXPECT_EQ(connect.read(relay::ptp_notice_size), relay::ptp_notice(mac_of(2), 20));

    const std::string reply = std::string("\x03\0\0\0abc", 7);
    accept.send(reply);
    EXPECT_EQ(connect.read(reply.size()), reply);

    // The connector goes: the acceptor gets what was queued for it, then its link closes.
    const std::string last = std::string("\x04\0\0\0last", 8);
    connect.send(last);
    connect = Peer();
    EXPECT_EQ(accept.read(last.size()), last);
    EXPECT_TRUE(accept.wait_closed());
}

TEST_F(AdhocRelaySession, BlockLimits) {
    Peer listen = link(relay::InitType::listen, mac_of(2), 20);
    Peer connect = link(relay::InitType::connect, mac_of(1), 3000, mac_of(2), 20);
    ASSERT_TRUE(listen.read(relay::ptp_notice_size));
    Peer accept = link(relay::InitType::accept, mac_of(2), 20, mac_of(1), 3000);
    ASSERT_TRUE(accept.read(relay::ptp_notice_size));
    ASSERT_TRUE(connect.read(relay::ptp_notice_size));

    std::string block;
    adhoc::wire::put32(block, relay::max_block);
    block += std::string(relay::max_block, 'b');
    connect.send(block);
    EXPECT_EQ(accept.read(block.size()), block);

    std::string oversized;
    adhoc::wire::put32(oversized, relay::max_block + 1);
    connect.send(oversized);
    EXPECT_TRUE(connect.wait_closed());
    EXPECT_TRUE(accept.wait_closed());  // the partner drains and closes
}

TEST_F(AdhocRelaySession, RefusedLinks) {
    // An accept that no connect link waits for.
    Peer orphan = link(relay::InitType::accept, mac_of(2), 20, mac_of(1), 3000);
    EXPECT_TRUE(orphan.wait_closed());
    EXPECT_TRUE(log_has("refusing an accept from 02:00:00:00:00:02 port 20"));
    // A MAC that no logged-in player holds.
    Peer stranger = link(relay::InitType::datagram, mac_of(9), 7);
    EXPECT_TRUE(stranger.wait_closed());
    // An unknown init type.
    std::string init = relay::init(relay::InitType::datagram, mac_of(1), 7, {}, 0);
    init[0] = 7;
    Peer odd(relay_port());
    odd.send(init);
    EXPECT_TRUE(odd.wait_closed());
    EXPECT_TRUE(log_has("closing a relay connection from 127.0.0.1: unknown init type"));
}

TEST_F(AdhocRelaySession, RandomBytesDisturbNoOtherPlayer) {
    Peer da = link(relay::InitType::datagram, mac_of(1), 7);
    Peer db = link(relay::InitType::datagram, mac_of(2), 7);
    ASSERT_TRUE(a->barrier());
    std::mt19937 random(12345);
    std::string junk(1 << 20, '\0');
    for (char& c : junk) c = static_cast<char>(random());
    for (std::uint16_t target : {port, relay_port()}) {
        Peer attacker(target);
        attacker.send(junk);  // may fail part-way once the server hangs up
        EXPECT_TRUE(attacker.wait_closed());
    }
    a->control.send(client_chat("still here"));
    auto chat = b->control.read_message();
    ASSERT_TRUE(chat);
    EXPECT_EQ(ctl::read_server_chat(bytes(*chat)).text, "still here");
    da.send(frame(mac_of(2), 7, "ok"));
    EXPECT_EQ(db.read(relay::pdp_header_size + 2), relay::pdp_header(mac_of(1), 7, 2) + "ok");
}

// --- limits ----------------------------------------------------------------------------------

TEST_F(AdhocSession, ConnectionPastTheMaximumIsClosedAtOnce) {
    std::vector<Peer> peers;
    for (int i = 0; i < 256; ++i) {
        peers.emplace_back(port);
        ASSERT_TRUE(peers.back().connected());
    }
    Peer extra(port);
    EXPECT_TRUE(extra.wait_closed());
    EXPECT_EQ(peers.front().pending(), 0u);  // the others stay open
}

TEST_F(AdhocSession, NoLoginInFiveSecondsClosesSilently) {
    Player witness(port, mac_of(1), "w");
    Peer idle(port);
    ASSERT_TRUE(witness.barrier());  // the idle connection has been accepted by now
    const std::size_t lines = adhoc::log_lines().size();
    clock += 5 * second + second / 10;
    EXPECT_TRUE(idle.wait_closed());
    const auto after = adhoc::log_lines();
    for (std::size_t i = lines; i < after.size(); ++i) {
        EXPECT_EQ(after[i].find("[adhoc-server]"), std::string::npos) << after[i];
    }
    EXPECT_TRUE(witness.barrier());
}

TEST_F(AdhocSession, SilenceTimesOut) {
    Player quiet(port, mac_of(1), "quiet");
    Player talker(port, mac_of(2), "talker");
    ASSERT_TRUE(quiet.join("G", 0));
    ASSERT_TRUE(talker.join("G", 1));
    clock += 20 * second;
    ASSERT_TRUE(talker.barrier());  // talker is heard at the new time
    clock += 15 * second;
    EXPECT_TRUE(quiet.control.wait_closed());
    auto left = talker.control.read_message();
    ASSERT_TRUE(left);
    EXPECT_EQ((*left)[0], 3);
    EXPECT_TRUE(log_has("[adhoc-server] quiet timed out"));
}

// Chat is paced per sender, so the victim's queue is filled by answers to its own scans.
TEST_F(AdhocSession, PlayerThatDoesNotReadIsDisconnected) {
    Player victim(port, mac_of(1), "victim", 4096);
    Player spammer(port, mac_of(2), "spammer");
    ASSERT_TRUE(victim.join("G", 0));
    ASSERT_TRUE(spammer.join("G", 1));
    const std::string batch(1000, static_cast<char>(ctl::Opcode::scan));
    bool dropped = false;
    for (int round = 0; round < 10000 && !dropped; ++round) {
        if (!victim.control.send(batch)) break;
        dropped = spammer.control.pending() > 0;
    }
    // The server's answer to the flood: its peer left news reaches the spammer.
    dropped = dropped || wait_readable(spammer.control.fd(), wait_ms);
    ASSERT_TRUE(dropped);
    auto left = spammer.control.read_message();
    ASSERT_TRUE(left);
    EXPECT_EQ(ctl::read_peer_left(bytes(*left)), 1u);
    EXPECT_TRUE(log_has("[adhoc-server] victim is not reading; disconnecting"));
    EXPECT_TRUE(victim.control.wait_closed());
}

// --- hostile players -------------------------------------------------------------------------

// Its queue overflows inside its own scan, whose walk of the group table its leaving would
// empty: the server drops it and goes on serving everyone else.
TEST_F(AdhocSession, PlayerAloneInItsGroupScanningWithoutReadingIsDropped) {
    Player lonely(port, mac_of(1), "lonely", 4096);
    Player other(port, mac_of(2), "other");
    ASSERT_TRUE(lonely.join("SOLO", 0));
    ASSERT_TRUE(other.join("PAIR", 0));
    const std::string batch(65536, static_cast<char>(ctl::Opcode::scan));
    for (int round = 0; round < 2000; ++round) {
        if (!lonely.control.send(batch)) break;  // the server hung up
        if (round % 8 == 7 && log_has("[adhoc-server] lonely is not reading; disconnecting")) {
            break;
        }
    }
    EXPECT_TRUE(log_has("[adhoc-server] lonely is not reading; disconnecting"));
    EXPECT_TRUE(lonely.control.wait_closed());
    EXPECT_TRUE(server.running());
    const auto answer = other.scan();
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->size(), 2u);  // SOLO went with its only member
    EXPECT_EQ(ctl::read_scan_result(bytes((*answer)[0])).group, "PAIR");
    Player late(port, mac_of(3), "late");
    EXPECT_EQ(late.join("PAIR", 1), mac_of(2));
}

// Counts the log lines with text written since the mark was made (the log is shared by every
// test of the process).
class LogMark {
public:
    LogMark() : mark_("[test] mark " + std::to_string(++made_)) { adhoc::log_trace(mark_); }

    std::size_t count(const std::string& text) const {
        const auto lines = adhoc::log_lines();
        auto it = std::find_if(lines.rbegin(), lines.rend(), [&](const std::string& line) {
            return line.size() >= mark_.size() &&
                   line.compare(line.size() - mark_.size(), mark_.size(), mark_) == 0;
        });
        return static_cast<std::size_t>(std::count_if(it.base(), lines.end(), [&](const auto& l) {
            return l.find(text) != std::string::npos;
        }));
    }

private:
    static inline int made_ = 0;
    std::string mark_;
};

// Hundreds of connections that never log in, from one address, leave the places of players
// free, and their refusals make one log line.
TEST_F(AdhocSession, IdleConnectionsFromOneAddressLockNobodyOut) {
    const LogMark log;
    std::vector<Peer> idle;
    for (int i = 0; i < 256; ++i) {
        idle.emplace_back(port, 0, loopback_host(9));
        ASSERT_TRUE(idle.back().connected());
    }
    Player witness(port, mac_of(1), "witness", 0, loopback_host(2));
    ASSERT_TRUE(witness.barrier());  // every idle connection has been accepted or refused
    Player real(port, mac_of(2), "real", 0, loopback_host(3));
    EXPECT_EQ(real.join("G", 0), mac_of(2));
    EXPECT_EQ(log.count("refused a connection from 127.0.0.9"), 1u);
    // The refused ones were closed at their accept, before the witness's answer was sent; the
    // kernel may hand over their ends a moment later, so the count of open ones is taken once
    // no more than the kept ones are open (or the wait ran out).
    constexpr std::size_t kept = adhoc::server_limits::waiting_logins_per_address;
    std::vector<bool> closed(idle.size(), false);
    std::size_t open = idle.size();
    const auto start = std::chrono::steady_clock::now();
    while (open > kept &&
           std::chrono::steady_clock::now() - start < std::chrono::milliseconds(wait_ms)) {
        for (std::size_t i = 0; i < idle.size(); ++i) {
            char byte = 0;
            if (closed[i] || !wait_readable(idle[i].fd(), 0)) continue;
            closed[i] = platform::receive_now(idle[i].fd(), &byte, 1) <= 0;
            if (closed[i]) --open;
        }
        if (open > kept) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(open, kept);
}

// The budget of connections waiting to log in is shared by all addresses too: once it is full,
// a newcomer from an address holding as many as any other is turned away, one from an address
// holding fewer takes the oldest place; the login time-out still ends them, and the places
// they held are free again.
TEST_F(AdhocSession, WaitingLoginsHaveATotalBudget) {
    const LogMark log;
    constexpr std::size_t addresses = 16;
    constexpr std::size_t per_address = adhoc::server_limits::max_waiting_logins / addresses;
    static_assert(per_address < adhoc::server_limits::waiting_logins_per_address);
    Player witness(port, mac_of(1), "witness", 0, loopback_host(2));
    ASSERT_TRUE(witness.barrier());  // logged in before the budget runs out
    std::vector<Peer> idle;
    for (std::size_t a = 0; a < addresses; ++a) {
        for (std::size_t i = 0; i < per_address; ++i) {
            idle.emplace_back(port, 0, loopback_host(static_cast<std::uint8_t>(10 + a)));
        }
    }
    ASSERT_TRUE(witness.barrier());
    Peer turned_away(port, 0, loopback_host(10));
    EXPECT_TRUE(turned_away.wait_closed());
    EXPECT_TRUE(
        log_has("refused a connection from 127.0.0.10: too many connections are waiting "
                "to log in"));
    Player newcomer(port, mac_of(3), "newcomer", 0, loopback_host(3));
    EXPECT_EQ(newcomer.join("G", 0), mac_of(3));
    EXPECT_TRUE(idle.front().wait_closed());  // the oldest waiting place
    EXPECT_EQ(log.count("closed a connection from 127.0.0.10 that had not logged in, to make "
                        "room for another address"),
              1u);
    clock += 5 * second + second / 10;
    for (std::size_t i = 1; i < idle.size(); ++i) EXPECT_TRUE(idle[i].wait_closed());
    Player real(port, mac_of(2), "real", 0, loopback_host(3));
    EXPECT_EQ(real.join("G", 1), mac_of(3));
}

// Raises the descriptor limit for a test that holds thousands of connections (both of their
// ends are in this process), and puts it back at the end.
class DescriptorLimit {
public:
    explicit DescriptorLimit(rlim_t needed) {
        ok_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0 &&
              (saved_.rlim_max == RLIM_INFINITY || saved_.rlim_max >= needed);
        if (!ok_ || saved_.rlim_cur == RLIM_INFINITY || saved_.rlim_cur >= needed) return;
        rlimit raised = saved_;
        raised.rlim_cur = needed;
        ok_ = ::setrlimit(RLIMIT_NOFILE, &raised) == 0;
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    bool ok_ = false;
};

// Idle connections that never log in, from 16 or 32 addresses, each holding as many as one
// address may, and opened again as fast as they are closed: 34 real players, each from an
// address of its own, all get in at their first try.
TEST_F(AdhocSession, IdleConnectionsFromManyAddressesLockNobodyOut) {
    constexpr std::size_t per_address = adhoc::server_limits::waiting_logins_per_address;
    constexpr int real_players = 34;
    for (const std::size_t addresses : {16u, 32u}) {
        SCOPED_TRACE(std::to_string(addresses) + " addresses");
        const DescriptorLimit limit(2 * (addresses * (per_address + real_players) + 512));
        if (!limit.ok()) GTEST_SKIP() << "not enough descriptors";
        std::vector<Peer> idle;
        const auto hostile = [&] {
            for (std::size_t a = 0; a < addresses; ++a) {
                idle.emplace_back(port, 0, loopback_host(static_cast<std::uint8_t>(100 + a)));
            }
        };
        for (std::size_t i = 0; i < per_address; ++i) hostile();
        std::vector<std::unique_ptr<Player>> real;
        int got_in = 0;
        for (int i = 0; i < real_players; ++i) {
            real.push_back(
                std::make_unique<Player>(port, mac_of(i + 1), "real" + std::to_string(i), 0,
                                         loopback_host(static_cast<std::uint8_t>(10 + i))));
            hostile();  // one more from every hostile address while this one logs in
            got_in += real.back()->barrier() ? 1 : 0;
        }
        EXPECT_EQ(got_in, real_players);
        const adhoc::ServerStatus s = status_where([&](const adhoc::ServerStatus& st) {
            return st.players.size() == static_cast<std::size_t>(real_players);
        });
        EXPECT_EQ(s.players.size(), static_cast<std::size_t>(real_players));
        real.clear();
        idle.clear();
        clock += 5 * second + second / 10;  // the hostile ones time out before the next row
        ASSERT_TRUE(status_where([](const adhoc::ServerStatus& st) {
                        return st.connections == 0;
                    }).connections == 0);
    }
}

// One player floods its group with chat; seven others that read slowly all stay, with the
// flooder's burst and nothing more.
TEST_F(AdhocSession, ChatFloodDisconnectsNobody) {
    const LogMark log;
    constexpr int members = 8;
    std::vector<std::unique_ptr<Player>> group;
    for (int i = 0; i < members; ++i) {
        group.push_back(std::make_unique<Player>(port, mac_of(i + 1), "p" + std::to_string(i), 4096,
                                                 loopback_host(static_cast<std::uint8_t>(i + 2))));
        ASSERT_TRUE(group.back()->join("PARTY", i));
    }
    for (int i = 0; i < members; ++i) {
        for (int later = i + 1; later < members; ++later)
            ASSERT_TRUE(group[i]->control.read_message());
    }
    Player& flooder = *group[0];
    std::string batch;
    for (int i = 0; i < 1000; ++i) batch += client_chat("flood flood flood flood");
    for (int round = 0; round < 60; ++round) ASSERT_TRUE(flooder.control.send(batch));
    ASSERT_TRUE(flooder.barrier());
    for (int i = 1; i < members; ++i) {
        for (int n = 0; n < adhoc::server_limits::chat_burst; ++n) {
            const auto chat = group[i]->control.read_message();
            ASSERT_TRUE(chat) << i;
            ASSERT_EQ((*chat)[0], 7);
        }
        EXPECT_TRUE(group[i]->barrier()) << "member " << i << " lost or heard more";
    }
    EXPECT_EQ(log.count("p0 is chatting too fast; dropping the excess"), 1u);
    EXPECT_EQ(log.count("is not reading"), 0u);
    // The pace refills with time.
    clock += second;
    ASSERT_TRUE(flooder.control.send(client_chat("later")));
    const auto chat = group[members - 1]->control.read_message();
    ASSERT_TRUE(chat);
    EXPECT_EQ(ctl::read_server_chat(bytes(*chat)).text, "later");
}

// A player that sends chat as fast as its socket takes it: past the burst of control input its
// address is read only at the control pace (the clock stands here, so not at all), its sends
// stop going out, and the other members' chat goes on arriving. One line names the address.
TEST_F(AdhocSession, ChatFloodIsReadAtTheControlPace) {
    const LogMark log;
    Player flooder(port, mac_of(1), "flooder", 0, loopback_host(2));
    Player a(port, mac_of(2), "a", 0, loopback_host(3));
    Player b(port, mac_of(3), "b", 0, loopback_host(4));
    ASSERT_TRUE(flooder.join("G", 0));
    ASSERT_TRUE(a.join("G", 1));
    ASSERT_TRUE(b.join("G", 2));
    ASSERT_TRUE(a.control.read_message());  // b joined
    // Far more than the burst and every socket buffer between the two ends.
    constexpr std::size_t flood = 16 * adhoc::server_limits::input_burst_bytes;
    std::atomic<std::size_t> sent{0};
    std::thread sender([&] {
        std::string batch;
        for (int i = 0; i < 1000; ++i) batch += client_chat("flood flood flood flood");
        while (sent.load() < flood && flooder.control.send(batch)) sent += batch.size();
    });
    EXPECT_TRUE(discovery_test::eventually([&] {
        return log.count(
                   "reading from 127.0.0.2 slowed: it sends more than 65536 bytes a "
                   "second") == 1;
    }));
    a.control.send(client_chat("still here"));
    std::optional<ctl::Chat> heard;
    for (int i = 0; i < 1000 && !(heard && heard->text == "still here"); ++i) {
        const auto message = b.control.read_message();
        ASSERT_TRUE(message);
        if ((*message)[0] == 7) heard = ctl::read_server_chat(bytes(*message));
    }
    ASSERT_TRUE(heard);
    EXPECT_EQ(heard->sender, "a");
    EXPECT_LT(sent.load(), flood);  // held back by the server, not by this test
    ::shutdown(flooder.control.fd(), SHUT_RDWR);
    sender.join();
    EXPECT_EQ(log.count("is not reading"), 0u);
}

TEST_F(AdhocSession, PortHeldByAnotherProgram) {
    adhoc::Server other;
    const std::string held = "TCP port " + std::to_string(port) + " is in use by another program";
    EXPECT_FALSE(other.start(adhoc::ServerConfig{port, false}));
    EXPECT_FALSE(other.running());
    EXPECT_EQ(other.status().error, held);
    EXPECT_EQ(other.status().port, port);
    EXPECT_TRUE(log_has("[adhoc-server] cannot start: " + held));
    // Only the relay port held: the matchmaking listener that did open is given back.
    adhoc::Server neighbour;
    const std::uint16_t below = static_cast<std::uint16_t>(port - 1);
    EXPECT_FALSE(neighbour.start(adhoc::ServerConfig{below, false}));
    if (neighbour.status().error == held) {
        server.stop();
        EXPECT_TRUE(neighbour.start(adhoc::ServerConfig{below, false}));
    }
}

TEST_F(AdhocSession, StopThenStartAtOnce) {
    Player a(port, mac_of(1), "a");
    ASSERT_TRUE(a.join("G", 0));
    server.stop();
    EXPECT_FALSE(server.running());
    EXPECT_TRUE(a.control.wait_closed());
    EXPECT_TRUE(log_has("[adhoc-server] stopped; everyone was disconnected"));
    ASSERT_TRUE(server.start(adhoc::ServerConfig{port, false}));
    EXPECT_TRUE(server.running());
    Player again(port, mac_of(1), "a");
    EXPECT_TRUE(again.join("G", 0));
    server.stop();
    const std::size_t lines = adhoc::log_lines().size();
    server.stop();  // idle: nothing to say
    EXPECT_EQ(adhoc::log_lines().size(), lines);
}

// --- hostile players and busy servers -------------------------------------------------------

// A full server's players, from eight machines at once, all get in at their first try: every
// connection is open before any of them logs in.
TEST_F(AdhocSession, AFullServerLogsInAtOnce) {
    constexpr std::size_t addresses = 8;
    constexpr std::size_t per_address = adhoc::server_limits::max_players / addresses;
    static_assert(per_address <= adhoc::ServerConfig{}.players_per_address);
    std::vector<Peer> peers;
    for (std::size_t a = 0; a < addresses; ++a) {
        for (std::size_t i = 0; i < per_address; ++i) {
            peers.emplace_back(port, 0, loopback_host(static_cast<std::uint8_t>(20 + a)));
            ASSERT_TRUE(peers.back().connected());
        }
    }
    for (std::size_t i = 0; i < peers.size(); ++i) {
        const Mac mac = {
            2, 0, 0, 1, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
        peers[i].send(ctl::login(mac, "p" + std::to_string(i), product));
    }
    const adhoc::ServerStatus s = status_where(
        [&](const adhoc::ServerStatus& st) { return st.players.size() == peers.size(); });
    EXPECT_EQ(s.players.size(), peers.size());
}

// One address holding as many relay links as the relay has places leaves the relay open to
// everyone else: its links past its share are closed at their accept.
TEST_F(AdhocRelaySession, RelayLinksFromOneAddressLockNobodyOut) {
    constexpr std::size_t hog_links = adhoc::server_limits::max_relays + 100;
    const DescriptorLimit limit(2 * hog_links + 256);
    if (!limit.ok()) GTEST_SKIP() << "needs " << 2 * hog_links + 256 << " descriptors";
    const LogMark log;
    {
        Player hog(port, mac_of(9), "hog", 0, loopback_host(9));
        ASSERT_TRUE(hog.barrier());
        std::vector<Peer> held;
        for (std::size_t i = 0; i < hog_links; ++i) {
            held.emplace_back(relay_port(), 0, loopback_host(9));
            held.back().send(relay::init(relay::InitType::datagram, mac_of(9),
                                         static_cast<std::uint16_t>(100 + i), {}, 0));
        }
        Peer da = link(relay::InitType::datagram, mac_of(1), 7);
        Peer db = link(relay::InitType::datagram, mac_of(2), 7);
        const adhoc::ServerStatus s = status_where([](const adhoc::ServerStatus& st) {
            return st.relay_links == adhoc::server_limits::relays_per_address + 2;
        });
        EXPECT_EQ(s.relay_links, adhoc::server_limits::relays_per_address + 2);
        ASSERT_TRUE(a->barrier());
        for (int i = 0; i < 20; ++i) {
            const std::string payload = "datagram " + std::to_string(i);
            da.send(frame(mac_of(2), 7, payload));
            EXPECT_EQ(db.read(relay::pdp_header_size + payload.size()),
                      relay::pdp_header(mac_of(1), 7, payload.size()) + payload);
        }
        EXPECT_EQ(log.count("refused a relay connection from 127.0.0.9: too many relay links from "
                            "there"),
                  1u);
    }
}

// Eight or ten addresses, each with a player and a share of the relay's places, fill the relay
// with idle links: the links of other players still open (each takes the place of a link of
// the address that holds the most) and carry their datagrams, and each address whose link had
// to go, or that was turned away, is named in the log once.
TEST_F(AdhocRelaySession, RelayLinksFromAFewAddressesLockNobodyOut) {
    constexpr std::size_t most_hogs = 10;
    const DescriptorLimit limit(2 * adhoc::server_limits::max_relays + 4 * most_hogs + 512);
    if (!limit.ok()) GTEST_SKIP() << "not enough descriptors";
    for (const std::size_t hogs : {std::size_t{8}, most_hogs}) {
        SCOPED_TRACE(std::to_string(hogs) + " addresses");
        const std::size_t per_hog = std::min(adhoc::server_limits::max_relays / hogs + 1,
                                             adhoc::server_limits::relays_per_address);
        const LogMark log;
        std::vector<std::unique_ptr<Player>> owners;
        std::vector<Peer> held;
        for (std::size_t h = 0; h < hogs; ++h) {
            const std::uint32_t from = loopback_host(static_cast<std::uint8_t>(100 + h));
            owners.push_back(
                std::make_unique<Player>(port, mac_of(static_cast<int>(100 + h)), "hog", 0, from));
            ASSERT_TRUE(owners.back()->barrier());
            for (std::size_t i = 0; i < per_hog; ++i) {
                held.emplace_back(relay_port(), 0, from);
                held.back().send(relay::init(relay::InitType::datagram, owners.back()->mac,
                                             static_cast<std::uint16_t>(100 + i), {}, 0));
            }
        }
        const adhoc::ServerStatus full = status_where([](const adhoc::ServerStatus& st) {
            return st.relay_links == adhoc::server_limits::max_relays;
        });
        ASSERT_EQ(full.relay_links, adhoc::server_limits::max_relays);
        {
            Peer da = link(relay::InitType::datagram, mac_of(1), 7);
            Peer db = link(relay::InitType::datagram, mac_of(2), 7);
            ASSERT_TRUE(a->barrier());
            for (int i = 0; i < 20; ++i) {
                const bool to_b = i % 2 == 0;
                const std::string payload = "datagram " + std::to_string(i);
                (to_b ? da : db).send(frame(mac_of(to_b ? 2 : 1), 7, payload));
                EXPECT_EQ((to_b ? db : da).read(relay::pdp_header_size + payload.size()),
                          relay::pdp_header(mac_of(to_b ? 1 : 2), 7, payload.size()) + payload);
            }
        }
        EXPECT_EQ(log.count("from 127.0.0.1 "), 0u);
        std::size_t named = 0;
        for (std::size_t h = 0; h < hogs; ++h) {
            const std::string host = "127.0.0." + std::to_string(100 + h);
            const std::size_t reclaimed =
                log.count("closed a relay link from " + host + " to make room for another address");
            const std::size_t refused =
                log.count("refused a relay connection from " + host + ": the relay is full");
            EXPECT_LE(reclaimed, 1u) << host;
            EXPECT_LE(refused, 1u) << host;
            named += reclaimed;
        }
        EXPECT_GE(named, 1u);
        held.clear();
        owners.clear();
        ASSERT_EQ(status_where([](const adhoc::ServerStatus& st) {
                      return st.relay_links == 0 && st.connections == 2;
                  }).relay_links,
                  0u);
    }
}

// Holds every free descriptor of the process (the server's too, as it runs in this one) below
// a limit of 1024 at most, and gives them back one at a time; the limit and the rest are put
// back at the end.
class DescriptorFiller {
public:
    DescriptorFiller() {
        ok_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0;
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 1024);
        ok_ = ok_ && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
        fill();
    }
    ~DescriptorFiller() {
        for (int fd : held_) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved_);
    }
    DescriptorFiller(const DescriptorFiller&) = delete;
    DescriptorFiller& operator=(const DescriptorFiller&) = delete;

    // True when the process had to stop for want of descriptors.
    bool ok() const { return ok_; }
    void fill() {
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
        ok_ = ok_ && errno == EMFILE;
    }
    void give_back(std::size_t count) {
        for (; count > 0 && !held_.empty(); --count) {
            ::close(held_.back());
            held_.pop_back();
        }
    }

private:
    rlimit saved_{};
    bool ok_ = false;
    std::vector<int> held_;
};

// A player whose socket was made before the descriptors ran out: it logs in once connected.
struct Login {
    Peer control;
    platform::SocketHandle socket = platform::open_tcp(platform::AddressFamily::ipv4);

    void connect(std::uint16_t port, const Mac& mac, const std::string& name) {
        ASSERT_TRUE(platform::connect_socket(socket, loopback(port)));
        control.adopt(socket);
        control.send(ctl::login(mac, name, product));
        control.send(ctl::opcode_only(ctl::Opcode::scan));
    }
    // The scan's answer, once it came.
    bool answered() {
        const auto answer = control.read_message();
        return answer && (*answer)[0] == 5;  // scan complete: no groups
    }
};

// With every descriptor in use, a login still gets in: a connection that has waited to log in
// without sending anything makes room, else the descriptor held in reserve takes it; with
// neither, the listener is left out of the polls for a pause (on the server's clock, which
// stands still here). The shortage is logged once.
TEST_F(AdhocSession, OutOfDescriptorsALoginStillGetsIn) {
    const LogMark log;
    Player witness(port, mac_of(1), "witness");
    ASSERT_TRUE(witness.barrier());
    Login real, late, later;
    constexpr std::size_t idle_count = 4;
    DescriptorFiller filler;
    ASSERT_TRUE(filler.ok());

    // Connections that never log in take the last descriptors: one at this end, one at the
    // server's (whose reserve is held).
    filler.give_back(2 * idle_count);
    std::vector<Peer> idle;
    for (std::size_t i = 0; i < idle_count; ++i) {
        idle.emplace_back(port, 0, loopback_host(9));
        ASSERT_TRUE(idle.back().connected());
    }
    ASSERT_TRUE(witness.barrier());  // every idle connection has been accepted
    clock += second / 10;

    real.connect(port, mac_of(2), "real");
    EXPECT_TRUE(real.answered());
    EXPECT_TRUE(idle[0].wait_closed()) << "the longest waiting one made room";
    for (std::size_t i = 1; i < idle.size(); ++i)
        EXPECT_FALSE(wait_readable(idle[i].fd(), 0)) << "idle " << i << " was closed too";

    // The others go, and their descriptors are taken again here: no connection is left that
    // waits to log in.
    idle.clear();
    ASSERT_TRUE(witness.barrier());
    filler.fill();
    late.connect(port, mac_of(3), "late");
    EXPECT_TRUE(late.answered());

    // Nothing left: no reserve, no connection to give up.
    later.connect(port, mac_of(4), "later");
    EXPECT_FALSE(wait_readable(later.control.fd(), 500)) << "accepted during the pause";
    filler.give_back(SIZE_MAX);
    clock += adhoc::server_limits::accept_pause_ns;
    EXPECT_TRUE(later.answered());
    EXPECT_TRUE(witness.barrier());
    EXPECT_EQ(log.count("out of descriptors"), 1u);
    EXPECT_EQ(log.count("closed a connection from 127.0.0.9 that had not logged in, to free a "
                        "descriptor"),
              1u);
}

// A player joining and leaving over and over makes a burst of log lines and then none while
// the server's clock stands; once it moves on, one line tells how many were left out.
TEST_F(AdhocSession, JoinAndLeaveFloodIsRateLimitedInTheLog) {
    const LogMark log;
    Player flipper(port, mac_of(1), "flipper");
    constexpr int rounds = 200;
    for (int i = 0; i < rounds; ++i) {
        ASSERT_TRUE(flipper.join("G", 0)) << "round " << i;
        flipper.control.send(ctl::opcode_only(ctl::Opcode::disconnect));
    }
    ASSERT_TRUE(flipper.barrier());
    const auto lines = [&] {
        return log.count("flipper joined group G") + log.count("flipper left group G");
    };
    EXPECT_EQ(lines(), static_cast<std::size_t>(adhoc::server_limits::group_log_burst));
    clock += 2 * second;
    ASSERT_TRUE(flipper.join("G", 0));
    ASSERT_TRUE(flipper.barrier());
    EXPECT_EQ(log.count("flipper joined group G (" +
                        std::to_string(2 * rounds - adhoc::server_limits::group_log_burst) +
                        " earlier joins and leaves of this player not logged)"),
              1u);
    // Another player's lines have their own allowance.
    Player other(port, mac_of(2), "other");
    EXPECT_EQ(other.join("G", 1), mac_of(1));
    ASSERT_TRUE(other.barrier());
    EXPECT_EQ(log.count("other joined group G"), 1u);
}

}  // namespace
