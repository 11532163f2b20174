// The end of every HLE call (finish) against its floor, one steady-clock read; and a two-thread
// ping-pong (wake the other, block yourself) in switches per second against the floor of a
// switch, copying two CPU contexts. Compare the pairs; nothing here asserts a time.
#include <benchmark/benchmark.h>

#include <chrono>

#include "hle/kernel/kernel.h"
#include "runtime/runtime.h"

namespace {

using quorvex::AllegrexContext;
using varnel::Kernel;
using varnel::Thread;
using varnel::WaitKind;
using varnel::WaitState;

constexpr std::uint32_t kEntry = 0x08804000;

struct Setup {
    quorvex::Runtime runtime{32u << 20};
    Kernel kernel;

    Setup() {
        kernel.install(runtime, 0, 0x08900000);
        kernel.start_loader_thread(runtime.cpu(), kEntry);
    }
    Thread& spawn(std::uint32_t priority) {
        const int uid = kernel.create_thread("peer", kEntry + 0x100, priority, 0x1000, 0, 0);
        kernel.start_thread(runtime.cpu(), uid, 0, 0);
        return *kernel.find_thread(uid);
    }
};

void BM_SteadyClockRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(std::chrono::steady_clock::now());
}
BENCHMARK(BM_SteadyClockRead);

// The common path: less urgent threads are ready (the argument: how many), so finish looks but
// does not switch.
void BM_Finish(benchmark::State& state) {
    Setup setup;
    for (std::int64_t i = 0; i < state.range(0); ++i) setup.spawn(40);
    AllegrexContext& context = setup.runtime.cpu();
    std::uint32_t result = 0;
    for (auto _ : state) {
        setup.kernel.finish(context, ++result);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Finish)->Arg(1)->Arg(40);

void BM_CopyTwoContexts(benchmark::State& state) {
    AllegrexContext live;
    AllegrexContext saved[2];
    unsigned turn = 0;
    for (auto _ : state) {
        saved[turn] = live;
        turn ^= 1;
        live = saved[turn];
        benchmark::ClobberMemory();
    }
    state.counters["switches/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CopyTwoContexts);

// Each iteration the running thread wakes the sleeping one and goes to sleep itself: one switch.
void BM_PingPong(benchmark::State& state) {
    Setup setup;
    Thread* threads[2] = {setup.kernel.current_thread(), &setup.spawn(32)};
    AllegrexContext& context = setup.runtime.cpu();
    WaitState sleep;
    sleep.kind = WaitKind::sleep;
    // Start with the peer asleep.
    setup.kernel.block(context, sleep, 0);  // the peer runs
    setup.kernel.wake(*threads[0], 0);
    setup.kernel.block(context, sleep, 0);  // back to the first thread; the peer sleeps
    unsigned other = 1;
    for (auto _ : state) {
        setup.kernel.wake(*threads[other], 0);
        setup.kernel.block(context, sleep, 0);
        other ^= 1;
    }
    if (setup.runtime.stopped()) state.SkipWithError("the ping-pong deadlocked");
    state.counters["switches/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PingPong);

}  // namespace
