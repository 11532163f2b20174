// Texture decoding and keys: a 512 × 512 CLUT8 decode, the key of a 64 KiB texture, and
// snapshots decoded on three worker threads against one (the median of the time ratios of the
// iterations, each decoding both ways).

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "bench/paired_ratio.h"
#include "gpu/ge/texture_decode.h"
#include "tests/gpu/ge/texture_support.h"

namespace {

using namespace ge_test;
using Clock = std::chrono::steady_clock;

// The fixed seed gives every benchmark the same bytes. The filled 1 MiB covers the largest texture
// used here, 262,144 bytes, and 2048 bytes exceed the 1024 of a palette of 256 32-bit colours.
std::unique_ptr<quorvex::GuestMemory> random_memory() {
    auto memory = make_memory();
    std::mt19937 rng(3);
    fill_random(*memory, kTextureAt, 1u << 20, rng);
    fill_random(*memory, kClutAt, 2048, rng);
    return memory;
}

void BM_DecodeClut8_512(benchmark::State& state) {
    const auto memory = random_memory();
    varnel::gpu::TextureState s = texture_state(5, 512, 512);
    s.clut_format = static_cast<std::uint32_t>(state.range(0));
    std::vector<std::uint32_t> out;
    for (auto _ : state) {
        varnel::gpu::decode_texture(*memory, s, out);
        benchmark::DoNotOptimize(out.data());
    }
}
// The argument is the palette's colour format: 0 is 16-bit 5650, 3 is 32-bit 8888.
BENCHMARK(BM_DecodeClut8_512)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_TextureKey64KiB(benchmark::State& state) {
    const auto memory = random_memory();
    // Format 3 has four bytes per texel: 128 * 128 * 4 = 65,536 bytes.
    const varnel::gpu::TextureState s = texture_state(3, 128, 128);
    for (auto _ : state) benchmark::DoNotOptimize(varnel::gpu::texture_key(*memory, s));
}
BENCHMARK(BM_TextureKey64KiB)->Unit(benchmark::kMicrosecond);

// 48 snapshots of 256 × 256 textures (8888 and CLUT8, half of them swizzled), taken afresh for
// every pass, decoded on `workers` threads.
double decode_snapshots(const quorvex::GuestMemory& memory, unsigned workers) {
    std::vector<varnel::gpu::TextureSnapshot> snapshots(48);
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        // Every four snapshots cover the four kinds: 0 is plain 8888, 1 plain CLUT8, 2 swizzled
        // 8888 and 3 swizzled CLUT8. Three workers stepping by three therefore each get 16
        // snapshots, four of each kind.
        varnel::gpu::TextureState s = texture_state(i % 2 ? 5 : 3, 256, 256);
        s.swizzled = (i / 2) % 2;
        varnel::gpu::snapshot_texture(memory, s, snapshots[i]);
    }
    // Taking the snapshots is left out of the time, while starting and joining the threads is in
    // it, for a single worker too.
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&, w] {
            // Workers need no lock: their strides never meet, and each has its own output. w is
            // captured by value because the loop changes it while threads run.
            std::vector<std::uint32_t> out;
            for (std::size_t i = w; i < snapshots.size(); i += workers) {
                varnel::gpu::decode_snapshot(snapshots[i], out);
                benchmark::DoNotOptimize(out.data());
            }
        });
    // The threads refer to the local snapshots, so all must finish before the function returns.
    for (auto& t : threads) t.join();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_SnapshotDecodeWorkers(benchmark::State& state) {
    const auto memory = random_memory();
    double one = 0, three = 0;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        const double single = decode_snapshots(*memory, 1);
        const double several = decode_snapshots(*memory, 3);
        one += single;
        three += several;
        // One worker's time over three workers': 30 ms and 12 ms give 2.5, and 3 would be perfect
        // scaling.
        ratios.add(single, several);
    }
    const double passes = static_cast<double>(state.iterations());
    state.counters["one_worker_ms"] = one / passes * 1e3;
    state.counters["three_workers_ms"] = three / passes * 1e3;
    state.counters["one_to_three_time"] = ratios.median();
}
BENCHMARK(BM_SnapshotDecodeWorkers)->Unit(benchmark::kMillisecond);

}  // namespace
