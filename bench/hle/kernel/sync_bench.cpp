// Semaphore ping-pong between two guest threads through the thread manager's bound imports
// (each thread signals the other's semaphore and waits on its own: one signal and wait pair
// per switch) against the bare two-thread switch of the kernel (wake the other, block
// yourself) in the same run. The ratio counter says what the services add to a switch;
// nothing here asserts a time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "bench/paired_ratio.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/threadman.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"

namespace {

using quorvex::AllegrexContext;
using varnel::Kernel;
using varnel::Thread;
using varnel::WaitKind;
using varnel::WaitState;

constexpr std::uint32_t kEntry = 0x08804000;
constexpr std::uint32_t kReturn = 0x08806000;
constexpr const char* kThreads = "ThreadManForUser";

std::uint32_t nid_of(std::string_view name) {
    for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
        if (row.module == kThreads && row.name == name) return row.nid;
    return 0;
}

struct Setup {
    quorvex::Runtime runtime{32u << 20};
    Kernel kernel;
    std::optional<varnel::HleRegistrar> registrar;

    Setup() {
        kernel.install(runtime, 0, 0x08900000);
        varnel::set_current_kernel(&kernel);
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        registrar.emplace(runtime);  // it reads the names the table holds now
        varnel::register_threadman(*registrar);
        kernel.start_loader_thread(runtime.cpu(), kEntry);
    }
    ~Setup() { varnel::set_current_kernel(nullptr); }

    Thread& spawn(std::uint32_t priority) {
        const int uid = kernel.create_thread("peer", kEntry + 0x100, priority, 0x1000, 0, 0);
        kernel.start_thread(runtime.cpu(), uid, 0, 0);
        return *kernel.find_thread(uid);
    }
    std::uint32_t call(std::uint32_t nid, std::uint32_t a0, std::uint32_t a1) {
        AllegrexContext& context = runtime.cpu();
        context.gpr[AllegrexContext::kA0] = a0;
        context.gpr[AllegrexContext::kA1] = a1;
        context.gpr[AllegrexContext::kA2] = 0;
        context.gpr[AllegrexContext::kRa] = kReturn;
        runtime.invoke_import(kThreads, nid, context);
        return context.gpr[AllegrexContext::kV0];
    }
};

// The kernel's own switch: wake the other thread, block yourself.
struct BareSwitch {
    Setup setup;
    Thread* threads[2];
    WaitState sleep;
    unsigned other = 1;

    BareSwitch() {
        threads[0] = setup.kernel.current_thread();
        threads[1] = &setup.spawn(32);
        sleep.kind = WaitKind::sleep;
        AllegrexContext& context = setup.runtime.cpu();
        setup.kernel.block(context, sleep, 0);  // the peer runs
        setup.kernel.wake(*threads[0], 0);
        setup.kernel.block(context, sleep, 0);  // back to the first; the peer sleeps
    }
    void step() {
        setup.kernel.wake(*threads[other], 0);
        setup.kernel.block(setup.runtime.cpu(), sleep, 0);
        other ^= 1;
    }
};

// Each thread's turn: signal the other's semaphore, wait on its own.
struct SemaphorePingPong {
    Setup setup;
    std::uint32_t signal = nid_of("sceKernelSignalSema");
    std::uint32_t wait = nid_of("sceKernelWaitSema");
    std::uint32_t create = nid_of("sceKernelCreateSema");
    std::uint32_t semas[2];
    unsigned turn = 0;

    SemaphorePingPong() {
        setup.spawn(32);
        for (std::uint32_t& sema : semas) {
            AllegrexContext& context = setup.runtime.cpu();
            context.gpr[AllegrexContext::kA2] = 0;  // initial count
            context.gpr[AllegrexContext::kA3] = 1;  // maximum
            context.gpr[AllegrexContext::kA0] = 0;
            context.gpr[AllegrexContext::kA1] = 0;
            context.gpr[AllegrexContext::kRa] = kReturn;
            setup.runtime.invoke_import(kThreads, create, context);
            sema = context.gpr[AllegrexContext::kV0];
        }
        // The first thread waits: the peer is current from now on, and turns alternate.
        setup.call(wait, semas[0], 1);
        turn = 1;
    }
    void step() {
        setup.call(signal, semas[turn ^ 1], 1);
        setup.call(wait, semas[turn], 1);
        turn ^= 1;
    }
};

template <typename PingPong>
void run(benchmark::State& state, const char* counter) {
    PingPong pingpong;
    for (auto _ : state) pingpong.step();
    const std::int32_t before = pingpong.setup.kernel.current_uid();
    pingpong.step();
    if (pingpong.setup.runtime.stopped() || pingpong.setup.kernel.current_uid() == before)
        state.SkipWithError("the ping-pong did not switch threads");
    state.counters[counter] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BareSwitch(benchmark::State& state) { run<BareSwitch>(state, "switches/s"); }
BENCHMARK(BM_BareSwitch);

void BM_SemaphorePingPong(benchmark::State& state) { run<SemaphorePingPong>(state, "pairs/s"); }
BENCHMARK(BM_SemaphorePingPong);

// Both in one measurement, interleaved in rounds so that both see the same machine: the cost
// of a semaphore pair as a multiple of a bare switch, the median of the rounds' ratios.
void BM_SemaphorePairPerBareSwitch(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    constexpr int kRound = 2000;
    BareSwitch bare;
    SemaphorePingPong sema;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        auto start = clock::now();
        for (int i = 0; i < kRound; ++i) bare.step();
        const clock::duration bare_time = clock::now() - start;
        start = clock::now();
        for (int i = 0; i < kRound; ++i) sema.step();
        const clock::duration sema_time = clock::now() - start;
        ratios.add(static_cast<double>(sema_time.count()), static_cast<double>(bare_time.count()));
    }
    if (bare.setup.runtime.stopped() || sema.setup.runtime.stopped())
        state.SkipWithError("a ping-pong deadlocked");
    state.counters["pair/switch"] = ratios.median();
}
BENCHMARK(BM_SemaphorePairPerBareSwitch);

}  // namespace
