// LAN discovery on real sockets, always inside network namespaces the test makes: a host in a
// second namespace across a veth pair, queries to typed addresses on loopback, and a flood of
// junk at the discovery port. Every wait is for the event itself, bounded by a generous limit
// that is never a pass condition.

#include "adhoc/discovery.h"
#include "adhoc/discovery_state.h"
#include "adhoc/discovery_wire.h"
#include "adhoc/wire.h"
#include "discovery_netns.h"
#include "platform/net.h"

#include <gtest/gtest.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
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
    ASSERT_TRUE(eventually([&] { return looker.status().listening; }));

    discovery_test::Process host({SKRQ_DISCOVERY_PEER, "far host", "30000", "3"}, peer.fd());
    ASSERT_TRUE(host.wait_for_output("announcing\n", discovery_test::patience_ms)) << host.err();
    std::optional<adhoc::FoundHost> found;
    ASSERT_TRUE(eventually([&] { return (found = find(looker, "far host")).has_value(); }))
        << "heard " << looker.status().announcements_heard << " announcements";
    EXPECT_EQ(found->address, "10.77.0.2");
    EXPECT_EQ(found->join_address(), "10.77.0.2:30000");
    EXPECT_EQ(found->port, 30000);
    EXPECT_EQ(found->relay_port, 30001);
    EXPECT_EQ(found->players, 3u);
    EXPECT_EQ(found->product, "ULUS10000");
    EXPECT_EQ(found->instance & 1, 1u);
    EXPECT_EQ(looker.hosts().size(), 1u);
    // Heard again and again, and still listed.
    using std::chrono::steady_clock;
    const std::uint64_t heard = looker.status().announcements_heard;
    ASSERT_TRUE(eventually([&] { return looker.status().announcements_heard >= heard + 2; }));
    steady_clock::time_point seen_at = steady_clock::now();
    const auto listed = find(looker, "far host");
    ASSERT_TRUE(listed);
    std::int64_t seen_age_ms = listed->age_ms;

    host.signal(SIGTERM);
    ASSERT_EQ(host.wait(discovery_test::patience_ms), 0) << host.err();
    // Kept until five silent seconds have passed, then forgotten. Each sighting bounds the time
    // it was last heard from below (the look's start less its age and a millisecond of
    // rounding): from the last sighting to the first look that misses it, more than five
    // seconds of silence must be covered, however late either look came.
    steady_clock::time_point gone_at{};
    ASSERT_TRUE(eventually([&] {
        const steady_clock::time_point before = steady_clock::now();
        const auto h = find(looker, "far host");
        if (h) {
            seen_at = before;
            seen_age_ms = h->age_ms;
            return false;
        }
        gone_at = steady_clock::now();
        return true;
    }));
    const auto silence = (gone_at - seen_at) + std::chrono::milliseconds(seen_age_ms + 1);
    EXPECT_GT(silence, std::chrono::seconds(5)) << "forgotten too early";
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
    ASSERT_TRUE(eventually([&] {
        by_address = find(looker, "queried by address");
        by_name = find(looker, "queried by name");
        return by_address && by_name;
    })) << looker.status().announcements_heard;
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
    ASSERT_TRUE(eventually([&] { return host.status().announcements_sent >= 2; }));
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
    ASSERT_TRUE(eventually([&] { return service.status().announcements_heard >= 1; }));
    EXPECT_TRUE(service.hosts().empty());
    EXPECT_EQ(service.status().announce_note, "on 2 interfaces");
}

// The looker's own socket on the discovery port (this process opened it), found among the
// open descriptors; -1 when there is none.
int socket_on_port(std::uint16_t port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        int type = 0;
        socklen_t type_size = sizeof(type);
        sockaddr_in address{};
        socklen_t address_size = sizeof(address);
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_size) != 0 || type != SOCK_DGRAM ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &address_size) != 0 ||
            address.sin_family != AF_INET || ntohs(address.sin_port) != port) {
            continue;
        }
        return fd;
    }
    return -1;
}

// Whether the socket's receive queue is past half its buffer.
bool filling(int fd) {
    std::uint32_t info[SK_MEMINFO_VARS] = {};
    socklen_t size = sizeof(info);
    if (::getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &size) != 0) return false;
    return info[SK_MEMINFO_RMEM_ALLOC] > info[SK_MEMINFO_RCVBUF] / 2;
}

// Junk at the looker's port and the host's, while the host goes on announcing. The flood keeps
// the looker's queue at most half full, so on any machine the host's announcements find room
// there: the looker takes thousands of junk datagrams and still hears each announcement.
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
    ASSERT_TRUE(eventually([&] { return find(looker, "steady host").has_value(); }));
    const int looker_socket = socket_on_port(adhoc::discovery_port);
    ASSERT_GE(looker_socket, 0);
    const platform::SocketHandle flooder = udp_socket(0);
    ASSERT_GE(flooder, 0);

    const auto started = Clock::now();
    const std::uint64_t sent_before = host.status().announcements_sent;
    const std::uint64_t heard_before = looker.status().announcements_heard;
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
        for (long i = 0; i < 20000000 && flooding; ++i) {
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
            const platform::SocketAddress& to = targets[i % 3];
            while (to.port() == adhoc::discovery_port && filling(looker_socket) && flooding) {
                std::this_thread::yield();
            }
            if (platform::send_datagram(flooder, data, length, to) >= 0) ++flooded;
            if (i % 64 == 0) std::this_thread::yield();
        }
    });

    // Until thousands of junk datagrams went out and the host announced, and the looker heard
    // it, three times more; the list holds the steady host alone at every look.
    std::size_t wrong_lists = 0;
    const bool seen = eventually([&] {
        const auto list = looker.hosts();
        if (list.size() != 1 || list[0].name != "steady host") ++wrong_lists;
        return flooded.load() >= 10000 && host.status().announcements_sent >= sent_before + 3 &&
               looker.status().announcements_heard >= heard_before + 3;
    });
    flooding = false;
    flood.join();
    const adhoc::DiscoveryStatus status = host.status();
    const auto elapsed = Clock::now() - started;

    EXPECT_TRUE(seen) << "flooded " << flooded.load() << ", announced "
                      << status.announcements_sent - sent_before << ", heard "
                      << looker.status().announcements_heard - heard_before;
    EXPECT_EQ(wrong_lists, 0u);
    // Junk never brings an announcement forward: one a second (and one more for a cycle that
    // took its time before the flood began and counted its announcement after).
    const auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    EXPECT_LE(status.announcements_sent - sent_before,
              static_cast<std::uint64_t>(whole_seconds) + 2);
    // Thousands of queries from one address got a handful of answers: the burst, then one each
    // interval of the time the flood lasted.
    using Limiter = varnel::adhoc::discovery_state::AnswerLimiter;
    const auto intervals = elapsed / std::chrono::nanoseconds(Limiter::per_source_interval);
    EXPECT_GE(status.queries_answered, 1u);
    EXPECT_LE(status.queries_answered,
              static_cast<std::uint64_t>(Limiter::per_source_burst + intervals + 1));
    platform::close_socket(flooder);
}

}  // namespace
