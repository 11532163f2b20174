#pragma once
// State of the matchmaking-and-relay server, shared by its control half (server.cpp) and its
// relay half (server_relay.cpp). Everything but the status belongs to the server thread.

#include "adhoc/server.h"
#include "adhoc/wire.h"
#include "platform/net.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace varnel::adhoc {

namespace server_limits {
inline constexpr std::size_t max_players = 256;  // logged in
// Connections that have not logged in yet have a budget of their own, so idle connections can
// never take the places of players. It holds a full server's players connecting at once, and
// one address's players (as many as ServerConfig allows by default), but no address more.
// When it is full, a newcomer from an address that holds fewer of its places than another
// takes the oldest place of the address that holds the most: a few addresses cannot keep
// everyone else out by holding it.
inline constexpr std::size_t max_waiting_logins = max_players;
inline constexpr std::size_t waiting_logins_per_address = 32;
inline constexpr std::size_t max_relays = 2048;
// Relay links from one address: eight for each of its players, so that one address cannot
// hold the relay's places either. A full relay reclaims places much as the logins do: links
// whose player is gone first, then those of addresses above an even share that were idle this
// long, then the least recently used of the heaviest address.
inline constexpr std::size_t relays_per_address = 8 * waiting_logins_per_address;
static_assert(relays_per_address < max_relays);
// Control input is read at this pace per address once a burst is used up; the rest waits in
// the sender's socket, so a flood costs the server almost nothing. A client's own traffic is a
// few hundred bytes a second; the burst lets a scan storm or a backlog through at once.
inline constexpr std::int64_t input_bytes_per_second = 65536;
inline constexpr std::int64_t input_burst_bytes = 4 << 20;
// Addresses whose pace is tracked; past the bound, new ones share one entry.
inline constexpr std::size_t input_pace_entries = 4096;
// A listener whose accept fails for want of descriptors is left out of the poll this long: its
// pending connection would otherwise wake every poll at once.
inline constexpr std::int64_t accept_pause_ns = 250000000;
inline constexpr int accepts_per_cycle = 32;
inline constexpr int listen_backlog = 64;
inline constexpr int poll_timeout_ms = 20;
// After relaying, the server looks for more without sleeping this long, giving the processor up
// between looks: a game's reply comes within microseconds, and waking a sleeping thread costs
// it as much again as the relay's own work. Whatever clients send, it looks so for at most a
// quarter of each second.
inline constexpr std::int64_t relay_awake_ns = 50000;
inline constexpr std::int64_t relay_awake_ns_per_second = 250000000;
inline constexpr std::size_t read_size = 65536;
inline constexpr int reads_per_cycle = 8;
inline constexpr std::size_t receive_limit = 1048576;
inline constexpr std::size_t buffer_limit = 524288;  // unread input and queued output
inline constexpr std::int64_t second_ns = 1000000000;
inline constexpr std::int64_t login_timeout_ns = 5 * second_ns;
inline constexpr std::int64_t silence_timeout_ns = 30 * second_ns;
inline constexpr std::int64_t relay_timeout_ns = 5 * second_ns;
inline constexpr std::int64_t relay_idle_ns = 30 * second_ns;
inline constexpr std::int64_t publish_interval_ns = 250000000;
inline constexpr std::uint32_t player_id_wrap = 0xFFFFFF;
// Refusals are logged once per address and reason a minute; the table of recent ones is
// bounded, addresses past it share one entry.
inline constexpr std::int64_t refusal_log_interval_ns = 60 * second_ns;
inline constexpr std::size_t refusal_log_entries = 1024;
// Chat per sender: a burst, then a steady rate; the excess is dropped. Seven members chatting
// at the full burst stay far below a reader's queue limit.
inline constexpr int chat_burst = 10;
inline constexpr std::int64_t chat_interval_ns = second_ns / 4;
inline constexpr std::size_t chat_group_size = 8;
// Join and leave lines per player: a burst, then one a second; the rest are counted and the
// count goes into the next line that is logged.
inline constexpr int group_log_burst = 10;
inline constexpr std::int64_t group_log_interval_ns = second_ns;
static_assert((chat_group_size - 1) * chat_burst * ctl::server_chat_size < buffer_limit / 8);
}  // namespace server_limits

// Index keys: the six MAC bytes, and those with a port below them.
inline std::uint64_t mac_key(const Mac& mac) {
    std::uint64_t key = 0;
    for (unsigned char byte : mac) key = key << 8 | byte;
    return key;
}

inline std::uint64_t endpoint_key(const Mac& mac, std::uint16_t port) {
    return mac_key(mac) << 16 | port;
}

struct Connection {
    platform::SocketHandle socket = platform::invalid_socket;
    platform::SocketAddress address;
    std::string host;  // address.host(), the key of the per-address budgets
    std::string receive;
    std::string send;
    std::int64_t accepted_at = 0;
    std::int64_t last_heard = 0;
    bool peer_closed = false;
    bool close_after_flush = false;
    bool closing = false;
};

struct PlayerConnection : Connection {
    int id = 0;
    bool logged_in = false;
    Mac mac{};
    std::string name;
    std::string product;
    std::optional<std::string> group;
    std::uint32_t player_id = 0;
    std::int64_t logged_in_at = 0;
    // Chat pacing: the time the sender's chat allowance is used up to, and whether the drop of
    // its excess has been logged.
    std::int64_t chat_paced_until = 0;
    bool chat_drop_logged = false;
    // Join and leave line pacing, the same way, and the lines left out since the last one.
    std::int64_t group_log_paced_until = 0;
    std::uint64_t group_lines_left_out = 0;
};

enum class RelayKind { none, datagram, listen, connect, accept };

struct RelayConnection : Connection {
    int id = 0;
    RelayKind kind = RelayKind::none;
    Mac own_mac{};
    std::uint16_t own_port = 0;
    Mac peer_mac{};
    std::uint16_t peer_port = 0;
    int partner = 0;
    bool listener_notified = false;
    std::int64_t notified_at = 0;
    // When something was last queued to it; with last heard, how recently the link was used.
    std::int64_t last_delivered = std::numeric_limits<std::int64_t>::min();  // never
};

struct Server::Impl {
    explicit Impl(Clock clock_source);

    platform::WinsockSession session;
    Clock clock;

    mutable std::mutex status_mutex;
    std::thread thread;
    std::atomic<bool> stop_flag{false};
    bool running = false;
    ServerStatus status;
    ServerConfig config;

    platform::SocketHandle control_listener = platform::invalid_socket;
    platform::SocketHandle relay_listener = platform::invalid_socket;
    // Until when each listener (control, relay) is left out of the poll after running out of
    // descriptors, and whether that has been logged since its last accept.
    std::int64_t accept_paused_until[2] = {0, 0};
    // Held while the server runs, and given up to accept a login when the descriptors are used
    // up; opened again as soon as one is free. When the server last ran short of descriptors:
    // the shortage is logged when it begins after a minute without one.
    int reserve_descriptor = -1;
    std::optional<std::int64_t> last_shortage;
    std::int64_t started = 0;
    int next_connection_id = 1;
    std::map<int, PlayerConnection> players;
    std::map<int, RelayConnection> relays;
    std::map<std::string, Mac> groups;  // key: product, '\n', group name
    std::uint32_t next_player_id = 1;
    // Lookups of the routing path: the logged-in player of a MAC, and the datagram and listen
    // links of a MAC and port (ids ascending; closing links are skipped when looked up).
    std::unordered_map<std::uint64_t, int> player_by_mac;
    std::unordered_map<std::uint64_t, std::vector<int>> datagram_links;
    std::unordered_map<std::uint64_t, std::vector<int>> listen_links;
    std::uint64_t relayed_packets = 0;
    std::uint64_t relayed_bytes = 0;
    std::uint64_t dropped_datagrams = 0;
    std::int64_t last_publish = 0;
    // Until when the server thread stays awake after it last relayed something, and how long
    // it stayed awake so in the second that began at awake_second_start.
    std::int64_t relay_awake_until = 0;
    std::int64_t awake_second_start = 0;
    std::int64_t awake_this_second = 0;
    // Players marked closing whose group and MAC index entries are still to be given up: a
    // close found while a message is served waits until that message's loops are done, so it
    // never changes a table that a caller is walking.
    std::vector<int> pending_closes;
    // When a refusal from an address (and its reason) was last logged.
    std::map<std::string, std::int64_t> refusals_logged;
    // Per address: the time its control input allowance is used up to.
    std::unordered_map<std::string, std::int64_t> input_paced_until;

    // The current cycle's time and its poll set (kept between cycles to reuse the storage).
    std::int64_t now = 0;
    struct PollTarget {
        Connection* connection;
        PlayerConnection* player;  // the same connection when it is a player's
        bool reading;
    };
    std::vector<platform::PollEntry> poll_set;
    std::vector<PollTarget> poll_targets;

    // Log lines: start and stop lines are always echoed, player events when print_events is
    // set, relay events never.
    void log_server(std::string_view text) const;
    void log_player(std::string_view text) const;
    void log_relay(std::string_view text) const;
    // Whether a refusal of this kind from this address is to be logged now.
    bool refusal_due(const platform::SocketAddress& address, std::string_view reason);

    // Server thread.
    void run();
    void build_poll_set();
    void accept_connections(platform::SocketHandle listener, bool relay);
    // Frees a descriptor for a connection waiting in a listener's queue when none is left: the
    // connection that has waited longest to log in (of the address holding the most) is closed
    // at once, else the reserve is given up for a login. False when neither is there.
    bool free_descriptor(bool for_relay);
    // Whether a new connection from the address gets a place; a full table may give it one
    // taken from an address that holds more (that connection is marked closing).
    bool admit_player(const platform::SocketAddress& peer);
    bool admit_relay(const platform::SocketAddress& peer);
    // Marks the connection whose place a newcomer takes closing and names it in the log once per
    // address; false when there is none.
    bool reclaim_place(Connection* reclaimed, std::string_view what, std::string_view detail);
    // Logs a refusal (why, when there is one) once per address and reason; whether admitted.
    bool admitted(const platform::SocketAddress& peer, const char* why, std::string_view what);
    // Reads what is there within the per-cycle bounds; the bytes read.
    std::size_t receive(Connection& connection);
    // The time an address's control input allowance is used up to; nothing when it has none
    // in use. pace_input charges what was read to it.
    std::int64_t* input_pace(const std::string& host);
    bool input_allowed(const PlayerConnection& player);
    void pace_input(const PlayerConnection& player, std::size_t bytes);
    void flush(Connection& connection);
    void flush_player(PlayerConnection& player);
    void publish();
    void shut_down_sockets();

    // Control half.
    void handle_control_input(PlayerConnection& player);
    void handle_login(PlayerConnection& player, const unsigned char* message);
    std::uint32_t make_player_id(const PlayerConnection& player);
    bool player_id_taken(std::uint32_t id) const;
    void join_group(PlayerConnection& player, const std::string& group);
    void leave_group(PlayerConnection& player);
    void scan_groups(PlayerConnection& player);
    void relay_chat(PlayerConnection& player, const unsigned char* message);
    // Queues under the back-pressure rule; drops the message for a closing connection.
    void send_control(PlayerConnection& player, std::string_view message);
    // Marks a player closing at once: nothing more is queued to it and it is no member and no
    // MAC holder any more. Taking it out of its group waits for settle_closes.
    void close_player(PlayerConnection& player);
    // Gives up the groups and index entries of the players closed since the last call (their
    // members hear peer left); called where no loop walks the tables.
    void settle_closes();
    bool chat_allowed(PlayerConnection& player);
    // Logs a join or leave line unless the player's allowance of them is used up.
    void log_group_event(PlayerConnection& player, const std::string& text);
    std::size_t relays_from(const platform::SocketAddress& from) const;
    std::size_t waiting_logins(const platform::SocketAddress* from) const;
    std::size_t logged_in_players(const platform::SocketAddress* from, const Mac& except) const;
    std::vector<int> group_members(const std::string& product, const std::string& group,
                                   int except) const;
    // The logged-in, not closing player with the MAC (the newest when several match).
    const PlayerConnection* find_player(const Mac& mac) const;
    bool same_group(const Mac& a, const Mac& b) const;
    bool same_group(const PlayerConnection* a, const PlayerConnection* b) const;
    void expire_players();
    void remove_closed_players();

    // Relay half.
    bool relay_wants_read(const RelayConnection& relay) const;
    void handle_relay_input();
    void handle_relay_init(RelayConnection& relay);
    // The player a link speaks for: the holder of its MAC, when it holds it from the link's
    // address; nothing otherwise.
    const PlayerConnection* link_owner(const RelayConnection& relay) const;
    void route_datagrams(RelayConnection& relay);
    void forward_datagram(RelayConnection& receiver, const RelayConnection& sender,
                          const unsigned char* payload, std::uint32_t length);
    RelayConnection* find_relay(RelayKind kind, const Mac& mac, std::uint16_t port, int except);
    void announce_stream_request(RelayConnection& relay);
    void pair_accept(RelayConnection& relay);
    void forward_stream(RelayConnection& relay);
    void expire_relays();
    void remove_closed_relays();
    std::uint64_t paired_streams() const;
    std::unordered_map<std::uint64_t, std::vector<int>>* link_index(RelayKind kind);
    void unindex_relay(const RelayConnection& relay);
};

}  // namespace varnel::adhoc
