/*
 * Translates between SocketAddress and the system's sockaddr structures and wraps the POSIX calls
 * that use them. Addresses going into a call pass through to_system, and those coming back pass
 * through from_system, so byte order and structure sizes are settled in these two places. IPv4
 * values stay in network order throughout, while ports are in host order outside the system
 * structures. Most failures come back as false, -1 or an empty result, with the reason of a failed
 * socket call left in errno.
 */
#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace varnel::platform {
namespace {

// The first 12 bytes of ::ffff:a.b.c.d; the four IPv4 octets follow at offsets 12 to 15.
constexpr std::array<std::uint8_t, 12> mapped_prefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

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

// The system form of an address; the length is 0 for the empty address.
socklen_t to_system(const SocketAddress& address, sockaddr_storage& out) {
    // Callers pass uninitialised storage, so clearing it here keeps stray bytes out of the fields
    // not set below.
    out = sockaddr_storage{};
    if (address.family() == AddressFamily::ipv4) {
        auto& in = reinterpret_cast<sockaddr_in&>(out);
        in.sin_family = AF_INET;
        in.sin_port = htons(address.port());
        // Already in network order, unlike the port, so it must not go through htonl.
        in.sin_addr.s_addr = address.ipv4();
        return sizeof(sockaddr_in);
    }
    if (address.family() == AddressFamily::ipv6) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(out);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(address.port());
        std::memcpy(in6.sin6_addr.s6_addr, address.ipv6().data(), 16);
        in6.sin6_scope_id = address.scope_id();
        return sizeof(sockaddr_in6);
    }
    return 0;
}

// Checks the length as well as the family before reading fields; a short or unknown address
// becomes the empty one, which resolve_stream drops.
SocketAddress from_system(const sockaddr_storage& storage, socklen_t length) {
    if (storage.ss_family == AF_INET && length >= sizeof(sockaddr_in)) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
        return SocketAddress::ipv4_address(in.sin_addr.s_addr, ntohs(in.sin_port));
    }
    if (storage.ss_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
        std::array<std::uint8_t, 16> bytes;
        std::memcpy(bytes.data(), in6.sin6_addr.s6_addr, 16);
        return SocketAddress::ipv6_address(bytes, ntohs(in6.sin6_port), in6.sin6_scope_id);
    }
    return {};
}

// Only for options that the system reads as an int; the multicast options below take other types
// and call setsockopt themselves.
bool set_int_option(SocketHandle socket, int level, int option, int value) {
    return setsockopt(socket, level, option, &value, sizeof(value)) == 0;
}

struct PollBit {
    std::uint8_t ours;
    short system;
};

// poll_sockets walks this table in both directions, so a flag without a row here is neither
// requested nor reported.
constexpr PollBit poll_bits[] = {
    {poll_read, POLLIN},     {poll_write, POLLOUT},    {poll_error, POLLERR},
    {poll_hang_up, POLLHUP}, {poll_invalid, POLLNVAL},
};

int prefix_of(const sockaddr* netmask) {
    if (netmask == nullptr || netmask->sa_family != AF_INET) return 0;
    const auto* in = reinterpret_cast<const sockaddr_in*>(netmask);
    const std::uint32_t mask = ntohl(in->sin_addr.s_addr);
    return __builtin_popcount(mask);
}

}  // namespace

// The IPv6 bytes and scope stay zero, which matters because the defaulted operator== compares
// every field whatever the family.
SocketAddress SocketAddress::ipv4_address(std::uint32_t address, std::uint16_t port) {
    SocketAddress result;
    result.family_ = AddressFamily::ipv4;
    result.port_ = port;
    result.ipv4_ = address;
    return result;
}

SocketAddress SocketAddress::ipv6_address(const std::array<std::uint8_t, 16>& address,
                                          std::uint16_t port, std::uint32_t scope_id) {
    SocketAddress result;
    result.family_ = AddressFamily::ipv6;
    result.port_ = port;
    result.ipv6_ = address;
    result.scope_id_ = scope_id;
    return result;
}

std::optional<SocketAddress> SocketAddress::from_text(const std::string& host, std::uint16_t port) {
    in6_addr in6{};
    if (inet_pton(AF_INET6, host.c_str(), &in6) == 1) {
        std::array<std::uint8_t, 16> bytes;
        std::memcpy(bytes.data(), in6.s6_addr, 16);
        return ipv6_address(bytes, port);
    }
    if (const std::optional<std::uint32_t> in = parse_ipv4(host)) return ipv4_address(*in, port);
    return std::nullopt;
}

bool SocketAddress::is_mapped_ipv4() const {
    return family_ == AddressFamily::ipv6 &&
           std::equal(mapped_prefix.begin(), mapped_prefix.end(), ipv6_.begin());
}

std::uint32_t SocketAddress::ipv4() const {
    if (family_ == AddressFamily::ipv4) return ipv4_;
    if (is_mapped_ipv4()) {
        std::uint32_t value;
        // The last four bytes are in network order already, so a plain copy gives the same value
        // as the IPv4 address itself.
        std::memcpy(&value, ipv6_.data() + 12, 4);
        return value;
    }
    return 0;
}

SocketAddress SocketAddress::with_port(std::uint16_t new_port) const {
    SocketAddress copy = *this;
    // The empty address keeps port 0, so it still equals a default-constructed one.
    if (family_ != AddressFamily::none) copy.port_ = new_port;
    return copy;
}

std::string SocketAddress::host() const {
    if (family_ == AddressFamily::ipv4) return dotted(ipv4());
    if (is_mapped_ipv4() && ipv4() != 0) return dotted(ipv4());
    sockaddr_storage storage;
    const socklen_t length = to_system(*this, storage);
    char text[1025];
    // NI_NUMERICHOST makes this pure formatting, with no name lookup that could block. The length
    // test catches the empty address.
    if (length == 0 || getnameinfo(reinterpret_cast<const sockaddr*>(&storage), length, text,
                                   sizeof(text), nullptr, 0, NI_NUMERICHOST) != 0) {
        return "?";
    }
    return text;
}

std::string SocketAddress::describe() const {
    const std::string port_text = std::to_string(port());
    if (family_ == AddressFamily::ipv6 && !(is_mapped_ipv4() && ipv4() != 0)) {
        return "[" + host() + "]:" + port_text;
    }
    return host() + ":" + port_text;
}

bool SocketAddress::same_host(const SocketAddress& other) const {
    // The dotted form of host(): IPv4 always, mapped addresses unless their IPv4 part is 0.
    const auto dotted_form = [](const SocketAddress& a) {
        return a.family() == AddressFamily::ipv4 || (a.is_mapped_ipv4() && a.ipv4() != 0);
    };
    const bool dotted_here = dotted_form(*this);
    if (dotted_here || dotted_form(other)) {
        return dotted_here && dotted_form(other) && ipv4() == other.ipv4();
    }
    // Two empty addresses end here and do not match, although operator== finds them equal.
    if (family_ != AddressFamily::ipv6 || other.family_ != AddressFamily::ipv6) return false;
    // The scope counts because one link-local address can exist on several links.
    return ipv6_ == other.ipv6_ && scope_id_ == other.scope_id_;
}

int poll_sockets(PollEntry* entries, std::size_t count, int timeout_ms) {
    if (count == 0) {
        // A negative time-out returns at once here, whereas poll itself would wait without limit.
        std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
        return 0;
    }
    // Reused by each polling thread, so a steady poll set allocates nothing.
    thread_local std::vector<pollfd> system;
    // Old contents may remain after the resize, but the loop below overwrites each element.
    system.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        short events = 0;
        for (const PollBit& bit : poll_bits) {
            if (entries[i].events & bit.ours) events |= bit.system;
        }
        system[i] = pollfd{entries[i].socket, events, 0};
    }
    // An interrupting signal also gives -1, as the call is not repeated. Nothing after it touches
    // errno, so socket_error still tells the cause.
    const int ready = ::poll(system.data(), static_cast<nfds_t>(count), timeout_ms);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t returned = 0;
        // On time-out or failure the entries are still written, with 0, so no bits survive from an
        // earlier call.
        if (ready > 0) {
            for (const PollBit& bit : poll_bits) {
                if (system[i].revents & bit.system) returned |= bit.ours;
            }
        }
        entries[i].returned = returned;
    }
    return ready;
}

// The invalid handle is ignored, so cleanup code need not test for it. The caller's copy is not
// reset: closing it twice could close an unrelated descriptor that has since taken the same
// number.
void close_socket(SocketHandle socket) {
    if (socket != invalid_socket) ::close(socket);
}

bool set_nonblocking(SocketHandle socket) {
    // The current flags are read first so that adding O_NONBLOCK does not drop the others.
    const int flags = fcntl(socket, F_GETFL, 0);
    return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0;
}

// errno belongs to the calling thread and later calls may overwrite it, so read it right after the
// failure.
int socket_error() { return errno; }

// POSIX allows these two to be different values, so both are tested.
bool would_block(int error) { return error == EWOULDBLOCK || error == EAGAIN; }

// EINPROGRESS is the usual answer of a non-blocking TCP connect that has started.
bool connect_pending(int error) { return would_block(error) || error == EINPROGRESS; }

bool connection_reset(int error) { return error == ECONNRESET; }

bool is_loopback_ipv4(std::uint32_t address) {
    unsigned char first;
    std::memcpy(&first, &address, 1);
    return first == 127;
}

bool address_in_use(int error) { return error == EADDRINUSE || error == EACCES; }

// EMFILE is the limit of this process and ENFILE that of the whole system; the other two mean lack
// of buffers or memory.
bool out_of_descriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Takes effect for a later bind, so it has to be set before bind_socket.
bool set_reuse_address(SocketHandle socket) {
    return set_int_option(socket, SOL_SOCKET, SO_REUSEADDR, 1);
}

bool set_broadcast(SocketHandle socket) {
    return set_int_option(socket, SOL_SOCKET, SO_BROADCAST, 1);
}

// Must precede bind_socket. With the option off, an IPv6 socket can also serve IPv4 peers, which
// then appear as mapped addresses.
bool set_ipv6_only(SocketHandle socket, bool only) {
    return set_int_option(socket, IPPROTO_IPV6, IPV6_V6ONLY, only ? 1 : 0);
}

// Turns off Nagle's algorithm, so small writes are not held back to be merged.
bool set_no_delay(SocketHandle socket) {
    return set_int_option(socket, IPPROTO_TCP, TCP_NODELAY, 1);
}

bool set_keep_alive(SocketHandle socket) {
    return set_int_option(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
}

// The size is a request; the system may adjust or cap it and still report success.
bool set_receive_buffer(SocketHandle socket, int bytes) {
    return set_int_option(socket, SOL_SOCKET, SO_RCVBUF, bytes);
}

bool set_multicast_ttl(SocketHandle socket, int hops) {
    // The value is narrowed to one byte, so hops must lie in 0 to 255: 256 would become 0.
    const unsigned char ttl = static_cast<unsigned char>(hops);
    return setsockopt(socket, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl)) == 0;
}

bool set_multicast_interface(SocketHandle socket, std::uint32_t interface_ipv4) {
    in_addr out{};
    out.s_addr = interface_ipv4;
    return setsockopt(socket, IPPROTO_IP, IP_MULTICAST_IF, &out, sizeof(out)) == 0;
}

// Membership belongs to this socket and ends when it is closed. An interface of ipv4_any leaves
// the choice to the system.
bool join_multicast_group(SocketHandle socket, std::uint32_t group, std::uint32_t interface_ipv4) {
    ip_mreq request{};
    request.imr_multiaddr.s_addr = group;
    request.imr_interface.s_addr = interface_ipv4;
    return setsockopt(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request)) == 0;
}

SocketHandle open_tcp(AddressFamily family) {
    // Any family other than ipv6, none included, opens an IPv4 socket.
    const int system = family == AddressFamily::ipv6 ? AF_INET6 : AF_INET;
    return ::socket(system, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

SocketHandle open_udp() { return ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

// The empty address yields length 0, which bind refuses. After binding to port 0, local_address
// gives the port chosen.
bool bind_socket(SocketHandle socket, const SocketAddress& address) {
    sockaddr_storage storage;
    const socklen_t length = to_system(address, storage);
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&storage), length) == 0;
}

bool listen_socket(SocketHandle socket, int backlog) { return ::listen(socket, backlog) == 0; }

// SOCK_CLOEXEC is applied in the accept itself, leaving no moment when another thread's fork and
// exec could inherit the socket. On Linux the new socket does not take over the listener's
// non-blocking mode. The peer is written only on success.
SocketHandle accept_socket(SocketHandle listener, SocketAddress& peer) {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    const SocketHandle socket =
        ::accept4(listener, reinterpret_cast<sockaddr*>(&storage), &length, SOCK_CLOEXEC);
    if (socket != invalid_socket) peer = from_system(storage, length);
    return socket;
}

// True does not prove a connection: on a non-blocking socket, wait for poll_write and then ask
// pending_error.
bool connect_socket(SocketHandle socket, const SocketAddress& address) {
    sockaddr_storage storage;
    const socklen_t length = to_system(address, storage);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&storage), length) == 0) return true;
    return connect_pending(errno);
}

// Reading SO_ERROR also clears it, so keep the result: a second call may return 0. If the query
// itself fails, its own error is returned.
int pending_error(SocketHandle socket) {
    int error = 0;
    socklen_t size = sizeof(error);
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

// The count can be less than size, in which case the caller has to send the rest.
long send_bytes(SocketHandle socket, const void* data, std::size_t size) {
    return static_cast<long>(::send(socket, data, size, MSG_NOSIGNAL));
}

long receive_bytes(SocketHandle socket, void* data, std::size_t size) {
    return static_cast<long>(::recv(socket, data, size, 0));
}

// MSG_DONTWAIT affects this call alone, so it works on a blocking socket without changing its
// mode.
long receive_now(SocketHandle socket, void* data, std::size_t size, bool peek) {
    const int flags = MSG_DONTWAIT | (peek ? MSG_PEEK : 0);
    return static_cast<long>(::recv(socket, data, size, flags));
}

long send_datagram(SocketHandle socket, const void* data, std::size_t size,
                   const SocketAddress& to) {
    sockaddr_storage storage;
    const socklen_t length = to_system(to, storage);
    return static_cast<long>(::sendto(socket, data, size, MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&storage), length));
}

// A datagram longer than size is cut and its remainder lost. A result of 0 is an empty datagram,
// not a closed peer, and the sender is written only on success.
long receive_datagram(SocketHandle socket, void* data, std::size_t size, SocketAddress& from) {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    const long n = static_cast<long>(::recvfrom(socket, data, size, MSG_DONTWAIT,
                                                reinterpret_cast<sockaddr*>(&storage), &length));
    if (n >= 0) from = from_system(storage, length);
    return n;
}

SocketAddress local_address(SocketHandle socket) {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&storage), &length) != 0) return {};
    return from_system(storage, length);
}

// inet_pton wants all four decimal parts, so short forms such as "10.1" are refused.
std::optional<std::uint32_t> parse_ipv4(const std::string& text) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
    return address.s_addr;
}

// May block on a name lookup. The AF_INET hint is what makes the sockaddr_in cast below valid, and
// the address is copied out before the list is freed.
std::optional<std::uint32_t> resolve_ipv4(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* results = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &results) != 0 || results == nullptr) {
        return std::nullopt;
    }
    const std::uint32_t address =
        reinterpret_cast<const sockaddr_in*>(results->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(results);
    return address;
}

// May block on a name lookup. Fixing the socket type and protocol avoids repeated entries for one
// address, one per type.
std::vector<SocketAddress> resolve_stream(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* results = nullptr;
    const std::string service = std::to_string(port);
    std::vector<SocketAddress> out;
    if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &results) != 0) return out;
    for (const addrinfo* r = results; r != nullptr; r = r->ai_next) {
        // Bounds the copy below to the size of storage.
        if (r->ai_addr == nullptr || r->ai_addrlen > sizeof(sockaddr_storage)) continue;
        sockaddr_storage storage{};
        std::memcpy(&storage, r->ai_addr, r->ai_addrlen);
        const SocketAddress address = from_system(storage, r->ai_addrlen);
        if (address.family() != AddressFamily::none) out.push_back(address);
    }
    ::freeaddrinfo(results);
    return out;
}

std::uint32_t ipv4_to_host_order(std::uint32_t network_order) { return ntohl(network_order); }

std::uint32_t ipv4_to_network_order(std::uint32_t host_order) { return htonl(host_order); }

// getifaddrs lists an adapter once per address, so entries are merged by name and the flags are
// taken from the first one.
std::vector<NetworkAdapter> network_adapters() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return {};
    std::vector<NetworkAdapter> adapters;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr) continue;
        const std::string name = entry->ifa_name;
        auto it = std::find_if(adapters.begin(), adapters.end(),
                               [&](const NetworkAdapter& a) { return a.name == name; });
        if (it == adapters.end()) {
            NetworkAdapter adapter;
            adapter.name = name;
            // Carrier as well as the administrative switch: a cable-less port is not up.
            adapter.up = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
            adapter.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
            adapter.multicast = (entry->ifa_flags & IFF_MULTICAST) != 0;
            adapters.push_back(std::move(adapter));
            // push_back may move the elements, so the iterator is taken afresh.
            it = adapters.end() - 1;
        }
        // An entry may have no address at all. Adapters without IPv4 stay in the result with an
        // empty address list.
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            it->addresses.push_back({in->sin_addr.s_addr, prefix_of(entry->ifa_netmask)});
        }
    }
    ::freeifaddrs(list);
    return adapters;
}

std::string host_name() {
    char buffer[256] = {};
    // The zeroed last byte is kept out of the call, so the text is terminated even if the name is
    // cut.
    if (::gethostname(buffer, sizeof(buffer) - 1) != 0) return {};
    return buffer;
}

}  // namespace varnel::platform
