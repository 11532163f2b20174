#pragma once
// Host sockets, socket addresses, the adapter list and the host name for the ad hoc client, the
// matchmaking server and LAN discovery. Thin, stateless wrappers over the system's sockets:
// every call may come from any thread, and each socket is used by the one thread that owns it.
// Nothing of the system's own socket types leaves this layer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::platform {

using SocketHandle = int;
inline constexpr SocketHandle invalid_socket = -1;

enum class AddressFamily : std::uint8_t { none, ipv4, ipv6 };

// IPv4 addresses are kept in network byte order, the first octet at the lowest address.
inline constexpr std::uint32_t ipv4_any = 0;
inline constexpr std::uint32_t ipv4_broadcast = 0xFFFFFFFF;

// An IPv4 or IPv6 socket address with its port; the empty address has neither.
class SocketAddress {
public:
    SocketAddress() = default;
    // An IPv4 address (network byte order) with a port (host order).
    static SocketAddress ipv4_address(std::uint32_t address, std::uint16_t port);
    static SocketAddress ipv6_address(const std::array<std::uint8_t, 16>& address,
                                      std::uint16_t port, std::uint32_t scope_id = 0);
    // Numeric host text, dotted IPv4 or IPv6; nothing for anything else.
    static std::optional<SocketAddress> from_text(const std::string& host, std::uint16_t port);

    AddressFamily family() const { return family_; }
    // An IPv6 address of the form ::ffff:a.b.c.d.
    bool is_mapped_ipv4() const;
    // Host byte order; 0 for the empty address.
    std::uint16_t port() const { return port_; }
    // Network byte order; the IPv4 part of a mapped address; 0 for anything else.
    std::uint32_t ipv4() const;
    // The IPv6 bytes and scope; zeros for other families.
    const std::array<std::uint8_t, 16>& ipv6() const { return ipv6_; }
    std::uint32_t scope_id() const { return scope_id_; }
    SocketAddress with_port(std::uint16_t port) const;
    // Numeric host text: dotted IPv4 (also for mapped addresses), else the IPv6 text, "?" when
    // the system cannot write it.
    std::string host() const;
    // "host:port", with the host in brackets for real IPv6 addresses.
    std::string describe() const;
    // Whether both name one host, as host() would write it (an IPv4 address and its mapped form
    // alike; ports are not compared). Allocates nothing, for per-packet checks.
    bool same_host(const SocketAddress& other) const;

    friend bool operator==(const SocketAddress&, const SocketAddress&) = default;

private:
    AddressFamily family_ = AddressFamily::none;
    std::uint16_t port_ = 0;
    std::uint32_t ipv4_ = 0;
    std::array<std::uint8_t, 16> ipv6_{};
    std::uint32_t scope_id_ = 0;
};

// Kept for the shape of the callers: POSIX sockets need no library start or stop.
struct WinsockSession {
    WinsockSession() = default;
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
};

// What poll_sockets waits for and reports, as bits of PollEntry::events and ::returned.
inline constexpr std::uint8_t poll_read = 1;
inline constexpr std::uint8_t poll_write = 2;
inline constexpr std::uint8_t poll_error = 4;     // reported only
inline constexpr std::uint8_t poll_hang_up = 8;   // reported only
inline constexpr std::uint8_t poll_invalid = 16;  // reported only: the handle is no open socket

struct PollEntry {
    SocketHandle socket = invalid_socket;
    std::uint8_t events = 0;
    std::uint8_t returned = 0;
};

// The number of entries with something to report, 0 on time-out, -1 on failure. With no
// entries it sleeps for the time-out and returns 0.
int poll_sockets(PollEntry* entries, std::size_t count, int timeout_ms);

void close_socket(SocketHandle socket);
bool set_nonblocking(SocketHandle socket);
int socket_error();
bool would_block(int error);
bool connect_pending(int error);
// The peer reset the connection.
bool connection_reset(int error);
bool is_loopback_ipv4(std::uint32_t address);
// A bind refused because the port is held (or not ours to take).
bool address_in_use(int error);
// An accept (or a new socket) refused for want of descriptors or memory: retrying at once
// fails again while the pending connection keeps the listener readable.
bool out_of_descriptors(int error);

// Socket options; false when the system refuses one.
bool set_reuse_address(SocketHandle socket);
bool set_broadcast(SocketHandle socket);
bool set_ipv6_only(SocketHandle socket, bool only);
bool set_no_delay(SocketHandle socket);
bool set_keep_alive(SocketHandle socket);
bool set_receive_buffer(SocketHandle socket, int bytes);
bool set_multicast_ttl(SocketHandle socket, int hops);
// The interface (by its IPv4 address) that multicast datagrams leave from.
bool set_multicast_interface(SocketHandle socket, std::uint32_t interface_ipv4);
bool join_multicast_group(SocketHandle socket, std::uint32_t group, std::uint32_t interface_ipv4);

// A TCP socket of the family, closed on exec; invalid_socket on failure.
SocketHandle open_tcp(AddressFamily family);
// An IPv4 UDP socket, closed on exec; invalid_socket on failure.
SocketHandle open_udp();
bool bind_socket(SocketHandle socket, const SocketAddress& address);
bool listen_socket(SocketHandle socket, int backlog);
// invalid_socket when nothing is pending or the accept failed; socket_error tells which.
SocketHandle accept_socket(SocketHandle listener, SocketAddress& peer);
// Starts a connect: true when it completed or is under way (connect_pending).
bool connect_socket(SocketHandle socket, const SocketAddress& address);
// The error a finished non-blocking connect left, 0 on success.
int pending_error(SocketHandle socket);
// send without SIGPIPE; the byte count, or -1 with socket_error set.
long send_bytes(SocketHandle socket, const void* data, std::size_t size);
// The byte count, 0 when the peer closed, or -1 with socket_error set.
long receive_bytes(SocketHandle socket, void* data, std::size_t size);
// What has already arrived, without waiting; with peek it stays queued. The byte count, 0 when
// the peer closed, or -1 (also when nothing is queued).
long receive_now(SocketHandle socket, void* data, std::size_t size, bool peek = false);
// One datagram, without SIGPIPE; the byte count or -1.
long send_datagram(SocketHandle socket, const void* data, std::size_t size,
                   const SocketAddress& to);
// One datagram without waiting; the byte count, or -1 when none is queued or on failure.
long receive_datagram(SocketHandle socket, void* data, std::size_t size, SocketAddress& from);
// The address the socket is bound to (for sockets bound to port 0).
SocketAddress local_address(SocketHandle socket);

// Dotted IPv4 text; nothing for anything else.
std::optional<std::uint32_t> parse_ipv4(const std::string& text);
// The first IPv4 address of a host name or numeric text; nothing when it does not resolve.
std::optional<std::uint32_t> resolve_ipv4(const std::string& host);
// Every TCP address of a host name or numeric text with the port, in the resolver's order;
// empty when it does not resolve.
std::vector<SocketAddress> resolve_stream(const std::string& host, std::uint16_t port);
// Between network and host byte order, for prefix and range arithmetic.
std::uint32_t ipv4_to_host_order(std::uint32_t network_order);
std::uint32_t ipv4_to_network_order(std::uint32_t host_order);

struct AdapterIpv4 {
    std::uint32_t address = 0;  // network byte order
    int prefix_length = 0;      // on-link prefix
};

struct NetworkAdapter {
    std::string name;
    bool up = false;  // administratively up and with a carrier
    bool loopback = false;
    bool multicast = false;
    std::vector<AdapterIpv4> addresses;
};

// The system's adapters in its own order; empty when the list cannot be read.
std::vector<NetworkAdapter> network_adapters();
// This machine's host name as the system gives it; empty when it cannot be read.
std::string host_name();

}  // namespace varnel::platform
