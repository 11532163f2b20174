#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace varnel::adhoc::net {
namespace {

const sockaddr_in* as_ipv4(const Address& address) {
    return reinterpret_cast<const sockaddr_in*>(&address.storage);
}

const sockaddr_in6* as_ipv6(const Address& address) {
    return reinterpret_cast<const sockaddr_in6*>(&address.storage);
}

std::string dotted(std::uint32_t network_order) {
    unsigned char octets[4];
    std::memcpy(octets, &network_order, 4);
    std::string text;
    for (int i = 0; i < 4; ++i) {
        if (i != 0) text += '.';
        text += std::to_string(octets[i]);
    }
    return text;
}

} // namespace

Address Address::from_sockaddr(const sockaddr* address, std::size_t length) {
    Address result;
    if (length > sizeof(result.storage)) length = sizeof(result.storage);
    std::memcpy(&result.storage, address, length);
    result.length = static_cast<int>(length);
    return result;
}

Address Address::ipv4_address(std::uint32_t address, std::uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    in.sin_addr.s_addr = address;
    return from_sockaddr(reinterpret_cast<const sockaddr*>(&in), sizeof(in));
}

bool Address::is_mapped_ipv4() const {
    if (family() != AF_INET6) return false;
    const unsigned char* bytes = as_ipv6(*this)->sin6_addr.s6_addr;
    static constexpr unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return std::memcmp(bytes, prefix, sizeof(prefix)) == 0;
}

std::uint16_t Address::port() const {
    if (family() == AF_INET) return ntohs(as_ipv4(*this)->sin_port);
    if (family() == AF_INET6) return ntohs(as_ipv6(*this)->sin6_port);
    return 0;
}

std::uint32_t Address::ipv4() const {
    if (family() == AF_INET) return as_ipv4(*this)->sin_addr.s_addr;
    if (is_mapped_ipv4()) {
        std::uint32_t value;
        std::memcpy(&value, as_ipv6(*this)->sin6_addr.s6_addr + 12, 4);
        return value;
    }
    return 0;
}

Address Address::with_port(std::uint16_t new_port) const {
    Address copy = *this;
    if (family() == AF_INET) {
        reinterpret_cast<sockaddr_in*>(&copy.storage)->sin_port = htons(new_port);
    } else if (family() == AF_INET6) {
        reinterpret_cast<sockaddr_in6*>(&copy.storage)->sin6_port = htons(new_port);
    }
    return copy;
}

std::string Address::host() const {
    if (family() == AF_INET) return dotted(ipv4());
    if (is_mapped_ipv4() && ipv4() != 0) return dotted(ipv4());
    char text[1025];
    const socklen_t size = length > 0 ? static_cast<socklen_t>(length) : sizeof(storage);
    if (getnameinfo(data(), size, text, sizeof(text), nullptr, 0, NI_NUMERICHOST) != 0) {
        return "?";
    }
    return text;
}

std::string Address::describe() const {
    const std::string port_text = std::to_string(port());
    if (family() == AF_INET6 && !(is_mapped_ipv4() && ipv4() != 0)) {
        return "[" + host() + "]:" + port_text;
    }
    return host() + ":" + port_text;
}

bool Address::same_host(const Address& other) const {
    // The dotted form of host(): AF_INET always, mapped addresses unless their IPv4 part is 0.
    const auto dotted_form = [](const Address& a) {
        return a.family() == AF_INET || (a.is_mapped_ipv4() && a.ipv4() != 0);
    };
    const bool dotted_here = dotted_form(*this);
    if (dotted_here || dotted_form(other)) {
        return dotted_here && dotted_form(other) && ipv4() == other.ipv4();
    }
    if (family() != AF_INET6 || other.family() != AF_INET6) return false;
    const sockaddr_in6& a = *as_ipv6(*this);
    const sockaddr_in6& b = *as_ipv6(other);
    return std::memcmp(&a.sin6_addr, &b.sin6_addr, sizeof(a.sin6_addr)) == 0 &&
           a.sin6_scope_id == b.sin6_scope_id;
}

void close_socket(Socket socket) {
    if (socket != invalid_socket) ::close(socket);
}

bool set_nonblocking(Socket socket) {
    const int flags = fcntl(socket, F_GETFL, 0);
    return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

void set_option(Socket socket, int level, int option, int value) {
    setsockopt(socket, level, option, &value, sizeof(value));
}

int socket_error() { return errno; }

bool would_block(int error) { return error == EWOULDBLOCK || error == EAGAIN; }

bool connect_pending(int error) { return would_block(error) || error == EINPROGRESS; }

int poll_sockets(pollfd* entries, std::size_t count, int timeout_ms) {
    if (count == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return 0;
    }
    return ::poll(entries, static_cast<nfds_t>(count), timeout_ms);
}

bool is_loopback_ipv4(std::uint32_t address) {
    unsigned char first;
    std::memcpy(&first, &address, 1);
    return first == 127;
}

bool address_in_use(int error) { return error == EADDRINUSE || error == EACCES; }

Socket open_tcp(int family) { return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP); }

bool bind_socket(Socket socket, const Address& address) {
    return ::bind(socket, address.data(), static_cast<socklen_t>(address.length)) == 0;
}

bool listen_socket(Socket socket, int backlog) { return ::listen(socket, backlog) == 0; }

Socket accept_socket(Socket listener, Address& peer) {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    const Socket socket =
        ::accept4(listener, reinterpret_cast<sockaddr*>(&storage), &length, SOCK_CLOEXEC);
    if (socket != invalid_socket) {
        peer = Address::from_sockaddr(reinterpret_cast<const sockaddr*>(&storage), length);
    }
    return socket;
}

bool connect_socket(Socket socket, const Address& address) {
    if (::connect(socket, address.data(), static_cast<socklen_t>(address.length)) == 0) return true;
    return connect_pending(errno);
}

int pending_error(Socket socket) {
    int error = 0;
    socklen_t size = sizeof(error);
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

long send_bytes(Socket socket, const void* data, std::size_t size) {
    return static_cast<long>(::send(socket, data, size, MSG_NOSIGNAL));
}

long receive_bytes(Socket socket, void* data, std::size_t size) {
    return static_cast<long>(::recv(socket, data, size, 0));
}

Address local_address(Socket socket) {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return {};
    return Address::from_sockaddr(reinterpret_cast<const sockaddr*>(&storage), length);
}

} // namespace varnel::adhoc::net
