/*
 * Runs the LAN discovery service as one repeating worker cycle. Each pass copies the callers'
 * flags, port, builder and live query targets under the mutex, brings the sockets in line with
 * them, refreshes the interface list when due, sends whatever is due, then waits briefly for
 * datagrams and handles them. Queries leave from the listening socket and are answered from the
 * announcing one, so an answer comes back to the socket that feeds the heard-host table. Public
 * methods touch only mutex-guarded state, so their effect on the network appears a cycle later.
 */
#include "adhoc/discovery.h"

#include "adhoc/client.h"
#include "adhoc/discovery_interfaces.h"
#include "adhoc/discovery_state.h"
#include "adhoc/discovery_wire.h"
#include "adhoc/wire.h"
#include "platform/net.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace varnel::adhoc {
namespace {

using discovery_interfaces::LocalInterface;
using discovery_state::second;

constexpr int multicast_ttl = 4;
// Longest wait for datagrams in a cycle, and so roughly how long an idle worker takes to notice a
// changed flag or a shutdown.
constexpr int worker_wait_ms = 100;
// Caps the drain of one socket, so steady traffic on it cannot hold up the other socket or the
// periodic sends. Datagrams left over wait in the system's queue for the next cycle.
constexpr int reads_per_wakeup = 32;
constexpr std::int64_t announce_period = second;
constexpr std::int64_t query_period = 2 * second;
constexpr std::int64_t query_life = 10 * second;
constexpr std::int64_t refresh_period = 10 * second;

std::int64_t steady_now() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

std::uint32_t group_address() { return platform::parse_ipv4(discovery_group).value_or(0); }

// An IPv4 datagram socket with broadcast permission, bound and non-blocking; invalid_socket
// when any step fails.
platform::SocketHandle open_udp(std::uint16_t port, bool reuse) {
    // The steps after this run only while ok holds, and a failure closes the half-configured
    // socket, so callers get either a ready socket or nothing to clean up.
    const platform::SocketHandle s = platform::open_udp();
    if (s == platform::invalid_socket) return s;
    bool ok = true;
    if (reuse) ok = platform::set_reuse_address(s);
    ok = ok && platform::set_broadcast(s);
    const auto any = platform::SocketAddress::ipv4_address(platform::ipv4_any, port);
    ok = ok && platform::bind_socket(s, any);
    ok = ok && platform::set_nonblocking(s);
    if (!ok) {
        platform::close_socket(s);
        return platform::invalid_socket;
    }
    return s;
}

// The result of the send is dropped: a lost datagram is made up for by the next periodic
// announcement or query.
void send_to(platform::SocketHandle s, const std::string& datagram,
             const platform::SocketAddress& to) {
    platform::send_datagram(s, datagram.data(), datagram.size(), to);
}

std::optional<platform::SocketAddress> resolve(const std::string& text) {
    const discovery_state::QueryTarget target = discovery_state::split_query_address(text);
    if (target.host.empty()) return std::nullopt;
    const std::optional<std::uint32_t> address = platform::resolve_ipv4(target.host);
    if (!address) return std::nullopt;
    return platform::SocketAddress::ipv4_address(*address, target.port);
}

// Setting the low bit makes the number odd and therefore never zero. stop_announcing adds 2, which
// keeps it odd even on wraparound: 0xFFFFFFFF + 2 gives 1.
std::uint32_t random_instance() {
    std::random_device device;
    return static_cast<std::uint32_t>(device()) | 1u;
}

}  // namespace

std::string FoundHost::join_address() const {
    if (port == default_matchmaking_port || port == 0) return address;
    return address + ":" + std::to_string(port);
}

struct Discovery::Impl {
    using Heard = discovery_state::Heard;

    // Held only for short copies and updates. Socket calls, name lookups and the builder all run
    // without it, so callers are not kept waiting on the network.
    std::mutex mutex;
    std::atomic<bool> stop{false};
    std::thread worker;

    // Guarded by mutex.
    bool announcing = false;
    std::uint16_t announce_port = 0;
    Builder builder;
    std::uint32_t instance = random_instance();
    bool listening = false;
    std::map<std::string, std::int64_t> queried;  // address text -> deadline
    discovery_state::HeardHosts heard;
    DiscoveryStatus status;

    // The worker's own.
    platform::SocketHandle announce_socket = platform::invalid_socket;
    // The port that was asked for, not the one bound. After a fallback to a system-chosen port it
    // still holds the requested number, so manage_sockets does not reopen the socket every cycle.
    std::optional<std::uint16_t> announce_socket_port;
    platform::SocketHandle listen_socket = platform::invalid_socket;
    std::vector<LocalInterface> interfaces;
    // Interface addresses whose group membership listen_socket already holds. Memberships belong
    // to a socket, so this is cleared whenever that socket is opened.
    std::vector<std::uint32_t> joined;
    std::optional<std::int64_t> last_refresh;
    std::int64_t last_announcement = 0;
    std::int64_t last_query = 0;
    discovery_state::AnswerLimiter limiter;
    std::optional<std::string> encoded;  // this cycle's announcement

    // Closes sockets the worker uses, so the worker must have been joined first; ~Discovery does
    // that through shutdown before impl_ is released.
    ~Impl() {
        platform::close_socket(announce_socket);
        platform::close_socket(listen_socket);
    }

    void run();
    void cycle();
    void manage_sockets(bool announcing_now, std::uint16_t port, bool listening_now,
                        bool& force_refresh);
    void refresh_interfaces();
    void announce();
    void send_queries(const std::vector<std::string>& targets);
    void receive(platform::SocketHandle s, bool on_announce_socket, std::int64_t now);
    void take(const unsigned char* data, std::size_t size, const platform::SocketAddress& from,
              bool on_announce_socket, std::int64_t now);
};

void Discovery::Impl::run() {
    while (!stop.load()) cycle();
}

void Discovery::Impl::cycle() {
    const std::int64_t now = steady_now();
    bool announcing_now = false;
    bool listening_now = false;
    std::uint16_t port = 0;
    Builder build;
    std::vector<std::string> targets;
    {
        std::lock_guard lock(mutex);
        announcing_now = announcing;
        listening_now = listening;
        port = announce_port;
        build = builder;
        // A target whose deadline equals now is still queried; it is dropped only once the
        // deadline has passed. erase returns the next iterator, so the loop advances itself only
        // when it keeps an entry.
        for (auto it = queried.begin(); it != queried.end();) {
            if (it->second < now) {
                it = queried.erase(it);
            } else {
                targets.push_back(it->first);
                ++it;
            }
        }
        heard.forget_silent(now);
        status.announcing = announcing_now;
        status.hosts_heard = heard.size();
    }

    bool force_refresh = false;
    manage_sockets(announcing_now, port, listening_now, force_refresh);

    // last_refresh is empty until the first refresh, which makes that one immediate. A newly
    // opened listening socket forces another, since it has joined no groups yet and would
    // otherwise wait up to 10 s.
    if ((announcing_now || listening_now) &&
        (force_refresh || !last_refresh || now - *last_refresh >= refresh_period)) {
        refresh_interfaces();
        last_refresh = now;
    }

    // Cleared every cycle, so once announcing stops no old announcement remains for take to answer
    // queries with.
    encoded.reset();
    if (announcing_now && build && announce_socket != platform::invalid_socket) {
        // Calls the cycle's own copy of the builder with the mutex free, so the builder may call
        // back into this service without deadlock. The copy can still run once just after
        // stop_announcing returns, so what it captures must live that long.
        Announcement a = build();
        {
            std::lock_guard lock(mutex);
            a.instance = instance;
        }
        a.port = port;
        a.relay_port = relay_port_for(port);
        encoded = discovery_wire::encode(a);
        // Encoding happens every cycle but broadcasting only once per announce_period, so query
        // answers carry fresher data than the last broadcast.
        if (now - last_announcement >= announce_period) {
            last_announcement = now;
            announce();
        }
    }

    if (listen_socket != platform::invalid_socket && !targets.empty() &&
        now - last_query >= query_period) {
        last_query = now;
        send_queries(targets);
    }

    platform::PollEntry entries[2];
    std::size_t count = 0;
    for (platform::SocketHandle s : {announce_socket, listen_socket}) {
        if (s == platform::invalid_socket) continue;
        entries[count++] = platform::PollEntry{s, platform::poll_read};
    }
    if (platform::poll_sockets(entries, count, worker_wait_ms) <= 0) return;
    // Read again because the sends and the wait have taken time since now; heard hosts are stamped
    // close to their arrival.
    const std::int64_t received_at = steady_now();
    for (std::size_t i = 0; i < count; ++i) {
        if (entries[i].returned & (platform::poll_read | platform::poll_error)) {
            const platform::SocketHandle s = entries[i].socket;
            receive(s, s == announce_socket, received_at);
        }
    }
}

void Discovery::Impl::manage_sockets(bool announcing_now, std::uint16_t port, bool listening_now,
                                     bool& force_refresh) {
    // Moving from port 7000 to 7001 closes the old socket here and lets the next block open the
    // new one in the same cycle.
    if (!announcing_now || (announce_socket_port && *announce_socket_port != port)) {
        platform::close_socket(announce_socket);
        announce_socket = platform::invalid_socket;
        announce_socket_port.reset();
    }
    if (announcing_now && announce_socket == platform::invalid_socket) {
        std::string note;
        // Opened without address reuse, so a port held by another program makes the bind fail.
        // Port 0 then lets the system pick a free one: announcements still go out, but queries
        // sent to the session port do not reach this socket.
        announce_socket = open_udp(port, false);
        if (announce_socket == platform::invalid_socket) {
            announce_socket = open_udp(0, false);
            note = "UDP " + std::to_string(port) + " is taken; typed addresses cannot be checked";
        }
        announce_socket_port = port;
        if (announce_socket != platform::invalid_socket) {
            platform::set_multicast_ttl(announce_socket, multicast_ttl);
        } else {
            note = "cannot make a UDP socket";
        }
        std::lock_guard lock(mutex);
        status.announce_note = note;
    }
    // If the open fails the handle stays invalid, so the next cycle tries again while listening is
    // set.
    if (listening_now && listen_socket == platform::invalid_socket) {
        listen_socket = open_udp(discovery_port, true);
        joined.clear();
        force_refresh = true;
        const bool opened = listen_socket != platform::invalid_socket;
        std::lock_guard lock(mutex);
        status.listening = opened;
        status.listen_error =
            opened ? std::string() : "cannot listen on UDP " + std::to_string(discovery_port);
    }
}

void Discovery::Impl::refresh_interfaces() {
    interfaces = discovery_interfaces::interfaces_from(discovery_interfaces::system_adapters());
    if (listen_socket == platform::invalid_socket) return;
    for (const LocalInterface& i : interfaces) {
        if (!i.multicast || std::find(joined.begin(), joined.end(), i.ipv4) != joined.end()) {
            continue;
        }
        // Only successful joins are remembered, so a failed one is tried again at the next
        // refresh.
        if (platform::join_multicast_group(listen_socket, group_address(), i.ipv4)) {
            joined.push_back(i.ipv4);
        }
    }
}

// Requires encoded to hold a value and announce_socket to be open; cycle checks both before
// calling.
void Discovery::Impl::announce() {
    const std::string& datagram = *encoded;
    using platform::SocketAddress;
    // Two interfaces on one subnet share a directed broadcast address, and this list keeps the
    // datagram from being sent there twice. It starts with the limited broadcast address, which is
    // sent to first.
    std::vector<std::uint32_t> used{platform::ipv4_broadcast};
    send_to(announce_socket, datagram,
            SocketAddress::ipv4_address(platform::ipv4_broadcast, discovery_port));
    const SocketAddress group = SocketAddress::ipv4_address(group_address(), discovery_port);
    for (const LocalInterface& i : interfaces) {
        if (i.broadcast != 0 && std::find(used.begin(), used.end(), i.broadcast) == used.end()) {
            used.push_back(i.broadcast);
            send_to(announce_socket, datagram,
                    SocketAddress::ipv4_address(i.broadcast, discovery_port));
        }
        if (i.multicast) {
            // The outgoing multicast interface is a setting of the socket, so it must be changed
            // before each group send; otherwise every copy would leave through the same interface.
            platform::set_multicast_interface(announce_socket, i.ipv4);
            send_to(announce_socket, datagram, group);
        }
    }
    std::lock_guard lock(mutex);
    ++status.announcements_sent;
    std::string& note = status.announce_note;
    // Replaces only an empty note or an earlier interface count, so the warning about a taken port
    // stays visible.
    if (note.empty() || note.starts_with("on ")) {
        const std::size_t n = interfaces.size();
        note = "on " + std::to_string(n) + " interface" + (n == 1 ? "" : "s");
    }
}

void Discovery::Impl::send_queries(const std::vector<std::string>& targets) {
    const std::string datagram = discovery_wire::query();
    for (const std::string& text : targets) {
        if (const std::optional<platform::SocketAddress> to = resolve(text)) {
            send_to(listen_socket, datagram, *to);
        }
    }
}

void Discovery::Impl::receive(platform::SocketHandle s, bool on_announce_socket, std::int64_t now) {
    unsigned char buffer[discovery_wire::largest_datagram];
    for (int i = 0; i < reads_per_wakeup; ++i) {
        platform::SocketAddress from;
        const long n = platform::receive_datagram(s, buffer, sizeof(buffer), from);
        // A negative result ends the drain, whether the queue is empty or the read failed. Zero is
        // an empty datagram and is passed on to take for decoding.
        if (n < 0) return;
        take(buffer, static_cast<std::size_t>(n), from, on_announce_socket, now);
    }
}

void Discovery::Impl::take(const unsigned char* data, std::size_t size,
                           const platform::SocketAddress& from, bool on_announce_socket,
                           std::int64_t now) {
    const std::optional<discovery_wire::Datagram> datagram = discovery_wire::decode(data, size);
    if (!datagram || from.family() != platform::AddressFamily::ipv4) return;
    if (datagram->type == discovery_wire::Type::query) {
        // The limiter is asked last, so queries that could not be answered anyway do not reach it.
        if (!on_announce_socket || !encoded || !limiter.allow(from.ipv4(), now)) return;
        send_to(announce_socket, *encoded, from);
        std::lock_guard lock(mutex);
        ++status.queries_answered;
        return;
    }
    const Announcement& a = datagram->announcement;
    const std::string address = from.host();
    {
        std::lock_guard lock(mutex);
        ++status.announcements_heard;
        // Broadcast and multicast can loop back to the sender, so this service's own announcements
        // are recognised by instance and kept out of the table, though already counted as heard.
        if (announcing && a.instance == instance) return;
        // Later announcements from a known host return here, so the log gets a line when a host is
        // added and not every second.
        if (heard.record(a, address, now) != discovery_state::HeardHosts::Recorded::added) return;
    }
    Client::log("[adhoc-discovery] heard host \"" + a.name + "\" at " + address, false);
}

Discovery& Discovery::get() {
    static Discovery* service = new Discovery;  // never destroyed: its worker may outlive main
    return *service;
}

Discovery::Discovery() : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    // Started in the body, once Impl is complete. The thread refers to the Impl object, whose heap
    // address stays the same for the life of the service.
    s.worker = std::thread([&s] { s.run(); });
}

Discovery::~Discovery() { shutdown(); }

void Discovery::start_listening() {
    std::lock_guard lock(impl_->mutex);
    impl_->listening = true;
}

void Discovery::start_announcing(std::uint16_t port, Builder builder) {
    std::lock_guard lock(impl_->mutex);
    impl_->announcing = true;
    impl_->announce_port = port;
    impl_->builder = std::move(builder);
    impl_->status.announcements_sent = 0;
    impl_->status.queries_answered = 0;
}

void Discovery::stop_announcing() {
    std::lock_guard lock(impl_->mutex);
    impl_->announcing = false;
    impl_->builder = nullptr;
    impl_->instance += 2;
}

void Discovery::query(const std::vector<std::string>& addresses) {
    const std::int64_t deadline = steady_now() + query_life;
    std::lock_guard lock(impl_->mutex);
    impl_->listening = true;
    // Asking again for an address moves its deadline instead of adding a second entry.
    for (const std::string& text : addresses) {
        if (!text.empty()) impl_->queried[text] = deadline;
    }
}

std::vector<FoundHost> Discovery::hosts() const {
    const std::int64_t now = steady_now();
    std::lock_guard lock(impl_->mutex);
    return impl_->heard.list(now,
                             impl_->announcing ? std::optional(impl_->instance) : std::nullopt);
}

DiscoveryStatus Discovery::status() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->status;
}

// The lock is released before the join, because the worker needs the mutex to finish its cycle and
// would otherwise never end. The joinable test lets the destructor call this again after an
// explicit shutdown.
void Discovery::shutdown() {
    Impl& s = *impl_;
    {
        std::lock_guard lock(s.mutex);
        s.announcing = false;
        s.builder = nullptr;
        s.listening = false;
    }
    s.stop = true;
    if (s.worker.joinable()) s.worker.join();
}

}  // namespace varnel::adhoc
