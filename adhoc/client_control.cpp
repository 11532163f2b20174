// The control side of the client: identity, control link, login, the server's messages, joining,
// leaving and scanning, and the ten-second rejoin window.

#include "adhoc/client_impl.h"
#include "adhoc/log.h"

namespace varnel::adhoc {
namespace {

// Turns the game's requests into state under the mutex and lets the worker bring the server link
// in line with that state. Public calls record what is wanted (wanted_group, scan_wanted,
// drop_ctl) and queue a message at once only when logged in. maintain_ctl resolves timeouts,
// connects, logs in and pings, while handle_ctl_input feeds server messages into the peer table,
// the scan list and the event queue. After a lost link the wanted group stays, so on_logged_in can
// ask for it again before the rejoin window ends. Impl methods that take no lock themselves expect
// the caller to hold the mutex.
constexpr std::int64_t ping_interval = 2000 * ns_per_ms;
// Shared by joins and scans, and counted from the game's request, so time spent connecting and
// logging in uses it up too.
constexpr std::int64_t join_scan_timeout = 15000 * ns_per_ms;
// While this window runs the game still sees itself in the group; only its end produces a
// disconnected event.
constexpr std::int64_t rejoin_window = 10000 * ns_per_ms;

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

// Thins out the log during a long outage: attempts 1, 10, 20, 30 are reported and those between
// are silent.
bool report_attempt(std::uint32_t attempts) { return attempts == 1 || attempts % 10 == 0; }

}  // namespace

// Switches to a new identity by resetting everything tied to the old one. Game sockets survive
// with their handles, but their relay links are closed.
void Client::start(const Identity& next) {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    // Starting again with the same identity must not drop a working link or the current group.
    if (c.enabled && next == c.identity) return;
    c.logged_in = false;
    // The link itself is left to maintain_ctl, which resets it on its next pass. Clearing
    // logged_in now keeps other calls from queueing messages for the old server meanwhile.
    c.drop_ctl = true;
    c.identity = next;
    c.enabled = true;
    // Marks a lookup still running for the previous server as stale, so resolve throws its
    // addresses away.
    ++c.generation;
    c.addresses.clear();
    c.current_address.reset();
    c.backoff_ms = 0;
    // With no addresses, no back-off and the attempt due now, resolution_due holds as soon as no
    // other lookup is running.
    c.next_attempt = c.now();
    c.attempts = 0;
    // Must come before the flag is cleared, since the flag says whether the game was ever told it
    // had joined.
    if (c.in_group_flag) c.events.push_back(CtlEvent::disconnected);
    c.in_group_flag = false;
    c.wanted_group.reset();
    c.join_pending = false;
    c.group_lost = false;
    c.clear_group_state();
    c.close_relay_links(true);
    if (!c.identity.server.empty()) {
        log_event("using ad hoc server " + c.identity.server);
    } else {
        log_event("no ad hoc server is configured; ad hoc play is offline");
    }
}

// Goes offline without an event: queued events are discarded too, so the game hears nothing more
// from this session. Sockets are only marked, because the worker owns their removal.
void Client::stop() {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    if (!c.enabled) return;
    c.logged_in = false;
    c.drop_ctl = true;
    c.enabled = false;
    c.wanted_group.reset();
    c.join_pending = c.group_lost = c.in_group_flag = c.scan_wanted = false;
    c.clear_group_state();
    for (auto& [handle, socket] : c.pdp_sockets) socket.closing = true;
    for (auto& [handle, socket] : c.ptp_sockets) socket.closing = true;
    c.events.clear();
    log_trace("stopped");
}

// Records the wanted group and returns; the result arrives later as a joined or error event. When
// not yet logged in, nothing is sent here and on_logged_in sends the connect request instead.
void Client::join(const std::string& name) {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    if (!c.enabled || c.identity.server.empty()) {
        c.events.push_back(CtlEvent::error);
        return;
    }
    if (c.in_group_flag) {
        // Already in that group, so the answer is given at once without asking the server or
        // disturbing peers and links.
        if (c.wanted_group && *c.wanted_group == name) {
            c.events.push_back(CtlEvent::joined);
            return;
        }
        // The old group is left before the connect request below is queued, so the server sees the
        // two in that order.
        if (c.logged_in) c.send_ctl(ctl::opcode_only(ctl::Opcode::disconnect), "disconnect");
    }
    c.in_group_flag = false;
    c.clear_group_state();
    c.close_relay_links(true);
    c.wanted_group = name;
    c.join_pending = true;
    c.join_started = c.now();
    c.group_lost = false;
    if (c.logged_in) c.send_ctl(ctl::connect(name), "connect " + in_quotes(name));
}

// Gives up the group without queueing an event. Clearing wanted_group also keeps a later login
// from joining it again, and makes a late joined message from the server have no effect.
void Client::leave() {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    if (c.logged_in && c.wanted_group)
        c.send_ctl(ctl::opcode_only(ctl::Opcode::disconnect), "disconnect");
    if (c.wanted_group) {
        log_event("left group " + *c.wanted_group);
        c.wanted_group.reset();
    }
    c.join_pending = c.group_lost = c.in_group_flag = false;
    c.clear_group_state();
    c.close_relay_links(true);
}

void Client::scan() {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    if (!c.enabled || c.identity.server.empty()) {
        c.events.push_back(CtlEvent::error);
        return;
    }
    // scan_wanted survives a lost link so the scan can be sent again after login; scan_pending
    // keeps the timeout running, and scan_sent tells whether the current link has carried the
    // request.
    c.scan_wanted = c.scan_pending = true;
    c.scan_started = c.now();
    c.partial_scan.clear();
    if (c.logged_in) {
        c.send_ctl(ctl::opcode_only(ctl::Opcode::scan), "scan");
        c.scan_sent = true;
    } else {
        c.scan_sent = false;
    }
}

// Returns the last completed list. A scan in progress collects into partial_scan, so callers keep
// seeing the older results until the server reports completion.
std::vector<GroupInfo> Client::scan_results() {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    return c.scan_done;
}

std::optional<GroupInfo> Client::group() {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    if (!c.in_group_flag) return std::nullopt;
    if (c.confirmed_group) return c.confirmed_group;
    // Reached while rejoining: login has cleared the confirmed group but the game still counts as
    // a member, so the name is known and the host is reported as an all-zero MAC.
    if (c.wanted_group) return GroupInfo{*c.wanted_group, Mac{}};
    return std::nullopt;
}

std::vector<Peer> Client::peers() {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    std::vector<Peer> out;
    if (!c.in_group_flag) return out;
    for (const auto& [mac, entry] : c.peer_table)
        out.push_back({entry.mac, entry.name, entry.joined_ms});
    return out;
}

bool Client::in_group() {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    return c.in_group_flag;
}

ServerState Client::server_state() {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    return c.server_state_locked();
}

// The caller must hold the mutex. Without a configured server the state is off even when the
// client is enabled.
ServerState Client::Impl::server_state_locked() const {
    if (!enabled || identity.server.empty()) return ServerState::off;
    return logged_in ? ServerState::online : ServerState::connecting;
}

// Hands over the events in the order they happened and empties the queue, so each is delivered
// once.
std::vector<CtlEvent> Client::take_events() {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    std::vector<CtlEvent> out(c.events.begin(), c.events.end());
    c.events.clear();
    return out;
}

void Client::note_timeout() {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    ++c.timeouts;
}

// Only sets a flag; maintain_ctl drops the link and starts over on its next pass.
void Client::reconnect_now() {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    c.reconnect_requested = true;
}

void Client::disconnect_now() {
    Impl& c = impl();
    std::lock_guard lock(c.mutex);
    if (!c.in_group_flag && !c.wanted_group) return;
    log_event("disconnecting from the group, as asked");
    // Queued before lose_group_for_good, which changes only local state and tells the server
    // nothing.
    if (c.logged_in) c.send_ctl(ctl::opcode_only(ctl::Opcode::disconnect), "disconnect");
    c.lose_group_for_good();
}

// A lookup is needed only while no addresses are held, and never while another one runs. A failed
// lookup moves next_attempt forward, which spaces out the retries.
bool Client::Impl::resolution_due(std::int64_t t) const {
    return enabled && !identity.server.empty() && addresses.empty() && !resolving &&
           t >= next_attempt;
}

// Must be called without the mutex: it locks for short stretches and leaves it free during the
// lookup, which can block for long and would otherwise stall every public call.
void Client::Impl::resolve(std::uint64_t for_generation, std::string server) {
    const HostPort target = split_host_port(server);
    {
        std::lock_guard lock(mutex);
        relay_port = relay_port_for(target.port);
    }
    log_trace("resolving " + target.host);
    std::vector<platform::SocketAddress> list = resolver(target.host, target.port);
    std::lock_guard lock(mutex);
    // Cleared before the generation check, so that a stale lookup still makes room for the one the
    // new server needs.
    resolving = false;
    if (generation != for_generation) return;
    if (list.empty()) {
        ++attempts;
        if (report_attempt(attempts)) log_event("cannot resolve the ad hoc server " + target.host);
        backoff_step();
        next_attempt = now() + static_cast<std::int64_t>(backoff_ms) * ns_per_ms;
        return;
    }
    addresses = std::move(list);
    address_index = 0;
}

// Starts at the minimum and doubles up to the maximum; zero means no failure since the last login
// or reset.
void Client::Impl::backoff_step() {
    backoff_ms = backoff_ms == 0 ? backoff_min_ms : std::min(backoff_ms * 2, backoff_max_ms);
}

// One pass of the control link's state machine, at time t. The order matters: requested drops
// first, then timeouts, then a failed link, and only then connecting, login and regular traffic.
void Client::Impl::maintain_ctl(std::int64_t t) {
    // Handled before the enabled check, because stop clears enabled and its link must still be
    // closed.
    if (drop_ctl) {
        drop_ctl = false;
        ctl.reset();
    }
    if (!enabled || identity.server.empty()) return;
    if (reconnect_requested) {
        reconnect_requested = false;
        if (ctl.has_socket()) {
            log_event("reconnecting now, as asked");
            on_ctl_lost("reconnect requested");
        }
        // Set after on_ctl_lost, which has just taken a back-off step and pushed next_attempt into
        // the future. Clearing the addresses forces a fresh lookup as well.
        backoff_ms = 0;
        next_attempt = t;
        addresses.clear();
    }
    if (join_pending && !in_group_flag && t - join_started > join_scan_timeout) {
        log_event("could not join group " + wanted_group.value_or("?") +
                  ": the server did not answer");
        events.push_back(CtlEvent::error);
        // Tells the server to forget a join it may still complete after the game has been given
        // the error.
        if (logged_in && wanted_group) {
            send_ctl(ctl::opcode_only(ctl::Opcode::disconnect), "disconnect");
        }
        wanted_group.reset();
        join_pending = false;
        clear_group_state();
    }
    if (scan_wanted && scan_pending && t - scan_started > join_scan_timeout) {
        log_event("scan failed: the server did not answer");
        events.push_back(CtlEvent::error);
        scan_wanted = scan_sent = scan_pending = false;
    }
    // The comparison is strict: with the group lost at 100 s, a rejoin confirmed by 110 s is still
    // in time.
    if (group_lost && t - group_lost_at > rejoin_window) lose_group_for_good();

    if (ctl.failed) {
        ctl.failed = false;
        // Bad bytes left before the close already dropped the link: one loss, not two (a second
        // would take another back-off step and hide the protocol error behind another reason).
        const bool dropped = !ctl.receive.empty() && !handle_ctl_input();
        ++attempts;
        // Moves to the next resolved address and wraps round: with three addresses, index 2 is
        // followed by 0.
        address_index = addresses.empty() ? 0 : (address_index + 1) % addresses.size();
        // The reason is chosen while logged_in still holds its old value; on_ctl_lost clears it.
        if (!dropped) on_ctl_lost(logged_in ? "closed" : "could not connect");
        if (report_attempt(attempts)) {
            log_event("cannot reach the ad hoc server " + identity.server + " (attempt " +
                      std::to_string(attempts) + ")");
        }
        return;
    }
    if (!ctl.has_socket()) {
        if (!resolving && t >= next_attempt && !addresses.empty()) {
            const platform::SocketAddress& address = addresses[address_index % addresses.size()];
            log_trace("connecting to " + address.describe());
            if (ctl.connect(address, t)) current_address = address;
        }
        return;
    }
    // No reply to the login is awaited: the client counts as logged in once the message is queued.
    // on_logged_in comes after it so that any connect or scan request follows the login in the
    // stream.
    if (ctl.connected && !logged_in) {
        send_ctl(ctl::login(identity.mac, identity.name, identity.product),
                 "login " + format_mac(identity.mac) + " " + in_quotes(identity.name) + " " +
                     identity.product);
        on_logged_in();
    }
    if (logged_in) {
        if (t - last_ping >= ping_interval) {
            last_ping = t;
            // Appended directly rather than through send_ctl, so pings leave no trace lines.
            ctl.send += ctl::opcode_only(ctl::Opcode::ping);
        }
        if (scan_wanted && !scan_sent) {
            partial_scan.clear();
            send_ctl(ctl::opcode_only(ctl::Opcode::scan), "scan");
            scan_sent = true;
        }
    }
}

// Only buffers the message. Without a socket it is dropped, which loses no join or scan, since
// on_logged_in sends those again from the wanted state.
void Client::Impl::send_ctl(const std::string& message, const std::string& trace) {
    if (!ctl.has_socket()) return;
    ctl.send += message;
    log_trace("ctl > " + trace);
}

void Client::Impl::on_logged_in() {
    const std::int64_t t = now();
    logged_in = true;
    online_since = t;
    backoff_ms = 0;
    attempts = 0;
    last_ping = t;
    log_event("logged in to " + (current_address ? current_address->describe() : "?") + " as " +
              in_quotes(identity.name) + " " + format_mac(identity.mac));
    if (wanted_group) {
        // Drops peers known from before the outage, so they cannot mix with those reported after
        // the rejoin. in_group_flag is untouched and the game sees no break.
        clear_group_state();
        send_ctl(ctl::connect(*wanted_group), "connect " + in_quotes(*wanted_group));
    }
    if (scan_wanted) {
        partial_scan.clear();
        send_ctl(ctl::opcode_only(ctl::Opcode::scan), "scan");
        scan_sent = true;
    }
}

// Handles the complete messages in the buffer and keeps an unfinished tail for the next read.
// False means the stream was broken and on_ctl_lost has already run, so the caller must not run it
// again.
bool Client::Impl::handle_ctl_input() {
    // The size table has no entry for opcodes the server never sends (1 is the client's login),
    // so they break the stream like any unknown one.
    const auto* data = reinterpret_cast<const unsigned char*>(ctl.receive.data());
    const ctl::ReadResult r =
        ctl::read_messages(data, ctl.receive.size(), ctl::server_packet_size,
                           [&](std::uint8_t opcode, const unsigned char* message) {
                               handle_ctl_packet(opcode, message);
                               return true;
                           });
    if (r.broken) {
        log_event("the server sent an unknown adhocctl opcode " + std::to_string(r.bad_opcode) +
                  "; reconnecting");
        ctl.receive.clear();
        on_ctl_lost("protocol error");
        return false;
    }
    // Done only after reading, because the messages handed to handle_ctl_packet point into this
    // buffer.
    ctl.receive.erase(0, r.consumed);
    return true;
}

void Client::Impl::handle_ctl_packet(std::uint8_t opcode, const unsigned char* m) {
    switch (static_cast<ctl::Opcode>(opcode)) {
    case ctl::Opcode::peer_joined: {
        const ctl::PeerJoined p = ctl::read_peer_joined(m);
        log_trace("ctl < connect peer " + format_mac(p.mac) + " " + in_quotes(p.name) + " id " +
                  std::to_string(p.player_id));
        // The server may name this client too; keeping it out of the table keeps broadcasts from
        // being sent to ourselves.
        if (p.mac == identity.mac) return;
        if (peer_table.find(p.mac) == peer_table.end()) log_event("peer joined: " + p.name);
        // A repeated message for a known MAC replaces the entry, taking the new id and join time,
        // but is not logged as a new peer.
        peer_table[p.mac] =
            PeerEntry{p.mac, p.name, static_cast<std::uint64_t>(now() / ns_per_ms), p.player_id};
        return;
    }
    case ctl::Opcode::peer_left: {
        const std::uint32_t id = ctl::read_peer_left(m);
        log_trace("ctl < disconnect peer id " + std::to_string(id));
        // The message carries only an id while the table is keyed by MAC, hence the search.
        for (auto it = peer_table.begin(); it != peer_table.end(); ++it) {
            if (it->second.id != id) continue;
            log_event("peer left: " + it->second.name);
            peer_table.erase(it);
            return;
        }
        return;
    }
    case ctl::Opcode::scan_result: {
        const ctl::ScanResult s = ctl::read_scan_result(m);
        log_trace("ctl < scan result " + in_quotes(s.group) + " host " + format_mac(s.host));
        partial_scan.push_back(GroupInfo{s.group, s.host});
        return;
    }
    case ctl::Opcode::scan_complete:
        log_trace("ctl < scan complete, " + std::to_string(partial_scan.size()) + " groups");
        scan_done = std::move(partial_scan);
        partial_scan.clear();
        // A completion nobody is waiting for, such as one arriving after the timeout, still
        // updates the results but raises no event.
        if (scan_wanted) events.push_back(CtlEvent::scan_complete);
        scan_wanted = scan_sent = scan_pending = false;
        return;
    case ctl::Opcode::joined: {
        const Mac host = ctl::read_joined(m);
        log_trace("ctl < connect bssid " + format_mac(host));
        // An answer that arrives after the group was left or given up is ignored.
        if (!wanted_group) return;
        group_confirmed = true;
        confirmed_group = GroupInfo{*wanted_group, host};
        join_pending = false;
        if (group_lost) log_event("rejoined group " + *wanted_group + " after reconnecting");
        group_lost = false;
        // After a rejoin the flag is still set, so the game gets no second joined event.
        if (!in_group_flag) {
            log_event("joined group " + *wanted_group);
            in_group_flag = true;
            events.push_back(CtlEvent::joined);
        }
        return;
    }
    case ctl::Opcode::server_chat: log_trace("ctl < chat (ignored)"); return;
    default: return;  // ping
    }
}

// Cleans up after a lost link or failed attempt and schedules the next one. wanted_group and
// in_group_flag are kept on purpose: they carry the group through the rejoin window.
void Client::Impl::on_ctl_lost(const std::string& reason) {
    last_error = reason;
    online_since.reset();
    if (logged_in) {
        ++reconnects;
        log_event("lost the server connection: " + reason);
    } else if (ctl.has_socket()) {
        log_event("lost the server connection: " + reason);
    }
    ctl.reset();
    logged_in = false;
    scan_sent = false;
    backoff_step();
    const std::int64_t t = now();
    next_attempt = t + static_cast<std::int64_t>(backoff_ms) * ns_per_ms;
    log_trace("reconnecting in " + std::to_string(backoff_ms) + " ms");
    // The time is taken only at the first loss, so further failed attempts do not extend the
    // window.
    if ((group_confirmed || in_group_flag) && !group_lost) {
        group_lost_at = t;
        group_lost = true;
    }
    group_confirmed = false;
    close_relay_links(true);
}

// Ends membership for the game. The disconnected event is queued only if in_group_flag is set,
// that is, if a join had been reported.
void Client::Impl::lose_group_for_good() {
    log_event("the group is lost; reporting a disconnect to the game");
    wanted_group.reset();
    join_pending = false;
    group_lost = false;
    if (in_group_flag) events.push_back(CtlEvent::disconnected);
    in_group_flag = false;
    clear_group_state();
    close_relay_links(true);
}

// Forgets what the server told us about the group, but not which group is wanted or whether the
// game counts as a member; callers change those themselves.
void Client::Impl::clear_group_state() {
    group_confirmed = false;
    confirmed_group.reset();
    peer_table.clear();
}

}  // namespace varnel::adhoc
