// LAN discovery's bookkeeping on explicit times: which address a heard host keeps, when it is
// forgotten, how typed addresses are read, and how answers to queries are limited.

#include "adhoc/discovery_state.h"
#include "platform/net.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace ds = varnel::adhoc::discovery_state;
using ds::millisecond;
using ds::second;
using varnel::adhoc::Announcement;
using varnel::adhoc::FoundHost;

constexpr std::int64_t t0 = 1000 * second;

Announcement host(std::uint32_t instance, std::string name = "den", std::uint16_t port = 27312) {
    Announcement a;
    a.name = std::move(name);
    a.product = "ULUS10000";
    a.port = port;
    a.relay_port = static_cast<std::uint16_t>(port + 1);
    a.players = 2;
    a.instance = instance;
    return a;
}

std::uint32_t ipv4(const char* text) { return varnel::platform::parse_ipv4(text).value_or(0); }

std::uint32_t network(std::uint32_t host_order) {
    return varnel::platform::ipv4_to_network_order(host_order);
}

TEST(DiscoveryHosts, AddressStaysWhileTheHostIsHeardWithinThreeSeconds) {
    struct Case {
        std::int64_t second_after;
        const char* kept;
    };
    const Case cases[] = {
        {1 * second, "192.168.1.5"},
        {3 * second, "192.168.1.5"},  // exactly 3 s: still fixed
        {3 * second + millisecond, "10.0.0.5"},
        {4 * second, "10.0.0.5"},
    };
    for (const Case& c : cases) {
        ds::HeardHosts hosts;
        EXPECT_EQ(hosts.record(host(7), "192.168.1.5", t0), ds::HeardHosts::Recorded::added);
        Announcement again = host(7, "den renamed");
        again.players = 4;
        EXPECT_EQ(hosts.record(again, "10.0.0.5", t0 + c.second_after),
                  ds::HeardHosts::Recorded::updated);
        const auto list = hosts.list(t0 + c.second_after, std::nullopt);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].address, c.kept) << c.second_after;
        EXPECT_EQ(list[0].name, "den renamed");
        EXPECT_EQ(list[0].players, 4u);
        EXPECT_EQ(list[0].age_ms, 0);
    }
}

TEST(DiscoveryHosts, SilentHostsAreForgottenAfterFiveSeconds) {
    ds::HeardHosts hosts;
    hosts.record(host(1, "exact"), "10.0.0.1", t0);
    hosts.record(host(3, "late"), "10.0.0.3", t0 - 100 * millisecond);
    hosts.forget_silent(t0 + 5 * second);
    const auto list = hosts.list(t0 + 5 * second, std::nullopt);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "exact");
    EXPECT_EQ(list[0].age_ms, 5000);
    hosts.forget_silent(t0 + 5 * second + 1);
    EXPECT_EQ(hosts.size(), 0u);
}

TEST(DiscoveryHosts, ListIsSortedByNameWithTheOwnInstanceHidden) {
    ds::HeardHosts hosts;
    hosts.record(host(9, "beta"), "10.0.0.9", t0);
    hosts.record(host(5, "alpha2"), "10.0.0.5", t0);
    hosts.record(host(11, "alpha"), "10.0.0.11", t0);
    hosts.record(host(13, "own"), "10.0.0.13", t0);
    const auto list = hosts.list(t0 + 1500 * millisecond + 999, 13u);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "alpha");
    EXPECT_EQ(list[1].name, "alpha2");
    EXPECT_EQ(list[2].name, "beta");
    EXPECT_EQ(list[0].age_ms, 1500);  // rounded down
    EXPECT_EQ(hosts.list(t0, std::nullopt).size(), 4u);
}

TEST(DiscoveryHosts, FloodOfForgedHostsIsBounded) {
    ds::HeardHosts hosts;
    for (std::uint32_t i = 0; i < ds::max_heard_hosts + 50; ++i) {
        hosts.record(host(2 * i + 1), "10.0.0.1", t0);
    }
    EXPECT_EQ(hosts.size(), ds::max_heard_hosts);
    // Known hosts are still updated, and room comes back as hosts fall silent.
    EXPECT_EQ(hosts.record(host(1), "10.0.0.1", t0 + second), ds::HeardHosts::Recorded::updated);
    hosts.forget_silent(t0 + 6 * second);
    EXPECT_EQ(hosts.record(host(999999), "10.0.0.1", t0 + 6 * second),
              ds::HeardHosts::Recorded::added);
}

TEST(DiscoveryHosts, JoinAddress) {
    FoundHost h;
    h.address = "192.168.1.20";
    for (const auto& [port, text] : std::initializer_list<std::pair<std::uint16_t, const char*>>{
             {27312, "192.168.1.20"}, {0, "192.168.1.20"}, {27400, "192.168.1.20:27400"}}) {
        h.port = port;
        EXPECT_EQ(h.join_address(), text);
    }
}

TEST(DiscoveryQueries, TypedAddresses) {
    struct Case {
        const char* text;
        const char* host;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"192.168.1.20:27400", "192.168.1.20", 27400},
        {"192.168.1.20", "192.168.1.20", 27312},
        {"192.168.1.20:0", "192.168.1.20", 27312},
        {"192.168.1.20:70000", "192.168.1.20", 27312},
        {"192.168.1.20:65535", "192.168.1.20", 65535},
        {"192.168.1.20:", "192.168.1.20", 27312},
        {"host.lan:1", "host.lan", 1},
        {":27400", "", 27400},
        {"fe80::1", "fe80::1", 27312},  // several colons: all host
        {"[::1]:27400", "[::1]:27400", 27312},
    };
    for (const Case& c : cases) {
        const ds::QueryTarget t = ds::split_query_address(c.text);
        EXPECT_EQ(t.host, c.host) << c.text;
        EXPECT_EQ(t.port, c.port) << c.text;
    }
}

TEST(DiscoveryQueries, AnswersArePacedPerSourceAddress) {
    ds::AnswerLimiter limiter;
    const std::uint32_t flooder = ipv4("10.0.0.9");
    int answered = 0;
    for (int i = 0; i < 100; ++i) answered += limiter.allow(flooder, t0);
    EXPECT_EQ(answered, ds::AnswerLimiter::per_source_burst);
    // Another address is not held back by the first one's flood.
    EXPECT_TRUE(limiter.allow(ipv4("10.0.0.10"), t0));
    // One more answer per half second for the flooder, never more.
    EXPECT_FALSE(limiter.allow(flooder, t0 + 499 * millisecond));
    EXPECT_TRUE(limiter.allow(flooder, t0 + 500 * millisecond));
    EXPECT_FALSE(limiter.allow(flooder, t0 + 500 * millisecond));
    // A looking program that queries every two seconds is always answered.
    ds::AnswerLimiter polite;
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(polite.allow(flooder, t0 + i * 2 * second)) << i;
}

TEST(DiscoveryQueries, AnswersToAllSourcesTogetherAreCapped) {
    // Spoofed sources: each one new, so only the overall cap holds them.
    ds::AnswerLimiter limiter;
    int answered = 0;
    for (std::uint32_t i = 0; i < 5000; ++i) {
        answered += limiter.allow(network(0x0A000000u + i), t0);
    }
    EXPECT_EQ(answered, ds::AnswerLimiter::overall_burst);
    // A second later, about a second's worth more.
    answered = 0;
    for (std::uint32_t i = 0; i < 5000; ++i) {
        answered += limiter.allow(network(0x0B000000u + i), t0 + second);
    }
    EXPECT_EQ(answered, 64);
}

}  // namespace
