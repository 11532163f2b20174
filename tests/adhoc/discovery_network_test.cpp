// LAN discovery on real sockets, always inside network namespaces the test makes: a host in a
// second namespace across a veth pair, queries to typed addresses on loopback, and a flood of
// junk at the discovery port. Waits are bounded; their bounds are generous upper limits.

#include "adhoc/discovery.h"
#include "adhoc/discovery_wire.h"
#include "adhoc/wire.h"
#include "discovery_netns.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <thread>

namespace {

namespace adhoc = varnel::adhoc;
namespace dw = varnel::adhoc::discovery_wire;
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
int udp_socket(std::uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    ::setsockopt(s, SOL_SOCKET, SO_BROADCAST, &one, sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

sockaddr_in endpoint(const char* host, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, host, &address.sin_addr);
    return address;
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
    const int holder = udp_socket(30500);
    ASSERT_GE(holder, 0);
    adhoc::Discovery host;
    host.start_announcing(30500, named("held"));
    ASSERT_TRUE(eventually([&] { return host.status().announcements_sent >= 2; }, 5000));
    // It still announces, and the note keeps the socket message.
    EXPECT_EQ(host.status().announce_note, "UDP 30500 is taken; typed addresses cannot be checked");
    ::close(holder);
}

TEST_F(DiscoveryNetwork, OwnAnnouncementIsHeardButNotListed) {
    if (const std::string why = discovery_test::add_local_link("own", "10.66.0.1/24", "10.66.0.2/24"); !why.empty()) {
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
    if (const std::string why = discovery_test::add_local_link("fl", "10.88.0.1/24", "10.88.0.2/24"); !why.empty()) {
        GTEST_SKIP() << "no veth pair: " << why;
    }
    adhoc::Discovery host;
    host.start_announcing(30000, named("steady host"));
    adhoc::Discovery looker;
    looker.start_listening();
    ASSERT_TRUE(eventually([&] { return find(looker, "steady host").has_value(); }, 5000));

    // An observer of its own on the discovery port records when announcements arrive.
    const int observer = udp_socket(adhoc::discovery_port);
    ASSERT_GE(observer, 0);
    const int flooder = udp_socket(0);
    ASSERT_GE(flooder, 0);

    std::atomic<bool> flooding{true};
    std::atomic<long> flooded{0};
    std::thread flood([&] {
        std::mt19937 random(1234);
        const sockaddr_in targets[] = {endpoint("10.88.0.1", adhoc::discovery_port),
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
            case 0: // a query: answers are limited per source
                data = query.data();
                length = query.size();
                break;
            case 1: // an announcement one byte short
                data = good.data();
                length = good.size() - 1;
                break;
            case 2: // a well-formed header of another version
                good[4] = 2;
                data = good.data();
                length = good.size();
                break;
            default:
                good[4] = 1;
                break;
            }
            const sockaddr_in& to = targets[i % 3];
            if (::sendto(flooder, data, length, 0, reinterpret_cast<const sockaddr*>(&to),
                         sizeof(to)) >= 0) {
                ++flooded;
            }
            if (i % 64 == 0) std::this_thread::yield();
        }
        flooding = false;
    });

    std::vector<Clock::time_point> arrivals;
    std::size_t wrong_lists = 0;
    while (flooding) {
        pollfd entry{observer, POLLIN, 0};
        if (::poll(&entry, 1, 20) > 0) {
            unsigned char buffer[600];
            sockaddr_in from{};
            socklen_t length = sizeof(from);
            const long n = ::recvfrom(observer, buffer, sizeof(buffer), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&from), &length);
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
    ::close(observer);
    ::close(flooder);
}

} // namespace
