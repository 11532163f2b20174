// The server's control and relay rules, driven through its connection handling directly.

#include "harness.h"
#include "test_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using namespace adhoc_test;
namespace ctl = varnel::adhoc::ctl;
namespace relay = varnel::adhoc::relay;
using varnel::adhoc::Mac;

const Mac mac_a{0x02, 0x00, 0x00, 0x00, 0x00, 0x0a};
const Mac mac_b{0x02, 0x00, 0x00, 0x00, 0x00, 0x0b};
const Mac mac_c{0x02, 0x00, 0x00, 0x00, 0x00, 0x0c};

// Two players in group "G", their join messages already taken.
struct TwoInGroup : Harness {
    adhoc::PlayerConnection& a;
    adhoc::PlayerConnection& b;

    TwoInGroup() : a(login(mac_a, "a")), b(login(mac_b, "b")) {
        feed(a, ctl::connect("G"));
        feed(b, ctl::connect("G"));
        take(a);
        take(b);
    }
};

TEST(AdhocServerLogin, Validation) {
    struct Case {
        Mac mac;
        std::string code;
        bool accepted;
    };
    const Case cases[] = {
        {Mac{0x02, 0, 0, 0, 0, 0}, "ULUS10000", false},  // only the first byte set
        {Mac{0x00, 0x01, 0, 0, 0, 0}, "ULUS10000", true},
        {Mac{}, "ULUS10000", false},
        {mac_a, "ULUS1000", false},   // 8 characters
        {mac_a, "ULUs10000", false},  // lower case
        {mac_a, "ULUS-0000", false},
        {mac_a, "ZZZZ99999", true},
    };
    for (const Case& c : cases) {
        Harness h;
        auto& p = h.login(c.mac, "n", "127.0.0.1", c.code);
        EXPECT_EQ(p.logged_in, c.accepted) << varnel::adhoc::format_mac(c.mac) << " " << c.code;
        EXPECT_EQ(p.closing, !c.accepted);
        EXPECT_TRUE(p.send.empty());  // a login is never answered
    }
}

TEST(AdhocServerLogin, EmptyNameShowsTheMac) {
    Harness h;
    auto& a = h.login(mac_a, "");
    auto& b = h.login(mac_b, "bee");
    h.feed(b, ctl::connect("G"));
    h.take(b);
    h.feed(a, ctl::connect("G"));
    const auto to_b = Harness::take(b);
    ASSERT_EQ(to_b.size(), 1u);
    EXPECT_EQ(ctl::read_peer_joined(bytes(to_b[0])).name, "02:00:00:00:00:0a");
    h.s.publish();
    ASSERT_EQ(h.s.status.players.size(), 2u);
    EXPECT_EQ(h.s.status.players[0].name, "02:00:00:00:00:0a");
    EXPECT_EQ(h.s.status.players[0].group, std::optional<std::string>("G"));
    EXPECT_EQ(h.s.status.groups, 1u);
}

TEST(AdhocServerLogin, PlayerIds) {
    Harness h;
    auto& loop = h.login(mac_a, "a", "127.0.0.1");
    EXPECT_EQ(loop.player_id, 1u);  // loopback takes the counter
    auto& lan = h.login(mac_b, "b", "192.168.1.20");
    auto& same_lan = h.login(mac_c, "c", "::ffff:192.168.1.20");
    auto& mapped = h.login(Mac{0x02, 0, 0, 0, 0, 0x0d}, "d", "::ffff:10.0.0.5");
    auto& v6 = h.login(Mac{0x02, 0, 0, 0, 0, 0x0e}, "e", "fe80::1");
    // The address's octets in their usual order on the wire.
    EXPECT_EQ(ctl::peer_left(lan.player_id).substr(1), std::string("\xC0\xA8\x01\x14", 4));
    EXPECT_EQ(same_lan.player_id, 2u);  // the address is taken: the counter goes on
    EXPECT_EQ(ctl::peer_left(mapped.player_id).substr(1), std::string("\x0A\x00\x00\x05", 4));
    EXPECT_EQ(v6.player_id, 3u);
}

TEST(AdhocServerLogin, CounterWrapsBelowTheTopId) {
    Harness h;
    h.s.next_player_id = 0xFFFFFE;
    EXPECT_EQ(h.login(mac_a, "a").player_id, 0xFFFFFEu);
    EXPECT_EQ(h.login(mac_b, "b").player_id, 1u);
}

TEST(AdhocServerLogin, SecondLoginFromTheSameAddressReplacesTheOlder) {
    Harness h;
    auto& old_a = h.login(mac_a, "a", "192.168.1.20");
    auto& b = h.login(mac_b, "b", "192.168.1.30");
    h.feed(old_a, ctl::connect("G"));
    h.feed(b, ctl::connect("G"));
    h.take(b);
    auto& new_a = h.login(mac_a, "a2", "192.168.1.20");
    EXPECT_TRUE(old_a.closing);
    EXPECT_TRUE(new_a.logged_in);
    EXPECT_FALSE(new_a.group.has_value());
    const auto to_b = Harness::take(b);
    ASSERT_EQ(to_b.size(), 1u);
    EXPECT_EQ(to_b[0][0], 3);
    EXPECT_EQ(ctl::read_peer_left(bytes(to_b[0])), old_a.player_id);
}

TEST(AdhocServerLogin, SecondLoginFromAnotherAddressIsRefused) {
    Harness h;
    auto& a = h.login(mac_a, "a", "192.168.1.20");
    h.feed(a, ctl::connect("G"));
    auto& thief = h.login(mac_a, "x", "192.168.1.99");
    EXPECT_FALSE(thief.logged_in);
    EXPECT_TRUE(thief.closing);
    EXPECT_FALSE(a.closing);
    EXPECT_EQ(a.group, std::optional<std::string>("G"));
}

TEST(AdhocServerControl, JoinIntroducesMembersThenConfirms) {
    Harness h;
    auto& a = h.login(mac_a, "a");
    auto& b = h.login(mac_b, "b");
    auto& c = h.login(mac_c, "c");
    h.feed(a, ctl::connect("G"));
    EXPECT_EQ(Harness::opcodes(a), (std::vector<int>{6}));
    h.feed(b, ctl::connect("G"));
    h.take(a);
    h.take(b);
    h.feed(c, ctl::connect("G"));
    const auto to_c = Harness::take(c);
    ASSERT_EQ(to_c.size(), 3u);
    EXPECT_EQ(ctl::read_peer_joined(bytes(to_c[0])).mac, mac_a);  // id order
    EXPECT_EQ(ctl::read_peer_joined(bytes(to_c[1])).mac, mac_b);
    EXPECT_EQ(ctl::read_joined(bytes(to_c[2])), mac_a);  // the creator is the host
    EXPECT_EQ(ctl::read_peer_joined(bytes(Harness::take(a)[0])).player_id, c.player_id);
    h.take(b);

    // The host leaves; later joiners still learn the first host's MAC.
    h.feed(a, ctl::opcode_only(ctl::Opcode::disconnect));
    EXPECT_EQ(Harness::opcodes(b), (std::vector<int>{3}));
    auto& d = h.login(Mac{0x02, 0, 0, 0, 0, 0x0d}, "d");
    h.feed(d, ctl::connect("G"));
    EXPECT_EQ(ctl::read_joined(bytes(Harness::take(d).back())), mac_a);

    // Re-joining one's own group: peer left, then peer joined to the others.
    h.take(b);
    h.feed(c, ctl::connect("G"));
    EXPECT_EQ(Harness::opcodes(b), (std::vector<int>{3, 2}));
}

TEST(AdhocServerControl, ScanListsOnlyTheSameProductInNameOrder) {
    Harness h;
    auto& a = h.login(mac_a, "a");
    auto& b = h.login(mac_b, "b");
    auto& other = h.login(mac_c, "c", "127.0.0.1", "ULJM99999");
    h.feed(a, ctl::opcode_only(ctl::Opcode::scan));
    EXPECT_EQ(Harness::opcodes(a), (std::vector<int>{5}));  // no groups: scan complete alone
    h.feed(a, ctl::connect("ZED"));
    h.feed(b, ctl::connect("ABCDEFGH"));
    h.feed(other, ctl::connect("MID"));
    h.take(a);
    h.feed(a, ctl::opcode_only(ctl::Opcode::scan));
    const auto answer = Harness::take(a);
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(ctl::read_scan_result(bytes(answer[0])).group, "ABCDEFGH");
    EXPECT_EQ(ctl::read_scan_result(bytes(answer[0])).host, mac_b);
    EXPECT_EQ(ctl::read_scan_result(bytes(answer[1])).group, "ZED");
    EXPECT_EQ(answer[2][0], 5);

    // The last member leaving removes the group.
    h.feed(b, ctl::opcode_only(ctl::Opcode::disconnect));
    h.feed(a, ctl::opcode_only(ctl::Opcode::scan));
    EXPECT_EQ(Harness::opcodes(a), (std::vector<int>{4, 5}));
}

TEST(AdhocServerControl, ChatReachesTheOthersOnly) {
    Harness h;
    auto& a = h.login(mac_a, "alice");
    auto& b = h.login(mac_b, "bob");
    auto& lonely = h.login(mac_c, "carol");
    h.feed(lonely, client_chat("nobody hears this"));
    h.feed(a, ctl::connect("G"));
    h.feed(b, ctl::connect("G"));
    h.take(a);
    h.take(b);
    h.feed(a, client_chat(std::string(64, 'x')));
    EXPECT_TRUE(a.send.empty());
    EXPECT_TRUE(lonely.send.empty());
    const auto to_b = Harness::take(b);
    ASSERT_EQ(to_b.size(), 1u);
    ASSERT_EQ(to_b[0].size(), ctl::server_chat_size);
    const auto chat = ctl::read_server_chat(bytes(to_b[0]));
    EXPECT_EQ(chat.text, std::string(63, 'x'));
    EXPECT_EQ(chat.sender, "alice");
}

TEST(AdhocServerControl, UnexpectedOpcodesClose) {
    struct Case {
        std::string before;
        std::string message;
    };
    const std::string login = ctl::login(mac_a, "a", "ULUS10000");
    const Case cases[] = {
        {"", ctl::connect("G")},  // anything but ping and login first
        {"", client_chat("hi")},
        {ctl::opcode_only(ctl::Opcode::ping), std::string(1, '\x05')},
        {login, std::string(1, '\x06')},
        {login, std::string(1, '\x08')},
    };
    for (const Case& c : cases) {
        Harness h;
        auto& p = h.add_player();
        h.feed(p, c.before + c.message + ctl::opcode_only(ctl::Opcode::scan));
        EXPECT_TRUE(p.closing);
        EXPECT_TRUE(p.send.empty());  // nothing after the bad opcode was handled
    }
}

// Every client message arriving one byte at a time is handled once, when its last byte comes.
TEST(AdhocServerControl, MessagesOneByteAtATime) {
    Harness h;
    auto& b = h.login(mac_b, "b");
    h.feed(b, ctl::connect("G"));
    h.take(b);
    auto& a = h.add_player();
    const std::string stream = ctl::opcode_only(ctl::Opcode::ping) +
                               ctl::login(mac_a, "a", "ULUS10000") + ctl::connect("G") +
                               client_chat("hello") + ctl::opcode_only(ctl::Opcode::scan) +
                               ctl::opcode_only(ctl::Opcode::disconnect);
    for (char byte : stream) h.feed(a, std::string(1, byte));
    EXPECT_FALSE(a.closing);
    EXPECT_TRUE(a.receive.empty());
    EXPECT_EQ(Harness::opcodes(a), (std::vector<int>{2, 6, 4, 5}));
    EXPECT_EQ(Harness::opcodes(b), (std::vector<int>{2, 7, 3}));
}

TEST(AdhocServerControl, BackPressureDisconnectsAndTellsTheGroup) {
    TwoInGroup h;
    auto& a = h.a;
    auto& b = h.b;
    b.send.assign(adhoc::server_limits::buffer_limit - 100, 'z');  // b stopped reading
    for (int i = 0; i < 3 && !b.closing; ++i) h.feed(a, client_chat("spam"));
    EXPECT_TRUE(b.closing);
    EXPECT_FALSE(b.group.has_value());
    EXPECT_EQ(Harness::opcodes(a), (std::vector<int>{3}));
}

// A joiner that is dropped while the members are introduced must not stay in their tables.
TEST(AdhocServerControl, JoinerDroppedDuringIntroductionsLeavesNoGhost) {
    TwoInGroup h;
    auto& a = h.a;
    auto& b = h.b;
    auto& c = h.login(mac_c, "c");
    c.send.assign(adhoc::server_limits::buffer_limit - 100, 'z');  // full after one message
    h.feed(c, ctl::connect("G"));
    EXPECT_TRUE(c.closing);
    EXPECT_FALSE(c.group.has_value());
    // a heard of c and then that c is gone; b never heard of it.
    const auto to_a = Harness::take(a);
    ASSERT_EQ(to_a.size(), 2u);
    EXPECT_EQ(to_a[0][0], 2);
    EXPECT_EQ(to_a[1][0], 3);
    EXPECT_EQ(ctl::read_peer_left(bytes(to_a[1])), c.player_id);
    EXPECT_TRUE(b.send.empty());
    h.s.remove_closed_players();
    EXPECT_TRUE(b.send.empty() && a.send.empty());
}

TEST(AdhocServerControl, TimeOuts) {
    TwoInGroup h;
    auto& silent = h.add_player();
    auto& a = h.a;
    auto& b = h.b;
    h.s.now += 5 * adhoc::server_limits::second_ns;
    h.s.expire_players();
    EXPECT_FALSE(silent.closing);  // exactly 5 s is not yet past the limit
    h.s.now += 1;
    b.last_heard = h.s.now;
    h.s.expire_players();
    EXPECT_TRUE(silent.closing);
    EXPECT_FALSE(a.closing);
    h.s.now = a.last_heard + 30 * adhoc::server_limits::second_ns + 1;
    h.s.expire_players();
    EXPECT_TRUE(a.closing);
    EXPECT_FALSE(b.closing);
    EXPECT_EQ(Harness::opcodes(b), (std::vector<int>{3}));
}

// A close found while a message is served must not change the tables that message walks: a
// player alone in its group whose queue overflows during its own scan (the scan walks the
// group table that its leaving empties).
TEST(AdhocServerControl, OverflowDuringItsOwnScanLeavesTheGroupAfterTheScan) {
    Harness h;
    auto& lonely = h.login(mac_a, "lonely");
    auto& other = h.login(mac_b, "other");
    h.feed(lonely, ctl::connect("SOLO"));
    h.feed(other, ctl::connect("PAIR"));
    h.take(lonely);
    lonely.send.assign(adhoc::server_limits::buffer_limit - 5, 'z');
    h.feed(lonely, ctl::opcode_only(ctl::Opcode::scan) + ctl::opcode_only(ctl::Opcode::scan));
    EXPECT_TRUE(lonely.closing);
    EXPECT_FALSE(lonely.group.has_value());
    EXPECT_TRUE(lonely.receive.empty());
    h.take(other);
    h.feed(other, ctl::opcode_only(ctl::Opcode::scan));
    const auto answer = Harness::take(other);
    ASSERT_EQ(answer.size(), 2u);  // SOLO is gone, PAIR stays
    EXPECT_EQ(ctl::read_scan_result(bytes(answer[0])).group, "PAIR");
}

// Members whose queues overflow while a leaver's peer left is sent to them leave in turn,
// each heard of by those who remain, whichever path closed the first one.
TEST(AdhocServerControl, ClosesThatCloseOthersSettleInTurn) {
    for (const bool by_time_out : {false, true}) {
        Harness h;
        auto& a = h.login(mac_a, "a");
        auto& b = h.login(mac_b, "b");
        auto& c = h.login(mac_c, "c");
        for (auto* p : {&a, &b, &c}) h.feed(*p, ctl::connect("G"));
        for (auto* p : {&a, &b, &c}) h.take(*p);
        b.send.assign(adhoc::server_limits::buffer_limit - 2, 'z');  // one peer left too many
        if (by_time_out) {
            h.s.now += 31 * adhoc::server_limits::second_ns;
            b.last_heard = c.last_heard = h.s.now;
            h.s.expire_players();
        } else {
            h.feed(a, std::string(1, '\x09'));  // no such opcode
        }
        EXPECT_TRUE(a.closing);
        EXPECT_TRUE(b.closing);
        EXPECT_FALSE(c.closing);
        EXPECT_FALSE(b.group.has_value());
        EXPECT_EQ(Harness::opcodes(c), (std::vector<int>{3, 3})) << by_time_out;
        EXPECT_TRUE(h.s.pending_closes.empty());
        h.s.remove_closed_players();
        EXPECT_EQ(h.s.players.size(), 1u);
    }
}

TEST(AdhocServerControl, ChatIsPacedPerSender) {
    TwoInGroup h;
    auto& a = h.a;
    auto& b = h.b;
    auto chats_to = [&](adhoc::PlayerConnection& p) {
        const auto ops = Harness::opcodes(p);
        return std::count(ops.begin(), ops.end(), 7);
    };
    for (int i = 0; i < 50; ++i) h.feed(a, client_chat("flood"));
    EXPECT_EQ(chats_to(b), adhoc::server_limits::chat_burst);
    h.feed(b, client_chat("mine is separate"));
    EXPECT_EQ(chats_to(a), 1);
    h.s.now += adhoc::server_limits::chat_interval_ns;  // one more message's worth
    for (int i = 0; i < 5; ++i) h.feed(a, client_chat("flood"));
    EXPECT_EQ(chats_to(b), 1);
    h.s.now += 60 * adhoc::server_limits::second_ns;  // a quiet minute refills only the burst
    for (int i = 0; i < 50; ++i) h.feed(a, client_chat("flood"));
    EXPECT_EQ(chats_to(b), adhoc::server_limits::chat_burst);
    EXPECT_FALSE(a.closing);
    EXPECT_FALSE(b.closing);
}

// Logged-in places: 256 in all and a setting per source address; a login again with one's own
// MAC replaces the older connection and so never counts against either.
TEST(AdhocServerLogin, PlacesInAllAndPerAddress) {
    Harness h;
    auto host = [](int i) {
        return "10.0." + std::to_string(i / 32) + "." + std::to_string(i % 32 + 1);
    };
    auto mac = [](int i) {
        return Mac{
            0x02, 0, 0, 1, static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
    };
    for (int i = 0; i < 32; ++i) ASSERT_TRUE(h.login(mac(i), "p", "10.9.9.9").logged_in);
    EXPECT_FALSE(h.login(mac(32), "p", "10.9.9.9").logged_in);
    EXPECT_TRUE(h.login(mac(5), "again", "10.9.9.9").logged_in);
    for (int i = 100; i < 100 + 224; ++i) {
        ASSERT_TRUE(h.login(mac(i), "p", host(i).c_str()).logged_in) << i;
    }
    auto& late = h.login(mac(999), "late", "10.200.0.1");
    EXPECT_FALSE(late.logged_in);
    EXPECT_TRUE(late.closing);
    EXPECT_TRUE(h.login(mac(100), "again", host(100).c_str()).logged_in);
    h.s.remove_closed_players();
    h.s.close_player(h.s.players.begin()->second);
    h.s.remove_closed_players();
    EXPECT_TRUE(h.login(mac(999), "late", "10.200.0.1").logged_in);

    Harness wide;
    wide.s.config.players_per_address = 256;
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(wide.login(mac(i), "p").logged_in);
    EXPECT_FALSE(wide.login(mac(256), "p").logged_in);
}

// One refusal line per address and reason a minute, however many connections are refused.
TEST(AdhocServerLogin, RefusalsAreLoggedOncePerAddressAMinute) {
    Harness h;
    const auto a = address_of("10.1.1.1");
    const auto b = address_of("10.1.1.2");
    EXPECT_TRUE(h.s.refusal_due(a, "x"));
    EXPECT_FALSE(h.s.refusal_due(a, "x"));
    EXPECT_TRUE(h.s.refusal_due(a, "y"));
    EXPECT_TRUE(h.s.refusal_due(b, "x"));
    h.s.now += adhoc::server_limits::refusal_log_interval_ns - 1;
    EXPECT_FALSE(h.s.refusal_due(a, "x"));
    h.s.now += 1;
    EXPECT_TRUE(h.s.refusal_due(a, "x"));
    // Thousands of addresses keep the table bounded and still log far fewer lines.
    int logged = 0;
    for (int i = 0; i < 5000; ++i) {
        const auto from = varnel::platform::SocketAddress::ipv4_address(0x0A000000u + i, 1);
        logged += h.s.refusal_due(from, "x") ? 1 : 0;
    }
    EXPECT_LE(h.s.refusals_logged.size(), adhoc::server_limits::refusal_log_entries + 1);
    EXPECT_LE(logged, static_cast<int>(adhoc::server_limits::refusal_log_entries) + 1);
}

// --- relay ---------------------------------------------------------------------------------

struct RelayHarness : Harness {
    adhoc::PlayerConnection* a;
    adhoc::PlayerConnection* b;
    adhoc::PlayerConnection* c;

    RelayHarness() {
        a = &login(mac_a, "a", "10.0.0.1");
        b = &login(mac_b, "b", "10.0.0.2");
        c = &login(mac_c, "c", "10.0.0.3");
        feed(*a, ctl::connect("G"));
        feed(*b, ctl::connect("G"));
        feed(*c, ctl::connect("OTHER"));
    }

    adhoc::RelayConnection& link(const char* host, relay::InitType type, const Mac& own,
                                 std::uint16_t port, const Mac& peer = {},
                                 std::uint16_t peer_port = 0) {
        auto& r = add_relay(host);
        feed(r, relay::init(type, own, port, peer, peer_port));
        return r;
    }

    static std::string frame(const Mac& to, std::uint16_t port, const std::string& payload) {
        return relay::pdp_header(to, port, static_cast<std::uint32_t>(payload.size())) + payload;
    }
};

TEST(AdhocServerRelay, LinksOnlyForLoggedInPlayersFromTheirAddress) {
    RelayHarness h;
    auto& good = h.link("10.0.0.1", relay::InitType::datagram, mac_a, 1);
    EXPECT_EQ(good.kind, adhoc::RelayKind::datagram);
    auto& mapped = h.link("::ffff:10.0.0.2", relay::InitType::listen, mac_b, 1);
    EXPECT_EQ(mapped.kind, adhoc::RelayKind::listen);
    auto& wrong_host = h.link("10.0.0.9", relay::InitType::datagram, mac_a, 2);
    EXPECT_TRUE(wrong_host.closing);
    auto& unknown = h.link("10.0.0.1", relay::InitType::datagram, Mac{2, 0, 0, 0, 0, 0x77}, 1);
    EXPECT_TRUE(unknown.closing);
    auto& bad_type = h.add_relay("10.0.0.1");
    std::string init = relay::init(relay::InitType::datagram, mac_a, 3, {}, 0);
    init[0] = 7;
    h.feed(bad_type, init);
    EXPECT_TRUE(bad_type.closing);
    EXPECT_EQ(bad_type.kind, adhoc::RelayKind::none);
}

TEST(AdhocServerRelay, DatagramRouting) {
    RelayHarness h;
    auto& da = h.link("10.0.0.1", relay::InitType::datagram, mac_a, 7);
    auto& db = h.link("10.0.0.2", relay::InitType::datagram, mac_b, 7);
    auto& db_other_port = h.link("10.0.0.2", relay::InitType::datagram, mac_b, 8);
    auto& dc = h.link("10.0.0.3", relay::InitType::datagram, mac_c, 7);

    h.feed(da, RelayHarness::frame(mac_b, 7, "uni"));
    EXPECT_EQ(db.send, relay::pdp_header(mac_a, 7, 3) + "uni");  // stamped with the source
    h.feed(da, RelayHarness::frame(varnel::adhoc::broadcast_mac, 7, "all"));
    EXPECT_EQ(db.send,
              relay::pdp_header(mac_a, 7, 3) + "uni" + relay::pdp_header(mac_a, 7, 3) + "all");
    EXPECT_TRUE(da.send.empty());             // never echoed
    EXPECT_TRUE(db_other_port.send.empty());  // other port
    EXPECT_TRUE(dc.send.empty());             // other group
    EXPECT_EQ(h.s.relayed_packets, 2u);
    EXPECT_EQ(h.s.relayed_bytes, 6u);

    // Unicast across groups, to oneself, or to a port nobody has is dropped and counted.
    h.feed(da, RelayHarness::frame(mac_c, 7, "x") + RelayHarness::frame(mac_a, 7, "x") +
                   RelayHarness::frame(mac_b, 99, "x"));
    EXPECT_TRUE(dc.send.empty());
    EXPECT_TRUE(da.send.empty());
    EXPECT_EQ(h.s.dropped_datagrams, 3u);

    // A newer link with the same MAC and port replaces the older one.
    auto& db2 = h.link("10.0.0.2", relay::InitType::datagram, mac_b, 7);
    EXPECT_TRUE(db.closing);
    h.feed(da, RelayHarness::frame(mac_b, 7, "new"));
    EXPECT_EQ(db2.send, relay::pdp_header(mac_a, 7, 3) + "new");
}

TEST(AdhocServerRelay, LinksLeftByAnAddressThatLostItsMacNoLongerRoute) {
    RelayHarness h;
    auto& stale = h.link("10.0.0.1", relay::InitType::datagram, mac_a, 7);
    auto& db = h.link("10.0.0.2", relay::InitType::datagram, mac_b, 7);
    ASSERT_EQ(stale.kind, adhoc::RelayKind::datagram);
    // a's control connection ends while its link stays open; the MAC is then taken up from
    // another address, which joins the same group.
    h.s.close_player(*h.a);
    h.s.remove_closed_players();
    auto& taker = h.login(mac_a, "taker", "10.0.0.9");
    h.feed(taker, ctl::connect("G"));
    ASSERT_TRUE(taker.logged_in);

    h.feed(db, RelayHarness::frame(mac_a, 7, "to a") +
                   RelayHarness::frame(varnel::adhoc::broadcast_mac, 7, "to all"));
    EXPECT_TRUE(stale.send.empty());
    h.feed(stale, RelayHarness::frame(mac_b, 7, "as a"));
    EXPECT_TRUE(db.send.empty());
    EXPECT_EQ(h.s.dropped_datagrams, 2u);  // the two unicasts
    EXPECT_EQ(h.s.relayed_packets, 0u);

    // The MAC's holder routes as usual from its own address.
    auto& fresh = h.link("10.0.0.9", relay::InitType::datagram, mac_a, 8);
    h.feed(db, RelayHarness::frame(mac_a, 8, "hi"));
    EXPECT_EQ(fresh.send, relay::pdp_header(mac_b, 7, 2) + "hi");
}

TEST(AdhocServerRelay, DatagramSizeLimit) {
    RelayHarness h;
    auto& da = h.link("10.0.0.1", relay::InitType::datagram, mac_a, 7);
    auto& db = h.link("10.0.0.2", relay::InitType::datagram, mac_b, 7);
    h.feed(da, RelayHarness::frame(mac_b, 7, std::string(relay::max_datagram, 'd')));
    EXPECT_EQ(db.send.size(), relay::pdp_header_size + relay::max_datagram);
    db.send.clear();
    h.feed(da, relay::pdp_header(mac_b, 7, relay::max_datagram + 1));
    EXPECT_TRUE(da.closing);  // announced too much: closed before any payload
    EXPECT_TRUE(db.send.empty());
}

TEST(AdhocServerRelay, FullReceiverDropsDatagrams) {
    RelayHarness h;
    auto& da = h.link("10.0.0.1", relay::InitType::datagram, mac_a, 7);
    auto& db = h.link("10.0.0.2", relay::InitType::datagram, mac_b, 7);
    db.send.assign(adhoc::server_limits::buffer_limit + 1, 'q');
    h.feed(da, RelayHarness::frame(mac_b, 7, "x") +
                   RelayHarness::frame(varnel::adhoc::broadcast_mac, 7, "y"));
    EXPECT_EQ(h.s.dropped_datagrams, 2u);
    EXPECT_FALSE(db.closing);
}

TEST(AdhocServerRelay, StreamPairingAndForwarding) {
    RelayHarness h;
    auto& listen = h.link("10.0.0.2", relay::InitType::listen, mac_b, 20);
    auto& connect = h.link("10.0.0.1", relay::InitType::connect, mac_a, 3000, mac_b, 20);
    EXPECT_EQ(listen.send, relay::ptp_notice(mac_a, 3000));
    EXPECT_TRUE(connect.listener_notified);
    const std::string early = std::string("\x03\0\0\0abc", 7);
    h.feed(connect, early);  // before the accept: waits
    EXPECT_EQ(connect.receive, early);

    auto& accept = h.link("10.0.0.2", relay::InitType::accept, mac_b, 20, mac_a, 3000);
    EXPECT_EQ(accept.partner, connect.id);
    EXPECT_EQ(connect.partner, accept.id);
    EXPECT_EQ(connect.send, relay::ptp_notice(mac_b, 20));
    EXPECT_EQ(accept.send, relay::ptp_notice(mac_a, 3000) + early);  // notice first
    h.s.publish();
    EXPECT_EQ(h.s.status.streams, 1u);

    // Full-size blocks pass unchanged; one byte more closes the sender.
    accept.send.clear();
    const std::string block = std::string("\x00\x90\x01\x00", 4) + std::string(102400, 'b');
    h.feed(connect, block);
    EXPECT_EQ(accept.send, block);
    h.feed(accept, std::string("\x01\0\0\0z", 5));
    EXPECT_EQ(connect.send, relay::ptp_notice(mac_b, 20) + std::string("\x01\0\0\0z", 5));
    h.feed(connect, std::string("\x01\x90\x01\x00", 4));
    EXPECT_TRUE(connect.closing);
    h.s.remove_closed_relays();
    EXPECT_TRUE(accept.close_after_flush);
    EXPECT_EQ(accept.partner, 0);
}

TEST(AdhocServerRelay, OrphanAndSecondAcceptsAreRefused) {
    RelayHarness h;
    auto& orphan = h.link("10.0.0.2", relay::InitType::accept, mac_b, 20, mac_a, 3000);
    EXPECT_TRUE(orphan.closing);
    h.link("10.0.0.2", relay::InitType::listen, mac_b, 20);
    auto& connect = h.link("10.0.0.1", relay::InitType::connect, mac_a, 3000, mac_b, 20);
    auto& first = h.link("10.0.0.2", relay::InitType::accept, mac_b, 20, mac_a, 3000);
    EXPECT_EQ(first.partner, connect.id);
    auto& second = h.link("10.0.0.2", relay::InitType::accept, mac_b, 20, mac_a, 3000);
    EXPECT_TRUE(second.closing);
}

TEST(AdhocServerRelay, PausedPartnerStopsForwarding) {
    RelayHarness h;
    h.link("10.0.0.2", relay::InitType::listen, mac_b, 20);
    auto& connect = h.link("10.0.0.1", relay::InitType::connect, mac_a, 3000, mac_b, 20);
    auto& accept = h.link("10.0.0.2", relay::InitType::accept, mac_b, 20, mac_a, 3000);
    accept.send.assign(adhoc::server_limits::buffer_limit + 1, 'q');
    EXPECT_FALSE(h.s.relay_wants_read(connect));
    h.feed(connect, std::string("\x01\0\0\0z", 5));
    EXPECT_EQ(connect.receive.size(), 5u);
    accept.send.clear();
    EXPECT_TRUE(h.s.relay_wants_read(connect));
    h.s.handle_relay_input();
    EXPECT_EQ(accept.send, std::string("\x01\0\0\0z", 5));
}

TEST(AdhocServerRelay, RequestTimeOuts) {
    RelayHarness h;
    auto& unregistered = h.add_relay("10.0.0.1");
    h.feed(unregistered, std::string(23, '\0'));
    EXPECT_EQ(unregistered.kind, adhoc::RelayKind::none);
    auto& lonely = h.link("10.0.0.1", relay::InitType::connect, mac_a, 3000, mac_b, 20);
    EXPECT_FALSE(lonely.listener_notified);
    // A listener that registers late is announced in the next expire pass.
    h.s.now += 3 * adhoc::server_limits::second_ns;
    auto& listen = h.link("10.0.0.2", relay::InitType::listen, mac_b, 20);
    h.s.expire_relays();
    EXPECT_EQ(listen.send, relay::ptp_notice(mac_a, 3000));
    EXPECT_EQ(lonely.notified_at, h.s.now);
    h.s.now += 3 * adhoc::server_limits::second_ns;
    h.s.expire_relays();
    EXPECT_TRUE(unregistered.closing);
    EXPECT_FALSE(lonely.closing);  // 5 s run from the notice
    h.s.now += 2 * adhoc::server_limits::second_ns + 1;
    h.s.expire_relays();
    EXPECT_TRUE(lonely.closing);
}

// Relay messages arriving one byte at a time.
TEST(AdhocServerRelay, OneByteAtATime) {
    RelayHarness h;
    auto& db = h.link("10.0.0.2", relay::InitType::datagram, mac_b, 7);
    auto& da = h.add_relay("10.0.0.1");
    const std::string stream = relay::init(relay::InitType::datagram, mac_a, 7, {}, 0) +
                               RelayHarness::frame(mac_b, 7, "one") +
                               RelayHarness::frame(mac_b, 7, "two");
    for (char byte : stream) h.feed(da, std::string(1, byte));
    EXPECT_EQ(da.kind, adhoc::RelayKind::datagram);
    EXPECT_EQ(db.send,
              relay::pdp_header(mac_a, 7, 3) + "one" + relay::pdp_header(mac_a, 7, 3) + "two");

    h.link("10.0.0.2", relay::InitType::listen, mac_b, 20);
    auto& connect = h.link("10.0.0.1", relay::InitType::connect, mac_a, 3000, mac_b, 20);
    auto& accept = h.add_relay("10.0.0.2");
    const std::string accept_init = relay::init(relay::InitType::accept, mac_b, 20, mac_a, 3000);
    for (char byte : accept_init) h.feed(accept, std::string(1, byte));
    ASSERT_EQ(accept.partner, connect.id);
    accept.send.clear();
    const std::string block = std::string("\x05\0\0\0hello", 9);
    for (char byte : block) h.feed(connect, std::string(1, byte));
    EXPECT_EQ(accept.send, block);
}

// --- places and pace -------------------------------------------------------------------------

// "10.<group>.0.<n>": the hosts of one share.
std::string host_in(int group, int n) {
    return "10." + std::to_string(group) + ".0." + std::to_string(n + 1);
}

// The connection marked closing to make room, as "host", or "" when none was.
template <class Table>
std::string reclaimed_host(const Table& table) {
    std::string host;
    for (const auto& [id, connection] : table) {
        if (!connection.closing) continue;
        EXPECT_TRUE(host.empty()) << "more than one place was taken";
        host = connection.host;
    }
    return host;
}

// A full relay gives a newcomer the place of a link from an address that holds more links than
// its own: a link whose player is gone first; then one of an address above an even share, an
// idle one first; then one of the address that holds the most; least recently used first. When
// no address holds more, the newcomer is turned away.
TEST(AdhocServerPlaces, FullRelayReclaimsInTurn) {
    enum class Use { active, idle, gone };
    struct Share {
        int hosts;
        std::size_t links;
        Use use;
    };
    struct Case {
        const char* what;
        std::vector<Share> shares;  // the hosts of group 1, 2, ...
        std::string newcomer;
        int reclaimed;  // the group whose link goes; 0: turned away
    };
    using enum Use;
    const Case cases[] = {
        {"the heaviest", {{8, 200, active}, {2, 224, active}}, host_in(9, 0), 2},
        {"for a lighter address", {{8, 200, active}, {2, 224, active}}, host_in(1, 0), 2},
        {"idle above the share",
         {{4, 230, idle}, {4, 250, active}, {2, 64, idle}},
         host_in(9, 0),
         1},
        {"idle below the share stays", {{8, 200, idle}, {2, 224, active}}, host_in(9, 0), 2},
        {"gone first", {{8, 200, gone}, {2, 224, idle}}, host_in(9, 0), 1},
        {"none holds more", {{8, 200, idle}, {2, 224, active}}, host_in(2, 1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        std::size_t links = 0;
        int player = 0;
        for (int group = 1; group <= static_cast<int>(c.shares.size()); ++group) {
            const Share& share = c.shares[static_cast<std::size_t>(group - 1)];
            for (int n = 0; n < share.hosts; ++n) {
                const std::string host = host_in(group, n);
                ++player;
                const Mac mac{2, 0, 0, 2, 0, static_cast<unsigned char>(player)};
                ASSERT_TRUE(h.login(mac, "p", host.c_str()).logged_in);
                for (std::size_t i = 0; i < share.links; ++i, ++links) {
                    auto& r = h.add_relay(host.c_str());
                    r.kind = adhoc::RelayKind::datagram;
                    r.own_mac = share.use == gone ? Mac{2, 0, 0, 3, 0, 1} : mac;
                    r.own_port = static_cast<std::uint16_t>(i);
                    // The oldest link of each host was used last, so age alone picks none.
                    r.last_heard = h.s.now - static_cast<std::int64_t>(i);
                    if (share.use == idle) r.last_heard -= adhoc::server_limits::relay_idle_ns;
                }
            }
        }
        ASSERT_EQ(links, adhoc::server_limits::max_relays);
        EXPECT_EQ(h.s.admit_relay(address_of(c.newcomer.c_str())), c.reclaimed != 0);
        const std::string reclaimed = reclaimed_host(h.s.relays);
        const std::string group = "10." + std::to_string(c.reclaimed) + ".";
        EXPECT_EQ(reclaimed.substr(0, group.size()), c.reclaimed == 0 ? "" : group);
        for (const auto& [id, r] : h.s.relays) {
            // The least recently used of the links that could go.
            if (r.closing) {
                const int from = std::stoi(r.host.substr(3));
                EXPECT_EQ(r.own_port, c.shares[static_cast<std::size_t>(from - 1)].links - 1);
            }
        }
    }
}

// A full budget of logins in progress gives a newcomer the oldest place of the address that
// holds the most; the per-address budget holds also when the total has room.
TEST(AdhocServerPlaces, FullLoginBudgetReclaimsTheOldestOfTheHeaviest) {
    struct Case {
        const char* what;
        std::vector<std::size_t> waiting;  // per host of group 1, in the order they connect
        std::string newcomer;
        std::string reclaimed;  // empty: turned away
    };
    const Case cases[] = {
        {"all alike", std::vector<std::size_t>(16, 16), host_in(9, 0), host_in(1, 0)},
        {"the heaviest, not the oldest",
         [] {
             std::vector<std::size_t> w(14, 16);
             w.push_back(32);
             return w;
         }(),
         host_in(9, 0), host_in(1, 14)},
        {"none holds more", std::vector<std::size_t>(16, 16), host_in(1, 3), ""},
        {"one address's budget", {32, 1}, host_in(1, 0), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Harness h;
        ASSERT_TRUE(
            h.login(mac_a, "logged in players take no place", host_in(9, 0).c_str()).logged_in);
        std::map<std::string, std::int64_t> first_accepted;
        for (std::size_t n = 0; n < c.waiting.size(); ++n) {
            for (std::size_t i = 0; i < c.waiting[n]; ++i) {
                const auto& p = h.add_player(host_in(1, static_cast<int>(n)).c_str());
                first_accepted.try_emplace(p.host, p.accepted_at);
                h.s.now += 1;  // accepted one after another
            }
        }
        EXPECT_EQ(h.s.admit_player(address_of(c.newcomer.c_str())), !c.reclaimed.empty());
        EXPECT_EQ(reclaimed_host(h.s.players), c.reclaimed);
        for (const auto& [id, p] : h.s.players) {
            if (p.closing) {
                EXPECT_EQ(p.accepted_at, first_accepted[p.host]);
            }
        }
    }
}

// Control input is charged to its address: past the burst, the address's connections are left
// out of the reading until the clock has paid for what was read; other addresses read on.
TEST(AdhocServerPlaces, ControlInputPastTheBurstIsReadAtThePace) {
    using namespace adhoc::server_limits;
    Harness h;
    auto& p = h.login(mac_a, "a", "10.0.0.1");
    auto& same_address = h.login(mac_b, "b", "10.0.0.1");
    auto& other = h.login(mac_c, "c", "10.0.0.2");
    const auto reading = [&](const adhoc::PlayerConnection& who) {
        h.s.build_poll_set();
        for (const auto& target : h.s.poll_targets) {
            if (target.player == &who) return target.reading;
        }
        ADD_FAILURE() << "not polled";
        return false;
    };
    h.s.pace_input(p, input_burst_bytes - 1);
    EXPECT_TRUE(reading(p));
    h.s.pace_input(p, 1);
    EXPECT_FALSE(reading(p));
    EXPECT_FALSE(reading(same_address));
    EXPECT_TRUE(reading(other));
    h.s.now += second_ns / input_bytes_per_second + 1;  // a byte's worth
    EXPECT_TRUE(reading(p));
    h.s.pace_input(same_address, input_bytes_per_second);  // a second's worth more
    h.s.now += second_ns / 2;
    EXPECT_FALSE(reading(p));
    h.s.now += second_ns / 2;
    EXPECT_TRUE(reading(p));

    // Thousands of addresses keep the table bounded; those past it share one allowance.
    for (int i = 0; i < 5000; ++i) {
        adhoc::PlayerConnection sender;
        sender.address = varnel::platform::SocketAddress::ipv4_address(0x0B000000u + i, 1);
        sender.host = sender.address.host();
        h.s.pace_input(sender, input_burst_bytes);
    }
    EXPECT_LE(h.s.input_paced_until.size(), input_pace_entries);
    EXPECT_TRUE(h.s.input_allowed(other) || h.s.input_paced_until.count(other.host) == 0);
    h.s.now += 2 * input_burst_bytes / input_bytes_per_second * second_ns;
    EXPECT_TRUE(reading(other));
}

}  // namespace
