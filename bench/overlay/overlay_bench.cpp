// Installing and uninstalling an overlay module of the size of the largest real one (guest
// size 0x1B1D00: 444,224 registered words in 109 windows), and revalidation at a frame flip.
// Each reports its time against an anchor of the runtime's own work measured beside it in each
// repetition (the median of the pairs' ratios): installation and removal against registering and
// unregistering the same words directly, revalidation against hashing the 64 header bytes by
// hand.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "app/system/guest_system.h"
#include "bench/paired_ratio.h"
#include "overlay/support/overlay_image.h"
#include "overlay/support/overlay_support.h"
#include "runtime/runtime.h"

namespace {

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

void trampoline(quorvex::CorpusRuntime&, quorvex::AllegrexContext&) {}

// The anchor of installation and removal: the same words registered and unregistered directly
// on a runtime of their own.
struct DirectRegistration {
    quorvex::Runtime runtime{0x2000000};

    double register_seconds() {
        return quorvex::bench::seconds_of([&] {
            for (std::uint32_t a = kSlot; a != kSlot + kGuestSize; a += 4)
                runtime.register_function(a, &trampoline, "recomp_unit_bench_unit_0000");
        });
    }
    double unregister_seconds() {
        return quorvex::bench::seconds_of(
            [&] { runtime.unregister_functions(kSlot, kSlot + kGuestSize); });
    }
};

DirectRegistration& direct() {
    static DirectRegistration instance;
    return instance;
}

void BM_BaselineDirectRegistration(benchmark::State& state) {
    DirectRegistration& d = direct();
    double registering = 0, unregistering = 0;
    for (auto _ : state) {
        registering += d.register_seconds();
        unregistering += d.unregister_seconds();
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["register_ms"] = registering / n * 1e3;
    state.counters["unregister_ms"] = unregistering / n * 1e3;
}

// Each repetition times the anchor's step and then the overlay's (A, B), the rest of each
// round outside the timing; reports the overlay step's mean in milliseconds and the median of
// the pairs' ratios.
template <typename Anchor, typename Before, typename Step, typename After>
void time_pairs(benchmark::State& state, Anchor anchor, Before before, Step step, After after,
                const char* mean_name, const char* ratio_name) {
    QuietOutput quiet;
    quorvex::bench::PairedRatios ratios;
    double timed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const double anchor_seconds = anchor();
        before();
        state.ResumeTiming();
        const double seconds = quorvex::bench::seconds_of(step);
        state.PauseTiming();
        after();
        state.ResumeTiming();
        timed += seconds;
        ratios.add(seconds, anchor_seconds);
    }
    state.counters[mean_name] = timed / static_cast<double>(state.iterations()) * 1e3;
    state.counters[ratio_name] = ratios.median();
}

void BM_InstallLargestOverlay(benchmark::State& state) {
    Fixture& f = fixture();
    DirectRegistration& d = direct();
    time_pairs(
        state,
        [&] {
            const double seconds = d.register_seconds();
            d.unregister_seconds();
            return seconds;
        },
        [] {}, [&] { f.install(); }, [&] { f.uninstall(); }, "install_ms", "vs_direct_register");
}

void BM_UninstallLargestOverlay(benchmark::State& state) {
    Fixture& f = fixture();
    DirectRegistration& d = direct();
    time_pairs(
        state,
        [&] {
            d.register_seconds();
            return d.unregister_seconds();
        },
        [&] {
            f.install();
            f.replace_header();
        },
        [&] { varnel::revalidate_overlays(f.runtime); }, [&] { f.restore_header(); },
        "uninstall_ms", "vs_direct_unregister");
}

void BM_BaselineHeaderHash(benchmark::State& state) {
    Fixture& f = fixture();
    const std::uint8_t* header = f.runtime.memory().raw_pointer(kSlot, 64);
    for (auto _ : state) {
        benchmark::DoNotOptimize(header);
        benchmark::DoNotOptimize(varnel::fnv1a64({header, 64}));
    }
}

// A frame flip while the installed overlay is unchanged: one 64-byte header hash per slot. Each
// repetition hashes the header by hand a run of times, then revalidates as many times.
void BM_RevalidateUnchangedPerFlip(benchmark::State& state) {
    constexpr int kRun = 1000;
    Fixture& f = fixture();
    {
        QuietOutput quiet;
        f.install();
    }
    const std::uint8_t* header = f.runtime.memory().raw_pointer(kSlot, 64);
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        const double hashing = quorvex::bench::seconds_of([&] {
            for (int i = 0; i < kRun; ++i) {
                benchmark::DoNotOptimize(header);
                benchmark::DoNotOptimize(varnel::fnv1a64({header, 64}));
            }
        });
        const double revalidating = quorvex::bench::seconds_of([&] {
            for (int i = 0; i < kRun; ++i) varnel::revalidate_overlays(f.runtime);
        });
        ratios.add(revalidating, hashing);
    }
    if (!f.runtime.has_function(kEntry)) state.SkipWithError("revalidation removed the overlay");
    state.counters["vs_header_hash"] = ratios.median();
    QuietOutput quiet;
    f.uninstall();
}

BENCHMARK(BM_BaselineDirectRegistration)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_InstallLargestOverlay)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_UninstallLargestOverlay)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_BaselineHeaderHash);
BENCHMARK(BM_RevalidateUnchangedPerFlip)->Iterations(31);

}  // namespace
