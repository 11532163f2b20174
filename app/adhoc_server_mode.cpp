#include "app/adhoc_server_mode.h"

#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>

#include "adhoc/client.h"
#include "adhoc/standalone.h"
#include "adhoc/wire.h"
#include "platform/numbers.h"
#include "profile/game_profile.h"

namespace varnel {

constinit std::atomic<bool> stop_requested{false};

void on_stop_signal(int) { stop_requested.exchange(true); }

std::optional<std::uint16_t> adhoc_server_port(const char* text) {
    // Decimal digits that make up the whole text (blanks and a plus sign may lead); anything
    // after them is a mistyped port, never a port of its own, and a number that does not fit
    // is refused.
    constexpr platform::NumberSyntax syntax{.leading_space = true, .plus_sign = true};
    const std::optional<std::uint64_t> value = platform::parse_unsigned(text, syntax, 65534);
    if (!value || *value < 1024) return std::nullopt;
    return static_cast<std::uint16_t>(*value);
}

std::string adhoc_server_banner(std::uint16_t port, const std::string& name,
                                const std::vector<adhoc::LocalAddress>& addresses) {
    const std::string port_text = std::to_string(port);
    std::string text = "Ad hoc server on TCP " + port_text + " and " +
                       std::to_string(adhoc::relay_port_for(port)) +
                       ", announced on the local network as \"" + name + "\".\n" +
                       "Players join with one of:\n";
    for (const adhoc::LocalAddress& a : addresses) {
        text += "  " + a.address;
        if (port != adhoc::default_matchmaking_port) text += ":" + port_text;
        text += "   (" + a.kind + ", " + a.interface_name + ")\n";
    }
    text += "Ctrl+C stops it.\n";
    return text;
}

int run_adhoc_server(int argc, char** argv) {
    const GameProfile& profile = game();
    std::uint16_t port = adhoc::default_matchmaking_port;
    if (argc > 2) {
        // One argument at most: a port followed by more is refused like a bad port, so that a
        // misplaced option never passes unnoticed.
        const std::optional<std::uint16_t> chosen =
            argc == 3 ? adhoc_server_port(argv[2]) : std::nullopt;
        if (!chosen) {
            std::cerr << profile.program_name
                      << ": --adhoc-server takes a port from 1024 to 65534\n";
            return 2;
        }
        port = *chosen;
    }

    adhoc::StandaloneServer server;
    if (!server.start(port)) {
        std::cerr << "Cannot start the ad hoc server: " << server.error() << '\n';
        return 1;
    }
    std::string name = adhoc::local_host_name();
    if (name.empty()) name = std::string(profile.display_name) + " server";
    server.announce(name, profile.adhoc_game_id);

    // The handlers go in before "Ctrl+C stops it." appears, so a stop right after it counts.
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    std::cout << adhoc_server_banner(port, name, adhoc::local_addresses()) << std::flush;

    while (!stop_requested.load()) std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // Discovery, then the server, then the client (its worker runs once anything created it).
    server.shutdown();
    adhoc::Client::get().shutdown();
    return 0;
}

}  // namespace varnel
