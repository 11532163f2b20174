#pragma once
// The matchmaking-and-relay server: players log in, meet in named groups and exchange their
// guests' datagrams and streams through relay links. One thread serves every connection.

#include "adhoc/wire.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varnel::adhoc {

struct ServerConfig {
    std::uint16_t port = default_matchmaking_port;
    bool print_events = false;  // also print the player events on standard error
    // Logged-in players from one source address: enough for a LAN party behind one router,
    // too few for one address to hold every slot.
    std::size_t players_per_address = 32;
};

struct ServerPlayer {
    std::string name;
    Mac mac{};
    std::string address;
    std::string product;
    std::optional<std::string> group;
    std::int64_t connected_ms = 0;
};

struct ServerStatus {
    bool running = false;
    std::uint16_t port = 0;
    std::uint16_t relay_port = 0;
    std::string error;
    std::int64_t uptime_ms = 0;
    std::vector<ServerPlayer> players;
    std::uint64_t connections = 0;
    std::uint64_t groups = 0;
    std::uint64_t relay_links = 0;
    std::uint64_t streams = 0;
    std::uint64_t relayed_packets = 0;
    std::uint64_t relayed_bytes = 0;
    std::uint64_t dropped_datagrams = 0;
};

class Server {
public:
    // Steady time in nanoseconds; the server reads it once per cycle for every time rule.
    using Clock = std::function<std::int64_t()>;

    Server();
    explicit Server(Clock clock);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // (Re)starts; false when a port cannot be opened, with the reason in the status.
    bool start(const ServerConfig& config);
    void stop();
    ServerStatus status() const;
    bool running() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace varnel::adhoc
