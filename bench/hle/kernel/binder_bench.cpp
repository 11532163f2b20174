// A typed HLE call through the runtime's import table, as the guest makes one: bound for the
// current kernel (reached through the global on each call) against bound for its kernel (the
// kernel's address kept in the binding), each with a run part as a parameter. Each iteration
// times a batch of the first and then one of the second, and "vs_current_kernel" is the median
// of the pairs' ratios; nothing here asserts a time.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/hle/kernel/kernel_bench_support.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/run_parts.h"
#include "runtime/runtime.h"

namespace {

using quorvex::AllegrexContext;
using varnel::Kernel;

constexpr std::uint32_t kEntry = 0x08804000;
constexpr const char* kModule = "BenchModule";

struct Counter : varnel::RunPart {
    std::uint32_t total = 0;
};

std::uint32_t count(Counter& counter, std::uint32_t a, std::uint32_t b) {
    counter.total += a + b;
    return counter.total;
}

struct Setup {
    quorvex::Runtime runtime{32u << 20};
    // No busy clock: its steady-clock reads would hide the binder's share of a call.
    Kernel kernel{varnel::KernelSettings{.trace = false, .busy_clock = false, .no_render = true}};

    Setup() {
        kernel.install(runtime, 0, 0x08900000);
        varnel::set_current_kernel(&kernel);
        kernel.start_loader_thread(runtime.cpu(), kEntry);
        runtime.nids().add(kModule, 0x1, "count_current");
        runtime.nids().add(kModule, 0x2, "count_bound");
        runtime.register_hle(kModule, 0x1, varnel::bind_hle<&count>());
        runtime.register_hle(kModule, 0x2, varnel::bind_hle<&count>(kernel));
    }
    ~Setup() { varnel::set_current_kernel(nullptr); }

    void call(std::uint32_t nid) {
        AllegrexContext& context = runtime.cpu();
        context.gpr[AllegrexContext::kA0] = 1;
        context.gpr[AllegrexContext::kA1] = 2;
        runtime.invoke_import(kModule, nid, context);
        benchmark::DoNotOptimize(context.gpr[AllegrexContext::kV0]);
    }
};

// The call bound for its kernel, beside the one bound for the current kernel.
void BM_TypedCallBoundKernel(benchmark::State& state) {
    Setup setup;
    varnel::bench::paired_batches(
        state, 1000, [&] { setup.call(0x1); }, [&] { setup.call(0x2); }, "vs_current_kernel");
}
BENCHMARK(BM_TypedCallBoundKernel)->UseManualTime();

}  // namespace
