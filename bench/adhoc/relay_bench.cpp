// The relay on loopback: datagram round trips, stream throughput against a plain TCP copy,
// the server's CPU use under steady game traffic, and latency as players are added. Each
// figure is reported beside a baseline measured in the same run; the round trip and the stream
// measure the plain baseline and the relay one right after the other in each repetition and
// report the median of the pairs' ratios.

#include "adhoc/server.h"
#include "bench/paired_ratio.h"
#include "tests/adhoc/test_peer.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace {

using namespace adhoc_test;
namespace adhoc = varnel::adhoc;
namespace relay = varnel::adhoc::relay;
using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double percentile(std::vector<double> samples, double p) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1))];
}

// A connected pair of plain loopback sockets: the baseline for every figure.
std::pair<Peer, Peer> plain_pair() {
    const platform::SocketHandle listener = platform::open_tcp(platform::AddressFamily::ipv4);
    platform::bind_socket(listener, loopback(0));
    platform::listen_socket(listener, 1);
    Peer client(platform::local_address(listener).port());
    Peer server_side;
    platform::SocketAddress peer;
    server_side.adopt(platform::accept_socket(listener, peer));
    platform::close_socket(listener);
    return {std::move(client), std::move(server_side)};
}

std::string frame(const Mac& to, std::uint16_t port, std::size_t size) {
    return relay::pdp_header(to, port, static_cast<std::uint32_t>(size)) + std::string(size, 'd');
}

// Hundreds of players with their links, both ends in this process, need more than 1024 files.
void raise_file_limit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

// A link's init can still be on its way when the other side's first datagram reaches the relay,
// which then drops it: sends until one datagram has come through, then drops any late copy.
// False when none came through within the peers' usual wait.
bool first_through(Peer& from, Peer& to, const std::string& datagram) {
    const auto give_up = Clock::now() + std::chrono::milliseconds(wait_ms);
    while (Clock::now() < give_up) {
        if (!from.send(datagram)) return false;
        if (wait_readable(to.fd(), 50)) {
            if (!to.read(datagram.size())) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            to.discard_pending();
            return true;
        }
    }
    return false;
}

// One round trip from a to b and back; false when a datagram did not come through.
bool round_trip(Peer& a, Peer& b, const std::string& to_b, const std::string& to_a) {
    return a.send(to_b) && b.read(to_b.size()) && b.send(to_a) && a.read(to_a.size());
}

// Players logged in and grouped in fours, each but the first `unlinked` with one datagram link
// on port 7.
struct Fleet {
    struct Link {
        Peer peer;
        int player;
        std::uint16_t port;
    };

    adhoc::Server server;
    std::uint16_t port = 0;
    std::vector<Player> players;
    std::vector<Link> links;

    explicit Fleet(int count, int unlinked = 0) {
        raise_file_limit();
        // Every player connects from 127.0.0.1 here, so one address may hold every place.
        adhoc::ServerConfig config;
        config.players_per_address = 256;
        port = start_server(server, config);
        players.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            players.emplace_back(port, mac_of(i + 1), "p" + std::to_string(i));
            players.back().join("G" + std::to_string(i / 4), i % 4);
        }
        for (int i = unlinked; i < count; ++i) add_link(i, 7);
        players.front().barrier();
    }

    void add_link(int player, std::uint16_t link_port) {
        Peer peer(adhoc::relay_port_for(port));
        peer.send(relay::init(relay::InitType::datagram, mac_of(player + 1), link_port, {}, 0));
        links.push_back(Link{std::move(peer), player, link_port});
    }

    // Every link sends one datagram to the same port of the next member of its group.
    void send_round(std::size_t payload) {
        const int count = static_cast<int>(players.size());
        for (auto& link : links) {
            const int group_start = link.player / 4 * 4;
            const int group_size = std::min(4, count - group_start);
            if (group_size < 2) continue;
            const int to = group_start + (link.player - group_start + 1) % group_size;
            link.peer.send(frame(mac_of(to + 1), link.port, payload));
        }
    }

    void drain() {
        for (auto& link : links) link.peer.discard_pending();
        for (auto& player : players) player.control.discard_pending();
    }
};

// Median and 99th percentile of a 64-byte datagram's round trip A -> relay -> B -> relay -> A,
// against a plain loopback TCP round trip made just before it in each repetition; "p50_ratio"
// is the median of the pairs' ratios.
void BM_DatagramRoundTrip(benchmark::State& state) {
    auto [x, y] = plain_pair();
    const std::string ping(relay::pdp_header_size + 64, 'x');
    Fleet fleet(2);
    Peer& a = fleet.links[0].peer;
    Peer& b = fleet.links[1].peer;
    const std::string to_b = frame(mac_of(2), 7, 64);
    const std::string to_a = frame(mac_of(1), 7, 64);
    std::vector<double> plain, relayed;
    quorvex::bench::PairedRatios ratios;
    if (!first_through(a, b, to_b) || !first_through(b, a, to_a)) {
        state.SkipWithError("the relay did not pass the first datagrams");
        return;
    }
    for (auto _ : state) {
        auto start = Clock::now();
        x.send(ping);
        y.read(ping.size());
        y.send(ping);
        x.read(ping.size());
        plain.push_back(micros(Clock::now() - start));
        start = Clock::now();
        if (!round_trip(a, b, to_b, to_a)) {
            state.SkipWithError("a relayed datagram did not come through");
            return;
        }
        relayed.push_back(micros(Clock::now() - start));
        ratios.add(relayed.back(), plain.back());
    }
    state.counters["relay_p50_us"] = percentile(relayed, 0.5);
    state.counters["relay_p99_us"] = percentile(relayed, 0.99);
    state.counters["plain_p50_us"] = percentile(plain, 0.5);
    state.counters["plain_p99_us"] = percentile(plain, 0.99);
    state.counters["p50_ratio"] = ratios.median();
}
BENCHMARK(BM_DatagramRoundTrip)->Iterations(5000)->UseRealTime();

// 100 MiB through a relayed stream in blocks of 64 KiB, against the same bytes over one plain
// loopback connection.
constexpr std::size_t transfer_bytes = 100u << 20;
constexpr std::size_t block_bytes = 65536;

double copy_rate(Peer& from, Peer& to, const std::string& chunk) {
    const auto start = Clock::now();
    std::thread writer([&] {
        for (std::size_t sent = 0; sent < transfer_bytes; sent += block_bytes) from.send(chunk);
    });
    to.drain_exactly(transfer_bytes / block_bytes * chunk.size());
    writer.join();
    return static_cast<double>(transfer_bytes) / (1 << 20) /
           std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_StreamTransfer(benchmark::State& state) {
    std::string chunk;
    adhoc::wire::put32(chunk, block_bytes);
    chunk += std::string(block_bytes, 's');
    double plain = 0;
    double relayed = 0;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        {
            auto [x, y] = plain_pair();
            plain = copy_rate(x, y, chunk);
        }
        Fleet fleet(2);
        Peer listen = Peer(adhoc::relay_port_for(fleet.port));
        listen.send(relay::init(relay::InitType::listen, mac_of(2), 20, {}, 0));
        Peer connect(adhoc::relay_port_for(fleet.port));
        connect.send(relay::init(relay::InitType::connect, mac_of(1), 3000, mac_of(2), 20));
        listen.read(relay::ptp_notice_size);
        Peer accept(adhoc::relay_port_for(fleet.port));
        accept.send(relay::init(relay::InitType::accept, mac_of(2), 20, mac_of(1), 3000));
        accept.read(relay::ptp_notice_size);
        connect.read(relay::ptp_notice_size);
        relayed = copy_rate(connect, accept, chunk);
        ratios.add(relayed, plain);
    }
    state.counters["relay_MiB_per_s"] = relayed;
    state.counters["plain_MiB_per_s"] = plain;
    state.counters["relay_to_plain"] = ratios.median();
}
// Twenty-one pairs: on a shared machine the median of five moved between a third and the whole
// of the plain rate from one run to the next.
BENCHMARK(BM_StreamTransfer)->Iterations(21)->UseRealTime()->Unit(benchmark::kMillisecond);

double cpu_seconds(clockid_t id) {
    timespec t{};
    clock_gettime(id, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// 16 players with 2 datagram links each, every link sending 60 datagrams a second for 3 s.
// The server's CPU is the process's less this thread's (the clients), as a share of one core.
void BM_GameTrafficCpu(benchmark::State& state) {
    double server_share = 0;
    double idle_share = 0;
    std::uint64_t relayed = 0;
    for (auto _ : state) {
        Fleet fleet(16);
        for (int i = 0; i < 16; ++i) fleet.add_link(i, 8);
        fleet.players.front().barrier();
        auto measure = [&](bool traffic) {
            const double process0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
            const double self0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
            const auto start = Clock::now();
            for (int tick = 0; tick < 180; ++tick) {
                if (traffic) fleet.send_round(128);
                fleet.drain();
                std::this_thread::sleep_until(start +
                                              std::chrono::microseconds(16667) * (tick + 1));
            }
            const double wall = std::chrono::duration<double>(Clock::now() - start).count();
            return ((cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process0) -
                    (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - self0)) /
                   wall;
        };
        idle_share = measure(false);
        server_share = measure(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the next status snapshot
        relayed = fleet.server.status().relayed_packets;
    }
    state.counters["server_cpu_percent"] = server_share * 100;
    state.counters["idle_server_cpu_percent"] = idle_share * 100;
    state.counters["relayed_datagrams"] = static_cast<double>(relayed);
}
BENCHMARK(BM_GameTrafficCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// One member of a group of 8 sends chat as fast as its socket takes it for 3 s, from an address
// of its own; the others read what reaches them. The server's CPU is the process's less this
// thread's and the flooder's, as a share of one core, beside the same 3 s without the flood.
void BM_ChatFloodCpu(benchmark::State& state) {
    double flood_share = 0;
    double idle_share = 0;
    double flooded_mib = 0;
    for (auto _ : state) {
        adhoc::Server server;
        const std::uint16_t port = start_server(server);
        std::vector<Player> group;
        group.reserve(8);
        for (int i = 0; i < 8; ++i) {
            group.emplace_back(port, mac_of(i + 1), "p" + std::to_string(i), 0,
                               i == 0 ? loopback_host(2) : 0);
            group.back().join("G", i);
        }
        group.back().barrier();
        auto measure = [&](bool flood) {
            std::atomic<bool> stop{false};
            std::atomic<double> flooder_cpu{0};
            std::atomic<std::size_t> sent{0};
            std::thread flooder([&] {
                const double self0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
                std::string batch;
                for (int i = 0; i < 1000; ++i) batch += client_chat("flood flood flood flood");
                // Non-blocking, so the thread can stop while the server holds the rest back.
                platform::set_nonblocking(group[0].control.fd());
                std::size_t offset = 0;  // into the batch, sent over and over whole
                while (flood && !stop.load()) {
                    const long n = platform::send_bytes(
                        group[0].control.fd(), batch.data() + offset, batch.size() - offset);
                    if (n > 0) {
                        sent += static_cast<std::size_t>(n);
                        offset = (offset + static_cast<std::size_t>(n)) % batch.size();
                    } else {
                        platform::PollEntry entry{group[0].control.fd(), platform::poll_write};
                        platform::poll_sockets(&entry, 1, 10);
                    }
                }
                flooder_cpu = cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - self0;
            });
            const double process0 = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
            const double self0 = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
            const auto start = Clock::now();
            while (Clock::now() - start < std::chrono::seconds(3)) {
                for (std::size_t i = 1; i < group.size(); ++i) group[i].control.discard_pending();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            stop = true;
            flooder.join();
            const double wall = std::chrono::duration<double>(Clock::now() - start).count();
            if (flood) flooded_mib = static_cast<double>(sent.load()) / (1 << 20);
            return ((cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - process0) -
                    (cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - self0) - flooder_cpu.load()) /
                   wall;
        };
        idle_share = measure(false);
        flood_share = measure(true);
    }
    state.counters["server_cpu_percent"] = flood_share * 100;
    state.counters["idle_server_cpu_percent"] = idle_share * 100;
    state.counters["flood_MiB_taken"] = flooded_mib;
}
BENCHMARK(BM_ChatFloodCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Round trips between two players while the others, grouped in fours, send 60 datagrams a
// second each. The server holds at most 256 player connections, and as many relay links from
// one address: the pair's links are their players' only ones.
void BM_LatencyWithPlayers(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    std::vector<double> samples;
    for (auto _ : state) {
        Fleet fleet(count, 2);
        Peer a(adhoc::relay_port_for(fleet.port));
        a.send(relay::init(relay::InitType::datagram, mac_of(1), 9, {}, 0));
        Peer b(adhoc::relay_port_for(fleet.port));
        b.send(relay::init(relay::InitType::datagram, mac_of(2), 9, {}, 0));
        fleet.players.front().barrier();
        const std::string to_b = frame(mac_of(2), 9, 64);
        const std::string to_a = frame(mac_of(1), 9, 64);
        if (!first_through(a, b, to_b) || !first_through(b, a, to_a)) {
            state.SkipWithError("the relay did not pass the first datagrams");
            return;
        }
        const auto start = Clock::now();
        for (int tick = 0; tick < 120; ++tick) {
            fleet.send_round(128);
            for (int k = 0; k < 4; ++k) {
                const auto t0 = Clock::now();
                if (!round_trip(a, b, to_b, to_a)) {
                    state.SkipWithError("a relayed datagram did not come through");
                    return;
                }
                samples.push_back(micros(Clock::now() - t0));
            }
            fleet.drain();
            std::this_thread::sleep_until(start + std::chrono::microseconds(16667) * (tick + 1));
        }
    }
    state.counters["players"] = count;
    state.counters["p50_us"] = percentile(samples, 0.5);
    state.counters["p99_us"] = percentile(samples, 0.99);
}
BENCHMARK(BM_LatencyWithPlayers)
    ->Arg(16)
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
