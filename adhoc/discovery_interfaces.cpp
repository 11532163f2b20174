#include "adhoc/discovery_interfaces.h"

#include "platform/net.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace varnel::adhoc {
namespace discovery_interfaces {
namespace {

struct Range {
    std::uint32_t base; // host byte order
    int prefix;
};

bool in_range(std::uint32_t host_order, Range range) {
    const std::uint32_t mask = range.prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - range.prefix);
    return (host_order & mask) == (range.base & mask);
}

constexpr Range carrier_grade{0x64400000u, 10}; // 100.64.0.0/10
constexpr std::array<Range, 3> private_ranges{{
    {0x0A000000u, 8},  // 10.0.0.0/8
    {0xAC100000u, 12}, // 172.16.0.0/12
    {0xC0A80000u, 16}, // 192.168.0.0/16
}};
constexpr Range link_local{0xA9FE0000u, 16}; // 169.254.0.0/16

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return text.starts_with(p); });
}

bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(),
                       [&](std::string_view p) { return text.find(p) != std::string_view::npos; });
}

std::string dotted(std::uint32_t network_order) {
    return net::Address::ipv4_address(network_order, 0).host();
}

int prefix_of(const sockaddr* netmask) {
    if (netmask == nullptr || netmask->sa_family != AF_INET) return 0;
    const std::uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(netmask)->sin_addr.s_addr);
    return __builtin_popcount(mask);
}

} // namespace

std::string kind_of(std::uint32_t ipv4, std::string_view names) {
    std::string lower(names);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::uint32_t host = ntohl(ipv4);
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
            if (net::is_loopback_ipv4(a.ipv4)) continue;
            LocalInterface entry;
            entry.address = dotted(a.ipv4);
            entry.interface_name = adapter.friendly_name;
            entry.kind = kind_of(a.ipv4, names);
            entry.ipv4 = a.ipv4;
            if (a.prefix_length >= 1 && a.prefix_length <= 30) {
                entry.broadcast = htonl(ntohl(a.ipv4) | (0xFFFFFFFFu >> a.prefix_length));
            }
            entry.multicast = adapter.multicast;
            out.push_back(std::move(entry));
        }
    }
    return out;
}

std::vector<Adapter> system_adapters() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::vector<Adapter> adapters;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr) continue;
        const std::string name = entry->ifa_name;
        auto it = std::find_if(adapters.begin(), adapters.end(),
                               [&](const Adapter& a) { return a.system_name == name; });
        if (it == adapters.end()) {
            Adapter adapter;
            // Carrier as well as the administrative switch: a cable-less port is not up.
            adapter.up = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
            adapter.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
            adapter.multicast = (entry->ifa_flags & IFF_MULTICAST) != 0;
            adapter.friendly_name = name;
            adapter.system_name = name;
            adapters.push_back(std::move(adapter));
            it = adapters.end() - 1;
        }
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            it->addresses.push_back({in->sin_addr.s_addr, prefix_of(entry->ifa_netmask)});
        }
    }
    ::freeifaddrs(list);
    return adapters;
}

std::vector<LocalAddress> for_display(const std::vector<LocalInterface>& interfaces) {
    std::vector<LocalAddress> out;
    out.reserve(interfaces.size());
    for (const LocalInterface& i : interfaces) out.push_back({i.address, i.interface_name, i.kind});
    std::stable_partition(out.begin(), out.end(),
                          [](const LocalAddress& a) { return a.kind != "Link-local"; });
    return out;
}

std::string short_host_name(std::string_view name) {
    const std::size_t dot = name.find('.');
    if (dot != std::string_view::npos && dot != 0) name = name.substr(0, dot);
    return std::string(name);
}

} // namespace discovery_interfaces

std::vector<LocalAddress> local_addresses() {
    using namespace discovery_interfaces;
    return for_display(interfaces_from(system_adapters()));
}

std::string local_host_name() {
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof(buffer) - 1) != 0) return {};
    return discovery_interfaces::short_host_name(buffer);
}

} // namespace varnel::adhoc
