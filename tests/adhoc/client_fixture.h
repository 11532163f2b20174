#pragma once
// Ad hoc clients for the tests: each runs on its own injected clock and resolver, without a
// worker thread; the test drives its cycles and moves its clock. Every cycle waits up to a
// millisecond for its sockets, so an idle client's clock never runs ahead of real time while it
// waits for the server or the kernel.

#include "adhoc/client_impl.h"
#include "adhoc/log.h"
#include "test_peer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace adhoc_test {

namespace adhoc = varnel::adhoc;
constexpr std::int64_t ms = 1000000;
constexpr std::int64_t sec = 1000 * ms;

// How long a wait for the server, another client or the kernel may take in real time: an upper
// bound for a broken case, never a pass condition.
constexpr std::chrono::seconds patience{60};

// Whether the real-time bound of a wait that began at start has run out.
inline bool out_of_patience(std::chrono::steady_clock::time_point start) {
    return std::chrono::steady_clock::now() - start > patience;
}

// Log lines recorded from now on, without their time stamps.
class LogWatch {
public:
    LogWatch() : start_(adhoc::log_lines().size()) {}
    std::vector<std::string> lines() const {
        const auto all = adhoc::log_lines();
        std::vector<std::string> out;
        for (std::size_t i = start_; i < all.size(); ++i) out.push_back(all[i].substr(13));
        return out;
    }
    int count(const std::string& text) const {
        int n = 0;
        for (const auto& line : lines()) n += line == text ? 1 : 0;
        return n;
    }
    bool has(const std::string& text) const { return count(text) > 0; }

private:
    std::size_t start_;
};

struct TestClient {
    std::atomic<std::int64_t> time{1000 * sec};
    int resolutions = 0;
    // By default every name resolves to 127.0.0.1 with the asked port.
    std::function<std::vector<platform::SocketAddress>(const std::string&, std::uint16_t)> resolve =
        [](const std::string&, std::uint16_t port) {
            return std::vector<platform::SocketAddress>{loopback(port)};
        };
    adhoc::Client::Impl c{
        adhoc::Client::Impl::Options{[this] { return time.load(); },
                                     [this](const std::string& host, std::uint16_t port) {
                                         ++resolutions;
                                         return resolve(host, port);
                                     },
                                     false}};

    static adhoc::Identity identity(std::uint16_t port, int n, const std::string& name) {
        return {"127.0.0.1:" + std::to_string(port), name, mac_of(n), product};
    }

    // Cycles (each moving the clock by step) until the condition holds; whether it did within
    // the real-time bound. A condition may move the clock itself, with a step of 0.
    bool until(const std::function<bool()>& condition, std::int64_t step = ms) {
        const auto start = std::chrono::steady_clock::now();
        while (!out_of_patience(start)) {
            c.cycle(1);
            time += step;
            if (condition()) return true;
        }
        return false;
    }
    // Exactly this many cycles: time passing on the client's own clock, not a wait.
    void run(int cycles, std::int64_t step = ms) {
        for (int i = 0; i < cycles; ++i) {
            c.cycle(1);
            time += step;
        }
    }
    bool online() {
        return until([this] { return c.server_state() == adhoc::ServerState::online; });
    }
    bool has_event(adhoc::CtlEvent e) {
        for (auto got : c.take_events()) {
            if (got == e) return true;
        }
        return false;
    }
};

// A non-blocking loopback listener on a free port, for the fake servers and relays of the tests.
inline varnel::platform::SocketHandle listen_on_loopback(int backlog, std::uint16_t& port) {
    namespace platform = varnel::platform;
    const platform::SocketHandle listener = platform::open_tcp(platform::AddressFamily::ipv4);
    platform::set_reuse_address(listener);
    platform::bind_socket(listener, loopback(0));
    platform::listen_socket(listener, backlog);
    platform::set_nonblocking(listener);
    port = platform::local_address(listener).port();
    return listener;
}

// Runs several clients' cycles in turn until the condition holds; whether it did within the
// real-time bound.
inline bool all_until(std::vector<TestClient*> clients, const std::function<bool()>& condition) {
    const auto start = std::chrono::steady_clock::now();
    while (!out_of_patience(start)) {
        for (TestClient* t : clients) {
            t->c.cycle(1);
            t->time += ms;
        }
        if (condition()) return true;
    }
    return false;
}

}  // namespace adhoc_test
