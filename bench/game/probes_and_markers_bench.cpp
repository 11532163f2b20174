// The diagnostics' and markers' costs. "Dispatch/timing_probe": ns per top-level dispatch of
// translated code at pcs the timing probe does not watch, without and with the probe (the ratio
// of the two is the probe's share). "FloatScan": one whole-RAM scan of the float finder over
// 32 MiB, in ms. "KeyQuestCaptureOff": the key-quest hook while the feature is off, in ns.
// "MapCapture4096": one map capture that places 4096 markers, in µs, against a capture of an
// area without points. The paired ones time the anchor and then the case in each repetition
// and report the median of the pairs' ratios.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>

#include "bench/paired_ratio.h"
#include "game/hooks/gathering_map.h"
#include "game/hooks/key_quests.h"
#include "game/hooks/timing_probe.h"
#include "game/memory_probes.h"
#include "runtime/loader/elf.h"
#include "runtime/runtime.h"
#include "tests/game/gathering_fixture.h"
#include "tests/game/run_scope.h"

namespace {

namespace tq = varnel::tq;

constexpr std::uint32_t kCode = 0x08900000;
constexpr std::uint32_t kFunctions = 256;

void step(quorvex::CorpusRuntime&, quorvex::AllegrexContext& c) {
    c.pc = c.pc + 4 == kCode + 4 * kFunctions ? kCode : c.pc + 4;
}

void register_steps(quorvex::Runtime& runtime) {
    for (std::uint32_t i = 0; i < kFunctions; ++i)
        runtime.register_function(kCode + 4 * i, &step, "step");
}

// Each repetition runs a stretch of dispatches on a runtime without the probe, then as many on
// one with it.
void BM_DispatchTimingProbe(benchmark::State& state) {
    const skrq_test::RunScope run;  // the probe is a part of a run
    quorvex::Runtime plain(0x2000000);
    quorvex::Runtime runtime(0x2000000);
    register_steps(plain);
    register_steps(runtime);
    const std::uint32_t words[][2] = {{0x08859190, 0x3C0308A6}, {0x08859194, 0x8C642D68},
                                      {0x088591A0, 0xAC642D68}, {0x088591A4, 0x28830002},
                                      {0x088591B4, 0x90632D64}, {0x088591D8, 0x0E22417B}};
    for (const auto& w : words) runtime.memory().store32(w[0], w[1]);
    ::setenv("SKRQ_TRACE_TIMING", "1", 1);
    tq::install_timing_probe(runtime, quorvex::Elf32Image::from_file(SAMPLE_ELF));
    ::unsetenv("SKRQ_TRACE_TIMING");
    constexpr std::uint64_t kRun = 1 << 16;
    quorvex::bench::PairedRatios ratios;
    double none_seconds = 0, probe_seconds = 0;
    for (auto _ : state) {
        const double anchor = quorvex::bench::seconds_of([&] {
            plain.run(kCode, kRun);
            benchmark::ClobberMemory();
        });
        const double seconds = quorvex::bench::seconds_of([&] {
            runtime.run(kCode, kRun);
            benchmark::ClobberMemory();
        });
        state.SetIterationTime(seconds);
        none_seconds += anchor;
        probe_seconds += seconds;
        ratios.add(seconds, anchor);
    }
    const double dispatches = static_cast<double>(kRun) * static_cast<double>(state.iterations());
    state.counters["ns_per_dispatch"] = probe_seconds * 1e9 / dispatches;
    state.counters["none_ns_per_dispatch"] = none_seconds * 1e9 / dispatches;
    state.counters["vs_none"] = ratios.median();
    // Off again, so that the probe holds no runtime past this one.
    tq::install_timing_probe(runtime, quorvex::Elf32Image::from_file(SAMPLE_ELF));
}
BENCHMARK(BM_DispatchTimingProbe)
    ->Name("Dispatch/timing_probe")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_FloatScan(benchmark::State& state) {
    quorvex::Runtime runtime(0x2000000);
    ::setenv("SKRQ_FIND_FLOAT", "12.5", 1);
    // Each scan prints its line; they go to /dev/null while the scans run.
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    for (auto _ : state) {
        varnel::probe::reset_probes();
        varnel::probe::find_and_poke_copies(runtime);
    }
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(null);
    ::unsetenv("SKRQ_FIND_FLOAT");
    varnel::probe::reset_probes();
}
BENCHMARK(BM_FloatScan)->Name("FloatScan")->Unit(benchmark::kMillisecond);

void BM_KeyQuestCaptureOff(benchmark::State& state) {
    skrq_test::GuestFixture g;
    tq::key_quests::set_enabled(false);
    g.reg(31, 0x09A8CE84).reg(20, 0x09000000);
    const quorvex::AotFastView view = g.view();
    for (auto _ : state) {
        tq::key_quests::capture(g.context, view, 0x0889198C);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_KeyQuestCaptureOff)->Name("KeyQuestCaptureOff");

// The map's fixture: 20 lists of 256 points on a 2-pixel grid in a 150-pixel square.
struct MapFrame : skrq_test::gathering::Quest {
    explicit MapFrame(std::uint32_t lists) {
        using namespace skrq_test::gathering;
        constexpr std::uint32_t map = 0x09700000;
        put32(map + 0x530, player);
        reg(21, map).reg(22, 40).reg(23, 20);
        for (unsigned f : {12u, 13u}) context.set_fpr_bits(f, std::bit_cast<std::uint32_t>(100.0f));
        for (unsigned f : {22u, 23u, 24u})
            context.set_fpr_bits(f, std::bit_cast<std::uint32_t>(1.0f));
        put32(0x09CE4808 + 8 * table_index, lists == 0 ? 1 : lists);
        for (std::uint32_t l = 0; l < lists; ++l) {
            put16(area_ids + 2 * l, area).put32(offsets + 4 * l, 0x1000 + l * 0x2000);
            for (std::uint32_t r = 0; r < 256; ++r) {
                const std::uint32_t n = l * 256 + r;
                const std::uint32_t at = base + 0x1000 + l * 0x2000 + 24 * r;
                putf(at, -60.0f + 2 * (n % 70)).putf(at + 8, -80.0f + 2 * (n / 70));
                putf(at + 12, 1).put16(at + 16, 1).put16(at + 18, 1).put16(at + 20, 0);
            }
        }
    }
};

// Each repetition times a run of captures of the area without points and then as many of the
// one with 4096.
void BM_MapCapture4096(benchmark::State& state) {
    constexpr int kRun = 16;
    MapFrame empty(0);
    MapFrame frame(20);
    tq::gathering_map::set_enabled(true);
    const quorvex::AotFastView empty_view = empty.view();
    const quorvex::AotFastView view = frame.view();
    quorvex::bench::PairedRatios ratios;
    double empty_seconds = 0;
    for (auto _ : state) {
        const double anchor = quorvex::bench::seconds_of([&] {
            for (int i = 0; i < kRun; ++i) {
                tq::gathering_map::capture(empty.context, empty_view, false);
                benchmark::ClobberMemory();
            }
        });
        const double seconds = quorvex::bench::seconds_of([&] {
            for (int i = 0; i < kRun; ++i) {
                tq::gathering_map::capture(frame.context, view, false);
                benchmark::ClobberMemory();
            }
        });
        state.SetIterationTime(seconds / kRun);
        empty_seconds += anchor;
        ratios.add(seconds, anchor);
    }
    if (tq::gathering_map::snapshot().markers.size() != 4096)
        state.SkipWithError("the capture did not place 4096 markers");
    state.counters["empty_us"] =
        empty_seconds * 1e6 / kRun / static_cast<double>(state.iterations());
    state.counters["vs_empty"] = ratios.median();
    tq::gathering_map::set_enabled(false);
}
BENCHMARK(BM_MapCapture4096)
    ->Name("MapCapture4096")
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
