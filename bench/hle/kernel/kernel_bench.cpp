// The end of every HLE call (finish) against its floor, one steady-clock read; and a two-thread
// ping-pong (wake the other, block yourself) in switches per second against the floor of a
// switch, copying two CPU contexts. Each iteration times a batch of the floor and then one of
// the case, and the ratio counter is the median of the pairs'; nothing here asserts a time.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/hle/kernel/kernel_bench_support.h"
#include "hle/kernel/kernel.h"
#include "runtime/runtime.h"

namespace {

using quorvex::AllegrexContext;
using varnel::Kernel;
using varnel::Thread;
using varnel::WaitKind;
using varnel::WaitState;

constexpr std::uint32_t kEntry = 0x08804000;
constexpr int kRun = 1000;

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

// The common path: less urgent threads are ready (the argument: how many), so finish looks but
// does not switch.
void BM_Finish(benchmark::State& state) {
    Setup setup;
    for (std::int64_t i = 0; i < state.range(0); ++i) setup.spawn(40);
    AllegrexContext& context = setup.runtime.cpu();
    std::uint32_t result = 0;
    varnel::bench::paired_batches(
        state, kRun, [] { benchmark::DoNotOptimize(std::chrono::steady_clock::now()); },
        [&] {
            setup.kernel.finish(context, ++result);
            benchmark::ClobberMemory();
        },
        "vs_clock_read");
}
BENCHMARK(BM_Finish)->Arg(1)->Arg(40)->UseManualTime();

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
    // The floor: two CPU contexts copied, as a switch must.
    AllegrexContext live;
    AllegrexContext saved[2];
    unsigned turn = 0;
    const double seconds = varnel::bench::paired_batches(
        state, kRun,
        [&] {
            saved[turn] = live;
            turn ^= 1;
            live = saved[turn];
            benchmark::ClobberMemory();
        },
        [&] {
            setup.kernel.wake(*threads[other], 0);
            setup.kernel.block(context, sleep, 0);
            other ^= 1;
        },
        "vs_copy_two_contexts");
    if (setup.runtime.stopped()) state.SkipWithError("the ping-pong deadlocked");
    if (seconds > 0)
        state.counters["switches/s"] = static_cast<double>(state.iterations()) * kRun / seconds;
}
BENCHMARK(BM_PingPong)->UseManualTime();

}  // namespace
