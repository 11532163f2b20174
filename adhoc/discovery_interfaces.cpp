/*
 * Turns the system's adapter list into the IPv4 interfaces that discovery sends on and the address
 * list shown to users. system_adapters copies the platform's data into plain records,
 * interfaces_from filters and classifies them, and for_display orders the result. Filtering and
 * classification work only on their arguments, so they can be run on made-up adapters. Addresses
 * travel in network byte order and are converted to host order for prefix arithmetic.
 */
#include "adhoc/discovery_interfaces.h"

#include "platform/net.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace varnel::adhoc {
namespace discovery_interfaces {
namespace {

struct Range {
    std::uint32_t base;  // host byte order
    int prefix;
};

bool in_range(std::uint32_t host_order, Range range) {
    const std::uint32_t mask = range.prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - range.prefix);
    return (host_order & mask) == (range.base & mask);
}

constexpr Range carrier_grade{0x64400000u, 10};  // 100.64.0.0/10
constexpr std::array<Range, 3> private_ranges{{
    {0x0A000000u, 8},   // 10.0.0.0/8
    {0xAC100000u, 12},  // 172.16.0.0/12
    {0xC0A80000u, 16},  // 192.168.0.0/16
}};
constexpr Range link_local{0xA9FE0000u, 16};  // 169.254.0.0/16

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return text.starts_with(p); });
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

std::string dotted(std::uint32_t network_order) {
    return platform::SocketAddress::ipv4_address(network_order, 0).host();
}

}  // namespace

// The first match wins, so the order matters: names are tested before the private ranges, which
// makes a tunnel with a 10.x address "VPN" and not "Local network". The short markers must start
// the text, since they could turn up inside unrelated names, and the text starts with the friendly
// name.
std::string kind_of(std::uint32_t ipv4, std::string_view names) {
    std::string lower(names);
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // non-ASCII bytes can be where char is signed.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::uint32_t host = platform::ipv4_to_host_order(ipv4);
    if (in_range(host, carrier_grade) || contains_any(lower, {"tailscale"})) return "Tailscale";
    if (starts_with_any(lower, {"zt"}) || contains_any(lower, {"zerotier"})) return "ZeroTier";
    if (starts_with_any(lower, {"ham"}) || contains_any(lower, {"hamachi"})) return "Hamachi";
    if (starts_with_any(lower, {"utun", "tun", "tap", "wg", "ppp", "ipsec"}) ||
        contains_any(lower, {"wireguard", "vpn"})) {
        return "VPN";
    }
    if (std::any_of(private_ranges.begin(), private_ranges.end(),
                    [&](Range r) { return in_range(host, r); })) {
        return "Local network";
    }
    if (in_range(host, link_local)) return "Link-local";
    return "Internet";
}

std::vector<LocalInterface> interfaces_from(const std::vector<Adapter>& adapters) {
    std::vector<LocalInterface> out;
    for (const Adapter& adapter : adapters) {
        if (!adapter.up || adapter.loopback) continue;
        const std::string names = adapter.friendly_name + " " + adapter.system_name;
        for (const AdapterAddress& a : adapter.addresses) {
            // Checked per address as well, since a loopback address can sit on an adapter not
            // flagged as loopback.
            if (platform::is_loopback_ipv4(a.ipv4)) continue;
            LocalInterface entry;
            entry.address = dotted(a.ipv4);
            entry.interface_name = adapter.friendly_name;
            entry.kind = kind_of(a.ipv4, names);
            entry.ipv4 = a.ipv4;
            if (a.prefix_length >= 1 && a.prefix_length <= 30) {
                const std::uint32_t host = platform::ipv4_to_host_order(a.ipv4);
                entry.broadcast =
                    platform::ipv4_to_network_order(host | (0xFFFFFFFFu >> a.prefix_length));
            }
            entry.multicast = adapter.multicast;
            out.push_back(std::move(entry));
        }
    }
    return out;
}

std::vector<Adapter> system_adapters() {
    std::vector<Adapter> adapters;
    for (const platform::NetworkAdapter& system : platform::network_adapters()) {
        Adapter adapter;
        adapter.up = system.up;
        adapter.loopback = system.loopback;
        adapter.multicast = system.multicast;
        // The platform supplies a single name, so both fields get it and kind_of sees it twice, as
        // in "eth0 eth0".
        adapter.friendly_name = system.name;
        adapter.system_name = system.name;
        for (const platform::AdapterIpv4& a : system.addresses) {
            adapter.addresses.push_back({a.address, a.prefix_length});
        }
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

std::vector<LocalAddress> for_display(const std::vector<LocalInterface>& interfaces) {
    std::vector<LocalAddress> out;
    out.reserve(interfaces.size());
    for (const LocalInterface& i : interfaces) out.push_back({i.address, i.interface_name, i.kind});
    // The stable form keeps the system's order within both groups while moving link-local
    // addresses to the end.
    std::stable_partition(out.begin(), out.end(),
                          [](const LocalAddress& a) { return a.kind != "Link-local"; });
    return out;
}

std::string short_host_name(std::string_view name) {
    const std::size_t dot = name.find('.');
    // "den.local" becomes "den", while ".local" is kept whole because cutting at position 0 would
    // leave nothing.
    if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
    return std::string(name);
}

}  // namespace discovery_interfaces

std::vector<LocalAddress> local_addresses() {
    using namespace discovery_interfaces;
    return for_display(interfaces_from(system_adapters()));
}

std::string local_host_name() {
    const std::string name = platform::host_name();
    if (name.empty()) return {};
    return discovery_interfaces::short_host_name(name);
}

}  // namespace varnel::adhoc
