#pragma once
// This machine's network interfaces as LAN discovery uses them: the IPv4 addresses of adapters
// that are up, with their directed broadcast address, multicast ability and a kind label.
// The rules work on a plain adapter list, so they can be fed any list; system_adapters reads
// the real one.

#include "adhoc/discovery.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::adhoc::discovery_interfaces {

struct AdapterAddress {
    std::uint32_t ipv4 = 0;  // network byte order
    int prefix_length = 0;   // on-link prefix
};

struct Adapter {
    bool up = false;  // operationally up
    bool loopback = false;
    bool multicast = true;
    std::string friendly_name;  // UTF-8
    std::string system_name;
    std::vector<AdapterAddress> addresses;
};

struct LocalInterface {
    std::string address;
    std::string interface_name;
    std::string kind;
    std::uint32_t ipv4 = 0;       // network byte order
    std::uint32_t broadcast = 0;  // network byte order, 0 when there is none
    bool multicast = false;
};

// The kind label of an address, from the address and the adapter's names.
std::string kind_of(std::uint32_t ipv4, std::string_view names);

// Kept adapters' addresses in adapter order, 127.0.0.0/8 left out.
std::vector<LocalInterface> interfaces_from(const std::vector<Adapter>& adapters);

// The system's adapter list in its own order; empty when it cannot be read.
std::vector<Adapter> system_adapters();

// Display order: every "Link-local" address after the others, the order otherwise kept.
std::vector<LocalAddress> for_display(const std::vector<LocalInterface>& interfaces);

// A host name as local_host_name answers it: cut before the first dot unless it leads.
std::string short_host_name(std::string_view name);

}  // namespace varnel::adhoc::discovery_interfaces
