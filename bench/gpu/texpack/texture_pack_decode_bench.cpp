// Background decoding. Each figure is set against a baseline of the same run:
//   100 RGBA 1024x1024 PNGs through the pack's loader threads / the same files decoded one
//   after another on one thread (read, decode, canvas), just before them in every iteration;
//   "vs_one_thread" is the median of the iterations' ratios
//   request on the owner thread (queue, wake a loader) / nothing to compare: reported as is

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "bench/paired_ratio.h"
#include "gpu/texpack/png_codec.h"
#include "tests/gpu/texpack/texpack_support.h"

namespace {

namespace fs = std::filesystem;
using varnel::gpu::DecodeState;
using varnel::gpu::Replacement;
using varnel::gpu::TexturePack;
using varnel::gpu::TexturePackTesting;

constexpr int kImages = 100;
constexpr std::uint32_t kSize = 1024;

const fs::path& pack_folder() {
    static const fs::path folder = [] {
        fs::path p =
            fs::temp_directory_path() / ("texpack-decode-bench-" + std::to_string(getpid()));
        fs::create_directories(p);
        std::ofstream ini(p / "textures.ini");
        ini << "[options]\nhash = xxh64\n[hashes]\n";
        std::mt19937 random(3);
        std::vector<std::uint8_t> rgba(kSize * kSize * 4);
        for (int i = 0; i < kImages; ++i) {
            // Smooth colour with some noise: compresses like real artwork, not like zeros.
            for (std::uint32_t y = 0; y < kSize; ++y) {
                for (std::uint32_t x = 0; x < kSize; ++x) {
                    std::uint8_t* t = &rgba[(y * kSize + x) * 4];
                    t[0] = static_cast<std::uint8_t>(x + i);
                    t[1] = static_cast<std::uint8_t>(y);
                    t[2] = static_cast<std::uint8_t>((x ^ y) + (random() & 7));
                    t[3] = 255;
                }
            }
            const auto png = varnel::gpu::encode_png(rgba.data(), kSize, kSize);
            std::ofstream(p / ("img" + std::to_string(i) + ".png"), std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), png.size());
            ini << std::hex << (i + 1) << std::dec << " = img" << i << ".png\n";
        }
        std::atexit([] { fs::remove_all(pack_folder()); });
        return p;
    }();
    return folder;
}

// The baseline: every file read, decoded and copied to a canvas, one after another.
bool decode_one_thread() {
    const fs::path& folder = pack_folder();
    bool ok = true;
    for (int i = 0; i < kImages; ++i) {
        std::ifstream in(folder / ("img" + std::to_string(i) + ".png"), std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        varnel::gpu::DecodedImage image;
        std::string reason;
        if (!varnel::gpu::decode_png(bytes, image, reason)) ok = false;
        std::vector<std::uint8_t> canvas(image.rgba.size(), 0);
        std::copy(image.rgba.begin(), image.rgba.end(), canvas.begin());
        benchmark::DoNotOptimize(canvas.data());
    }
    return ok;
}

void BM_DecodeThroughLoaders(benchmark::State& state) {
    std::string error;
    auto pack = TexturePack::open(pack_folder(), "QDKX58273", error);
    if (!pack) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<std::shared_ptr<Replacement>> images;
    for (int i = 0; i < kImages; ++i) {
        images.push_back(TexturePackTesting::replacement(*pack, "img" + std::to_string(i) + ".png",
                                                         kSize, kSize));
    }
    state.counters["loaders"] = double(TexturePackTesting::loader_count(*pack));
    quorvex::bench::PairedRatios ratios;
    double one_thread = 0, loaders = 0;
    for (auto _ : state) {
        bool ok = true;
        const double anchor = quorvex::bench::seconds_of([&] { ok = decode_one_thread(); });
        if (!ok) state.SkipWithError("decode");
        const auto start = std::chrono::steady_clock::now();
        for (auto& r : images) {
            r->state = DecodeState::idle;
            pack->request(*r, false);
        }
        // Upload stand-in: give the texels back as they arrive, as the renderer does.
        for (auto& r : images) {
            pack->wait_decoded(*r, std::chrono::steady_clock::now() + std::chrono::seconds(60));
            if (r->state != DecodeState::decoded) state.SkipWithError("decode");
            pack->consumed(*r);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        one_thread += anchor;
        loaders += seconds;
        ratios.add(seconds, anchor);
    }
    // Rates by hand: the processor time a rate counter divides by holds the baseline's too.
    const double images_decoded = static_cast<double>(state.iterations()) * kImages;
    state.counters["items_per_second"] = loaders > 0 ? images_decoded / loaders : 0;
    state.counters["one_thread_items_per_second"] =
        one_thread > 0 ? images_decoded / one_thread : 0;
    state.counters["vs_one_thread"] = ratios.median();
}
BENCHMARK(BM_DecodeThroughLoaders)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_RequestOnOwnerThread(benchmark::State& state) {
    std::string error;
    auto pack = TexturePack::open(pack_folder(), "QDKX58273", error);
    if (!pack) {
        state.SkipWithError(error.c_str());
        return;
    }
    // With the budget held the loaders only wake and wait again: request itself is measured.
    TexturePackTesting::add_decoded_bytes(*pack, TexturePack::decode_budget);
    std::vector<std::shared_ptr<Replacement>> batch;
    for (int i = 0; i < 4096; ++i) {
        batch.push_back(
            TexturePackTesting::replacement(*pack, "r" + std::to_string(i) + ".png", 64, 64));
    }
    std::size_t next = 0;
    for (auto _ : state) {
        if (next == batch.size()) {
            state.PauseTiming();
            TexturePackTesting::clear_queue(*pack);
            for (auto& r : batch) r->state = DecodeState::idle;
            next = 0;
            state.ResumeTiming();
        }
        pack->request(*batch[next++], false);
    }
    TexturePackTesting::clear_queue(*pack);
}
BENCHMARK(BM_RequestOnOwnerThread);

}  // namespace
