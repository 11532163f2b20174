// The ad hoc client on loopback with its real worker threads: datagram latency from one client
// to another through the server against the relay's own round trip plus one loopback hop, a large
// stream transfer against a plain loopback TCP copy, and the CPU an idle worker takes. The first
// two measure their anchor and then the case in each repetition and report the median of the
// pairs' ratios.

#include "adhoc/client_impl.h"
#include "adhoc/server.h"
#include "bench/paired_ratio.h"
#include "platform/net.h"
#include "tests/adhoc/test_peer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

namespace adhoc = varnel::adhoc;
namespace platform = varnel::platform;
using Clock = std::chrono::steady_clock;

platform::SocketAddress loopback(std::uint16_t port) {
    return platform::SocketAddress::ipv4_address(platform::ipv4_to_network_order(0x7F000001), port);
}

std::uint16_t start_server(adhoc::Server& server) {
    for (int attempt = 0; attempt < 50; ++attempt) {
        const platform::SocketHandle probe = platform::open_tcp(platform::AddressFamily::ipv4);
        platform::bind_socket(probe, loopback(0));
        const std::uint16_t port = platform::local_address(probe).port();
        platform::close_socket(probe);
        if (port < 1024 || port >= 65534) continue;
        if (server.start(adhoc::ServerConfig{port, false})) return port;
    }
    return 0;
}

// Set-up waits: generous for a busy machine, the bound only ends a broken run.
bool wait_for(const std::function<bool()>& condition, int timeout_ms = 60000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

adhoc::Mac mac_of(int n) { return {2, 0, 0, 0, 0, static_cast<unsigned char>(n)}; }

// Two clients with real workers, in group G of a loopback server.
struct Pair {
    adhoc::Server server;
    std::uint16_t port = start_server(server);
    std::unique_ptr<adhoc::Client::Impl> a =
        std::make_unique<adhoc::Client::Impl>(adhoc::Client::Impl::Options{});
    std::unique_ptr<adhoc::Client::Impl> b =
        std::make_unique<adhoc::Client::Impl>(adhoc::Client::Impl::Options{});

    bool ready() {
        const std::string where = "127.0.0.1:" + std::to_string(port);
        a->start({where, "A", mac_of(1), "ULUS10000"});
        b->start({where, "B", mac_of(2), "ULUS10000"});
        a->join("G");
        b->join("G");
        return wait_for([&] { return a->peers().size() == 1 && b->peers().size() == 1; });
    }
    ~Pair() {
        a->shutdown();
        b->shutdown();
    }
};

bool pdp_linked(adhoc::Client::Impl& c, int handle) {
    std::lock_guard lock(c.mutex);
    return c.pdp_sockets.at(handle).link.connected;
}

double median_of(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// The anchor of the one-way figure: a raw 64-byte datagram's round trip between two players'
// relay links of the same server, and half a plain loopback TCP round trip.
class OneWayAnchor {
public:
    explicit OneWayAnchor(std::uint16_t port) : c(port, mac_of(3), "C"), d(port, mac_of(4), "D") {
        namespace relay = adhoc::relay;
        c.join("R", 0);
        d.join("R", 1);
        c.barrier();
        d.barrier();
        to_relay_c.emplace(adhoc::relay_port_for(port));
        to_relay_d.emplace(adhoc::relay_port_for(port));
        to_relay_c->send(relay::init(relay::InitType::datagram, mac_of(3), 7, {}, 0));
        to_relay_d->send(relay::init(relay::InitType::datagram, mac_of(4), 7, {}, 0));
        c.barrier();
        const platform::SocketHandle listener = platform::open_tcp(platform::AddressFamily::ipv4);
        platform::bind_socket(listener, loopback(0));
        platform::listen_socket(listener, 1);
        x.emplace(platform::local_address(listener).port());
        platform::SocketAddress peer;
        y.adopt(platform::accept_socket(listener, peer));
        platform::close_socket(listener);
    }

    // Milliseconds of the relay's round trip plus one loopback hop; 0 when the relay fails.
    double ms() {
        auto start = Clock::now();
        to_relay_c->send(to_d);
        if (!to_relay_d->read(to_d.size())) return 0;
        to_relay_d->send(to_c);
        if (!to_relay_c->read(to_c.size())) return 0;
        relay_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        start = Clock::now();
        x->send(to_d);
        y.read(to_d.size());
        y.send(to_c);
        x->read(to_c.size());
        hop_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / 2;
        return relay_ms + hop_ms;
    }

    double relay_ms = 0;
    double hop_ms = 0;

private:
    adhoc_test::Player c;
    adhoc_test::Player d;
    std::optional<adhoc_test::Peer> to_relay_c, to_relay_d, x;
    adhoc_test::Peer y;
    const std::string to_d = adhoc::relay::pdp_header(mac_of(4), 7, 64) + std::string(64, 'd');
    const std::string to_c = adhoc::relay::pdp_header(mac_of(3), 7, 64) + std::string(64, 'c');
};

// Each of 500 pairs measures the anchor and then one datagram from one client to the other.
void BM_PdpOneWay(benchmark::State& state) {
    Pair pair;
    if (!pair.ready()) {
        state.SkipWithError("the clients did not meet");
        return;
    }
    const int pa = pair.a->pdp_open(0, 65536);
    const int pb = pair.b->pdp_open(0, 65536);
    if (!wait_for([&] { return pdp_linked(*pair.a, pa) && pdp_linked(*pair.b, pb); })) {
        state.SkipWithError("no relay links");
        return;
    }
    const std::string payload(64, 'p');
    // The first datagram tells when the relay routes; it does not count.
    wait_for([&] {
        pair.a->pdp_send(pa, mac_of(2), 32768, payload.data(), payload.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return pair.b->pdp_receive(pb).has_value();
    });
    while (pair.b->pdp_receive(pb)) {}
    OneWayAnchor anchor(pair.port);
    std::vector<double> latencies, relay_ms, hop_ms;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        for (int i = 0; i < 500; ++i) {
            const double anchor_ms = anchor.ms();
            if (anchor_ms > 0) {
                relay_ms.push_back(anchor.relay_ms);
                hop_ms.push_back(anchor.hop_ms);
            }
            const auto sent = Clock::now();
            pair.a->pdp_send(pa, mac_of(2), 32768, payload.data(), payload.size());
            while (!pair.b->pdp_receive(pb)) std::this_thread::yield();
            latencies.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
            ratios.add(latencies.back(), anchor_ms);
        }
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
    state.counters["relay_round_trip_ms"] = relay_ms.empty() ? 0 : median_of(relay_ms);
    state.counters["loopback_hop_ms"] = hop_ms.empty() ? 0 : median_of(hop_ms);
    // Asked for: at most 3.
    state.counters["to_relay_round_trip_plus_hop"] = ratios.median();
}
BENCHMARK(BM_PdpOneWay)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr std::size_t transfer = 100u << 20;

// The same amount over one plain loopback TCP connection, read by a second thread.
double plain_tcp_mb_per_s() {
    const platform::SocketHandle listener = platform::open_tcp(platform::AddressFamily::ipv4);
    platform::bind_socket(listener, loopback(0));
    platform::listen_socket(listener, 1);
    const std::uint16_t port = platform::local_address(listener).port();
    const auto start = Clock::now();
    std::thread reader([&] {
        platform::SocketAddress peer;
        platform::SocketHandle s = platform::invalid_socket;
        while ((s = platform::accept_socket(listener, peer)) < 0) std::this_thread::yield();
        std::vector<char> buffer(1 << 16);
        std::size_t got = 0;
        while (got < transfer) {
            const long n = platform::receive_bytes(s, buffer.data(), buffer.size());
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        platform::close_socket(s);
    });
    const platform::SocketHandle writer = platform::open_tcp(platform::AddressFamily::ipv4);
    platform::connect_socket(writer, loopback(port));
    const std::vector<char> block(1 << 16, 'x');
    for (std::size_t sent = 0; sent < transfer;) {
        const long n =
            platform::send_bytes(writer, block.data(), std::min(block.size(), transfer - sent));
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    reader.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    platform::close_socket(writer);
    platform::close_socket(listener);
    return transfer / 1e6 / seconds;
}

double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

void BM_PtpTransfer(benchmark::State& state) {
    Pair pair;
    if (!pair.ready()) {
        state.SkipWithError("the clients did not meet");
        return;
    }
    const int listener = pair.b->ptp_listen(20, 1 << 20, 1);
    const int open = pair.a->ptp_open(0, mac_of(2), 20, 1 << 20, 100000, 100);
    int accepted = 0;
    if (!wait_for([&] {
            if (accepted == 0) accepted = pair.b->ptp_accept(listener);
            return accepted != 0 && pair.a->ptp_info(open).state == 3;
        })) {
        state.SkipWithError("no stream");
        return;
    }
    const std::vector<char> data(1 << 20, 'd');
    std::vector<char> buffer(1 << 20);
    std::vector<double> relayed, plain, cpu_ms_per_mb;
    quorvex::bench::PairedRatios ratios;
    // Each repetition copies over plain TCP and then through the relayed stream.
    for (auto _ : state) {
        plain.push_back(plain_tcp_mb_per_s());
        const double cpu = process_cpu_seconds();
        const auto start = Clock::now();
        std::size_t sent = 0, got = 0;
        while (got < transfer) {
            if (sent < transfer) {
                sent += pair.a->ptp_send(open, data.data(), std::min(data.size(), transfer - sent));
            }
            const std::uint64_t n = pair.b->ptp_receive(accepted, buffer.data(), buffer.size());
            got += n;
            if (n == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        cpu_ms_per_mb.push_back((process_cpu_seconds() - cpu) * 1e3 / (transfer / 1e6));
        relayed.push_back(transfer / 1e6 / seconds);
        ratios.add(relayed.back(), plain.back());
    }
    // What the stream costs all threads together (guest calls, both workers and the relay),
    // which a busy machine changes less than the rate.
    state.counters["cpu_ms_per_MB"] = median_of(cpu_ms_per_mb);
    state.counters["relay_MB_per_s"] = median_of(relayed);
    state.counters["plain_tcp_MB_per_s"] = median_of(plain);
    state.counters["relay_to_plain"] = ratios.median();
}
BENCHMARK(BM_PtpTransfer)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_IdleWorkerCpu(benchmark::State& state) {
    adhoc::Client::Impl client{adhoc::Client::Impl::Options{}};
    client.start({"", "A", mac_of(1), "ULUS10000"});
    double share = 0;
    for (auto _ : state) {
        const double cpu = process_cpu_seconds();
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        share = (process_cpu_seconds() - cpu) / wall;
    }
    state.counters["cpu_percent_of_a_core"] = share * 100;
    client.shutdown();
}
BENCHMARK(BM_IdleWorkerCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
