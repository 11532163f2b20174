#pragma once
// LAN discovery: a hosting program announces its session on the local network once a second
// (broadcast, directed broadcast and multicast on UDP 27314); a looking program listens there,
// keeps the hosts heard in the last five seconds, and sends queries to typed addresses, which
// the host answers with its announcement. One worker thread owns every socket; callers only set
// flags, hand over data and read snapshots under the service's mutex.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace varnel::adhoc {

inline constexpr std::uint16_t discovery_port = 27314;
inline constexpr const char* discovery_group = "239.255.27.14";

// What a host announces. The builder fills name, product and players; the service fills the
// ports and its instance number before every encoding.
struct Announcement {
    std::string name;
    std::string product;
    std::uint16_t port = 0;
    std::uint16_t relay_port = 0;
    std::uint32_t players = 0;
    std::uint32_t instance = 0;
};

// One host in the list of heard hosts: its last announcement, where it came from and when.
struct FoundHost : Announcement {
    std::string address;      // dotted IPv4 address it was heard from
    std::int64_t age_ms = 0;  // since its last announcement, rounded down

    // The text a player joins it with: the bare address on the default port (or port 0),
    // otherwise "address:port".
    std::string join_address() const;
};

struct DiscoveryStatus {
    bool announcing = false;
    std::string announce_note;
    std::uint64_t announcements_sent = 0;
    std::uint64_t queries_answered = 0;
    bool listening = false;
    std::string listen_error;
    std::uint64_t announcements_heard = 0;
    std::uint64_t hosts_heard = 0;
};

// One of this machine's IPv4 addresses, for display.
struct LocalAddress {
    std::string address;
    std::string interface_name;
    std::string kind;  // "Tailscale", "ZeroTier", "Hamachi", "VPN", "Local network", ...
};

class Discovery {
public:
    using Builder = std::function<Announcement()>;

    // The process-wide service, built on first use and never destroyed.
    static Discovery& get();

    // A service of its own (tests run several in one process); starts its worker.
    Discovery();
    ~Discovery();
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    void start_listening();
    // Announces the session on port with what builder answers, once a second from the next
    // cycle on, and answers queries; resets the sent and answered counters.
    void start_announcing(std::uint16_t port, Builder builder);
    // Stops announcing and takes a new instance number, so listeners see a new host next time.
    void stop_announcing();
    // Listens, and queries each non-empty address ("host" or "host:port") for the next 10 s.
    void query(const std::vector<std::string>& addresses);
    // The heard hosts without this service's own announcement, sorted by name.
    std::vector<FoundHost> hosts() const;
    DiscoveryStatus status() const;
    // Stops announcing and listening and joins the worker; later calls change only flags.
    void shutdown();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// This machine's IPv4 addresses on interfaces that are up, loopback excluded, link-local
// addresses last.
std::vector<LocalAddress> local_addresses();

// The host name cut before its first "." (unless the name starts with one); empty when the
// system gives none.
std::string local_host_name();

}  // namespace varnel::adhoc
