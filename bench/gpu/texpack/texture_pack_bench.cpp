// Texture-pack keys and lookup. Each figure is set against a baseline timed just before it in
// every iteration, and "vs_baseline" is the median of the iterations' ratios:
//   key of a 1 MiB texture        / XXH64 of the same 1 MiB straight from host memory
//   find in a 100 000-entry pack  / the key computation of the same texture alone
// The iteration time is the measured batch's alone.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <xxhash.h>

#include "bench/paired_ratio.h"
#include "gpu/texpack/texture_pack.h"
#include "runtime/memory/memory.h"

namespace {

using varnel::gpu::HashedSize;
using varnel::gpu::TextureDescription;
using varnel::gpu::TexturePack;
using varnel::gpu::TexturePackKey;
using varnel::gpu::TexturePackOptions;

constexpr std::uint32_t kTexture = 0x08100000;

quorvex::GuestMemory& memory() {
    static quorvex::GuestMemory* m = [] {
        auto* g = new quorvex::GuestMemory(0x2000000);
        std::mt19937 random(5);
        std::vector<std::uint8_t> bytes(0x400000);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        g->copy_in(kTexture, bytes);
        return g;
    }();
    return *m;
}

TextureDescription texture(std::uint32_t address, std::uint32_t buffer_width, std::uint16_t width,
                           std::uint16_t height) {
    TextureDescription t;
    t.address = address;
    t.buffer_width = buffer_width;
    t.width = width;
    t.height = height;
    t.format = 3;
    return t;
}

// Each iteration times `runs` calls of `baseline` and then as many of `work`; the iteration's
// time is the latter's. Returns the seconds of all calls of `work`. (Rate counters would divide
// by processor time, which holds the baselines' too.)
template <typename Baseline, typename Work>
double paired(benchmark::State& state, int runs, Baseline baseline, Work work) {
    quorvex::bench::PairedRatios ratios;
    double baseline_seconds = 0, work_seconds = 0;
    for (auto _ : state) {
        const double anchor = quorvex::bench::seconds_of([&] {
            for (int i = 0; i < runs; ++i) baseline();
        });
        const double seconds = quorvex::bench::seconds_of([&] {
            for (int i = 0; i < runs; ++i) work();
        });
        state.SetIterationTime(seconds);
        baseline_seconds += anchor;
        work_seconds += seconds;
        ratios.add(seconds, anchor);
    }
    state.counters["baseline_ns"] =
        baseline_seconds * 1e9 / runs / static_cast<double>(state.iterations());
    state.counters["vs_baseline"] = ratios.median();
    return work_seconds;
}

void xxh64_1mib() {
    const std::uint8_t* bytes = memory().raw_pointer(kTexture, 1 << 20);
    benchmark::DoNotOptimize(XXH64(bytes, 1 << 20, 0xBACD7814));
}

void key_benchmark(benchmark::State& state, const TextureDescription& t, bool xxh64) {
    TexturePackOptions options;
    options.xxh64 = xxh64;
    TexturePackKey key;
    HashedSize hashed;
    const double seconds = paired(state, 1, xxh64_1mib, [&] {
        benchmark::DoNotOptimize(
            varnel::gpu::compute_texture_pack_key(memory(), t, 0, options, key, hashed));
        benchmark::DoNotOptimize(key);
    });
    if (seconds > 0)
        state.counters["bytes_per_second"] =
            benchmark::Counter(static_cast<double>(state.iterations()) * (1 << 20) / seconds,
                               benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
}

// 512x512 texels of 32 bits: one contiguous run.
void BM_Key_1MiB(benchmark::State& state) {
    key_benchmark(state, texture(kTexture, 512, 512, 512), true);
}
BENCHMARK(BM_Key_1MiB)->UseManualTime();
// The same bytes hashed as XXH32.
void BM_Key_1MiB_XXH32(benchmark::State& state) {
    key_benchmark(state, texture(kTexture, 512, 512, 512), false);
}
BENCHMARK(BM_Key_1MiB_XXH32)->UseManualTime();
// 512 rows of 2 KiB in a 4 KiB-wide buffer: hashed row by row.
void BM_Key_1MiB_RowWise(benchmark::State& state) {
    key_benchmark(state, texture(kTexture, 1024, 512, 512), true);
}
BENCHMARK(BM_Key_1MiB_RowWise)->UseManualTime();

// A pack folder with 100 000 entries, one of which names the small texture below.
struct LargePack {
    std::filesystem::path folder;
    std::unique_ptr<TexturePack> pack;

    LargePack() {
        folder = std::filesystem::temp_directory_path() /
                 ("texpack-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::ofstream ini(folder / "textures.ini", std::ios::binary);
        ini << "[options]\nhash = xxh64\n[hashes]\n";
        std::mt19937_64 random(11);
        for (int i = 0; i < 99999; ++i) {
            const TexturePackKey key{random(), static_cast<std::uint32_t>(random())};
            ini << varnel::gpu::format_texture_pack_key(key) << " = img" << i % 5000 << ".png\n";
        }
        TexturePackKey key;
        HashedSize hashed;
        varnel::gpu::compute_texture_pack_key(memory(), hit(), 0, {}, key, hashed);
        ini << varnel::gpu::format_texture_pack_key(key) << " = hit.png\n";
        ini.close();
        std::string error;
        pack = TexturePack::open(folder, "QDKX58273", error);
        if (!pack) std::fprintf(stderr, "[texpack] bench pack: %s\n", error.c_str());
    }
    ~LargePack() {
        pack.reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }

    static TextureDescription hit() { return texture(kTexture, 16, 16, 16); }
    static TextureDescription miss() { return texture(kTexture + 0x10000, 16, 16, 16); }
};

LargePack& large_pack() {
    static LargePack pack;
    return pack;
}

// Calls of a find per iteration, and of its baseline: a single one is too short to time.
constexpr int kFindRuns = 1000;

void find_benchmark(benchmark::State& state, const TextureDescription& t) {
    TexturePack* pack = large_pack().pack.get();
    if (pack == nullptr) {
        state.SkipWithError("the pack did not open");
        return;
    }
    TexturePackKey key;
    HashedSize hashed;
    const TextureDescription small = LargePack::hit();
    const double seconds = paired(
        state, kFindRuns,
        [&] {
            benchmark::DoNotOptimize(
                varnel::gpu::compute_texture_pack_key(memory(), small, 0, {}, key, hashed));
            benchmark::DoNotOptimize(key);
        },
        [&] { benchmark::DoNotOptimize(pack->find(memory(), t, 0)); });
    state.counters["entries"] = static_cast<double>(pack->entry_count());
    state.counters["find_ns"] = seconds * 1e9 / kFindRuns / static_cast<double>(state.iterations());
}

// Found at the first form.
void BM_Find_Hit_100k(benchmark::State& state) { find_benchmark(state, LargePack::hit()); }
BENCHMARK(BM_Find_Hit_100k)->UseManualTime();
// All seven forms probed.
void BM_Find_Miss_100k(benchmark::State& state) { find_benchmark(state, LargePack::miss()); }
BENCHMARK(BM_Find_Miss_100k)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
