// The server-only mode's pieces: reading the port argument, what it prints, and what it
// announces.

#include "adhoc/standalone.h"
#include "adhoc/wire.h"
#include "app/adhoc_server_mode.h"

#include <gtest/gtest.h>

#include <csignal>

namespace varnel {
namespace {

// Leading blanks and a plus sign are accepted, but the number must run to the end of the text. The
// top of the range is 65534 because the relay takes the next port up.
TEST(AdhocServerMode, PortArgument) {
    struct Case {
        const char* text;
        // Empty when the text must be refused.
        std::optional<std::uint16_t> port;
    };
    // Several cases would look valid if misread: 95536 modulo 65536 is 30000, 4294967296030000 cut
    // to 32 bits is 30000 too, and 027400 read as octal is 12032, which is also in range.
    const Case cases[] = {
        {"30000", 30000},
        {"1024", 1024},
        {"65534", 65534},
        {"30000abc", std::nullopt},  // text after the digits is a mistyped port
        {"30000 ", std::nullopt},
        {"  \t30000", 30000},
        {"+30000", 30000},
        {"027400", 27400},  // decimal, never octal
        {"1023", std::nullopt},
        {"65535", std::nullopt},
        {"0", std::nullopt},
        {"abc", std::nullopt},  // no digits: 0
        {"", std::nullopt},
        {"-30000", std::nullopt},  // wraps to a huge number
        {"4294967296030000", std::nullopt},
        {"95536", std::nullopt},  // never taken modulo 65536
    };
    for (const Case& c : cases)
        EXPECT_EQ(adhoc_server_port(c.text), c.port) << '"' << c.text << '"';
}

TEST(AdhocServerMode, RelayPorts) {
    // 65535 is refused as an argument, yet the mapping still has to give a usable port for it.
    const std::pair<std::uint16_t, std::uint16_t> cases[] = {
        {27312, 27313}, {1024, 1025}, {65534, 65535}, {65535, 27313}};
    for (const auto& [port, relay] : cases) EXPECT_EQ(adhoc::relay_port_for(port), relay);
}

TEST(AdhocServerMode, Banner) {
    // The interface name comes before the kind of network here, while the banner prints the kind
    // first.
    const std::vector<adhoc::LocalAddress> addresses = {
        {"192.168.1.7", "Ethernet", "Local network"}, {"100.101.1.2", "tailscale0", "Tailscale"}};
    EXPECT_EQ(adhoc_server_banner(27312, "player-pc", addresses),
              "Ad hoc server on TCP 27312 and 27313, announced on the local network as "
              "\"player-pc\".\n"
              "Players join with one of:\n"
              "  192.168.1.7   (Local network, Ethernet)\n"
              "  100.101.1.2   (Tailscale, tailscale0)\n"
              "Ctrl+C stops it.\n");
    // A port other than 27312 is appended to every address, since players would otherwise try the
    // default.
    EXPECT_EQ(adhoc_server_banner(65534, "Emberlight server", {addresses[0]}),
              "Ad hoc server on TCP 65534 and 65535, announced on the local network as "
              "\"Emberlight server\".\n"
              "Players join with one of:\n"
              "  192.168.1.7:65534   (Local network, Ethernet)\n"
              "Ctrl+C stops it.\n");
    // With no addresses the heading and the closing line still appear, with nothing between them.
    EXPECT_EQ(adhoc_server_banner(30000, "x", {}),
              "Ad hoc server on TCP 30000 and 30001, announced on the local network as \"x\".\n"
              "Players join with one of:\n"
              "Ctrl+C stops it.\n");
}

TEST(AdhocServerMode, AnnouncementFollowsThePlayers) {
    adhoc::ServerStatus status;
    // With nobody logged in, the product passed in is announced.
    adhoc::Announcement a = adhoc::standalone_announcement(status, "player-pc", "QDKX58273");
    EXPECT_EQ(a.name, "player-pc");
    EXPECT_EQ(a.product, "QDKX58273");
    EXPECT_EQ(a.players, 0u);
    // More than 255, so a count squeezed into one byte would show as 44.
    status.players.resize(300);
    status.players[0].product = "ULUS10000";
    status.players[1].product = "ULES00000";
    a = adhoc::standalone_announcement(status, "player-pc", "QDKX58273");
    // The first player's product replaces the passed one; the second player's different product
    // has no effect.
    EXPECT_EQ(a.product, "ULUS10000");
    EXPECT_EQ(a.players, 300u);
}

TEST(AdhocServerMode, StopSignalOnlySetsTheFlag) {
    // The flag is shared by the whole process, so it is cleared before the test and again after
    // it, or later code would see a stop request.
    stop_requested = false;
    on_stop_signal(SIGINT);
    EXPECT_TRUE(stop_requested.load());
    // A second signal must leave the flag set, not toggle it.
    on_stop_signal(SIGTERM);
    EXPECT_TRUE(stop_requested.load());
    stop_requested = false;
}

}  // namespace
}  // namespace varnel
