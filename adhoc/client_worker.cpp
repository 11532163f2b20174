// The client's life: creation, the worker thread that does all network work, the diagnostics
// snapshot and the saved log.

#include "adhoc/client_impl.h"
#include "adhoc/log.h"
#include "profile/game_profile.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <system_error>

namespace varnel::adhoc {
namespace {

// Runs the client on one worker thread that repeats cycle() until the stop flag is set. A cycle
// does the upkeep of the links under the client mutex, polls their sockets without it, moves
// bytes, and then parses what arrived. Guest calls reach the worker through the shared tables and
// cut its poll short with an eventfd. At intervals publish() condenses the state into a snapshot
// under its own mutex, and diagnostics() and save_log() read that instead of the live state.
constexpr std::int64_t publish_interval = 250 * ns_per_ms;

// A monotonic clock, so that changes to the system time cannot disturb time-outs and retry waits.
std::int64_t steady_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Gives 0 when then lies in the future, where the unsigned result would wrap to a huge number.
// Fractions are cut: 2500000 ns is 2 ms.
std::uint64_t ms_since(std::int64_t now, std::int64_t then) {
    return now > then ? static_cast<std::uint64_t>((now - then) / ns_per_ms) : 0;
}

const char* state_name(ServerState state) {
    static constexpr const char* names[] = {"off", "connecting", "online"};
    return names[static_cast<std::uint32_t>(state)];
}

// The names are indexed by the enum's numeric value, so a new StreamKind needs its name at the
// same position here.
const char* stream_kind_name(StreamKind kind) {
    static constexpr const char* names[] = {"PTP listen", "PTP open", "PTP accepted"};
    return names[static_cast<std::uint32_t>(kind)];
}

const char* stream_state_name(StreamState state) {
    static constexpr const char* names[] = {"closed",      "listening", "connecting",
                                            "established", "refused",   "disconnected"};
    return names[static_cast<std::uint32_t>(state)];
}

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

// Which link a poll entry belongs to, and the socket it had when the list was built.
struct Polled {
    // Points at a member or into a map node, which stays in place when a guest call inserts
    // another socket. Set to null once the link needs nothing more in this cycle.
    Link* link;
    platform::SocketHandle socket;
    // A stream's bulk is read and written outside the mutex; control messages and datagrams
    // are small and stay under it, which spares the guest's calls a second wait for it.
    bool apart;
};

}  // namespace

// The thread starts last, when the members and the wake descriptor it uses are ready. With
// options.worker false no thread exists and the owner drives cycle() itself.
Client::Impl::Impl(Options options)
    : clock(options.clock ? std::move(options.clock) : SteadyClock(steady_now)),
      resolver(options.resolver ? std::move(options.resolver) : Resolver(resolve_server)) {
    wake_descriptor = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (options.worker) worker = std::thread([this] { run(); });
}

// The worker is joined before the descriptor is closed, because both its poll and the wake inside
// shutdown() use it.
Client::Impl::~Impl() {
    shutdown();
    if (wake_descriptor >= 0) ::close(wake_descriptor);
}

// Makes the eventfd in the poll set readable, so that a running or coming poll returns at once. It
// touches just an atomic and the descriptor, so it can be called with or without the mutex.
void Client::Impl::wake_worker() {
    // One write per poll: later wakes before the worker drains it change nothing.
    if (wake_descriptor < 0 || wake_pending.exchange(true)) return;
    const std::uint64_t one = 1;
    (void)!::write(wake_descriptor, &one, sizeof one);
}

// The flag is tested between cycles, so a cycle under way is finished first. The links are then
// reset on this same thread with no exchange open, and their sockets close at once instead of
// being retired.
void Client::Impl::run() {
    while (!stop_flag.load()) cycle();
    std::lock_guard lock(mutex);
    ctl.reset();
    for (auto& [handle, socket] : pdp_sockets) socket.link.reset();
    for (auto& [handle, socket] : ptp_sockets) socket.link.reset();
}

// One pass: upkeep, poll, exchange, parse, publish. The mutex is free during the name lookup, the
// poll and the streams' bulk transfer, so the guest's calls do not wait for these.
void Client::Impl::cycle(int wait_ms) {
    std::vector<platform::PollEntry> entries;
    std::vector<Polled> polled;
    std::optional<std::pair<std::uint64_t, std::string>> resolution;
    {
        std::lock_guard lock(mutex);
        const std::int64_t t = now();
        if (resolution_due(t)) {
            // Set under the mutex before the lookup begins; the generation and server are copied
            // along because both may change once the mutex is released.
            resolving = true;
            resolution.emplace(generation, identity.server);
        }
        maintain_ctl(t);
        maintain_datagrams(t);
        maintain_streams(t);
        auto add = [&](Link& link, bool apart) {
            // Small links write what they have queued right away and need not wait for a writable
            // event. The flush can fail the link, so its socket is looked at afterwards.
            if (!apart) link.flush(t);
            if (!link.has_socket()) return;
            entries.push_back({link.socket, link.interest(), 0});
            polled.push_back({&link, link.socket, apart});
        };
        add(ctl, false);
        for (auto& [handle, socket] : pdp_sockets) add(socket.link, false);
        for (auto& [handle, socket] : ptp_sockets) add(socket.link, true);
        // Must be the last entry: entries[i] and polled[i] then describe the same link, and the
        // wake descriptor is found with back().
        if (wake_descriptor >= 0) entries.push_back({wake_descriptor, platform::poll_read, 0});
    }
    // A cycle that looks up a server ends here without polling; data queued meanwhile is seen by
    // the next one.
    if (resolution) {
        resolve(resolution->first, std::move(resolution->second));
        return;
    }
    const int ready = platform::poll_sockets(entries.data(), entries.size(), wait_ms);
    if (wake_descriptor >= 0 && ready > 0 && (entries.back().returned & platform::poll_read)) {
        // Cleared before the drain, so a wake that comes meanwhile writes again.
        wake_pending.store(false);
        std::uint64_t count = 0;
        (void)!::read(wake_descriptor, &count, sizeof count);
    }

    // Only the worker removes sockets from the tables, so every polled link still exists; a
    // link that a guest operation reset meanwhile holds another socket (or none) and is skipped.
    std::unique_lock lock(mutex);
    std::int64_t t = now();
    bool outside = false;
    for (std::size_t i = 0; i < polled.size(); ++i) {
        Polled& p = polled[i];
        // Links are visited even when the poll timed out or failed, with no events then, because
        // begin_exchange also checks the connect time-out and picks up queued output.
        if (p.link->socket != p.socket ||
            !p.link->begin_exchange(ready > 0 ? entries[i].returned : 0, t)) {
            p.link = nullptr;
        } else if (p.apart) {
            outside = true;
        } else {
            p.link->exchange(p.socket, nullptr);
            p.link->end_exchange(t);
            p.link = nullptr;
        }
    }
    // begin_exchange has marked these links busy, so a reset by the guest during the transfer
    // retires the socket rather than closing it under the worker.
    if (outside) {
        lock.unlock();
        for (const Polled& p : polled) {
            if (p.link != nullptr) p.link->exchange(p.socket, &mutex);
        }
        lock.lock();
        // The transfers may have taken a while; end_exchange measures progress and stalls against
        // the time now.
        t = now();
        for (const Polled& p : polled) {
            // Needed for each link that was begun: it clears busy, takes over the input and closes
            // a retired socket.
            if (p.link != nullptr) p.link->end_exchange(t);
        }
    }
    if (!ctl.receive.empty()) handle_ctl_input();
    for (auto& [handle, socket] : pdp_sockets) {
        if (!socket.link.receive.empty()) read_relay_datagrams(handle, socket);
    }
    // Includes links that have just failed, as end_exchange keeps the input that came before the
    // end of stream. Their state changes in the next cycle's maintain_streams.
    for (auto& [handle, socket] : ptp_sockets) {
        if (!socket.link.receive.empty()) read_relay_stream(handle, socket);
    }
    const std::int64_t after = now();
    // The first completed cycle publishes at once, later ones when at least 250 ms have passed.
    if (!last_publish || after - *last_publish >= publish_interval) publish(after);
}

// Builds the snapshot from live state, so the client mutex must be held. The snapshot mutex is
// taken inside it, just for the final move; code that needs both has to keep that order.
void Client::Impl::publish(std::int64_t t) {
    Diagnostics d;
    d.enabled = enabled;
    d.server = identity.server;
    d.name = identity.name;
    d.mac = identity.mac;
    d.product = identity.product;
    if (current_address && ctl.connected) d.address = current_address->describe();
    d.state = server_state_locked();
    d.attempts = attempts;
    d.reconnects = reconnects;
    d.last_error = last_error;
    if (online_since) d.online_ms = ms_since(t, *online_since);
    if (in_group_flag && wanted_group) {
        d.group = *wanted_group;
    } else if (wanted_group) {
        d.joining = *wanted_group;
    }
    if (group_lost) d.group_lost_ms = ms_since(t, group_lost_at);
    for (const auto& [mac, entry] : peer_table) {
        PeerSummary p{mac,
                      entry.name,
                      ms_since(t, static_cast<std::int64_t>(entry.joined_ms) * ns_per_ms),
                      {}};
        // heard_ms stays unset for a peer nothing was heard from, which the saved log prints as
        // never.
        if (auto it = heard.find(mac); it != heard.end()) p.heard_ms = ms_since(t, it->second);
        d.peers.push_back(std::move(p));
    }
    for (const auto& [handle, socket] : pdp_sockets) {
        if (socket.closing) continue;
        SocketSummary s;
        s.kind = "PDP";
        s.handle = handle;
        s.port = socket.port;
        s.linked = socket.link.connected;
        s.state = s.linked ? "linked" : group_confirmed ? "linking" : "waiting for a group";
        ++d.open_sockets;
        if (s.linked) ++d.linked_sockets;
        d.sockets.push_back(std::move(s));
    }
    for (const auto& [handle, socket] : ptp_sockets) {
        if (socket.closing) continue;
        SocketSummary s;
        s.kind = stream_kind_name(socket.kind);
        s.handle = handle;
        s.port = socket.local_port;
        s.linked = socket.link.connected;
        if (socket.kind != StreamKind::listen) {
            s.has_peer = true;
            s.peer_mac = socket.peer_mac;
            s.peer_port = socket.peer_port;
        }
        if (socket.state == StreamState::listening) {
            s.state = s.linked ? "listening" : "linking";
            if (!socket.backlog.empty()) {
                s.state += ", " + std::to_string(socket.backlog.size()) + " waiting";
            }
        } else {
            s.state = stream_state_name(socket.state);
        }
        // Refused and disconnected streams are still listed until the guest closes them, but do
        // not count as open.
        if (socket.state == StreamState::listening || socket.state == StreamState::connecting ||
            socket.state == StreamState::established) {
            ++d.open_sockets;
            if (s.linked) ++d.linked_sockets;
        }
        d.sockets.push_back(std::move(s));
    }
    d.packets_in = packets_in;
    d.packets_out = packets_out;
    d.bytes_in = bytes_in;
    d.bytes_out = bytes_out;
    d.dropped = dropped;
    d.timeouts = timeouts;
    const std::uint64_t counters[4] = {packets_in, packets_out, bytes_in, bytes_out};
    // Rates need an earlier publish to compare with, so the first snapshot has none. Adding 0.5
    // rounds to the nearest: 2 packets in 0.3 s are 6.67 and give 7.
    if (last_publish && t > *last_publish) {
        const double seconds = static_cast<double>(t - *last_publish) / 1e9;
        std::uint64_t* rates[4] = {&d.packets_in_per_s, &d.packets_out_per_s, &d.bytes_in_per_s,
                                   &d.bytes_out_per_s};
        for (int i = 0; i < 4; ++i) {
            *rates[i] = static_cast<std::uint64_t>(
                static_cast<double>(counters[i] - published_counters[i]) / seconds + 0.5);
        }
    }
    // Updated after the rates are worked out, which still needed the previous time and counters.
    last_publish = t;
    for (int i = 0; i < 4; ++i) published_counters[i] = counters[i];
    std::lock_guard lock(snapshot_mutex);
    snapshot = std::move(d);
}

// Can be called again, as the destructor does: a joined thread is no longer joinable.
void Client::shutdown() {
    Impl& c = impl();
    try {
        c.stop();
        // Set before the wake, or the worker could wake, find the flag unset and go into another
        // poll.
        c.stop_flag.store(true);
        c.wake_worker();
        if (c.worker.joinable()) c.worker.join();
    } catch (...) {
        // A call from the worker itself, or a thread that cannot be joined: nothing to undo.
    }
}

// Returns a copy that may lag the live state by the publish interval; before the first publish it
// holds default values.
Diagnostics Client::diagnostics() {
    Impl& c = impl();
    std::lock_guard lock(c.snapshot_mutex);
    return c.snapshot;
}

// Writes the snapshot and the log lines to a new text file and returns its path, or an empty path
// on failure.
std::filesystem::path Client::save_log(const std::filesystem::path& folder) {
    Impl& c = impl();
    const Diagnostics d = c.diagnostics();
    const std::vector<std::string> lines = log_lines();

    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[64];
    std::strftime(stamp, sizeof(stamp), "adhoc-%Y%m%d-%H%M%S", &local);

    std::error_code ignored;
    // An error here is not reported on its own: if the folder is unusable, opening the file below
    // fails.
    std::filesystem::create_directories(folder, ignored);
    std::filesystem::path path = folder / (std::string(stamp) + ".log");
    // Finds a free name for logs saved within the same second: the plain stamp, then -2, -3 and so
    // on. The search stops at -99, which is used without a check and overwritten if it exists.
    for (int n = 2; n <= 99; ++n) {
        std::error_code error;
        const auto status = std::filesystem::status(path, error);
        if (error || status.type() == std::filesystem::file_type::not_found) break;
        path = folder / (std::string(stamp) + "-" + std::to_string(n) + ".log");
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return {};

    const char* title = game().display_name;
    // Streaming a null char pointer is undefined, so a missing title becomes an empty one.
    out << (title ? title : "") << " ad hoc log\n\n";
    out << "server: " << (d.server.empty() ? "(none)" : d.server) << " -> "
        << (d.address.empty() ? "-" : d.address) << "\n";
    out << "state: " << state_name(d.state) << ", failed attempts " << d.attempts << ", reconnects "
        << d.reconnects << ", last error: " << (d.last_error.empty() ? "-" : d.last_error) << "\n";
    out << "me: " << format_mac(d.mac) << " " << in_quotes(d.name) << " " << d.product << "\n";
    out << "group: "
        << (d.group     ? *d.group
            : d.joining ? *d.joining + " (joining)"
                        : std::string("-"))
        << "\n";
    for (const PeerSummary& p : d.peers) {
        out << "peer: " << format_mac(p.mac) << " " << in_quotes(p.name) << " in group "
            << p.in_group_ms << " ms, heard "
            << (p.heard_ms ? std::to_string(*p.heard_ms) + " ms ago" : std::string("never"))
            << "\n";
    }
    for (const SocketSummary& s : d.sockets) {
        out << "socket " << s.handle << ": " << s.kind << " port " << s.port << " " << s.state;
        if (s.has_peer) out << " peer " << format_mac(s.peer_mac) << " port " << s.peer_port;
        out << "\n";
    }
    out << "traffic: in " << d.packets_in << " packets / " << d.bytes_in << " bytes, out "
        << d.packets_out << " packets / " << d.bytes_out << " bytes; dropped " << d.dropped
        << ", timeouts " << d.timeouts << "\n\n";
    for (const std::string& line : lines) out << line << "\n";
    // Pushes buffered text out so that a write error, such as a full disk, shows in the check
    // below; the destructor would hide it.
    out.flush();
    if (!out) return {};
    return path;
}

// The first call creates the client and starts its worker. Initialisation of a local static is
// thread-safe, so simultaneous first calls get the same client.
Client& Client::get() {
    // Never destroyed: the worker may outlive main's locals.
    static Client* client = new Impl(Impl::Options{});
    return *client;
}

}  // namespace varnel::adhoc
