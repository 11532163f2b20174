// Texture-pack keys and lookup. Each figure is set against a baseline of the same run:
//   key of a 1 MiB texture        / XXH64 of the same 1 MiB straight from host memory
//   find in a 100 000-entry pack  / the key computation of the same texture alone

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include <xxhash.h>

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

void BM_Baseline_XXH64_1MiB(benchmark::State& state) {
    const std::uint8_t* bytes = memory().raw_pointer(kTexture, 1 << 20);
    for (auto _ : state) benchmark::DoNotOptimize(XXH64(bytes, 1 << 20, 0xBACD7814));
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_Baseline_XXH64_1MiB);

void key_benchmark(benchmark::State& state, const TextureDescription& t, bool xxh64) {
    TexturePackOptions options;
    options.xxh64 = xxh64;
    TexturePackKey key;
    HashedSize hashed;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            varnel::gpu::compute_texture_pack_key(memory(), t, 0, options, key, hashed));
        benchmark::DoNotOptimize(key);
    }
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}

// 512x512 texels of 32 bits: one contiguous run.
void BM_Key_1MiB(benchmark::State& state) {
    key_benchmark(state, texture(kTexture, 512, 512, 512), true);
}
BENCHMARK(BM_Key_1MiB);
// The same bytes hashed as XXH32.
void BM_Key_1MiB_XXH32(benchmark::State& state) {
    key_benchmark(state, texture(kTexture, 512, 512, 512), false);
}
BENCHMARK(BM_Key_1MiB_XXH32);
// 512 rows of 2 KiB in a 4 KiB-wide buffer: hashed row by row.
void BM_Key_1MiB_RowWise(benchmark::State& state) {
    key_benchmark(state, texture(kTexture, 1024, 512, 512), true);
}
BENCHMARK(BM_Key_1MiB_RowWise);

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

void BM_Baseline_KeyOfSmallTexture(benchmark::State& state) {
    TexturePackKey key;
    HashedSize hashed;
    const TextureDescription t = LargePack::hit();
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            varnel::gpu::compute_texture_pack_key(memory(), t, 0, {}, key, hashed));
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_Baseline_KeyOfSmallTexture);

void find_benchmark(benchmark::State& state, const TextureDescription& t) {
    TexturePack* pack = large_pack().pack.get();
    if (pack == nullptr) {
        state.SkipWithError("the pack did not open");
        return;
    }
    state.counters["entries"] = static_cast<double>(pack->entry_count());
    for (auto _ : state) benchmark::DoNotOptimize(pack->find(memory(), t, 0));
}

// Found at the first form.
void BM_Find_Hit_100k(benchmark::State& state) { find_benchmark(state, LargePack::hit()); }
BENCHMARK(BM_Find_Hit_100k);
// All seven forms probed.
void BM_Find_Miss_100k(benchmark::State& state) { find_benchmark(state, LargePack::miss()); }
BENCHMARK(BM_Find_Miss_100k);

// Prints each measurement against its baseline once the run is done.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        ratio("BM_Key_1MiB", "BM_Baseline_XXH64_1MiB");
        ratio("BM_Key_1MiB_XXH32", "BM_Baseline_XXH64_1MiB");
        ratio("BM_Key_1MiB_RowWise", "BM_Baseline_XXH64_1MiB");
        ratio("BM_Find_Hit_100k", "BM_Baseline_KeyOfSmallTexture");
        ratio("BM_Find_Miss_100k", "BM_Baseline_KeyOfSmallTexture");
    }

private:
    void ratio(const std::string& measured, const std::string& baseline) {
        const auto m = times_.find(measured);
        const auto b = times_.find(baseline);
        if (m == times_.end() || b == times_.end() || b->second <= 0) return;
        std::printf("ratio %-22s / %-30s = %.3f (%+.1f ns)\n", measured.c_str(), baseline.c_str(),
                    m->second / b->second, m->second - b->second);
    }
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
