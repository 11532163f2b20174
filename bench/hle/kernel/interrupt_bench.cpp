// A queued interrupt's round trip (queue, start at the end of an HLE call, return through the
// pseudo function) in round trips per second beside the plain end of an HLE call; and the
// vblank step with no hooks and with ten. Compare the pairs; nothing here asserts a time.
#include <benchmark/benchmark.h>

#include "hle/kernel/kernel.h"
#include "runtime/runtime.h"

namespace {

using quorvex::AllegrexContext;
using varnel::InterruptCall;
using varnel::Kernel;

constexpr std::uint32_t kEntry = 0x08804000;
constexpr std::uint32_t kHandler = 0x08805000;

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

void BM_FinishWithoutInterrupt(benchmark::State& state) {
    Setup setup;
    AllegrexContext& context = setup.runtime.cpu();
    for (auto _ : state) {
        setup.kernel.finish(context, 1);
        benchmark::ClobberMemory();
    }
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FinishWithoutInterrupt);

void BM_QueuedInterruptRoundTrip(benchmark::State& state) {
    Setup setup;
    AllegrexContext& context = setup.runtime.cpu();
    std::uint32_t completions = 0;
    for (auto _ : state) {
        InterruptCall call;
        call.handler = kHandler;
        call.count = 4;
        call.completion = [&completions](std::uint32_t) { ++completions; };
        setup.kernel.queue_interrupt(std::move(call));
        setup.kernel.finish(context, 1);
        setup.kernel.interrupt_return_stub(context);
    }
    if (completions != state.iterations()) state.SkipWithError("a completion was lost");
    state.counters["round trips/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QueuedInterruptRoundTrip);

// The argument: how many vblank hooks (each counts).
void BM_VblankStep(benchmark::State& state) {
    Setup setup;
    std::uint64_t calls = 0;
    for (std::int64_t i = 0; i < state.range(0); ++i)
        setup.kernel.add_vblank_hook([&calls] { ++calls; });
    for (auto _ : state) setup.kernel.on_vblank();
    benchmark::DoNotOptimize(calls);
    state.counters["vblanks/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VblankStep)->Arg(0)->Arg(10);

}  // namespace
