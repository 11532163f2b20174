#pragma once
// The ad hoc client: one per process, reached through Client::get. It keeps the control link to
// the matchmaking server, the group state the game sees, and the game's datagram and stream
// sockets carried over relay links. Every public operation only changes tables and buffers under
// the client mutex; the client's worker thread does all network work. The log and tracing switch
// are static: they work before the client exists and from any thread.

#include "adhoc/wire.h"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::adhoc {

struct Identity {
    std::string server;  // "host", "host:port" or "[v6]:port"; empty means offline
    std::string name;
    Mac mac{};
    std::string product;

    friend bool operator==(const Identity&, const Identity&) = default;
};

struct GroupInfo {
    std::string name;
    Mac host{};

    friend bool operator==(const GroupInfo&, const GroupInfo&) = default;
};

struct Peer {
    Mac mac{};
    std::string name;
    std::uint64_t joined_ms = 0;
};

// The order is fixed: the guest side maps these values to the console's events.
enum class CtlEvent : std::uint32_t { joined = 0, disconnected = 1, scan_complete = 2, error = 3 };

enum class ServerState : std::uint32_t { off = 0, connecting = 1, online = 2 };

struct Datagram {
    Mac mac{};
    std::uint16_t port = 0;
    std::string data;
};

struct StreamInfo {
    std::uint32_t state = 0;
    std::uint16_t local_port = 0;
    Mac peer_mac{};
    std::uint16_t peer_port = 0;
    std::uint64_t waiting = 0;
    std::uint64_t send_queued = 0;
    std::uint64_t send_pending = 0;
    std::uint64_t buffer_size = 0;
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;
};

struct PeerSummary {
    Mac mac{};
    std::string name;
    std::uint64_t in_group_ms = 0;
    std::optional<std::uint64_t> heard_ms;
};

struct SocketSummary {
    std::string kind;  // "PDP", "PTP listen", "PTP open" or "PTP accepted"
    std::int32_t handle = 0;
    std::uint16_t port = 0;
    std::string state;
    Mac peer_mac{};
    bool has_peer = false;
    std::uint16_t peer_port = 0;
    bool linked = false;
};

struct Diagnostics {
    bool enabled = false;
    std::string server;
    std::string address;
    std::string name;
    Mac mac{};
    std::string product;
    ServerState state = ServerState::off;
    std::uint32_t attempts = 0;
    std::uint64_t reconnects = 0;
    std::string last_error;
    std::optional<std::uint64_t> online_ms;
    std::optional<double> rtt_ms;  // never measured
    std::optional<std::string> group;
    std::optional<std::string> joining;
    std::optional<std::uint64_t> group_lost_ms;
    std::vector<PeerSummary> peers;
    std::vector<SocketSummary> sockets;
    std::uint64_t linked_sockets = 0;
    std::uint64_t open_sockets = 0;
    std::uint64_t packets_in = 0, packets_out = 0, bytes_in = 0, bytes_out = 0;
    std::uint64_t packets_in_per_s = 0, packets_out_per_s = 0, bytes_in_per_s = 0,
                  bytes_out_per_s = 0;
    std::uint64_t dropped = 0, timeouts = 0;
};

class Client {
public:
    // Records the line in the ad hoc log; prints it when print is set or tracing is on, unless
    // printing is off.
    static void log(std::string_view line, bool print);
    static bool tracing();
    // Sets the switch and records "[adhoc] tracing on" or "[adhoc] tracing off", printed.
    static void set_tracing(bool on);
    // Printing is on from the start; off, every line is still recorded but none is printed
    // (a fuzz target feeds the readers inputs by the million, each logging its lines).
    static void set_printing(bool on);

    // The one client, created with its worker on the first call; never destroyed.
    static Client& get();

    // Control side.
    void start(const Identity& identity);
    void stop();
    void join(const std::string& group);
    void leave();
    void scan();
    std::vector<GroupInfo> scan_results();
    std::optional<GroupInfo> group();
    std::vector<Peer> peers();
    bool in_group();
    ServerState server_state();
    std::vector<CtlEvent> take_events();
    void note_timeout();
    void reconnect_now();
    void disconnect_now();

    // Worker, snapshot and log.
    void shutdown();
    Diagnostics diagnostics();
    // The saved file's path, empty when it could not be written.
    std::filesystem::path save_log(const std::filesystem::path& folder);

    // Datagram sockets.
    int pdp_open(std::uint16_t port, std::uint64_t buffer_size);
    void pdp_close(int handle);
    bool pdp_send(int handle, const Mac& mac, std::uint16_t port, const void* data,
                  std::uint64_t length);
    std::optional<Datagram> pdp_receive(int handle);
    std::optional<std::uint64_t> pdp_peek(int handle);
    std::uint64_t pdp_waiting_bytes(int handle);

    // Stream sockets.
    int ptp_open(std::uint16_t local_port, const Mac& peer_mac, std::uint16_t peer_port,
                 std::uint64_t buffer_size, std::uint64_t retry_interval_us,
                 std::uint32_t retry_count);
    int ptp_listen(std::uint16_t port, std::uint64_t buffer_size, std::uint64_t backlog);
    int ptp_accept(int listening_handle);
    std::uint64_t ptp_send(int handle, const void* data, std::uint64_t length);
    std::uint64_t ptp_receive(int handle, void* destination, std::uint64_t capacity);
    void ptp_close(int handle);
    bool ptp_exists(int handle);
    std::vector<int> ptp_handles();
    StreamInfo ptp_info(int handle);

    // The state and the worker. Every client is one (the operations reach it from the client
    // they are called on); tests build their own with an injected clock.
    struct Impl;

protected:
    Client() = default;
    ~Client() = default;
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

private:
    Impl& impl();
};

// The identity the program starts the client with until the settings store provides one: the
// server from SKRQ_ADHOC_SERVER (none when unset), the name from SKRQ_ADHOC_NAME ("Player"),
// the MAC from SKRQ_ADHOC_MAC ("aa:bb:cc:dd:ee:ff" text; a fixed local one otherwise) and the
// given product code.
Identity identity_from_environment(std::string_view product);

}  // namespace varnel::adhoc
