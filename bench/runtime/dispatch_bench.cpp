// Dispatch loop, chained calls and import calls, each reported as a rate and as the median ratio
// to a plain host baseline measured beside it in each repetition: top-level dispatches of trivial
// units against an indirect call through a table, direct and slot-1 chained calls against a
// plain indirect call, cached import calls through a generated stub against a std::function
// call. Two interpreted guest loops give the top-level dispatch rate of guest code without
// translation and how long the default dispatch limit lasts at that rate.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>

#include "bench/paired_ratio.h"
#include "runtime/base/error.h"
#include "runtime/cpu/interpreter.h"
#include "runtime/loader/elf.h"
#include "runtime/thread_identity.h"
#include "tests/runtime/dispatch/dispatch_support.h"

namespace quorvex::dispatch_test {
namespace {

constexpr double kDefaultDispatchLimit = 4e9;

using bench::PairedRatios;
using bench::seconds_of;

// Sets the rate of `count` operations in `seconds`, the baseline's rate over the same repetitions
// and the median ratio of the paired repetitions.
void report(benchmark::State& state, double count, double seconds, double baseline_count,
            double baseline_seconds, const PairedRatios& ratios) {
    state.counters["per_second"] = count / seconds;
    state.counters["baseline_per_second"] = baseline_count / baseline_seconds;
    state.counters["vs_baseline"] = ratios.median();
}

// ---- top-level dispatches of trivial units --------------------------------------------------

constexpr std::uint32_t kRingWords = 1024;

void ring_entry(CorpusRuntime&, AllegrexContext& c, std::uint16_t, const AotFastView&) {
    c.pc = c.pc + 4 == kUnitBase + 4 * kRingWords ? kUnitBase : c.pc + 4;
}

// The baseline: what the loop would cost with a table of function pointers and nothing else.
__attribute__((noinline)) void ring_step(CorpusRuntime&, AllegrexContext& c) {
    c.pc = c.pc + 4 == kUnitBase + 4 * kRingWords ? kUnitBase : c.pc + 4;
}

// Seconds of `count` calls through the baseline's table; the context's pc is left as it was.
double table_call_seconds(Runtime& runtime, std::uint64_t count) {
    static TranslatedFunction table[kRingWords];
    for (auto& f : table) f = &ring_step;
    benchmark::DoNotOptimize(table);
    AllegrexContext& c = runtime.cpu();
    const std::uint32_t pc = c.pc;
    c.pc = kUnitBase;
    const double seconds = seconds_of([&] {
        for (std::uint64_t i = 0; i < count; ++i) table[(c.pc - kUnitBase) >> 2](runtime, c);
    });
    c.pc = pc;
    return seconds;
}

// Each repetition: the baseline's table calls, then the dispatches.
void BM_TopLevelDispatch(benchmark::State& state) {
    constexpr std::uint64_t kDispatches = 20'000'000;
    Runtime runtime(0x2000000);
    register_unit<&ring_entry>(runtime, 0, 4 * kRingWords);
    double seconds = 0, baseline_seconds = 0;
    PairedRatios ratios;
    for (auto _ : state) {
        const double baseline = table_call_seconds(runtime, kDispatches);
        const double dispatched = seconds_of([&] { runtime.run(kUnitBase, kDispatches); });
        if (runtime.stop_reason().rfind("Dispatch limit reached", 0) != 0)
            state.SkipWithError(runtime.stop_reason().c_str());
        seconds += dispatched;
        baseline_seconds += baseline;
        ratios.add(baseline, dispatched);  // the rate's ratio: the baseline's time over ours
    }
    const double count = static_cast<double>(kDispatches) * state.iterations();
    report(state, count, seconds, count, baseline_seconds, ratios);
}
BENCHMARK(BM_TopLevelDispatch)->Unit(benchmark::kMillisecond)->Iterations(9);

// ---- chained calls --------------------------------------------------------------------------

constexpr std::uint32_t kCallerUnit = 1;
constexpr std::uint32_t kCallee = unit_address(2);
constexpr std::uint32_t kCallsPerDispatch = 1'000'000;

void callee_entry(CorpusRuntime&, AllegrexContext& c, std::uint16_t, const AotFastView&) {
    c.gpr[v0] += 1;
    c.pc = c.gpr[ra];
}

template <CallForm Form>
void caller_entry(CorpusRuntime& runtime, AllegrexContext& c, std::uint16_t,
                  const AotFastView& view) {
    constexpr std::uint32_t kAfter = unit_address(kCallerUnit) + 8;
    for (std::uint32_t i = 0; i < kCallsPerDispatch; ++i) {
        c.gpr[ra] = kAfter;
        bool returned;
        if constexpr (Form == CallForm::direct) {
            returned = runtime.invoke_chained_direct<&callee_entry, 2, 1, kCallee>(c, &view);
        } else {
            c.pc = kCallee;
            returned = runtime.invoke_chained_call(c, &view);
        }
        if (!returned || c.pc != kAfter) return;
    }
    c.pc = kExit;
}

__attribute__((noinline)) void plain_callee(AllegrexContext& c) { c.gpr[v0] += 1; }

template <CallForm Form>
void BM_ChainedCall(benchmark::State& state) {
    Runtime runtime(0x2000000);
    register_unit<&caller_entry<Form>>(runtime, kCallerUnit, 16);
    register_unit<&callee_entry>(runtime, 2, 16);
    prepare_call(runtime, 0);
    AllegrexContext& c = runtime.cpu();
    void (*volatile callee)(AllegrexContext&) = &plain_callee;
    double seconds = 0, baseline_seconds = 0;
    PairedRatios ratios;
    for (auto _ : state) {
        const double baseline = seconds_of([&] {
            for (std::uint32_t i = 0; i < kCallsPerDispatch; ++i) callee(c);
        });
        c.gpr[v0] = 0;
        const double chained = seconds_of([&] { runtime.run(unit_address(kCallerUnit), 20); });
        if (c.gpr[v0] != kCallsPerDispatch) state.SkipWithError("a chained call came back false");
        seconds += chained;
        baseline_seconds += baseline;
        ratios.add(baseline, chained);
    }
    const double count = static_cast<double>(kCallsPerDispatch) * state.iterations();
    report(state, count, seconds, count, baseline_seconds, ratios);
}
BENCHMARK(BM_ChainedCall<CallForm::direct>)
    ->Name("BM_ChainedCall/direct")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainedCall<CallForm::slot>)
    ->Name("BM_ChainedCall/slot1")
    ->Unit(benchmark::kMillisecond);

// ---- cached import calls --------------------------------------------------------------------

inline constexpr char kModule[] = "DispatchHost";
constexpr std::uint32_t kNid = 0x0A0B0C0D;

// The generated stub of one import, as the translator emits it.
void generated_stub(CorpusRuntime& runtime, AllegrexContext& c) {
    const RuntimeExecutionContextToken token = runtime.capture_execution_context();
    const std::uint32_t pc = c.pc;
    const std::uint32_t return_address = c.gpr[ra];
    runtime.invoke_import_cached(0, kModule, kNid, c);
    if (runtime.stopped()) return;
    if (runtime.execution_context_matches(token) && c.pc == pc) c.pc = return_address;
}

void BM_CachedImportCall(benchmark::State& state) {
    constexpr std::uint32_t kCalls = 20'000'000;
    constexpr std::uint32_t kStub = 0x08A00000;
    Runtime runtime(0x2000000);
    runtime.register_hle(kModule, kNid, [](Runtime&, AllegrexContext&) {});
    runtime.register_function(kStub, &generated_stub, "DispatchHost::0x0A0B0C0D");
    AllegrexContext& c = runtime.cpu();
    set_runtime_thread_identity(1, "main");

    const std::function<void(Runtime&, AllegrexContext&)> plain = [](Runtime&, AllegrexContext&) {};
    benchmark::DoNotOptimize(&plain);
    double seconds = 0, baseline_seconds = 0;
    PairedRatios ratios;
    for (auto _ : state) {
        const double baseline = seconds_of([&] {
            for (std::uint32_t i = 0; i < kCalls; ++i) plain(runtime, c);
        });
        const double stubbed = seconds_of([&] {
            for (std::uint32_t i = 0; i < kCalls; ++i) {
                c.pc = kStub;
                c.gpr[ra] = 0x08900008;
                generated_stub(runtime, c);
            }
        });
        if (c.pc != 0x08900008) state.SkipWithError("the stub did not return");
        seconds += stubbed;
        baseline_seconds += baseline;
        ratios.add(baseline, stubbed);
    }
    const double count = static_cast<double>(kCalls) * state.iterations();
    report(state, count, seconds, count, baseline_seconds, ratios);
}
BENCHMARK(BM_CachedImportCall)->Unit(benchmark::kMillisecond)->Iterations(9);

// ---- interpreted guest loops ----------------------------------------------------------------

void noop_hle(Runtime&, AllegrexContext&) {}
void add_hle(Runtime&, AllegrexContext& c) { c.gpr[v0] = c.gpr[a0] + c.gpr[a1]; }

// Dispatches `limit` top-level steps of a guest loop that does not end before, and reports
// the rate with the table-call rate as baseline and the time the default limit would last.
void run_interpreted(benchmark::State& state, Runtime& runtime, std::uint32_t function,
                     std::initializer_list<std::uint32_t> args, std::uint64_t limit) {
    constexpr std::uint64_t kBaselineCalls = 10'000'000;
    std::uint64_t instructions = 0;
    double seconds = 0, baseline_seconds = 0;
    PairedRatios ratios;
    for (auto _ : state) {
        const double baseline = table_call_seconds(runtime, kBaselineCalls);
        prepare_call(runtime, 0);
        std::uint32_t reg = a0;
        for (std::uint32_t arg : args) runtime.cpu().gpr[reg++] = arg;
        const std::uint64_t instructions_before = interpreter_stats().instructions;
        const double interpreted = seconds_of([&] { runtime.run(function, limit); });
        instructions += interpreter_stats().instructions - instructions_before;
        if (runtime.stop_reason().rfind("Dispatch limit reached", 0) != 0)
            state.SkipWithError(runtime.stop_reason().c_str());
        seconds += interpreted;
        baseline_seconds += baseline;
        ratios.add(static_cast<double>(limit) / interpreted, kBaselineCalls / baseline);
    }
    const double dispatches = static_cast<double>(limit) * state.iterations();
    report(state, dispatches, seconds, static_cast<double>(kBaselineCalls) * state.iterations(),
           baseline_seconds, ratios);
    state.counters["guest_instructions_per_dispatch"] =
        static_cast<double>(instructions) / dispatches;
    state.counters["default_limit_hours"] = kDefaultDispatchLimit / (dispatches / seconds) / 3600.0;
}

void BM_InterpretedImportLoop(benchmark::State& state) {
    Runtime runtime(0x2000000);
    runtime.register_hle(kModule, kNid, &add_hle);
    runtime.register_hle(kModule, 0x1A2B3C4D, &noop_hle);
    const Elf32Image image = Elf32Image::from_file(DISPATCH_BENCH_IMPORTS_ELF);
    image.load_and_relocate(runtime.memory(), 0x08804000);
    const auto info = image.find_module_info(runtime.memory(), 0x08804000);
    if (!info) throw Error("fixture without module info");
    for (const PspImport& import : image.scan_imports(runtime.memory(), *info))
        runtime.register_import_stub(import.stub_address, import.module, import.nid);
    run_interpreted(state, runtime, *image.symbol_address("imports_loop"), {0x7FFFFFFF}, 4'000'000);
}
BENCHMARK(BM_InterpretedImportLoop)->Unit(benchmark::kMillisecond)->Iterations(9);

void BM_InterpretedComputeLoop(benchmark::State& state) {
    Runtime runtime(0x2000000);
    const Elf32Image image = Elf32Image::from_file(DISPATCH_BENCH_MIX_ELF);
    for (const ElfSegment& segment : image.segments()) {
        if (segment.type != kElfSegmentLoad) continue;
        runtime.memory().copy_in(segment.vaddr, image.file_bytes(segment.offset, segment.filesz));
        runtime.memory().zero(segment.vaddr + segment.filesz,
                              std::uint64_t{segment.memsz} - segment.filesz);
    }
    // Translated code surrounds interpreted code in a game; one registration below the loop
    // gives the interpreter's per-instruction lookup the same dense table here.
    runtime.register_function(0x08800000, &exit_function, "dense_probe");
    run_interpreted(state, runtime, *image.symbol_address("bench_mix"),
                    {0xFFFFFFFF, 0x2545F491, 3, 0x55AA}, 20'000);
}
BENCHMARK(BM_InterpretedComputeLoop)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvex::dispatch_test
