// The per-call cost of the game layer's hot hooks. Counters: the multi-site cheat hook with no
// cheat on, the camera's yaw and geometry hooks and the target selection over a full enemy
// list, each as ns per call and as the median over the repetitions of its ratio over an empty
// call of the same shape timed just before it; "allocations"
// counts heap allocations made inside the timed loop (expected 0).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

#include "bench/paired_ratio.h"
#include "game/hooks/cheats.h"
#include "game/hooks/modern_camera.h"
#include "input/camera_turn.h"
#include "tests/game/camera_fixture.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// The replacements below pair malloc with free themselves; GCC takes the free in the
// replaced delete for a mismatch with operator new.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace tq = varnel::tq;
namespace cam = varnel::tq::modern_camera;

[[gnu::noinline]] void empty_hook(std::uint32_t site, quorvex::AllegrexContext& context,
                                  const quorvex::AotFastView&, std::uint32_t, std::uint32_t) {
    benchmark::DoNotOptimize(context.gpr[site & 31]);
}

template <typename Call>
double ns_per_call(Call&& call, long& allocated) {
    constexpr int kCalls = 20000;
    const long before = allocations.load();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) call();
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
        kCalls;
    allocated = allocations.load() - before;
    return ns;
}

void report(benchmark::State& state, double ns, const quorvex::bench::PairedRatios& ratios,
            long allocated) {
    state.counters["ns_per_call"] = ns;
    state.counters["ratio_over_empty"] = ratios.median();
    state.counters["allocations"] = static_cast<double>(allocated);
}

void BM_cheat_hook_off(benchmark::State& state) {
    skrq_test::QuestCamera g;
    tq::set_cheats(0);
    long allocated = 0;
    double ns = 0;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        const double base =
            ns_per_call([&] { empty_hook(0x09AC7AD4, g.context, g.view(), 0, 0); }, allocated);
        ns = ns_per_call([&] { tq::cheat_hook(0x09AC7AD4, g.context, g.view(), 0, 0); }, allocated);
        ratios.add(ns, base);
    }
    report(state, ns, ratios, allocated);
}
BENCHMARK(BM_cheat_hook_off)->Iterations(20);

void camera_bench(benchmark::State& state, int which) {
    skrq_test::QuestCamera g;
    for (std::uint32_t k = 0; k < 20; ++k)
        g.enemy(k, 0x09600000 + 0x1000 * k, 100.0f + 10 * k, 300.0f + 7 * k,
                static_cast<std::uint8_t>(k % 2 ? 1 : 36));
    varnel::camera::reset();
    cam::set_enabled(true);
    cam::prepare(g.view(), true);
    cam::yaw(g.context, g.view());
    long allocated = 0;
    double ns = 0;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        const double base =
            ns_per_call([&] { empty_hook(0, g.context, g.view(), 0, 0); }, allocated);
        if (which == 0)
            ns = ns_per_call(
                [&] {
                    varnel::camera::add_motion(varnel::camera::Source::mouse, 0.5f, 0.1f);
                    cam::yaw(g.context, g.view());
                },
                allocated);
        else if (which == 1)
            ns = ns_per_call([&] { cam::geometry(g.context, g.view()); }, allocated);
        else
            ns = ns_per_call([&] { (void)cam::select_target(g.view(), g.player, 7, true); },
                             allocated);
        ratios.add(ns, base);
    }
    report(state, ns, ratios, allocated);
    cam::set_enabled(false);
}

void BM_camera_yaw(benchmark::State& state) { camera_bench(state, 0); }
void BM_camera_geometry(benchmark::State& state) { camera_bench(state, 1); }
void BM_select_target(benchmark::State& state) { camera_bench(state, 2); }
BENCHMARK(BM_camera_yaw)->Iterations(20);
BENCHMARK(BM_camera_geometry)->Iterations(20);
BENCHMARK(BM_select_target)->Iterations(20);

}  // namespace
