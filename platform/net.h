#pragma once
// Host sockets and socket addresses for the ad hoc client, the matchmaking server and LAN
// discovery. Thin, stateless wrappers over BSD sockets: every call may come from any thread,
// and each socket is used by the one thread that owns it.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnel::adhoc::net {

using Socket = int;
inline constexpr Socket invalid_socket = -1;

// A socket address of any family, kept in the system's own layout.
struct Address {
    sockaddr_storage storage{};
    int length = 0;

    // Copies a system address; lengths beyond the storage are cut.
    static Address from_sockaddr(const sockaddr* address, std::size_t length);
    // An IPv4 address (network byte order) with a port (host order).
    static Address ipv4_address(std::uint32_t address, std::uint16_t port);

    int family() const { return storage.ss_family; }
    // An IPv6 address of the form ::ffff:a.b.c.d.
    bool is_mapped_ipv4() const;
    // Host byte order; 0 for families without a port.
    std::uint16_t port() const;
    // Network byte order; the IPv4 part of a mapped address; 0 for anything else.
    std::uint32_t ipv4() const;
    Address with_port(std::uint16_t port) const;
    // Numeric host text: dotted IPv4 (also for mapped addresses), else the IPv6 text, "?" when
    // the system cannot write it.
    std::string host() const;
    // "host:port", with the host in brackets for real IPv6 addresses.
    std::string describe() const;
    // Whether both name one host, as host() would write it (an IPv4 address and its mapped form
    // alike; ports are not compared). Allocates nothing, for per-packet checks.
    bool same_host(const Address& other) const;

    const sockaddr* data() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// Kept for the shape of the callers: POSIX sockets need no library start or stop.
struct WinsockSession {
    WinsockSession() = default;
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
};

void close_socket(Socket socket);
bool set_nonblocking(Socket socket);
void set_option(Socket socket, int level, int option, int value);
int socket_error();
bool would_block(int error);
bool connect_pending(int error);
// With no entries it sleeps for the time-out and returns 0.
int poll_sockets(pollfd* entries, std::size_t count, int timeout_ms);
bool is_loopback_ipv4(std::uint32_t address);

// A bind refused because the port is held (or not ours to take).
bool address_in_use(int error);

// A TCP socket of the family (AF_INET or AF_INET6), closed on exec; invalid_socket on failure.
Socket open_tcp(int family);
bool bind_socket(Socket socket, const Address& address);
bool listen_socket(Socket socket, int backlog);
// invalid_socket when nothing is pending or the accept failed; socket_error tells which.
Socket accept_socket(Socket listener, Address& peer);
// Starts a connect: true when it completed or is under way (connect_pending).
bool connect_socket(Socket socket, const Address& address);
// The error a finished non-blocking connect left (SO_ERROR), 0 on success.
int pending_error(Socket socket);
// send without SIGPIPE; the byte count, or -1 with socket_error set.
long send_bytes(Socket socket, const void* data, std::size_t size);
// The byte count, 0 when the peer closed, or -1 with socket_error set.
long receive_bytes(Socket socket, void* data, std::size_t size);
// The address the socket is bound to (for sockets bound to port 0).
Address local_address(Socket socket);

} // namespace varnel::adhoc::net
