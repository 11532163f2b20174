/*
 * Runs a two-port TCP server, one listener for matchmaking and one for relay links, on a single
 * thread that polls, reads, handles, expires, flushes and removes in a fixed order. The connection
 * tables belong to that thread and have no lock; other threads see only the status and running
 * flag, kept under status_mutex. Ending a logged-in player takes three steps: close_player marks
 * and queues it, settle_closes takes it out of its group and the MAC index, and
 * remove_closed_players frees socket and entry. Limits per address decide who gets in, and whose
 * place is reclaimed when a table is full.
 */
#include "adhoc/server.h"

#include "adhoc/client.h"
#include "adhoc/server_impl.h"
#include "platform/byte_order.h"
#include "platform/descriptors.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <tuple>
#include <unordered_map>

namespace varnel::adhoc {

using namespace server_limits;

namespace {

// Monotonic, so a change of the wall clock cannot trip or stretch a timeout. It is the default
// server clock, and run also reads it directly for its busy polling.
std::int64_t steady_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Requires the exact field length and only capitals and digits. That also keeps '\n' out of a
// product code, which join_group and scan_groups rely on as the separator in their group keys.
bool valid_product(const std::string& product) {
    if (product.size() != ctl::product_field) return false;
    return std::all_of(product.begin(), product.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

// Opens one listener; the reason is left in error when it fails.
platform::SocketHandle open_listener(std::uint16_t port, std::string& error) {
    const std::string in_use = "TCP port " + std::to_string(port) + " is in use by another program";
    const std::string cannot_listen = "cannot listen on TCP port " + std::to_string(port);
    // Takes over the socket: it comes back listening and non-blocking, or is closed here with
    // error set. Non-blocking matters because accept_connections keeps accepting until nothing
    // waits, and a blocking accept would then stall the whole server thread.
    auto finish = [&](platform::SocketHandle socket) {
        if (!platform::listen_socket(socket, listen_backlog) ||
            !platform::set_nonblocking(socket)) {
            platform::close_socket(socket);
            error = cannot_listen;
            return platform::invalid_socket;
        }
        return socket;
    };

    // One IPv6 socket that also takes IPv4 is tried first; the IPv4 socket further down is for
    // hosts where the IPv6 one cannot be made or bound.
    platform::SocketHandle socket = platform::open_tcp(platform::AddressFamily::ipv6);
    if (socket != platform::invalid_socket) {
        // Without this, where the system defaults to IPv6 only, IPv4 players could not reach the
        // listener.
        platform::set_ipv6_only(socket, false);
        // Lets a restart bind past connections in TIME_WAIT; a port that another socket
        // listens on is still refused.
        platform::set_reuse_address(socket);
        const auto address = platform::SocketAddress::ipv6_address({}, port);
        if (platform::bind_socket(socket, address)) return finish(socket);
        // Read before close_socket, which may overwrite the last error.
        const int reason = platform::socket_error();
        platform::close_socket(socket);
        // A port in use is final. Any other bind failure falls through to the IPv4 attempt.
        if (platform::address_in_use(reason)) {
            error = in_use;
            return platform::invalid_socket;
        }
    }

    socket = platform::open_tcp(platform::AddressFamily::ipv4);
    if (socket == platform::invalid_socket) {
        error = "cannot make a socket";
        return platform::invalid_socket;
    }
    platform::set_reuse_address(socket);
    if (!platform::bind_socket(socket, platform::SocketAddress::ipv4_address(0, port))) {
        // The error code has to be read before the close here as well.
        error = platform::address_in_use(platform::socket_error()) ? in_use : cannot_listen;
        platform::close_socket(socket);
        return platform::invalid_socket;
    }
    return finish(socket);
}

// The connection to give up for a newcomer from host when its table is full: of those that
// counted takes, from hosts that hold more of them than host does, the one with the smallest
// rank; nullptr when no host holds more. rank is given the connection, its host's count and
// whether that count is above an even share of the table among its hosts.
template <class Table, class Counted, class Rank>
typename Table::mapped_type* place_to_reclaim(Table& table, const std::string& host,
                                              Counted counted, Rank rank) {
    // The keys are views of the host strings inside the table, valid because nothing is added to
    // or removed from it while this function runs.
    std::unordered_map<std::string_view, std::size_t> held;
    std::size_t total = 0;
    for (const auto& [id, connection] : table) {
        if (!counted(connection)) continue;
        ++held[connection.host];
        ++total;
    }
    const auto own = held.find(host);
    const std::size_t mine = own == held.end() ? 0 : own->second;
    // Integer division: with hosts holding 6, 3 and 1 the total is 10 and the share 3, so the
    // first is above the share and the second, at exactly 3, is not.
    const std::size_t share = held.empty() ? 0 : total / held.size();
    typename Table::mapped_type* chosen = nullptr;
    // The call inside decltype is not evaluated, so an empty table does no harm; it only yields
    // the type of the rank.
    decltype(rank(table.begin()->second, mine, false)) best{};
    for (auto& [id, connection] : table) {
        if (!counted(connection)) continue;
        const std::size_t theirs = held.find(connection.host)->second;
        // Strictly more is required: a newcomer whose host holds 3 can displace only hosts with 4
        // or more. If equal counts were enough, two hosts could push each other out in turn.
        if (theirs <= mine) continue;
        auto candidate = rank(connection, theirs, theirs > share);
        if (chosen == nullptr || candidate < best) {
            chosen = &connection;
            best = std::move(candidate);
        }
    }
    return chosen;
}

}  // namespace

Server::Impl::Impl(Clock clock_source) : clock(std::move(clock_source)) {}

Server::Server() : Server(Clock(steady_now)) {}

// The clock is passed in so that a caller can drive the timeouts; it is read in start and then by
// the server thread once per cycle.
Server::Server(Clock clock) : impl_(std::make_unique<Impl>(std::move(clock))) {}

// The thread uses Impl by reference, so it must be joined before impl_ is destroyed.
Server::~Server() { stop(); }

void Server::Impl::log_server(std::string_view text) const {
    Client::log("[adhoc-server] " + std::string(text), true);
}

// The print_events setting governs only these player lines: log_server passes true in its place
// and log_relay passes false.
void Server::Impl::log_player(std::string_view text) const {
    Client::log("[adhoc-server] " + std::string(text), config.print_events);
}

void Server::Impl::log_relay(std::string_view text) const {
    Client::log("[adhoc-server] " + std::string(text), false);
}

// Tells whether a line about this address and reason may be logged now, and if so records the
// time. Address and reason form the key together, so a second reason from the same address still
// gets its own line.
bool Server::Impl::refusal_due(const platform::SocketAddress& address, std::string_view reason) {
    std::string key = address.host();
    key += '\n';
    key.append(reason);
    auto it = refusals_logged.find(key);
    if (it == refusals_logged.end()) {
        if (refusals_logged.size() >= refusal_log_entries) {
            // Entries older than the interval would permit a line anyway, so dropping them loses
            // nothing. The sweep runs only when the table is at its bound, which spares the
            // ordinary calls a full pass.
            std::erase_if(refusals_logged, [this](const auto& entry) {
                return now - entry.second >= refusal_log_interval_ns;
            });
        }
        // Past the table's bound every further address shares one entry per reason.
        if (refusals_logged.size() >= refusal_log_entries) key = "*\n" + std::string(reason);
        // Looked up again because the key may just have become the shared one, which can already
        // have an entry.
        it = refusals_logged.find(key);
        if (it == refusals_logged.end()) {
            refusals_logged.emplace(std::move(key), now);
            return true;
        }
    }
    // A suppressed line leaves the time alone, so a steady stream of refusals still logs once per
    // interval instead of falling silent for as long as it lasts.
    if (now - it->second < refusal_log_interval_ns) return false;
    it->second = now;
    return true;
}

// Ends a running server first, then opens both ports before changing any other state. On failure
// it returns false and the reason stays readable in status().
bool Server::start(const ServerConfig& config) {
    stop();
    Impl& s = *impl_;
    const std::uint16_t relay_port = relay_port_for(config.port);

    std::string error;
    platform::SocketHandle control = open_listener(config.port, error);
    platform::SocketHandle relay = platform::invalid_socket;
    // Both ports or neither: when the relay port cannot be opened, the control listener is closed
    // again, as a server with only one half would be of no use to players.
    if (control != platform::invalid_socket) {
        relay = open_listener(relay_port, error);
        if (relay == platform::invalid_socket) {
            platform::close_socket(control);
            control = platform::invalid_socket;
        }
    }
    if (control == platform::invalid_socket) {
        s.log_server("cannot start: " + error);
        std::lock_guard lock(s.status_mutex);
        s.status = ServerStatus{};
        s.status.error = error;
        s.status.port = config.port;
        s.status.relay_port = relay_port;
        return false;
    }

    // These fields are written without a lock because no server thread exists here: stop has
    // joined the old one and the new one starts further down.
    s.config = config;
    s.control_listener = control;
    s.relay_listener = relay;
    s.started = s.clock();
    s.relayed_packets = s.relayed_bytes = s.dropped_datagrams = 0;
    s.last_publish = 0;
    s.relay_awake_until = s.awake_second_start = s.awake_this_second = 0;
    s.refusals_logged.clear();
    s.input_paced_until.clear();
    for (int which : {0, 1}) s.accept_paused_until[which] = 0;
    s.last_shortage.reset();
    // Holds one descriptor with no other use, so that free_descriptor can give it up for a login
    // when the process has run out.
    s.reserve_descriptor = platform::open_null_device(false);
    // Must be cleared before the thread starts, or the flag left by an earlier stop would end the
    // new loop at once.
    s.stop_flag = false;
    {
        // Set before the thread runs, so that status() and running() are right as soon as start
        // returns, without waiting for the first publish.
        std::lock_guard lock(s.status_mutex);
        s.running = true;
        s.status = ServerStatus{};
        s.status.running = true;
        s.status.port = config.port;
        s.status.relay_port = relay_port;
    }
    // The reference stays good because Impl lives on the heap and stop joins the thread before
    // Impl goes away.
    s.thread = std::thread([&s] { s.run(); });
    s.log_server("listening on TCP " + std::to_string(config.port) + " (matchmaking) and " +
                 std::to_string(relay_port) + " (relay)");
    return true;
}

// Does nothing when no thread was started. Otherwise it waits for the loop to see the flag, which
// is tested once per cycle, so the wait can last one poll timeout plus the work of a cycle.
void Server::stop() {
    Impl& s = *impl_;
    if (!s.thread.joinable()) return;
    s.stop_flag = true;
    // Joined before the mutex is taken: publish needs that mutex, so joining under it could
    // deadlock. Clearing the status only after the join also keeps a last publish from marking the
    // server as running again.
    s.thread.join();
    std::lock_guard lock(s.status_mutex);
    s.running = false;
    s.status = ServerStatus{};
    s.log_server("stopped; everyone was disconnected");
}

// Returns a copy of the last published snapshot, which can lag behind the live tables by about
// publish_interval_ns.
ServerStatus Server::status() const {
    std::lock_guard lock(impl_->status_mutex);
    return impl_->status;
}

bool Server::running() const {
    std::lock_guard lock(impl_->status_mutex);
    return impl_->running;
}

// --- server thread -------------------------------------------------------------------------

void Server::Impl::run() {
    // Closing only marks entries, and erasing is left to the two removal passes. That is why the
    // loops below can hold references into the tables while handling one player closes others.
    while (!stop_flag.load()) {
        // Rebuilt each cycle because it holds pointers into the tables, which the removals of the
        // previous cycle may have made stale.
        build_poll_set();
        const std::uint64_t relayed_before = relayed_packets;
        // Kept in real time: the server's clock may be held still by a test.
        const std::int64_t looked_at = steady_now();
        // Starts a new one-second window for the busy-polling budget.
        if (looked_at - awake_second_start >= second_ns) {
            awake_second_start = looked_at;
            awake_this_second = 0;
        }
        // For a short while after relayed traffic the poll does not wait, so the next packet is
        // passed on with little delay. The budget per second bounds this; once it is spent, the
        // poll waits as usual until the next window.
        const bool awake =
            looked_at < relay_awake_until && awake_this_second < relay_awake_ns_per_second;
        const int ready =
            platform::poll_sockets(poll_set.data(), poll_set.size(), awake ? 0 : poll_timeout_ms);
        // Sampled once, after the wait, so that all steps of the cycle judge timeouts and pacing
        // by the same moment.
        now = clock();
        if (awake) {
            if (ready == 0) std::this_thread::yield();
            // The whole poll and yield are charged to the budget, whether or not anything arrived.
            awake_this_second += steady_now() - looked_at;
        }
        if (ready > 0) {
            using platform::poll_read;
            constexpr std::uint8_t failures =
                platform::poll_error | platform::poll_hang_up | platform::poll_invalid;
            for (std::size_t i = 0; i < poll_targets.size(); ++i) {
                // The listeners take the first two poll entries, so target 0 matches entry 2,
                // target 1 entry 3 and so on.
                const std::uint8_t events = poll_set[i + 2].returned;
                Connection& connection = *poll_targets[i].connection;
                const bool failed = (events & failures) != 0;
                // A failed connection that was being read still goes through receive: bytes sent
                // before the hang-up may be waiting, and the read itself finds out that the peer
                // is gone.
                if (poll_targets[i].reading && ((events & poll_read) || failed)) {
                    const std::size_t got = receive(connection);
                    // Relay links carry no player pointer and are not paced here.
                    if (poll_targets[i].player != nullptr) pace_input(*poll_targets[i].player, got);
                } else if (failed) {
                    // Reading was off, so nothing else would notice the failure;
                    // remove_closed_players acts on this mark.
                    connection.peer_closed = true;
                }
            }
            // After the reads: a connection whose login has arrived is not one to give up when
            // the accepts run short of descriptors.
            if (poll_set[0].returned & poll_read) accept_connections(control_listener, false);
            if (poll_set[1].returned & poll_read) accept_connections(relay_listener, true);
        }
        // Runs over all players, not just those that polled ready, so input left over in a buffer
        // from an earlier cycle gets its turn too.
        for (auto& [id, player] : players) {
            if (!player.receive.empty() && !player.closing) handle_control_input(player);
        }
        handle_relay_input();
        expire_players();
        expire_relays();
        // Comes before the flush so that the leave messages these closes queue for other members
        // go out in the same cycle.
        remove_closed_players();
        remove_closed_relays();
        for (auto& [id, player] : players) flush_player(player);
        // A failed flush may have queued closes. Leave messages queued now for players already
        // flushed go out in the next cycle, for which the poll asks to write.
        settle_closes();
        for (auto& [id, relay] : relays) flush(relay);
        // Second pass, for connections that ended during the flush; without it they would enter
        // the next poll set although already closed.
        remove_closed_players();
        remove_closed_relays();
        // Takes the reserve back once a descriptor is free again, and tries once per cycle until
        // that works.
        if (reserve_descriptor < 0) reserve_descriptor = platform::open_null_device(false);
        // Only a cycle that relayed something extends the busy period. Real time is used because
        // the deadline is compared with looked_at, not with now.
        if (relayed_packets != relayed_before) relay_awake_until = steady_now() + relay_awake_ns;
        if (now - last_publish >= publish_interval_ns) {
            publish();
            last_publish = now;
        }
    }
    // Done on the server thread, so the tables are still touched by no other thread and are empty
    // by the time stop has joined.
    shut_down_sockets();
}

void Server::Impl::build_poll_set() {
    poll_set.clear();
    poll_targets.clear();
    // A paused listener stays in the set (its place is fixed) without asking for anything.
    const auto listening = [&](int which) -> std::uint8_t {
        return now < accept_paused_until[which] ? 0 : platform::poll_read;
    };
    // Fixed places: run reads entry 0 as the control listener and entry 1 as the relay listener.
    poll_set.push_back(platform::PollEntry{control_listener, listening(0)});
    poll_set.push_back(platform::PollEntry{relay_listener, listening(1)});
    auto add = [&](Connection& connection, PlayerConnection* player, bool reading) {
        std::uint8_t events = reading ? platform::poll_read : 0;
        // Asked for only while something is queued. An idle socket is nearly always writable, so
        // asking at all times would make every poll return at once.
        if (!connection.send.empty()) events |= platform::poll_write;
        poll_set.push_back(platform::PollEntry{connection.socket, events});
        poll_targets.push_back(PollTarget{&connection, player, reading});
    };
    for (auto& [id, player] : players) {
        // A player over its buffer limit or input allowance is not read. Its bytes stay in the
        // system's buffers, and TCP then slows the sender down.
        add(player, &player, player.receive.size() < buffer_limit && input_allowed(player));
    }
    for (auto& [id, relay] : relays) add(relay, nullptr, relay_wants_read(relay));
}

void Server::Impl::shut_down_sockets() {
    // Connections end without a flush or leave messages. Groups, indexes and link tables are
    // cleared with them, since they refer to connections that no longer exist, and a later start
    // must begin empty.
    for (auto& [id, player] : players) platform::close_socket(player.socket);
    for (auto& [id, relay] : relays) platform::close_socket(relay.socket);
    players.clear();
    relays.clear();
    groups.clear();
    pending_closes.clear();
    player_by_mac.clear();
    datagram_links.clear();
    listen_links.clear();
    platform::close_socket(control_listener);
    platform::close_socket(relay_listener);
    control_listener = relay_listener = platform::invalid_socket;
    if (reserve_descriptor >= 0) platform::close_descriptor(reserve_descriptor);
    reserve_descriptor = -1;
}

// Tries to make one descriptor available for a pending accept and returns whether it did. A
// connection that has not logged in is given up first; the reserve is the last resort and goes
// only to the control listener.
bool Server::Impl::free_descriptor(bool for_relay) {
    // The time is refreshed on every call, logged or not, so a lasting shortage gives one line,
    // and another appears only after a quiet spell longer than the interval.
    const bool logged = last_shortage && now - *last_shortage <= refusal_log_interval_ns;
    last_shortage = now;
    if (!logged) {
        log_server(
            "out of descriptors: connections that have not logged in make room for new "
            "ones, a login takes the one held in reserve; with neither, accepting pauses " +
            std::to_string(accept_pause_ns / 1000000) + " ms at a time");
    }
    // Connections accepted before this cycle that have sent nothing since: one accepted now
    // has had no chance to send its login yet.
    const auto waiting = [this](const PlayerConnection& p) {
        return !p.logged_in && !p.closing && p.receive.empty() && p.accepted_at < now &&
               p.socket != platform::invalid_socket;
    };
    const auto rank = [](const PlayerConnection& p, std::size_t held, bool) {
        // The smallest tuple wins, and ~ reverses the order of the count: ~5 is less than ~2, so a
        // connection of the address with 5 goes before one of the address with 2. Ties go to the
        // oldest, then to the lowest id.
        return std::tuple(~held, p.accepted_at, p.id);
    };
    // No address holds fewer than none: every waiting connection is a candidate.
    if (PlayerConnection* given_up = place_to_reclaim(players, std::string(), waiting, rank)) {
        if (refusal_due(given_up->address, "a connection closed for a descriptor")) {
            log_player("closed a connection from " + given_up->host +
                       " that had not logged in, to free a descriptor");
        }
        // Closed now, not with the other closes at the end of the cycle: the accept needs it.
        platform::close_socket(given_up->socket);
        // The number may be handed to the very next accept, so the old entry must not keep it: the
        // later removal would close the new connection instead.
        given_up->socket = platform::invalid_socket;
        // Marked directly instead of through close_player, because a connection without a login
        // has no group or MAC entry to settle.
        given_up->closing = true;
        return true;
    }
    // Relay accepts never use the reserve, so a shortage caused by relay links still leaves one
    // login possible.
    if (for_relay || reserve_descriptor < 0) return false;
    platform::close_descriptor(reserve_descriptor);
    reserve_descriptor = -1;
    return true;
}

// Takes at most accepts_per_cycle connections, so a rush of newcomers cannot keep the thread from
// serving those already connected.
void Server::Impl::accept_connections(platform::SocketHandle listener, bool relay) {
    bool freed = false;
    for (int i = 0; i < accepts_per_cycle; ++i) {
        // A freed descriptor is for one connection: the next poll tells whether more wait.
        if (freed && i > 1) return;
        platform::SocketAddress peer;
        const platform::SocketHandle socket = platform::accept_socket(listener, peer);
        const int which = relay ? 1 : 0;
        if (socket == platform::invalid_socket) {
            const int error = platform::socket_error();
            // Without a free descriptor an accept fails whether a connection waits or not: only
            // the cycle's first, for which the poll found one waiting, is sure to be short.
            if (!platform::out_of_descriptors(error) || i > 0) return;
            if (free_descriptor(relay)) {
                // The shortage can show only at i = 0, so the retry runs at i = 1 and the loop
                // ends at i = 2.
                freed = true;
                continue;
            }
            // The pending connection stays: without a pause every poll would return at once.
            accept_paused_until[which] = now + accept_pause_ns;
            return;
        }
        // The peer's address is known only after the accept, so a refusal means closing a
        // connection that is already open.
        const bool admitted = relay ? admit_relay(peer) : admit_player(peer);
        if (!admitted || !platform::set_nonblocking(socket)) {
            platform::close_socket(socket);
            continue;
        }
        // Messages are small and time matters, so they are sent without waiting to be merged with
        // later ones.
        platform::set_no_delay(socket);
        platform::set_keep_alive(socket);
        // Both tables draw from one counter, so an id is never shared by a player and a relay link
        // accepted here.
        const int id = next_connection_id++;
        Connection* connection;
        if (relay) {
            RelayConnection& added = relays[id];
            added.id = id;
            connection = &added;
        } else {
            PlayerConnection& added = players[id];
            added.id = id;
            connection = &added;
        }
        connection->socket = socket;
        connection->address = peer;
        connection->host = peer.host();
        // Both times start at the accept, so the login timeout counts from here even if nothing is
        // ever received.
        connection->accepted_at = connection->last_heard = now;
    }
}

bool Server::Impl::admit_player(const platform::SocketAddress& peer) {
    // Only the budget of connections waiting to log in is checked here: the places of
    // logged-in players are given out at the login.
    const char* why = nullptr;
    // The address's own budget is checked first, so an address that has used it up is refused
    // before it can take a place from anybody else.
    if (waiting_logins(&peer) >= waiting_logins_per_address) {
        why = "too many connections from there are waiting to log in";
    } else if (waiting_logins(nullptr) >= max_waiting_logins) {
        const auto waiting = [](const PlayerConnection& p) { return !p.logged_in && !p.closing; };
        // The longest waiting of the address that holds the most goes.
        const auto rank = [](const PlayerConnection& p, std::size_t held, bool) {
            return std::tuple(~held, p.accepted_at, p.id);
        };
        // Marking the chosen connection as closing frees its place at once, since waiting_logins
        // skips closing entries although the entry itself lasts until the removal pass.
        if (!reclaim_place(place_to_reclaim(players, peer.host(), waiting, rank), "a connection",
                           " that had not logged in,")) {
            why = "too many connections are waiting to log in";
        }
    }
    return admitted(peer, why, "a connection");
}

bool Server::Impl::admit_relay(const platform::SocketAddress& peer) {
    const char* why = nullptr;
    // Links that are closing no longer count, so several newcomers in one cycle can each be given
    // a place that was just reclaimed.
    const std::size_t open = static_cast<std::size_t>(std::count_if(
        relays.begin(), relays.end(), [](const auto& entry) { return !entry.second.closing; }));
    if (relays_from(peer) >= relays_per_address) {
        why = "too many relay links from there";
    } else if (open >= max_relays) {
        const auto counted = [](const RelayConnection& r) { return !r.closing; };
        // Links of players that are gone first; then those of addresses holding more than an
        // even share, idle ones first, so that busy links cannot push out the few of a light
        // address; then the heaviest address's, least recently used first.
        const auto rank = [this](const RelayConnection& r, std::size_t held, bool over_share) {
            // The later of both directions, so a link that only receives still counts as in use.
            const std::int64_t used = std::max(r.last_heard, r.last_delivered);
            // A link of kind none counts as owned, so it is not ranked with the links whose player
            // is gone.
            const bool owned = r.kind == RelayKind::none || link_owner(r) != nullptr;
            // False sorts before true. With addresses holding 6, 2 and 1 links the share is 3: a
            // busy link of the first ranks (true, false, true, ...) and an idle one of the second
            // (true, true, false, ...), so the first address gives up a link although it is busy.
            return std::tuple(owned, !over_share, now - used < relay_idle_ns, ~held, used, r.id);
        };
        if (!reclaim_place(place_to_reclaim(relays, peer.host(), counted, rank), "a relay link",
                           "")) {
            why = "the relay is full";
        }
    }
    return admitted(peer, why, "a relay connection");
}

bool Server::Impl::reclaim_place(Connection* reclaimed, std::string_view what,
                                 std::string_view detail) {
    // No candidate means that no address holds more than the newcomer's; the caller then refuses
    // the newcomer.
    if (reclaimed == nullptr) return false;
    if (refusal_due(reclaimed->address, std::string(what) + " reclaimed")) {
        log_player("closed " + std::string(what) + " from " + reclaimed->host +
                   std::string(detail) + " to make room for another address");
    }
    // Only marked here; the removal passes of run do the rest.
    reclaimed->closing = true;
    return true;
}

// A null reason means admitted. The reason is also the key of the log limit, so each kind of
// refusal from an address is limited by itself.
bool Server::Impl::admitted(const platform::SocketAddress& peer, const char* why,
                            std::string_view what) {
    if (why != nullptr && refusal_due(peer, why)) {
        log_player("refused " + std::string(what) + " from " + peer.host() + ": " + why);
    }
    return why == nullptr;
}

// Reads what is waiting into the connection's buffer and returns the byte count for pacing. The
// number of reads is bounded so that one fast sender cannot hold up the others.
std::size_t Server::Impl::receive(Connection& connection) {
    char buffer[read_size];
    std::size_t total = 0;
    // The limit is tested before each read, so the buffer can pass receive_limit by less than one
    // read_size.
    for (int i = 0; i < reads_per_cycle && connection.receive.size() < receive_limit; ++i) {
        const long got = platform::receive_bytes(connection.socket, buffer, sizeof(buffer));
        if (got > 0) {
            connection.receive.append(buffer, static_cast<std::size_t>(got));
            connection.last_heard = now;
            total += static_cast<std::size_t>(got);
            // A short read means the socket is most likely drained; returning saves a further call
            // that would only report so. Anything that does remain is found by the next poll.
            if (static_cast<std::size_t>(got) < sizeof(buffer)) return total;
            continue;
        }
        if (got < 0 && platform::would_block(platform::socket_error())) return total;
        // Reached on an orderly close, where got is 0, and on a real error. Bytes already buffered
        // are kept, and run handles them before the connection is removed.
        connection.peer_closed = true;
        return total;
    }
    return total;
}

// Returns the pacing entry that applies to the host, or nullptr when none does, which means a full
// allowance.
std::int64_t* Server::Impl::input_pace(const std::string& host) {
    auto it = input_paced_until.find(host);
    // Addresses past the table's bound share one entry.
    if (it == input_paced_until.end() && input_paced_until.size() >= input_pace_entries) {
        it = input_paced_until.find("*");
    }
    return it == input_paced_until.end() ? nullptr : &it->second;
}

bool Server::Impl::input_allowed(const PlayerConnection& player) {
    // The burst expressed as time at the permitted rate: a burst of 4000 bytes at 1000 bytes a
    // second would be 4 s, and reading stops while paced_until is 4 s or more ahead of now.
    constexpr std::int64_t burst_ns = input_burst_bytes * second_ns / input_bytes_per_second;
    const std::int64_t* paced_until = input_pace(player.host);
    return paced_until == nullptr || *paced_until - now < burst_ns;
}

// Charges the bytes read to the sender's host, so several connections from one address share one
// allowance. At 1000 bytes a second, reading 500 would move an entry that stands at now to half a
// second ahead.
void Server::Impl::pace_input(const PlayerConnection& player, std::size_t bytes) {
    if (bytes == 0) return;
    std::int64_t* paced_until = input_pace(player.host);
    if (paced_until == nullptr) {
        // An entry that has caught up with the clock holds a full allowance, the same as none.
        if (input_paced_until.size() + 1 >= input_pace_entries) {
            std::erase_if(input_paced_until,
                          [this](const auto& entry) { return entry.second <= now; });
        }
        // One place is kept back for the shared entry: with a bound of 100, 99 hosts get entries
        // of their own and the next one creates "*" as the hundredth.
        const std::string key =
            input_paced_until.size() + 1 >= input_pace_entries ? "*" : player.host;
        // A new entry starts at now, without debt; if "*" exists already, it is used with the debt
        // it has.
        paced_until = &input_paced_until.try_emplace(key, now).first->second;
    }
    // Rounded up, so that reading in small pieces costs no less. The debt is bounded by the
    // burst and one cycle's reading, so the entry shared by many addresses pays off as fast as
    // the entry of one.
    const std::int64_t cost =
        (static_cast<std::int64_t>(bytes) * second_ns + input_bytes_per_second - 1) /
        input_bytes_per_second;
    constexpr std::int64_t most_ns =
        (input_burst_bytes + static_cast<std::int64_t>(reads_per_cycle * read_size)) * second_ns /
        input_bytes_per_second;
    *paced_until = std::min(std::max(*paced_until, now) + cost, now + most_ns);
    // Tested after the charge, so the line is logged when this very read used up the allowance.
    if (!input_allowed(player) && refusal_due(player.address, "input paced")) {
        log_player("reading from " + player.host + " slowed: it sends more than " +
                   std::to_string(input_bytes_per_second) + " bytes a second");
    }
}

// Sends as much of the queue as the socket takes. The rest stays queued, and build_poll_set then
// asks to be woken when the socket can take more.
void Server::Impl::flush(Connection& connection) {
    std::size_t sent = 0;
    bool failed = false;
    while (sent < connection.send.size()) {
        const long n = platform::send_bytes(connection.socket, connection.send.data() + sent,
                                            connection.send.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        // A full socket buffer is normal and just ends the loop; an error of another kind, or a
        // send of 0 bytes, ends the connection.
        failed = !(n < 0 && platform::would_block(platform::socket_error()));
        break;
    }
    // Only what was sent is dropped, so the next flush goes on at the right byte.
    connection.send.erase(0, sent);
    if (failed) connection.closing = true;
    // Lets a last message go out completely before the connection ends.
    if (connection.send.empty() && connection.close_after_flush) connection.closing = true;
}

void Server::Impl::flush_player(PlayerConnection& player) {
    const bool was_closing = player.closing;
    flush(player);
    // A player that ends here still leaves its group, so its members hear of it.
    if (player.closing && !was_closing) {
        // flush sets the mark directly, and close_player returns early when it finds it set. It is
        // taken back for a moment so that the player gets queued for settle_closes.
        player.closing = false;
        close_player(player);
    }
}

void Server::Impl::publish() {
    // Built without the lock and moved in at the end, so a caller of status() waits only for the
    // move.
    ServerStatus next;
    next.running = true;
    next.port = config.port;
    next.relay_port = relay_port_for(config.port);
    next.uptime_ms = (now - started) / 1000000;
    for (const auto& [id, player] : players) {
        if (!player.logged_in || player.closing) continue;
        next.players.push_back(ServerPlayer{player.name, player.mac, player.address.host(),
                                            player.product, player.group,
                                            (now - player.logged_in_at) / 1000000});
    }
    // Counts every entry of the table, including connections that have not logged in, so it can
    // exceed the number of players listed.
    next.connections = players.size();
    next.groups = groups.size();
    next.relay_links = relays.size();
    next.streams = paired_streams();
    next.relayed_packets = relayed_packets;
    next.relayed_bytes = relayed_bytes;
    next.dropped_datagrams = dropped_datagrams;
    std::lock_guard lock(status_mutex);
    status = std::move(next);
}

// --- control half --------------------------------------------------------------------------

void Server::Impl::close_player(PlayerConnection& player) {
    // Repeated calls are harmless: the id is queued only once. The socket and entry stay until
    // remove_closed_players, so references held by callers remain valid.
    if (player.closing) return;
    player.closing = true;
    pending_closes.push_back(player.id);
}

void Server::Impl::settle_closes() {
    // Leaving a group can close further members (their queues may overflow); they join the
    // end of the list.
    for (std::size_t i = 0; i < pending_closes.size(); ++i) {
        // The element is fetched by index each time, because leave_group can append to this vector
        // and move its storage.
        const auto found = players.find(pending_closes[i]);
        if (found == players.end()) continue;
        PlayerConnection& player = found->second;
        if (player.logged_in) {
            const auto it = player_by_mac.find(mac_key(player.mac));
            // After a repeated login the MAC already points to the newer connection. The
            // comparison keeps the older one's close from erasing that entry.
            if (it != player_by_mac.end() && it->second == player.id) player_by_mac.erase(it);
        }
        leave_group(player);
    }
    pending_closes.clear();
}

std::size_t Server::Impl::waiting_logins(const platform::SocketAddress* from) const {
    std::size_t count = 0;
    for (const auto& [id, player] : players) {
        // Closing entries are left out, so a place counts as free as soon as its holder is marked.
        if (player.logged_in || player.closing) continue;
        if (from == nullptr || player.address.same_host(*from)) ++count;
    }
    return count;
}

std::size_t Server::Impl::relays_from(const platform::SocketAddress& from) const {
    std::size_t count = 0;
    for (const auto& [id, relay] : relays) {
        if (!relay.closing && relay.address.same_host(from)) ++count;
    }
    return count;
}

// Counts logged-in players, from one address or from all when from is null. The MAC in except is
// left out so that a player logging in again is not counted against itself.
std::size_t Server::Impl::logged_in_players(const platform::SocketAddress* from,
                                            const Mac& except) const {
    std::size_t count = 0;
    for (const auto& [id, player] : players) {
        if (!player.logged_in || player.closing || player.mac == except) continue;
        if (from == nullptr || player.address.same_host(*from)) ++count;
    }
    return count;
}

void Server::Impl::handle_control_input(PlayerConnection& player) {
    // Points into player.receive, so that buffer must not change until the messages have been
    // read; it is trimmed only at the end.
    const auto* data = reinterpret_cast<const unsigned char*>(player.receive.data());
    auto unexpected = [&](std::uint8_t opcode) {
        if (refusal_due(player.address, "unexpected opcode")) {
            log_player("closing a connection from " + player.address.host() +
                       ": unexpected opcode " + std::to_string(opcode));
        }
        close_player(player);
    };
    const ctl::ReadResult result = ctl::read_messages(
        data, player.receive.size(), ctl::client_packet_size,
        [&](std::uint8_t opcode, const unsigned char* message) {
            const auto op = static_cast<ctl::Opcode>(opcode);
            // Before the login only ping and login are accepted. The other handlers rely on this,
            // as they use the name, product and player id that the login fills in.
            if (!player.logged_in && op != ctl::Opcode::ping && op != ctl::Opcode::login) {
                unexpected(opcode);
                return false;
            }
            switch (op) {
            case ctl::Opcode::ping: break;
            case ctl::Opcode::login: handle_login(player, message); break;
            case ctl::Opcode::connect: join_group(player, ctl::read_connect(message)); break;
            case ctl::Opcode::disconnect: leave_group(player); break;
            case ctl::Opcode::scan: scan_groups(player); break;
            case ctl::Opcode::chat: relay_chat(player, message); break;
            default: break;
            }
            // Settled after every message, so the next one already finds groups and indexes
            // without the players that this one closed.
            settle_closes();
            // Returning false stops the reading, so messages behind the one that closed the player
            // are not carried out.
            return !player.closing;
        });
    if (result.broken && !player.closing) unexpected(result.bad_opcode);
    settle_closes();
    if (player.closing) {
        player.receive.clear();
    } else {
        // Only the consumed bytes go; the start of an incomplete message stays until the rest
        // arrives.
        player.receive.erase(0, result.consumed);
    }
}

// Every check comes before the first change, so a refused login alters nothing but its own
// connection. A second login on a connection that is already logged in is ignored.
void Server::Impl::handle_login(PlayerConnection& player, const unsigned char* message) {
    if (player.logged_in) return;
    const ctl::Login login = ctl::read_login(message);
    const std::string host = player.address.host();
    // The first byte is skipped, so 02:00:00:00:00:00 counts as not set while 00:00:00:00:00:01
    // counts as set.
    const bool mac_set =
        std::any_of(login.mac.begin() + 1, login.mac.end(), [](unsigned char b) { return b != 0; });
    auto refuse = [&](std::string_view reason, const std::string& text) {
        if (refusal_due(player.address, reason)) {
            log_player("refused a login from " + host + ": " + text);
        }
        close_player(player);
    };
    if (!mac_set || !valid_product(login.product)) {
        refuse("bad login", "bad address or product code");
        return;
    }
    // A MAC is a player's identity: only the address that holds it may take it over, so
    // another machine cannot push a player out by reusing its MAC.
    for (auto& [id, other] : players) {
        if (id == player.id || !other.logged_in || other.closing || other.mac != login.mac)
            continue;
        // Hosts are compared, not ports, so a player that reconnects from the same address over a
        // new port can take its MAC back.
        if (other.address.host() != host) {
            refuse("mac taken", format_mac(login.mac) + " is logged in from another address");
            return;
        }
    }
    // A player that logs in again replaces its older connection, so that one leaves a place.
    if (logged_in_players(nullptr, login.mac) >= max_players) {
        refuse("server full", "the server is full");
        return;
    }
    if (logged_in_players(&player.address, login.mac) >= config.players_per_address) {
        refuse("address full",
               std::to_string(config.players_per_address) + " players are logged in from there");
        return;
    }
    for (auto& [id, other] : players) {
        if (id == player.id || !other.logged_in || other.closing || other.mac != login.mac)
            continue;
        // Reached only once the new login is certain to be accepted; closing the older connection
        // earlier would cost the player its place if the server turned out to be full.
        log_player(other.name + " logged in again; closing the older connection");
        close_player(other);
    }
    player.logged_in = true;
    player.mac = login.mac;
    player.name = login.name.empty() ? format_mac(login.mac) : login.name;
    player.product = login.product;
    player.player_id = make_player_id(player);
    player.logged_in_at = now;
    // Overwrites the entry of an older connection with this MAC. That one is still queued, and
    // settle_closes leaves the entry alone because the id no longer matches.
    player_by_mac[mac_key(player.mac)] = player.id;
    log_player(player.name + " (" + format_mac(player.mac) + ", " + player.product +
               ") logged in from " + host);
}

bool Server::Impl::player_id_taken(std::uint32_t id) const {
    // Closing players count as well: their id may still appear in leave messages, so a newcomer
    // must not receive it before the entry is gone.
    return std::any_of(players.begin(), players.end(), [id](const auto& entry) {
        return entry.second.logged_in && entry.second.player_id == id;
    });
}

// Uses the player's IPv4 address as its id where it can. Players without one, on loopback, or
// behind an address whose id is taken get a number from a counter.
std::uint32_t Server::Impl::make_player_id(const PlayerConnection& player) {
    const std::uint32_t ipv4 = player.address.ipv4();
    if (ipv4 != 0 && !platform::is_loopback_ipv4(ipv4)) {
        // The octets go on the wire in their usual order, whatever the host's byte order.
        unsigned char octets[4];
        std::memcpy(octets, &ipv4, 4);
        const std::uint32_t id = platform::load_le32(octets);
        if (!player_id_taken(id)) return id;
    }
    for (;;) {
        const std::uint32_t id = next_player_id++;
        // Wraps to 1 and not 0, so the counter does not come round to 0.
        if (next_player_id == player_id_wrap) next_player_id = 1;
        if (!player_id_taken(id)) return id;
    }
}

// Returns ids as a list of its own, because sending to a member can close it while the caller is
// still looping. The entries are not erased in between, so players.at finds each id.
std::vector<int> Server::Impl::group_members(const std::string& product, const std::string& group,
                                             int except) const {
    std::vector<int> members;
    for (const auto& [id, other] : players) {
        if (id == except || !other.logged_in || other.closing || !other.group) continue;
        if (*other.group == group && other.product == product) members.push_back(id);
    }
    return members;
}

// Only queues; flush_player sends later in the cycle. As an overflow closes the player on the
// spot, callers that go on using it must look at closing again.
void Server::Impl::send_control(PlayerConnection& player, std::string_view message) {
    if (player.closing) return;
    player.send.append(message);
    if (player.send.size() > buffer_limit) {
        log_player(player.name + " is not reading; disconnecting");
        close_player(player);
    }
}

void Server::Impl::join_group(PlayerConnection& player, const std::string& group) {
    // A player is in one group at a time, so joining another one, or the same one again, starts
    // with leaving.
    leave_group(player);
    const std::string key = player.product + '\n' + group;
    // The first to join enters its MAC, and later joiners are given that same MAC. It stays while
    // the group has members, even if the player it belongs to has left.
    const Mac host = groups.try_emplace(key, player.mac).first->second;

    std::vector<int> introduced;
    for (int id : group_members(player.product, group, player.id)) {
        PlayerConnection& member = players.at(id);
        if (member.closing) continue;  // dropped while the others were introduced
        // Both sides are told of each other: the member first, then the joiner. player.group is
        // still unset, so nothing else treats the joiner as a member yet.
        send_control(member, ctl::peer_joined(player.name, player.mac, player.player_id));
        if (member.closing) continue;  // never announce a member that just went away
        introduced.push_back(id);
        send_control(player, ctl::peer_joined(member.name, member.mac, member.player_id));
        if (player.closing) break;
    }
    if (player.closing) {
        // The joiner went away during the introductions: those who heard of it hear that it
        // left, so no member keeps a peer that is gone.
        for (int id : introduced) {
            PlayerConnection& member = players.at(id);
            send_control(member, ctl::peer_left(player.player_id));
        }
        // leave_group will not do this for the joiner, whose group was never set. Without it a
        // group nobody is in would stay and show up in scans.
        if (group_members(player.product, group, player.id).empty()) groups.erase(key);
        return;
    }
    player.group = group;
    // Sent after the introductions, so the joiner knows the members by the time it learns that it
    // is in.
    send_control(player, ctl::joined(host));
    log_group_event(player, player.name + " joined group " + group);
}

void Server::Impl::leave_group(PlayerConnection& player) {
    // Also makes a second call harmless, as when a disconnect message is followed by the close of
    // the connection.
    if (!player.group) return;
    // Taken out and reset before anything is sent, so the player no longer counts as a member from
    // here on.
    const std::string group = std::move(*player.group);
    player.group.reset();
    const std::string message = ctl::peer_left(player.player_id);
    for (int id : group_members(player.product, group, player.id)) {
        send_control(players.at(id), message);
    }
    // Asked again because the sends may have closed members, which no longer count. If all of them
    // are closing the group goes now, and their own later erase finds nothing.
    if (group_members(player.product, group, player.id).empty()) {
        groups.erase(player.product + '\n' + group);
    }
    log_group_event(player, player.name + " left group " + group);
}

void Server::Impl::scan_groups(PlayerConnection& player) {
    // Keys are sorted, so the groups of one product stand together. For product "AB12" the scan
    // starts at the first key not below "AB12\n" and ends at the first without that prefix;
    // "AB12\nlobby" is sent as "lobby".
    const std::string prefix = player.product + '\n';
    for (auto it = groups.lower_bound(prefix);
         !player.closing && it != groups.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it) {
        send_control(player, ctl::scan_result(it->first.substr(prefix.size()), it->second));
    }
    // Sent even when no group was found, so the client knows that the list has ended.
    send_control(player, ctl::opcode_only(ctl::Opcode::scan_complete));
}

bool Server::Impl::chat_allowed(PlayerConnection& player) {
    // Paced like a token bucket: each message takes one interval of the allowance, which
    // refills with time up to the burst.
    const std::int64_t start = std::max(player.chat_paced_until, now);
    // With a burst of 3 and an interval of 1 s, messages sent together find start - now at 0, 1
    // and 2 s and pass; the fourth finds 3 s and is dropped. A second later one more passes.
    if (start - now > (chat_burst - 1) * chat_interval_ns) {
        if (!player.chat_drop_logged) {
            // Keeps each further dropped message from adding a line of its own.
            player.chat_drop_logged = true;
            log_player(player.name + " is chatting too fast; dropping the excess");
        }
        return false;
    }
    player.chat_paced_until = start + chat_interval_ns;
    return true;
}

// The same bucket as in chat_allowed, applied to log lines. Lines left out are counted, and the
// next one that passes reports how many there were.
void Server::Impl::log_group_event(PlayerConnection& player, const std::string& text) {
    const std::int64_t start = std::max(player.group_log_paced_until, now);
    if (start - now > (group_log_burst - 1) * group_log_interval_ns) {
        ++player.group_lines_left_out;
        return;
    }
    player.group_log_paced_until = start + group_log_interval_ns;
    if (player.group_lines_left_out == 0) {
        log_player(text);
        return;
    }
    log_player(text + " (" + std::to_string(player.group_lines_left_out) +
               " earlier joins and leaves of this player not logged)");
    player.group_lines_left_out = 0;
}

void Server::Impl::relay_chat(PlayerConnection& player, const unsigned char* message) {
    // The group is tested first, so a message sent outside a group is dropped without using up the
    // allowance.
    if (!player.group || !chat_allowed(player)) return;
    const std::string chat = ctl::chat_message(ctl::read_client_chat(message), player.name);
    // The sender is left out and gets no copy of its own message.
    for (int id : group_members(player.product, *player.group, player.id)) {
        send_control(players.at(id), chat);
    }
}

const PlayerConnection* Server::Impl::find_player(const Mac& mac) const {
    // A login closes any other connection with its MAC, so one entry per MAC is enough.
    const auto it = player_by_mac.find(mac_key(mac));
    if (it == player_by_mac.end()) return nullptr;
    const auto found = players.find(it->second);
    // The index can still name a player that is closing but not yet settled; it is treated as
    // absent, so nothing new is tied to it.
    if (found == players.end() || !found->second.logged_in || found->second.closing) {
        return nullptr;
    }
    return &found->second;
}

bool Server::Impl::same_group(const PlayerConnection* a, const PlayerConnection* b) const {
    // False when either player is missing or in no group, so two players without a group do not
    // match. The product is compared too, as two products may use the same group name.
    return a != nullptr && b != nullptr && a->group && b->group && *a->group == *b->group &&
           a->product == b->product;
}

bool Server::Impl::same_group(const Mac& a, const Mac& b) const {
    return same_group(find_player(a), find_player(b));
}

void Server::Impl::expire_players() {
    for (auto& [id, player] : players) {
        if (player.closing) continue;
        // Players are judged by when they were last heard, connections without a login by when
        // they were accepted. A connection that sends pings but does not log in therefore still
        // runs out of time.
        if (player.logged_in && now - player.last_heard > silence_timeout_ns) {
            log_player(player.name + " timed out");
            close_player(player);
        } else if (!player.logged_in && now - player.accepted_at > login_timeout_ns) {
            // It has no group or MAC entry, so the mark alone is enough and the removal pass does
            // the rest.
            player.closing = true;
        }
    }
    settle_closes();
}

void Server::Impl::remove_closed_players() {
    for (auto& [id, player] : players) {
        // Turns the hang-up noted while reading into a regular close, so the other members of the
        // group are told.
        if (!player.peer_closed || player.closing) continue;
        if (player.logged_in) log_player(player.name + " disconnected");
        close_player(player);
    }
    // Must come before the erasing below: settle_closes finds players by id and needs their
    // entries to leave the group.
    settle_closes();
    for (auto it = players.begin(); it != players.end();) {
        if (it->second.closing) {
            const auto indexed = player_by_mac.find(mac_key(it->second.mac));
            // The id must match, or removing an old connection would drop the entry of the newer
            // login that took over its MAC.
            if (indexed != player_by_mac.end() && indexed->second == it->first) {
                player_by_mac.erase(indexed);
            }
            platform::close_socket(it->second.socket);
            it = players.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace varnel::adhoc
