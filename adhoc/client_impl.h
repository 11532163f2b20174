#pragma once
// The client's state and the operations of its worker; the client's own operations are declared
// once, in client.h, and reach this state from the client they are called on. Tests build their
// own Impl with an injected clock and resolver, without a worker, and drive it one cycle at a
// time.

#include "adhoc/client.h"
#include "platform/net.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace varnel::adhoc {

using SteadyClock = std::function<std::int64_t()>;  // nanoseconds
using Resolver = std::function<std::vector<platform::SocketAddress>(const std::string& host,
                                                                    std::uint16_t port)>;

inline constexpr std::int64_t ns_per_ms = 1000000;

struct HostPort {
    std::string host;
    std::uint16_t port = default_matchmaking_port;
};
// The host and port of a server text; the port stays 27312 unless one from 1 to 65535 is given.
HostPort split_host_port(const std::string& text);
// Name lookup for TCP, IPv4 addresses first (the resolver's order otherwise kept).
std::vector<platform::SocketAddress> resolve_server(const std::string& host, std::uint16_t port);

// One TCP connection of the client: the control link or a relay link.
//
// The worker reads and writes a stream's socket outside the client mutex, so that the guest's
// calls never wait for its bulk system calls: begin_exchange (under the mutex) hands the queued
// output over to the worker's side and marks the link busy, exchange (without the mutex) does
// the reads and writes on the worker's side only, and end_exchange (under the mutex again) brings
// the result back. A reset while the link is busy leaves the closing of its socket to
// end_exchange. The other links do the three steps under the mutex at once.
struct Link {
    platform::SocketHandle socket = platform::invalid_socket;
    bool connected = false;
    bool failed = false;
    bool stop_reading = false;
    std::string receive;
    std::string send;
    std::int64_t connect_start = 0;
    std::int64_t progress = 0;

    // The worker's side: bytes taken from the front of send, written up to written; bytes read
    // and not yet in receive; how an exchange ended.
    struct Exchange {
        std::string output;
        std::size_t written = 0;
        std::string input;
        bool read = false;
        bool wrote = false;
        bool ended = false;
        bool broken = false;
    };
    Exchange side;
    // Bytes of side.output not yet written (0 once the link is reset).
    std::uint64_t outgoing = 0;
    bool busy = false;
    platform::SocketHandle retired = platform::invalid_socket;

    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link() { reset(); }

    bool has_socket() const { return socket != platform::invalid_socket; }
    // Bytes the guest queued that have not gone out yet.
    std::uint64_t queued() const { return send.size() + outgoing; }
    // Whether the connect started (or completed at once); a failure sets failed.
    bool connect(const platform::SocketAddress& address, std::int64_t now);
    // One whole exchange under the mutex: what the worker's cycle does in three steps.
    void service(std::uint8_t events, std::int64_t now);
    // The writing alone, under the mutex, once connected.
    void flush(std::int64_t now);
    // Whether there is reading or writing to do outside the mutex.
    bool begin_exchange(std::uint8_t events, std::int64_t now);
    // With the client mutex given, each write hands its room back to the guest at once.
    void exchange(platform::SocketHandle used, std::mutex* guard);
    void end_exchange(std::int64_t now);
    void fail();
    void reset();
    // What the worker polls for; 0 when nothing.
    std::uint8_t interest() const;
};

inline constexpr std::size_t link_reads_per_cycle = 8;
inline constexpr std::size_t link_read_size = 65536;
inline constexpr std::size_t link_write_size = 131072;
inline constexpr std::int64_t link_connect_timeout = 8000 * ns_per_ms;
inline constexpr std::int64_t link_send_stall = 15000 * ns_per_ms;

enum class StreamKind : std::uint32_t { listen = 0, open = 1, accepted = 2 };
enum class StreamState : std::uint32_t {
    closed = 0,
    listening = 1,
    connecting = 2,
    established = 3,
    refused = 4,
    disconnected = 5,
};

struct Client::Impl : Client {
    struct Options {
        SteadyClock clock;   // empty: the steady clock
        Resolver resolver;   // empty: resolve_server
        bool worker = true;  // false: the owner calls cycle() itself
    };

    struct PeerEntry {
        Mac mac{};
        std::string name;
        std::uint64_t joined_ms = 0;
        std::uint32_t id = 0;
    };

    struct PdpSocket {
        std::uint16_t port = 0;
        std::uint64_t buffer_size = 1;
        Link link;
        std::uint64_t retry_initial_ms = 250;
        std::uint64_t retry_max_ms = 4000;
        std::uint64_t retry_ms = 0;
        std::int64_t next_open = 0;
        std::deque<Datagram> received;
        std::uint64_t received_bytes = 0;
        bool closing = false;
        std::optional<Datagram> partial;
        std::uint64_t partial_length = 0;
    };

    struct StreamRequest {
        Mac mac{};
        std::uint16_t port = 0;
        std::int64_t time = 0;
    };

    struct PtpSocket {
        StreamKind kind = StreamKind::open;
        StreamState state = StreamState::connecting;
        std::uint16_t local_port = 0;
        Mac peer_mac{};
        std::uint16_t peer_port = 0;
        std::uint64_t buffer_size = 1;
        Link link;
        bool notice_seen = false;
        std::string receive_buffer;
        std::uint64_t bytes_sent = 0;
        std::uint64_t bytes_received = 0;
        std::uint64_t backlog_limit = 0;
        std::deque<StreamRequest> backlog;
        std::uint64_t retry_initial_ms = 250;
        std::uint64_t retry_max_ms = 4000;
        std::uint64_t retry_ms = 0;
        std::int64_t next_open = 0;
        std::uint64_t retry_interval_us = 0;
        std::uint32_t retries_left = 0;
        bool accept_pending = false;
        bool closing = false;
    };

    explicit Impl(Options options);
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    std::int64_t now() const { return clock(); }

    // Control side. The client's operations take the mutex; these expect it held.
    ServerState server_state_locked() const;

    void maintain_ctl(std::int64_t now);
    // False when the input broke the stream and the link was dropped.
    bool handle_ctl_input();
    void handle_ctl_packet(std::uint8_t opcode, const unsigned char* message);
    void on_logged_in();
    void on_ctl_lost(const std::string& reason);
    void lose_group_for_good();
    void clear_group_state();
    void send_ctl(const std::string& message, const std::string& trace);
    void backoff_step();
    std::optional<double> ctl_rtt_ms() const { return std::nullopt; }
    // The resolution of a server, out of the mutex; started by the worker's cycle.
    bool resolution_due(std::int64_t now) const;
    void resolve(std::uint64_t for_generation, std::string server);

    // Worker, snapshot and log.
    // Ends the worker's poll at once: a guest operation left work for it (data to send, room
    // to read into, the stop).
    void wake_worker();
    void run();
    // One worker cycle; the poll waits up to wait_ms.
    void cycle(int wait_ms = 2);
    void publish(std::int64_t now);

    // Datagrams.
    void maintain_datagrams(std::int64_t now);
    void read_relay_datagrams(int handle, PdpSocket& socket);
    void queue_frame(int handle, PdpSocket& socket, const Mac& to, std::uint16_t port,
                     const void* data, std::uint64_t length);
    bool open_relay_link(Link& link, const std::string& init, const std::string& description,
                         std::int64_t now);
    platform::SocketAddress relay_address() const;
    std::uint16_t ephemeral_port(bool stream) const;
    bool port_taken(std::uint16_t port, bool stream) const;
    void close_relay_links(bool streams);

    // Streams.
    void maintain_streams(std::int64_t now);
    void read_relay_stream(int handle, PtpSocket& socket);
    void lose_stream_link(int handle, PtpSocket& socket);

    SteadyClock clock;
    Resolver resolver;

    mutable std::mutex mutex;
    std::atomic<bool> stop_flag{false};
    // In the worker's poll set; written by wake_worker, drained by the worker. -1 when the
    // system gave none: the worker then only sees work at its next poll time-out.
    int wake_descriptor = -1;
    std::atomic<bool> wake_pending{false};
    platform::WinsockSession sockets_library;

    // Control side.
    bool enabled = false;
    Identity identity;
    std::uint64_t generation = 0;
    std::vector<platform::SocketAddress> addresses;
    std::size_t address_index = 0;
    bool resolving = false;
    std::optional<platform::SocketAddress> current_address;
    std::uint16_t relay_port = 27313;
    Link ctl;
    bool logged_in = false;
    bool drop_ctl = false;
    std::uint64_t backoff_min_ms = 500;
    std::uint64_t backoff_max_ms = 8000;
    std::uint64_t backoff_ms = 0;
    std::int64_t next_attempt = 0;
    std::int64_t last_ping = 0;
    std::uint32_t attempts = 0;
    std::optional<std::string> wanted_group;
    bool group_confirmed = false;
    bool in_group_flag = false;
    std::optional<GroupInfo> confirmed_group;
    bool join_pending = false;
    std::int64_t join_started = 0;
    bool group_lost = false;
    std::int64_t group_lost_at = 0;
    bool scan_wanted = false;
    bool scan_sent = false;
    bool scan_pending = false;
    std::int64_t scan_started = 0;
    std::vector<GroupInfo> partial_scan;
    std::vector<GroupInfo> scan_done;
    std::map<Mac, PeerEntry> peer_table;
    std::deque<CtlEvent> events;
    std::string last_error;
    std::uint64_t reconnects = 0;
    std::optional<std::int64_t> online_since;
    bool reconnect_requested = false;
    std::uint64_t timeouts = 0;

    // Relay side.
    std::map<int, PdpSocket> pdp_sockets;
    std::map<int, PtpSocket> ptp_sockets;
    int next_handle = 1;
    std::map<Mac, std::int64_t> heard;
    std::uint64_t packets_in = 0, packets_out = 0, bytes_in = 0, bytes_out = 0, dropped = 0;

    // Snapshot.
    std::mutex snapshot_mutex;
    Diagnostics snapshot;
    std::optional<std::int64_t> last_publish;
    std::uint64_t published_counters[4] = {0, 0, 0, 0};

    std::thread worker;
};

inline Client::Impl& Client::impl() { return static_cast<Impl&>(*this); }

}  // namespace varnel::adhoc
