/*
 * Checks the socket layer from the bottom up: address values first, then error classification,
 * then real sockets on loopback. The address tests build their values through the two helpers
 * below and compare ports, host texts and raw IPv4 values, with IPv4-mapped IPv6 addresses treated
 * as the IPv4 host they carry. The last test plays both ends of a TCP connection in one thread, so
 * its order of calls matters: listen, connect, wait, accept, exchange bytes, close.
 */
#include "platform/net.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "tests/support/eventually.h"

namespace net = varnel::platform;

namespace {

// A text that does not parse marks the test as failed but does not stop it; the empty address
// returned then lets the caller go on.
net::SocketAddress ipv6(const char* text, std::uint16_t port) {
    const std::optional<net::SocketAddress> address = net::SocketAddress::from_text(text, port);
    EXPECT_TRUE(address && address->family() == net::AddressFamily::ipv6) << text;
    return address.value_or(net::SocketAddress{});
}

// The parsed value goes into the address as it is, since both sides use network byte order.
net::SocketAddress ipv4(const char* text, std::uint16_t port) {
    const std::optional<std::uint32_t> value = net::parse_ipv4(text);
    EXPECT_TRUE(value) << text;
    return net::SocketAddress::ipv4_address(value.value_or(0), port);
}

TEST(NetAddress, DefaultAddressIsEmpty) {
    const net::SocketAddress address;
    EXPECT_EQ(address.port(), 0);
    EXPECT_EQ(address.ipv4(), 0u);
    // Only the port part is fixed here. The text must have at least two characters, or the
    // subtraction would wrap and substr would throw.
    const std::string text = address.describe();
    EXPECT_EQ(text.substr(text.size() - 2), ":0");
    // A family without ports is copied unchanged.
    EXPECT_EQ(address.with_port(77), address);
}

TEST(NetAddress, TextForms) {
    struct Case {
        net::SocketAddress address;
        const char* host;
        const char* describe;
    };
    const Case cases[] = {
        {ipv4("10.0.0.5", 27312), "10.0.0.5", "10.0.0.5:27312"},
        {ipv4("0.0.0.0", 1), "0.0.0.0", "0.0.0.0:1"},
        {ipv6("::ffff:10.0.0.5", 27312), "10.0.0.5", "10.0.0.5:27312"},
        {ipv6("::1", 27313), "::1", "[::1]:27313"},
        // A mapped address whose IPv4 part is zero is written as IPv6.
        {ipv6("::ffff:0.0.0.0", 5), "::ffff:0.0.0.0", "[::ffff:0.0.0.0]:5"},
        {ipv6("fe80::1:2", 9), "fe80::1:2", "[fe80::1:2]:9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.address.host(), c.host);
        EXPECT_EQ(c.address.describe(), c.describe);
    }
}

TEST(NetAddress, Ipv4OfMappedAddressesAndLoopback) {
    const auto mapped = ipv6("::ffff:127.0.0.1", 1);
    const auto plain = ipv4("127.0.0.1", 1);
    EXPECT_EQ(mapped.ipv4(), plain.ipv4());
    EXPECT_TRUE(net::is_loopback_ipv4(mapped.ipv4()));
    EXPECT_TRUE(net::is_loopback_ipv4(ipv4("127.255.255.255", 0).ipv4()));
    EXPECT_FALSE(net::is_loopback_ipv4(ipv4("128.0.0.1", 0).ipv4()));
    EXPECT_EQ(ipv6("::1", 1).ipv4(), 0u);
    // Network byte order: the first octet is the lowest-addressed byte.
    const std::uint32_t value = ipv4("192.168.1.20", 0).ipv4();
    unsigned char bytes[4];
    std::memcpy(bytes, &value, 4);
    EXPECT_EQ(bytes[0], 192);
    EXPECT_EQ(bytes[3], 20);
}

// The per-packet comparison agrees with comparing the host texts, for every pair.
TEST(NetAddress, SameHostAgreesWithTheHostText) {
    // Has the address bytes and port of the plain fe80::1 entry and differs from it only in the
    // scope, the last argument.
    const net::SocketAddress scoped =
        net::SocketAddress::ipv6_address(ipv6("fe80::1", 5).ipv6(), 5, 1);
    const net::SocketAddress addresses[] = {
        ipv4("10.0.0.5", 1),  ipv4("10.0.0.5", 2), ipv6("::ffff:10.0.0.5", 3),
        ipv4("10.0.0.6", 1),  ipv4("0.0.0.0", 1),  ipv6("::ffff:0.0.0.0", 1),
        ipv6("::", 1),        ipv6("::1", 1),      ipv6("::1", 9),
        ipv4("127.0.0.1", 1), ipv6("fe80::1", 5),  scoped,
    };
    for (const net::SocketAddress& a : addresses) {
        // Both loops run over the full list, so each pair is tried in both orders and each address
        // against itself. Several hosts appear with different ports, which must not affect the
        // result.
        for (const net::SocketAddress& b : addresses) {
            EXPECT_EQ(a.same_host(b), a.host() == b.host())
                << a.describe() << " / " << b.describe();
        }
    }
    // Hosts whose text is "?" are unknown, not equal.
    EXPECT_FALSE(net::SocketAddress{}.same_host(net::SocketAddress{}));
}

TEST(NetAddress, WithPortKeepsTheHost) {
    EXPECT_EQ(ipv4("10.1.2.3", 1).with_port(27313).describe(), "10.1.2.3:27313");
    EXPECT_EQ(ipv6("::1", 1).with_port(65535).port(), 65535);
}

TEST(NetErrors, PendingConnectAndWouldBlock) {
    EXPECT_TRUE(net::connect_pending(EINPROGRESS));
    EXPECT_FALSE(net::would_block(EINPROGRESS));
    EXPECT_TRUE(net::would_block(EWOULDBLOCK));
    // EWOULDBLOCK belongs to both groups, while EINPROGRESS above only means a connect under way.
    EXPECT_TRUE(net::connect_pending(EWOULDBLOCK));
    EXPECT_FALSE(net::connect_pending(ECONNREFUSED));
}

// The null array is allowed because the count is 0; the result is the same 0 that a timeout gives.
TEST(NetPoll, EmptySetSleepsAndReturnsZero) { EXPECT_EQ(net::poll_sockets(nullptr, 0, 2), 0); }

TEST(NetSockets, LoopbackRoundTripWithoutSigpipe) {
    const net::SocketHandle listener = net::open_tcp(net::AddressFamily::ipv4);
    ASSERT_NE(listener, net::invalid_socket);
    // Port 0 lets the system pick a free port, so the test cannot collide with one in use. The
    // real number is read back through local_address below.
    ASSERT_TRUE(net::bind_socket(listener, ipv4("127.0.0.1", 0)));
    ASSERT_TRUE(net::listen_socket(listener, 4));
    const net::SocketAddress bound = net::local_address(listener);
    ASSERT_NE(bound.port(), 0);

    const net::SocketHandle client = net::open_tcp(net::AddressFamily::ipv4);
    // Must come before the connect, so that the call need not wait for the connection; the poll
    // below does the waiting.
    ASSERT_TRUE(net::set_nonblocking(client));
    ASSERT_TRUE(net::connect_socket(client, bound));
    net::PollEntry entry{client, net::poll_write};
    ASSERT_EQ(net::poll_sockets(&entry, 1, 60000), 1);  // bounded only so that a broken run ends
    EXPECT_EQ(entry.returned & net::poll_write, net::poll_write);
    // A socket also becomes writable when its connect fails, so only the pending error tells
    // success from failure.
    EXPECT_EQ(net::pending_error(client), 0);

    net::SocketAddress peer;
    // The system completes the handshake through the listen queue, which is why one thread can
    // connect first and accept afterwards.
    const net::SocketHandle accepted = net::accept_socket(listener, peer);
    ASSERT_NE(accepted, net::invalid_socket);
    EXPECT_EQ(peer.host(), "127.0.0.1");
    ASSERT_EQ(net::send_bytes(client, "ping", 4), 4);
    char buffer[8];
    ASSERT_EQ(net::receive_bytes(accepted, buffer, sizeof(buffer)), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");

    // Sending to a closed peer reports an error instead of raising SIGPIPE, once the peer's
    // reset has come back.
    net::close_socket(accepted);
    // Declared outside the lambda so that the last send's result can still be checked after the
    // wait. It starts at 0, so the check fails if no send ever reports an error.
    long result = 0;
    // The first send after the close may still succeed, because the bytes are only handed to the
    // system; hence the repeated tries.
    skrq_test::eventually([&] { return (result = net::send_bytes(client, "x", 1)) < 0; });
    EXPECT_LT(result, 0);
    net::close_socket(client);
    net::close_socket(listener);
}

}  // namespace
