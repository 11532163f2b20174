// Hosting and joining: the front that owns the one server this program can host, its LAN
// announcements and the player's server choice in the settings.

#include "adhoc/hosting.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>

#include "adhoc/client.h"
#include "adhoc/discovery.h"
#include "adhoc/guest_services.h"
#include "profile/game_profile.h"
#include "settings/settings.h"

namespace varnel {
namespace {

constexpr std::size_t kRecentLimit = 5;

// The mutex orders starts and stops and guards last_error. The server's running() and status() and
// the port are also read without it, which is why hosted_port is atomic.
struct HostingState {
    std::mutex mutex;
    adhoc::Server server;
    std::string last_error;
    std::atomic<std::uint16_t> hosted_port{0};
};

HostingState& hosting_state() {
    static HostingState instance;
    return instance;
}

// Asked before a key is written: while an override is in force, the stored value stays as it was.
bool overridden(const char* key) { return !settings::overridden_by(key).empty(); }

// Runs on the discovery thread: only the server's status (under its own lock), the name copy
// and the game profile.
adhoc::Announcement hosted_announcement() {
    adhoc::Announcement announcement;
    announcement.name = adhoc_player_name();
    const char* product = game().adhoc_game_id;
    announcement.product = product != nullptr ? product : "";
    announcement.players =
        static_cast<std::uint32_t>(hosting_state().server.status().players.size());
    return announcement;
}

// Under the mutex.
void stop_hosting_locked(HostingState& s) {
    // Announcing ends before the server does, so the server is not offered after it has stopped.
    adhoc::Discovery::get().stop_announcing();
    s.server.stop();
    s.hosted_port = 0;
}

}  // namespace

// A second call while the server runs changes nothing, so a new host_port takes effect only after
// a stop. A failed start leaves the settings and the client alone.
bool adhoc_host_start() {
    HostingState& s = hosting_state();
    {
        std::lock_guard lock(s.mutex);
        if (s.server.running()) return true;
        adhoc::ServerConfig config;
        config.port = static_cast<std::uint16_t>(settings::current().host_port);
        config.print_events = false;
        if (!s.server.start(config)) {
            s.last_error = s.server.status().error;
            return false;
        }
        s.last_error.clear();
        s.hosted_port = config.port;
        adhoc_player_name();  // the copy the announcements read
        // Last in the block: from here hosted_announcement may run on the discovery thread, and it
        // needs the running server and the name fetched above.
        adhoc::Discovery::get().start_announcing(config.port, &hosted_announcement);
    }
    settings::Settings& user = settings::current();
    if (!user.adhoc && !overridden("network.adhoc")) {
        user.adhoc = true;
        settings::save();
    }
    adhoc::Client::log("[adhoc] hosting a session", true);
    // Outside the lock and after hosted_port is set, as adhoc_server_address must already give the
    // local server when the client restarts.
    adhoc_apply_settings(true);
    return true;
}

void adhoc_host_stop() {
    HostingState& s = hosting_state();
    {
        std::lock_guard lock(s.mutex);
        if (!s.server.running()) return;
        stop_hosting_locked(s);
    }
    adhoc::Client::log("[adhoc] stopped hosting", true);
    adhoc_apply_settings(true);
}

adhoc::ServerStatus adhoc_host_status() { return hosting_state().server.status(); }

std::string adhoc_host_error() {
    HostingState& s = hosting_state();
    std::lock_guard lock(s.mutex);
    return s.last_error;
}

bool adhoc_hosting() { return hosting_state().server.running(); }

// Hosting has to end first, because adhoc_server_address prefers a running local server over the
// address stored here.
void adhoc_join(const std::string& address) {
    if (address.empty()) return;
    HostingState& s = hosting_state();
    {
        std::lock_guard lock(s.mutex);
        if (s.server.running()) stop_hosting_locked(s);
    }
    settings::Settings& user = settings::current();
    if (!overridden("network.server")) user.server = address;
    if (!overridden("network.adhoc")) user.adhoc = true;
    std::vector<std::string>& recent = user.recent;
    // Moves the address to the front without a duplicate: A B C D E joined with C becomes C A B D
    // E, and joined with F becomes F A B C D. This happens even when "network.server" is
    // overridden.
    recent.erase(std::remove(recent.begin(), recent.end(), address), recent.end());
    recent.insert(recent.begin(), address);
    if (recent.size() > kRecentLimit) recent.resize(kRecentLimit);
    settings::save();
    adhoc::Client::log("[adhoc] joining the session at " + address, true);
    adhoc_apply_settings(true);
}

std::string adhoc_server_address() {
    HostingState& s = hosting_state();
    if (s.server.running()) {
        const std::uint16_t port = s.hosted_port;
        if (port == adhoc::default_matchmaking_port) return "127.0.0.1";
        return "127.0.0.1:" + std::to_string(port);
    }
    return settings::current().server;
}

// Unlike adhoc_host_stop this does not restart the client. Discovery goes first because its
// announcements read the server's status.
void adhoc_shutdown() {
    HostingState& s = hosting_state();
    {
        std::lock_guard lock(s.mutex);
        adhoc::Discovery::get().shutdown();
        s.server.stop();
        s.hosted_port = 0;
    }
    adhoc::Client::get().shutdown();
}

}  // namespace varnel
