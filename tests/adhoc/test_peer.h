#pragma once
// A small blocking test client for the server tests: real TCP sockets to 127.0.0.1, every wait
// bounded so a broken server fails a test instead of hanging it.

#include "adhoc/server.h"
#include "adhoc/wire.h"
#include "platform/net.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adhoc_test {

using varnel::adhoc::Mac;
namespace platform = varnel::platform;

// 127.0.0.n in network byte order: other loopback addresses play other machines.
inline std::uint32_t loopback_host(std::uint8_t n) {
    return platform::ipv4_to_network_order(0x7F000000u | n);
}

inline platform::SocketAddress loopback(std::uint16_t port) {
    return platform::SocketAddress::ipv4_address(platform::ipv4_to_network_order(0x7F000001), port);
}

// Waits until the socket has something to read; false when the wait ran out.
inline bool wait_readable(platform::SocketHandle socket, int timeout_ms) {
    platform::PollEntry entry{socket, platform::poll_read};
    return platform::poll_sockets(&entry, 1, timeout_ms) > 0;
}

// Upper bound of every wait, generous for a busy machine; never a pass condition.
inline constexpr int wait_ms = 60000;
inline constexpr const char* product = "ULUS10000";

class Peer {
public:
    Peer() = default;
    // source: the loopback address to connect from (network byte order), any when 0.
    explicit Peer(std::uint16_t port, int receive_buffer = 0, std::uint32_t source = 0) {
        fd_ = platform::open_tcp(platform::AddressFamily::ipv4);
        if (receive_buffer > 0) platform::set_receive_buffer(fd_, receive_buffer);
        if (source != 0)
            platform::bind_socket(fd_, platform::SocketAddress::ipv4_address(source, 0));
        platform::set_no_delay(fd_);
        connected_ = platform::connect_socket(fd_, loopback(port));
    }
    Peer(Peer&& other) noexcept : fd_(other.fd_), connected_(other.connected_) { other.fd_ = -1; }
    Peer& operator=(Peer&& other) noexcept {
        std::swap(fd_, other.fd_);
        std::swap(connected_, other.connected_);
        return *this;
    }
    ~Peer() { platform::close_socket(fd_); }

    // Takes over an already connected socket.
    void adopt(platform::SocketHandle fd) {
        platform::close_socket(fd_);
        fd_ = fd;
        connected_ = fd >= 0;
    }

    bool connected() const { return connected_; }
    platform::SocketHandle fd() const { return fd_; }

    bool send(std::string_view data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            const long n = platform::send_bytes(fd_, data.data() + sent, data.size() - sent);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Exactly n bytes, or nothing when the connection closed or the wait ran out first.
    std::optional<std::string> read(std::size_t n) {
        std::string out;
        while (out.size() < n) {
            if (!wait_readable(fd_, wait_ms)) return std::nullopt;
            char buffer[65536];
            const std::size_t want = std::min(sizeof(buffer), n - out.size());
            const long got = platform::receive_bytes(fd_, buffer, want);
            if (got <= 0) return std::nullopt;
            out.append(buffer, static_cast<std::size_t>(got));
        }
        return out;
    }

    // One whole server control message, by the server's size table.
    std::optional<std::string> read_message() {
        auto opcode = read(1);
        if (!opcode) return std::nullopt;
        const std::size_t size =
            varnel::adhoc::ctl::server_packet_size(static_cast<std::uint8_t>((*opcode)[0]));
        if (size == 0) return std::nullopt;
        auto rest = read(size - 1);
        if (!rest) return std::nullopt;
        return *opcode + *rest;
    }

    // True once the server closed the connection (bytes still queued are skipped).
    bool wait_closed() {
        for (;;) {
            if (!wait_readable(fd_, wait_ms)) return false;
            char buffer[65536];
            const long got = platform::receive_bytes(fd_, buffer, sizeof(buffer));
            if (got == 0) return true;
            if (got < 0) return platform::connection_reset(platform::socket_error());
        }
    }

    // Reads and throws away exactly n bytes; false when the connection ended first.
    bool drain_exactly(std::size_t n) {
        static char buffer[1 << 16];
        while (n > 0) {
            if (!wait_readable(fd_, wait_ms)) return false;
            const long got = platform::receive_bytes(fd_, buffer, std::min(sizeof(buffer), n));
            if (got <= 0) return false;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

    // Throws away whatever has arrived, without waiting.
    void discard_pending() {
        char buffer[1 << 16];
        while (platform::receive_now(fd_, buffer, sizeof(buffer)) > 0) {}
    }

    // Bytes that have already arrived, without waiting.
    std::size_t pending() {
        char buffer[65536];
        const long got = platform::receive_now(fd_, buffer, sizeof(buffer), true);
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

private:
    platform::SocketHandle fd_ = platform::invalid_socket;
    bool connected_ = false;
};

inline const unsigned char* bytes(const std::string& s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

inline Mac mac_of(int n) {
    return Mac{
        0x02, 0x00, 0x00, 0x00, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
}

// The client's chat message: our own client never sends one, foreign clients do.
inline std::string client_chat(std::string_view text) {
    std::string out(1, '\x07');
    varnel::adhoc::wire::put_fixed(out, text, varnel::adhoc::ctl::chat_field);
    return out;
}

// Starts the server on a free pair of loopback ports with config's other settings; 0 when none
// could be found.
inline std::uint16_t start_server(varnel::adhoc::Server& server,
                                  varnel::adhoc::ServerConfig config = {}) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const platform::SocketHandle probe = platform::open_tcp(platform::AddressFamily::ipv4);
        platform::bind_socket(probe, loopback(0));
        const std::uint16_t port = platform::local_address(probe).port();
        platform::close_socket(probe);
        if (port < 1024 || port >= 65534) continue;
        config.port = port;
        if (server.start(config)) return port;
    }
    return 0;
}

// A logged-in player on the control port. Scans serve as a barrier: the server answers in
// order, so whatever it sent before the scan answer has arrived once the answer has.
struct Player {
    Peer control;
    Mac mac{};
    std::string name;

    Player(std::uint16_t port, Mac player_mac, std::string player_name, int receive_buffer = 0,
           std::uint32_t source = 0)
        : control(port, receive_buffer, source), mac(player_mac), name(std::move(player_name)) {
        control.send(varnel::adhoc::ctl::login(mac, name, product));
    }

    // Joins and reads the peer-joined messages and the joined message; returns the host MAC.
    std::optional<Mac> join(const std::string& group, int members_before) {
        control.send(varnel::adhoc::ctl::connect(group));
        for (int i = 0; i < members_before; ++i) {
            auto m = control.read_message();
            if (!m || (*m)[0] != 2) return std::nullopt;
        }
        auto joined = control.read_message();
        if (!joined || (*joined)[0] != 6) return std::nullopt;
        return varnel::adhoc::ctl::read_joined(bytes(*joined));
    }

    // Sends a scan and returns every message up to and including the scan complete.
    std::optional<std::vector<std::string>> scan() {
        control.send(varnel::adhoc::ctl::opcode_only(varnel::adhoc::ctl::Opcode::scan));
        std::vector<std::string> messages;
        for (int i = 0; i < 1000; ++i) {
            auto m = control.read_message();
            if (!m) return std::nullopt;
            messages.push_back(*m);
            if ((*m)[0] == 5) return messages;
        }
        return std::nullopt;
    }

    // Two round trips: relay output of the cycle that answered the first is flushed by then.
    bool barrier() {
        for (int i = 0; i < 2; ++i) {
            auto answer = scan();
            if (!answer) return false;
            for (const auto& m : *answer) {
                if (m[0] != 4 && m[0] != 5) return false;  // something else was waiting
            }
        }
        return true;
    }
};

}  // namespace adhoc_test
