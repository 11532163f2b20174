#pragma once
// The matchmaking-and-relay server run on its own and announced on the local network, as the
// server-only mode of the main program runs it.

#include "adhoc/discovery.h"
#include "adhoc/server.h"

#include <cstdint>
#include <string>

namespace varnel::adhoc {

// What the stand-alone server announces: its name, the players connected now, and the product
// code of the first of them (fallback_product while nobody is connected).
Announcement standalone_announcement(const ServerStatus& status, const std::string& name,
                                     const std::string& fallback_product);

class StandaloneServer {
public:
    // Announces through the process-wide discovery service.
    StandaloneServer();
    explicit StandaloneServer(Discovery& discovery);
    // Shuts down first.
    ~StandaloneServer();
    StandaloneServer(const StandaloneServer&) = delete;
    StandaloneServer& operator=(const StandaloneServer&) = delete;

    // Starts the server on port with its player events printed; false when it cannot start,
    // with the reason in error().
    bool start(std::uint16_t port);
    std::string error() const;
    // Announces the running server under name from now on.
    void announce(const std::string& name, const std::string& fallback_product);
    // Stops announcing for good (the discovery service shuts down), then the server.
    void shutdown();

    Server& server() { return server_; }

private:
    Discovery& discovery_;
    Server server_;
    std::uint16_t port_ = 0;
};

}  // namespace varnel::adhoc
