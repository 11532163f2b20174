// LAN discovery on real sockets, always inside network namespaces the test makes: a host in a
// second namespace across a veth pair, queries to typed addresses on loopback, and a flood of
// junk at the discovery port. Waits are bounded; their bounds are generous upper limits.

#include "adhoc/discovery.h"
#include "adhoc/discovery_wire.h"
#include "adhoc/wire.h"
#include "discovery_netns.h"
#include "platform/net.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <thread>

namespace {

namespace adhoc = varnel::adhoc;
namespace dw = varnel::adhoc::discovery_wire;
namespace platform = varnel::platform;
using discovery_test::eventually;
using Clock = std::chrono::steady_clock;

class DiscoveryNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = discovery_test::enter_private_network();
        if (!why.empty()) GTEST_SKIP() << why;
    }
};

std::optional<adhoc::FoundHost> find(const adhoc::Discovery& d, const std::string& name) {
    for (const adhoc::FoundHost& h : d.hosts()) {
        if (h.name == name) return h;
    }
    return std::nullopt;
}

adhoc::Discovery::Builder named(std::string name, std::uint32_t players = 1) {
    return [name = std::move(name), players] {
        adhoc::Announcement a;
        a.name = name;
        a.product = "ULUS10000";
        a.players = players;
        return a;
    };
}

// A plain UDP socket bound to port (0 for any), address reuse on.
platform::SocketHandle udp_socket(std::uint16_t port) {
    const platform::SocketHandle s = platform::open_udp();
    platform::set_reuse_address(s);
    platform::set_broadcast(s);
    const auto any = platform::SocketAddress::ipv4_address(platform::ipv4_any, port);
    if (!platform::bind_socket(s, any)) {
        platform::close_socket(s);
        return platform::invalid_socket;
    }
    return s;
}

platform::SocketAddress endpoint(const char* host, std::uint16_t port) {
    return platform::SocketAddress::ipv4_address(platform::parse_ipv4(host).value_or(0), port);
}

TEST_F(DiscoveryNetwork, HostInAnotherNamespaceIsListedThenForgotten) {
    discovery_test::PeerNetwork peer("10.77.0.1/24", "10.77.0.2/24");
    if (!peer.error().empty()) GTEST_SKIP() << "no second namespace: " << peer.error();
    adhoc::Discovery looker;
    looker.start_listening();
    ASSERT_TRUE(eventually([&] { return looker.status().listening; }, 5000));

    discovery_test::Process host({SKRQ_DISCOVERY_PEER, "far host", "30000", "3"}, peer.fd());
    ASSERT_TRUE(host.wait_for_output("announcing\n", 5000)) << host.err();
    // Announcements go out once a second: the host is listed within the first seconds.
    std::optional<adhoc::FoundHost> found;
    ASSERT_TRUE(eventually([&] { return (found = find(looker, "far host")).has_value(); }, 3000))
        << "heard " << looker.status().announcements_heard << " announcements";
    EXPECT_EQ(found->address, "10.77.0.2");
    EXPECT_EQ(found->join_address(), "10.77.0.2:30000");
    EXPECT_EQ(found->port, 30000);
    EXPECT_EQ(found->relay_port, 30001);
    EXPECT_EQ(found->players, 3u);
    EXPECT_EQ(found->product, "ULUS10000");
    EXPECT_EQ(found->instance & 1, 1u);
    EXPECT_EQ(looker.hosts().size(), 1u);
    // Heard again and again: its age stays below the period plus a cycle or two.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ASSERT_TRUE(find(looker, "far host"));
    EXPECT_GE(looker.status().announcements_heard, 2u);

    host.signal(SIGTERM);
    ASSERT_EQ(host.wait(5000), 0) << host.err();
    // Still listed after it stopped, until five silent seconds have passed.
    std::int64_t oldest = -1;
    ASSERT_TRUE(find(looker, "far host"));
    EXPECT_TRUE(eventually(
        [&] {
            const auto h = find(looker, "far host");
            if (h) oldest = std::max(oldest, h->age_ms);
            return !h;
        },
        10000));
    EXPECT_GE(oldest, 4000) << "forgotten too early";
    EXPECT_LE(oldest, 6000) << "kept well past five seconds";
    EXPECT_EQ(looker.status().hosts_heard, 0u);
}

TEST_F(DiscoveryNetwork, TypedAddressesAreQueried) {
    // Loopback alone: announcements reach no interface, so only queries find the hosts.
    adhoc::Discovery first;
    adhoc::Discovery second;
    first.start_announcing(30000, named("queried by address", 2));
    second.start_announcing(adhoc::default_matchmaking_port, named("queried by name"));
    adhoc::Discovery looker;
    looker.query({"127.0.0.1:30000", "localhost", "", "fe80::1"});

    std::optional<adhoc::FoundHost> by_address, by_name;
    ASSERT_TRUE(eventually(
        [&] {
            by_address = find(looker, "queried by address");
            by_name = find(looker, "queried by name");
            return by_address && by_name;
        },
        8000))
        << looker.status().announcements_heard;
    EXPECT_EQ(by_address->address, "127.0.0.1");
    EXPECT_EQ(by_address->join_address(), "127.0.0.1:30000");
    EXPECT_EQ(by_address->players, 2u);
    EXPECT_EQ(by_name->join_address(), "127.0.0.1");
    EXPECT_GE(first.status().queries_answered, 1u);
    EXPECT_EQ(first.status().announce_note, "on 0 interfaces");
    EXPECT_EQ(looker.hosts().size(), 2u);
}

TEST_F(DiscoveryNetwork, AnnouncePortHeldByAnotherProgram) {
    const platform::SocketHandle holder = udp_socket(30500);
    ASSERT_GE(holder, 0);
    adhoc::Discovery host;
    host.start_announcing(30500, named("held"));
    ASSERT_TRUE(eventually([&] { return host.status().announcements_sent >= 2; }, 5000));
    // It still announces, and the note keeps the socket message.
    EXPECT_EQ(host.status().announce_note, "UDP 30500 is taken; typed addresses cannot be checked");
    platform::close_socket(holder);
}

TEST_F(DiscoveryNetwork, OwnAnnouncementIsHeardButNotListed) {
    if (const std::string why =
            discovery_test::add_local_link("own", "10.66.0.1/24", "10.66.0.2/24");
        !why.empty()) {
        GTEST_SKIP() << "no veth pair: " << why;
    }
    adhoc::Discovery service;
    service.start_listening();
    service.start_announcing(30000, named("myself"));
    ASSERT_TRUE(eventually([&] { return service.status().announcements_heard >= 1; }, 5000));
    EXPECT_TRUE(service.hosts().empty());
    EXPECT_EQ(service.status().announce_note, "on 2 interfaces");
}

TEST_F(DiscoveryNetwork, FloodOfJunkDisturbsNeitherPeriodNorList) {
    if (const std::string why =
            discovery_test::add_local_link("fl", "10.88.0.1/24", "10.88.0.2/24");
        !why.empty()) {
        GTEST_SKIP() << "no veth pair: " << why;
    }
    adhoc::Discovery host;
    host.start_announcing(30000, named("steady host"));
    adhoc::Discovery looker;
    looker.start_listening();
    ASSERT_TRUE(eventually([&] { return find(looker, "steady host").has_value(); }, 5000));

    // An observer of its own on the discovery port records when announcements arrive.
    const platform::SocketHandle observer = udp_socket(adhoc::discovery_port);
    ASSERT_GE(observer, 0);
    const platform::SocketHandle flooder = udp_socket(0);
    ASSERT_GE(flooder, 0);

    std::atomic<bool> flooding{true};
    std::atomic<long> flooded{0};
    std::thread flood([&] {
        std::mt19937 random(1234);
        const platform::SocketAddress targets[] = {endpoint("10.88.0.1", adhoc::discovery_port),
                                                   endpoint("127.0.0.1", adhoc::discovery_port),
                                                   endpoint("10.88.0.2", 30000)};
        const std::string query = dw::query();
        std::string good = dw::encode(adhoc::Announcement{"forged", "X", 1, 2, 3, 5});
        unsigned char junk[600];
        const auto until = Clock::now() + std::chrono::seconds(4);
        for (long i = 0; i < 2000000 && Clock::now() < until; ++i) {
            const std::size_t size = random() % sizeof(junk);
            for (std::size_t b = 0; b < size; ++b) junk[b] = static_cast<unsigned char>(random());
            const void* data = junk;
            std::size_t length = size;
            switch (i % 8) {
            case 0:  // a query: answers are limited per source
                data = query.data();
                length = query.size();
                break;
            case 1:  // an announcement one byte short
                data = good.data();
                length = good.size() - 1;
                break;
            case 2:  // a well-formed header of another version
                good[4] = 2;
                data = good.data();
                length = good.size();
                break;
            default: good[4] = 1; break;
            }
            if (platform::send_datagram(flooder, data, length, targets[i % 3]) >= 0) {
                ++flooded;
            }
            if (i % 64 == 0) std::this_thread::yield();
        }
        flooding = false;
    });

    std::vector<Clock::time_point> arrivals;
    std::size_t wrong_lists = 0;
    while (flooding) {
        platform::PollEntry entry{observer, platform::poll_read};
        if (platform::poll_sockets(&entry, 1, 20) > 0) {
            unsigned char buffer[600];
            platform::SocketAddress from;
            const long n = platform::receive_datagram(observer, buffer, sizeof(buffer), from);
            const auto d = n > 0 ? dw::decode(buffer, static_cast<std::size_t>(n)) : std::nullopt;
            if (d && d->announcement.name == "steady host") {
                const auto now = Clock::now();
                // Copies of one announcement (several destinations) arrive together.
                if (arrivals.empty() || now - arrivals.back() > std::chrono::milliseconds(300)) {
                    arrivals.push_back(now);
                }
            }
        }
        const auto list = looker.hosts();
        if (list.size() != 1 || list[0].name != "steady host") ++wrong_lists;
    }
    flood.join();

    EXPECT_GT(flooded.load(), 10000) << "the flood did not get going";
    EXPECT_EQ(wrong_lists, 0u);
    ASSERT_GE(arrivals.size(), 3u);
    for (std::size_t i = 1; i < arrivals.size(); ++i) {
        const auto gap =
            std::chrono::duration_cast<std::chrono::milliseconds>(arrivals[i] - arrivals[i - 1]);
        EXPECT_LT(gap.count(), 2500) << "announcement " << i << " came late";
    }
    // Thousands of queries from one address got a handful of answers.
    const adhoc::DiscoveryStatus status = host.status();
    EXPECT_GE(status.queries_answered, 1u);
    EXPECT_LE(status.queries_answered, 4u + 2u * 5u);
    platform::close_socket(observer);
    platform::close_socket(flooder);
}

}  // namespace
