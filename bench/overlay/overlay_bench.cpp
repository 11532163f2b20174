// Installing and uninstalling an overlay module of the size of the largest real one (guest
// size 0x1B1D00: 444,224 registered words in 109 windows), and revalidation at a frame flip.
// Each reports its time against a baseline of the runtime's own work measured in this run:
// installation and removal against registering and unregistering the same words directly,
// revalidation against hashing the 64 header bytes by hand.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "hle/guest_system.h"
#include "runtime/overlays/overlay_image.h"
#include "runtime/overlays/overlay_support.h"
#include "runtime/runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kSlot = 0x09A5F300;
constexpr std::uint32_t kEntry = kSlot + 64;
constexpr std::uint32_t kGuestSize = 0x1B1D00;

// The overlay support prints a line per install and removal; the report keeps standard output.
class QuietOutput {
public:
    QuietOutput() : saved_(std::cout.rdbuf(sink_.rdbuf())) {}
    ~QuietOutput() { std::cout.rdbuf(saved_); }

private:
    std::ostringstream sink_;
    std::streambuf* saved_;
};

// The overlay folder is a switch that the guest system reads when it starts.
struct OverlayFolder {
    OverlayFolder() { setenv("SKRQ_OVERLAY_DIR", BENCH_OVERLAY_DIR, 1); }
};

struct Fixture {
    OverlayFolder folder;
    varnel::GuestSystem system{0x2000000};
    quorvex::Runtime& runtime = system.runtime();
    std::vector<std::uint8_t> image;

    Fixture() {
        std::ifstream in(BENCH_IMAGE, std::ios::binary);
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (image.size() != kGuestSize) throw std::runtime_error("bench_task.bin is missing");
        runtime.memory().copy_in(kSlot, image);
        QuietOutput quiet;
        varnel::install_overlay_support(runtime);
    }

    void install() {
        if (!varnel::try_install_overlay(runtime, kEntry))
            throw std::runtime_error("the generated overlay did not install");
    }
    // The guest loads another overlay over it (another name in the header), revalidation
    // removes it, and the original bytes come back for the next install.
    void replace_header() { runtime.memory().store8(kSlot + 32, 'B'); }
    void restore_header() { runtime.memory().store8(kSlot + 32, image[32]); }
    void uninstall() {
        replace_header();
        varnel::revalidate_overlays(runtime);
        restore_header();
    }
};

Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// Mean seconds of the baselines, measured first (benchmarks run in registration order).
double g_register_baseline = 0;
double g_unregister_baseline = 0;
double g_header_hash_baseline = 0;

void trampoline(quorvex::CorpusRuntime&, quorvex::AllegrexContext&) {}

void BM_BaselineDirectRegistration(benchmark::State& state) {
    quorvex::Runtime runtime(0x2000000);
    double registering = 0, unregistering = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (std::uint32_t a = kSlot; a != kSlot + kGuestSize; a += 4)
            runtime.register_function(a, &trampoline, "recomp_unit_bench_unit_0000");
        const Clock::time_point registered = Clock::now();
        runtime.unregister_functions(kSlot, kSlot + kGuestSize);
        const Clock::time_point end = Clock::now();
        registering += std::chrono::duration<double>(registered - start).count();
        unregistering += std::chrono::duration<double>(end - registered).count();
    }
    g_register_baseline = registering / static_cast<double>(state.iterations());
    g_unregister_baseline = unregistering / static_cast<double>(state.iterations());
    state.counters["register_ms"] = g_register_baseline * 1e3;
    state.counters["unregister_ms"] = g_unregister_baseline * 1e3;
}

// Times `step` alone in each iteration, with `before` and `after` outside the measurement, and
// reports its mean in milliseconds and as a ratio to the baseline.
template <typename Before, typename Step, typename After>
void time_step(benchmark::State& state, Before before, Step step, After after,
               const char* mean_name, const char* ratio_name, double baseline) {
    QuietOutput quiet;
    double timed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        before();
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        step();
        timed += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        after();
        state.ResumeTiming();
    }
    const double mean = timed / static_cast<double>(state.iterations());
    state.counters[mean_name] = mean * 1e3;
    state.counters[ratio_name] = mean / baseline;
}

void BM_InstallLargestOverlay(benchmark::State& state) {
    Fixture& f = fixture();
    time_step(
        state, [] {}, [&] { f.install(); }, [&] { f.uninstall(); }, "install_ms",
        "vs_direct_register", g_register_baseline);
}

void BM_UninstallLargestOverlay(benchmark::State& state) {
    Fixture& f = fixture();
    time_step(
        state,
        [&] {
            f.install();
            f.replace_header();
        },
        [&] { varnel::revalidate_overlays(f.runtime); }, [&] { f.restore_header(); },
        "uninstall_ms", "vs_direct_unregister", g_unregister_baseline);
}

void BM_BaselineHeaderHash(benchmark::State& state) {
    Fixture& f = fixture();
    const std::uint8_t* header = f.runtime.memory().raw_pointer(kSlot, 64);
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(header);
        benchmark::DoNotOptimize(varnel::fnv1a64({header, 64}));
    }
    g_header_hash_baseline = std::chrono::duration<double>(Clock::now() - start).count() /
                             static_cast<double>(state.iterations());
}

// A frame flip while the installed overlay is unchanged: one 64-byte header hash per slot.
void BM_RevalidateUnchangedPerFlip(benchmark::State& state) {
    Fixture& f = fixture();
    {
        QuietOutput quiet;
        f.install();
    }
    const Clock::time_point start = Clock::now();
    for (auto _ : state) varnel::revalidate_overlays(f.runtime);
    const double mean = std::chrono::duration<double>(Clock::now() - start).count() /
                        static_cast<double>(state.iterations());
    if (!f.runtime.has_function(kEntry)) state.SkipWithError("revalidation removed the overlay");
    state.counters["vs_header_hash"] = mean / g_header_hash_baseline;
    QuietOutput quiet;
    f.uninstall();
}

BENCHMARK(BM_BaselineDirectRegistration)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_InstallLargestOverlay)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_UninstallLargestOverlay)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BaselineHeaderHash);
BENCHMARK(BM_RevalidateUnchangedPerFlip);

}  // namespace
