// This machine's interfaces as LAN discovery sees them: the rules on injected adapter lists,
// then the real calls inside namespaces of the test's own (a host name, a veth pair).

#include "adhoc/discovery_interfaces.h"
#include "discovery_netns.h"
#include "platform/net.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

namespace di = varnel::adhoc::discovery_interfaces;
using varnel::adhoc::LocalAddress;

std::uint32_t ipv4(const char* text) { return varnel::platform::parse_ipv4(text).value_or(0); }

// Written out by hand rather than through the code under test.
std::string dotted(std::uint32_t network_order) {
    // Copying the bytes as they lie in memory gives the octets in written order on any machine,
    // because the value is in network order. Shifting the number would depend on the machine's
    // byte order.
    unsigned char octets[4];
    std::memcpy(octets, &network_order, 4);
    return std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." +
           std::to_string(octets[2]) + "." + std::to_string(octets[3]);
}

TEST(DiscoveryInterfaces, Kinds) {
    struct Case {
        const char* address;
        // An adapter's two names in one string with a space between, so that a rule can match
        // either of them.
        const char* names;
        const char* kind;
    };
    const Case cases[] = {
        {"100.64.0.1", "eth0 eth0", "Tailscale"},
        {"100.127.255.254", "eth0 eth0", "Tailscale"},
        {"100.128.0.1", "eth0 eth0", "Internet"},
        {"192.168.1.2", "Tailscale {GUID}", "Tailscale"},
        {"10.147.17.3", "ztks57lxyz ztks57lxyz", "ZeroTier"},
        {"192.168.191.2", "My ZeroTier One", "ZeroTier"},
        {"25.1.2.3", "ham0 ham0", "Hamachi"},
        {"25.1.2.3", "LogMeIn Hamachi {x}", "Hamachi"},
        {"10.8.0.2", "tun0 tun0", "VPN"},
        {"10.8.0.2", "utun3 utun3", "VPN"},
        {"10.8.0.2", "tap-windows {x}", "VPN"},
        {"10.6.0.2", "wg0 wg0", "VPN"},
        {"10.64.0.2", "ppp0 ppp0", "VPN"},
        {"10.1.0.2", "ipsec0 ipsec0", "VPN"},
        {"10.2.0.2", "Office WireGuard", "VPN"},
        {"10.3.0.2", "Company VPN adapter", "VPN"},
        {"10.0.0.5", "eth0 eth0", "Local network"},
        {"172.16.0.1", "eth0 eth0", "Local network"},
        {"172.31.255.1", "eth0 eth0", "Local network"},
        {"172.32.0.1", "eth0 eth0", "Internet"},
        {"192.168.0.10", "Wi-Fi {x}", "Local network"},
        {"169.254.7.7", "eth1 eth1", "Link-local"},
        {"8.8.4.4", "eth0 eth0", "Internet"},
        // The first rule that matches wins: the address range before the names.
        {"100.100.1.1", "wg0 wg0", "Tailscale"},
        {"192.168.1.9", "WG-office", "VPN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(di::kind_of(ipv4(c.address), c.names), c.kind) << c.address << " " << c.names;
    }
}

TEST(DiscoveryInterfaces, AdapterListRules) {
    std::vector<di::Adapter> adapters(4);
    adapters[0] = {true, true, true, "lo", "lo", {{ipv4("127.0.0.1"), 8}}};
    adapters[1] = {true,
                   false,
                   true,
                   "Ethernet",
                   "{ETH-GUID}",
                   {{ipv4("192.168.1.7"), 24},
                    {ipv4("127.0.0.2"), 8},
                    {ipv4("10.9.8.7"), 31},
                    {ipv4("10.1.2.3"), 0},
                    {ipv4("172.20.1.1"), 30},
                    {ipv4("8.8.8.8"), 1}}};
    // It differs from the Ethernet adapter in its first flag, and that alone keeps its valid
    // address out of the list.
    adapters[2] = {false, false, true, "Cable out", "eth9", {{ipv4("192.168.5.5"), 24}}};
    // The third flag is false here, and comes back as the false multicast of the last expected
    // row. A /32 leaves no host bits and so has no broadcast address.
    adapters[3] = {true, false, false, "wg0", "wg0", {{ipv4("10.6.0.2"), 32}}};
    const std::vector<di::LocalInterface> list = di::interfaces_from(adapters);
    struct Expected {
        const char* address;
        const char* broadcast;  // "0.0.0.0" for none
        bool multicast;
        const char* kind;
    };
    const Expected expected[] = {
        {"192.168.1.7", "192.168.1.255", true, "Local network"},
        {"10.9.8.7", "0.0.0.0", true, "Local network"},  // /31: no broadcast
        {"10.1.2.3", "0.0.0.0", true, "Local network"},  // no prefix known
        {"172.20.1.1", "172.20.1.3", true, "Local network"},
        {"8.8.8.8", "127.255.255.255", true, "Internet"},  // /1
        {"10.6.0.2", "0.0.0.0", false, "VPN"},
    };
    // Fatal because the loop uses the index of list for expected too, and the lines after it read
    // entries 0 and 5.
    ASSERT_EQ(list.size(), std::size(expected));
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].address, expected[i].address);
        EXPECT_EQ(list[i].ipv4, ipv4(expected[i].address));
        EXPECT_EQ(dotted(list[i].broadcast), expected[i].broadcast) << list[i].address;
        EXPECT_EQ(list[i].multicast, expected[i].multicast) << list[i].address;
        EXPECT_EQ(list[i].kind, expected[i].kind) << list[i].address;
    }
    // Of the adapter's two names the first is shown, not the "{ETH-GUID}" one.
    EXPECT_EQ(list[0].interface_name, "Ethernet");
    EXPECT_EQ(list[5].interface_name, "wg0");
}

TEST(DiscoveryInterfaces, LinkLocalAddressesAreShownLast) {
    std::vector<di::Adapter> adapters(3);
    adapters[0] = {true, false, true, "eth1", "eth1", {{ipv4("169.254.3.4"), 16}}};
    adapters[1] = {true, false, true, "eth0", "eth0", {{ipv4("192.168.1.7"), 24}}};
    adapters[2] = {true,   false,  true,
                   "tun0", "tun0", {{ipv4("169.254.9.9"), 16}, {ipv4("10.8.0.2"), 24}}};
    // Only the entries of the kind "Link-local" move to the end; the others keep the order in
    // which they came. So eth1, first in the input, ends up last.
    const std::vector<LocalAddress> shown = di::for_display(di::interfaces_from(adapters));
    std::vector<std::string> order;
    for (const LocalAddress& a : shown) order.push_back(a.address + " " + a.kind);
    // tun0's link-local address is named a VPN by its adapter name, so it keeps its place.
    EXPECT_EQ(order, (std::vector<std::string>{"192.168.1.7 Local network", "169.254.9.9 VPN",
                                               "10.8.0.2 VPN", "169.254.3.4 Link-local"}));
}

TEST(DiscoveryInterfaces, ShortHostName) {
    // The name is cut at its first dot, unless that dot is the first character: ".hidden.lan"
    // would be cut to nothing and is kept whole. A dot at the very end is dropped, so "a." gives
    // "a".
    const std::pair<const char*, const char*> cases[] = {
        {"player-pc.example.lan", "player-pc"},
        {"player-pc", "player-pc"},
        {".hidden.lan", ".hidden.lan"},
        {"a.", "a"},
        {"", ""},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(di::short_host_name(name), expected);
}

TEST(DiscoveryInterfaces, RealHostNameInItsOwnNamespace) {
    // The name is changed in a namespace of this thread's own, so the machine keeps its real one.
    // Where that is not allowed the test is skipped. Once it has worked, a later refusal is a
    // failure, hence the ASSERTs below.
    const std::string why = discovery_test::enter_private_host_name("player-pc.example.lan");
    if (!why.empty()) GTEST_SKIP() << why;
    EXPECT_EQ(varnel::adhoc::local_host_name(), "player-pc");
    ASSERT_TRUE(discovery_test::enter_private_host_name(".lead").empty());
    EXPECT_EQ(varnel::adhoc::local_host_name(), ".lead");
    // A name of the full 64 characters needs 65 bytes with its terminator, so a buffer one byte
    // short would cut it or leave it unterminated.
    const std::string longest(64, 'h');  // the kernel's limit for a host name
    ASSERT_TRUE(discovery_test::enter_private_host_name(longest).empty());
    EXPECT_EQ(varnel::adhoc::local_host_name(), longest);
}

TEST(DiscoveryInterfaces, RealAdaptersInItsOwnNamespace) {
    const std::string why = discovery_test::enter_private_network();
    if (!why.empty()) GTEST_SKIP() << why;
    // Loopback alone: nothing to show.
    EXPECT_TRUE(varnel::adhoc::local_addresses().empty());
    // The helper adds "a" and "b" to the name, so the pair is lana with the link-local address and
    // lanb with 10.77.0.1. Both ends stay in this namespace and both are listed.
    if (const std::string why =
            discovery_test::add_local_link("lan", "169.254.3.3/16", "10.77.0.1/24");
        !why.empty()) {
        GTEST_SKIP() << "no veth pair: " << why;
    }
    // A second address on lana, added after the link-local one, shows that the sorting is by
    // address and not by adapter.
    ASSERT_EQ(discovery_test::run({"ip", "addr", "add", "192.168.50.2/24", "dev", "lana"}), 0);
    const std::vector<LocalAddress> shown = varnel::adhoc::local_addresses();
    std::vector<std::string> lines;
    for (const LocalAddress& a : shown) {
        lines.push_back(a.address + " " + a.interface_name + " " + a.kind);
    }
    // The system lists lana's link-local address first; it is shown last. Which end of the
    // pair the system lists first is its own choice.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "169.254.3.3 lana Link-local");
    // The last line stays out of the sort, since its place is what was just checked. The other two
    // may come in either order and are sorted as text, which puts "10." before "192.".
    std::sort(lines.begin(), lines.end() - 1);
    EXPECT_EQ(lines[0], "10.77.0.1 lanb Local network");
    EXPECT_EQ(lines[1], "192.168.50.2 lana Local network");
    // Broadcast addresses come from the prefixes.
    for (const di::LocalInterface& i : di::interfaces_from(di::system_adapters())) {
        const std::string expected = i.address == "169.254.3.3" ? "169.254.255.255"
                                     : i.address == "10.77.0.1" ? "10.77.0.255"
                                                                : "192.168.50.255";
        EXPECT_EQ(dotted(i.broadcast), expected) << i.address;
        EXPECT_TRUE(i.multicast);
    }
    // A link without carrier is left out: both ends lose it when one goes down. The peer's
    // carrier drops a moment after the command returns, so wait for it.
    ASSERT_EQ(discovery_test::run({"ip", "link", "set", "lanb", "down"}), 0);
    // Taking lanb down must empty the list, because lana loses its carrier with it and a link
    // without one is not shown.
    EXPECT_TRUE(
        discovery_test::eventually([] { return varnel::adhoc::local_addresses().empty(); }));
}

}  // namespace
