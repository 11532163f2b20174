// A queued interrupt's round trip (queue, start at the end of an HLE call, return through the
// pseudo function) in round trips per second beside the plain end of an HLE call; and the
// vblank step with no hooks and with ten. Each iteration times a batch of the first of a pair
// and then one of the second, and the ratio counter is the median of the pairs'; nothing here
// asserts a time.
#include <benchmark/benchmark.h>

#include "bench/hle/kernel/kernel_bench_support.h"
#include "hle/kernel/kernel.h"
#include "runtime/runtime.h"

namespace {

using quorvex::AllegrexContext;
using varnel::InterruptCall;
using varnel::Kernel;

constexpr std::uint32_t kEntry = 0x08804000;
constexpr std::uint32_t kHandler = 0x08805000;
constexpr int kRun = 1000;

struct Setup {
    quorvex::Runtime runtime{32u << 20};
    Kernel kernel;

    Setup() {
        varnel::set_current_kernel(&kernel);
        kernel.install(runtime, 0, 0x08900000);
        kernel.start_loader_thread(runtime.cpu(), kEntry);
    }
    ~Setup() { varnel::set_current_kernel(nullptr); }
};

// Beside the plain end of an HLE call on the same kernel.
void BM_QueuedInterruptRoundTrip(benchmark::State& state) {
    Setup setup;
    AllegrexContext& context = setup.runtime.cpu();
    std::uint32_t completions = 0;
    const double seconds = varnel::bench::paired_batches(
        state, kRun,
        [&] {
            setup.kernel.finish(context, 1);
            benchmark::ClobberMemory();
        },
        [&] {
            InterruptCall call;
            call.handler = kHandler;
            call.count = 4;
            call.completion = [&completions](std::uint32_t) { ++completions; };
            setup.kernel.queue_interrupt(std::move(call));
            setup.kernel.finish(context, 1);
            setup.kernel.interrupt_return_stub(context);
        },
        "vs_finish");
    if (completions != state.iterations() * kRun) state.SkipWithError("a completion was lost");
    if (seconds > 0)
        state.counters["round trips/s"] = static_cast<double>(state.iterations()) * kRun / seconds;
}
BENCHMARK(BM_QueuedInterruptRoundTrip)->UseManualTime();

// Ten vblank hooks (each counts) beside a kernel without any.
void BM_VblankStepTenHooks(benchmark::State& state) {
    Setup bare;
    Setup setup;
    std::uint64_t calls = 0;
    for (int i = 0; i < 10; ++i) setup.kernel.add_vblank_hook([&calls] { ++calls; });
    const double seconds = varnel::bench::paired_batches(
        state, kRun, [&] { bare.kernel.on_vblank(); }, [&] { setup.kernel.on_vblank(); },
        "vs_no_hooks");
    benchmark::DoNotOptimize(calls);
    if (seconds > 0)
        state.counters["vblanks/s"] = static_cast<double>(state.iterations()) * kRun / seconds;
}
BENCHMARK(BM_VblankStepTenHooks)->UseManualTime();

}  // namespace
