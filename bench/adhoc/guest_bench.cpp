// The guest's datagram calls on the program's own client: a send and an empty non-blocking
// receive against the cheapest guest ad hoc call, and a round trip from the guest through the
// server to a second client that echoes, against the same round trip between two clients
// without the guest calls. Each repetition measures the anchor and then the case; ratios are the
// medians of the pairs'.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

#include "adhoc/client_impl.h"
#include "adhoc/guest_services.h"
#include "adhoc/net_offline.h"
#include "adhoc/server.h"
#include "app/system/guest_system.h"
#include "bench/paired_ratio.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"
#include "settings/settings.h"
#include "tests/adhoc/test_peer.h"

namespace {

namespace adhoc = varnel::adhoc;
using quorvex::AllegrexContext;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kData = 0x09000000;
constexpr std::uint32_t kMac = kData, kPeer = kData + 0x10, kLength = kData + 0x20;
constexpr std::uint32_t kBuffer = kData + 0x1000;

// Set-up waits: generous for a busy machine, the bound only ends a broken run.
bool wait_for(const std::function<bool()>& condition, int timeout_ms = 60000) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double median(std::vector<double> samples) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// A guest system with the ad hoc services bound, the guest in group "G" of a loopback server,
// and an echoing second client there too.
class GuestBench {
public:
    GuestBench() {
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        port = adhoc_test::start_server(server);
        varnel::settings::Settings& user = varnel::settings::current();
        user.adhoc = true;
        user.server = "127.0.0.1:" + std::to_string(port);
        user.mac = adhoc::format_mac(adhoc_test::mac_of(1));
        registrar.emplace(runtime);
        varnel::register_adhoc(*registrar);
        system.kernel().install(runtime, 0x0880F000, 0x08900000);
        system.kernel().start_loader_thread(runtime.cpu(), 0x08804000);
        system.kernel().set_interrupts_enabled(false);
        for (int i = 0; i < 6; ++i) {
            runtime.memory().store8(kMac + i, adhoc_test::mac_of(1)[i]);
            runtime.memory().store8(kPeer + i, adhoc_test::mac_of(2)[i]);
        }
        echo->start(
            {"127.0.0.1:" + std::to_string(port), "echo", adhoc_test::mac_of(2), "QDKX58273"});
        echo->join("G");
        call("sceNetAdhocInit");
        call("sceNetAdhocctlInit", {0, 0, 0});
        runtime.memory().store8(kData + 0x80, 'G');
        runtime.memory().store8(kData + 0x81, 0);
        call("sceNetAdhocctlConnect", {kData + 0x80});
        pdp = call("sceNetAdhocPdpCreate", {kMac, 7, 65536, 0});
        echo_pdp = echo->pdp_open(7, 65536);
    }
    ~GuestBench() {
        stop_echo();
        echo->shutdown();
        adhoc::Client::get().shutdown();
    }

    // One for the whole run: the program's client is started once per process.
    static GuestBench& get() {
        static GuestBench instance;
        return instance;
    }

    bool ready() {
        return wait_for(
                   [&] { return adhoc::Client::get().in_group() && echo->peers().size() == 1; }) &&
               wait_for([&] {
                   // The relay routes once both links stand: probe until a datagram lands.
                   send(8);
                   std::this_thread::sleep_for(std::chrono::milliseconds(5));
                   return echo->pdp_receive(echo_pdp).has_value();
               });
    }

    std::uint32_t call(const char* name, std::initializer_list<std::uint32_t> arguments = {}) {
        const char* module =
            std::string_view(name).rfind("sceNetAdhocctl", 0) == 0        ? "sceNetAdhocctl"
            : std::string_view(name).rfind("sceNetAdhocDiscover", 0) == 0 ? "sceNetAdhocDiscover"
                                                                          : "sceNetAdhoc";
        AllegrexContext& context = runtime.cpu();
        unsigned index = 0;
        for (const std::uint32_t value : arguments)
            context.gpr[AllegrexContext::kA0 + index++] = value;
        runtime.invoke_import(module, nid(module, name), context);
        return context.gpr[AllegrexContext::kV0];
    }
    std::uint32_t send(std::uint32_t length) {
        return call("sceNetAdhocPdpSend", {pdp, kPeer, 7, kBuffer, length, 0, 0});
    }
    std::uint32_t receive() {
        runtime.memory().store32(kLength, 2048);
        return call("sceNetAdhocPdpRecv", {pdp, 0, 0, kBuffer, kLength, 0, 1});
    }

    void start_echo() {
        echoing = true;
        echo_thread = std::thread([this] {
            while (echoing) {
                if (auto d = echo->pdp_receive(echo_pdp))
                    echo->pdp_send(echo_pdp, d->mac, d->port, d->data.data(), d->data.size());
                else
                    std::this_thread::yield();
            }
        });
    }
    void stop_echo() {
        echoing = false;
        if (echo_thread.joinable()) echo_thread.join();
    }

    varnel::GuestSystem system{32u << 20};
    quorvex::Runtime& runtime = system.runtime();
    adhoc::Server server;
    std::uint16_t port = 0;
    std::optional<varnel::HleRegistrar> registrar;
    std::unique_ptr<adhoc::Client::Impl> echo =
        std::make_unique<adhoc::Client::Impl>(adhoc::Client::Impl::Options{});
    std::uint32_t pdp = 0;
    int echo_pdp = 0;
    std::atomic<bool> echoing{false};
    std::thread echo_thread;

private:
    static std::uint32_t nid(std::string_view module, std::string_view name) {
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            if (module == row.module && name == row.name) return row.nid;
        return 0;
    }
};

template <typename Call>
double per_call_us(Call&& call, int count) {
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) call();
    return micros(Clock::now() - start) / count;
}

void BM_GuestPdpCalls(benchmark::State& state) {
    GuestBench& bench = GuestBench::get();
    if (!bench.ready()) {
        state.SkipWithError("the guest did not reach the other client");
        return;
    }
    std::vector<double> send_us, receive_us, baseline_us;
    quorvex::bench::PairedRatios send_ratios, receive_ratios;
    for (auto _ : state) {
        baseline_us.push_back(
            per_call_us([&] { bench.call("sceNetAdhocDiscoverGetStatus"); }, 20000));
        send_us.push_back(per_call_us([&] { bench.send(64); }, 20000));
        while (bench.echo->pdp_receive(bench.echo_pdp)) {}
        receive_us.push_back(per_call_us([&] { bench.receive(); }, 20000));
        send_ratios.add(send_us.back(), baseline_us.back());
        receive_ratios.add(receive_us.back(), baseline_us.back());
    }
    state.counters["pdp_send_us"] = median(send_us);
    state.counters["empty_pdp_recv_us"] = median(receive_us);
    state.counters["trivial_call_us"] = median(baseline_us);
    state.counters["send_ratio"] = send_ratios.median();
    state.counters["recv_ratio"] = receive_ratios.median();
}
BENCHMARK(BM_GuestPdpCalls)->Iterations(9)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_GuestPdpRoundTrip(benchmark::State& state) {
    GuestBench& bench = GuestBench::get();
    if (!bench.ready()) {
        state.SkipWithError("the guest did not reach the other client");
        return;
    }
    while (bench.echo->pdp_receive(bench.echo_pdp)) {}
    // Anchor: the same route between the echo and a second bare client, no guest calls.
    adhoc::Client::Impl other{adhoc::Client::Impl::Options{}};
    other.start(
        {"127.0.0.1:" + std::to_string(bench.port), "bare", adhoc_test::mac_of(3), "QDKX58273"});
    other.join("G");
    const int op = other.pdp_open(7, 65536);
    const std::string payload(64, 'b');
    const bool routed = wait_for([&] {
        other.pdp_send(op, adhoc_test::mac_of(2), 7, payload.data(), payload.size());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return bench.echo->pdp_receive(bench.echo_pdp).has_value();
    });
    if (!routed) {
        other.shutdown();
        state.SkipWithError("the bare client did not reach the echo");
        return;
    }
    while (bench.echo->pdp_receive(bench.echo_pdp)) {}
    while (other.pdp_receive(op)) {}
    while (bench.receive() == 0) {}
    bench.start_echo();
    // Each repetition makes a block of bare round trips and then one of the guest's: a guest
    // trip made right after a single bare one takes several times as long as one in a run of
    // them. The ratio is the median of the blocks' median ratios.
    constexpr int kBlock = 50;
    std::vector<double> bare, guest;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        std::vector<double> bare_block, guest_block;
        for (int i = 0; i < kBlock; ++i) {
            const auto start = Clock::now();
            other.pdp_send(op, adhoc_test::mac_of(2), 7, payload.data(), payload.size());
            while (!other.pdp_receive(op)) std::this_thread::yield();
            bare_block.push_back(micros(Clock::now() - start));
        }
        for (int i = 0; i < kBlock; ++i) {
            const auto start = Clock::now();
            bench.send(64);
            while (bench.receive() != 0) std::this_thread::yield();
            guest_block.push_back(micros(Clock::now() - start));
        }
        ratios.add(median(guest_block), median(bare_block));
        bare.insert(bare.end(), bare_block.begin(), bare_block.end());
        guest.insert(guest.end(), guest_block.begin(), guest_block.end());
    }
    bench.stop_echo();
    other.shutdown();
    state.counters["guest_median_us"] = median(guest);
    state.counters["bare_median_us"] = median(bare);
    state.counters["ratio"] = ratios.median();
}
BENCHMARK(BM_GuestPdpRoundTrip)->Iterations(10)->UseRealTime();

}  // namespace
