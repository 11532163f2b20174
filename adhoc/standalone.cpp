#include "adhoc/standalone.h"

namespace varnel::adhoc {

Announcement standalone_announcement(const ServerStatus& status, const std::string& name,
                                     const std::string& fallback_product) {
    Announcement a;
    a.name = name;
    a.players = static_cast<std::uint32_t>(status.players.size());
    a.product = status.players.empty() ? fallback_product : status.players.front().product;
    return a;
}

StandaloneServer::StandaloneServer() : StandaloneServer(Discovery::get()) {}

StandaloneServer::StandaloneServer(Discovery& discovery) : discovery_(discovery) {}

StandaloneServer::~StandaloneServer() { shutdown(); }

bool StandaloneServer::start(std::uint16_t port) {
    port_ = port;
    return server_.start(ServerConfig{port, true});
}

std::string StandaloneServer::error() const { return server_.status().error; }

void StandaloneServer::announce(const std::string& name, const std::string& fallback_product) {
    // The builder runs on the discovery worker; the server's status is its own locked snapshot.
    discovery_.start_announcing(port_, [this, name, fallback_product] {
        return standalone_announcement(server_.status(), name, fallback_product);
    });
}

void StandaloneServer::shutdown() {
    // Discovery first: its worker calls the builder, which reads the server.
    discovery_.shutdown();
    server_.stop();
}

}  // namespace varnel::adhoc
