// The test movie (480 x 272, H.264) decoded on one thread, alone and followed by the mode-3
// colour conversion into guest memory. Figures are frames per second and the share that the
// conversion adds; nothing asserts.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/paired_ratio.h"
#include "movie/avc_decoder.h"
#include "movie/picture_pixels.h"
#include "runtime/memory/memory.h"
#include "tests/movie/access_units.h"

namespace {

using varnel::movie::testing::Bytes;

constexpr std::uint32_t kTarget = 0x08400000;

std::vector<Bytes> movie_units() {
    return varnel::movie::testing::access_units_of(MOVIE_FIXTURE_DIR "/movie.h264");
}

// Seconds for one pass over the movie; with `memory`, each picture is also written in mode 3.
double one_pass(const std::vector<Bytes>& units, quorvex::GuestMemory* memory) {
    varnel::movie::AvcDecoder decoder;
    decoder.open();
    varnel::movie::Picture picture;
    const auto start = std::chrono::steady_clock::now();
    for (const Bytes& unit : units) {
        if (!decoder.decode(unit, picture)) continue;
        if (memory != nullptr)
            varnel::movie::write_picture_pixels(*memory, kTarget, 480, 3, picture);
    }
    benchmark::DoNotOptimize(picture.y.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void set_counters(benchmark::State& state, std::size_t frames) {
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations() * frames),
                                               benchmark::Counter::kIsRate);
}

void BM_Decode(benchmark::State& state) {
    const std::vector<Bytes> units = movie_units();
    if (units.empty()) state.SkipWithError("no movie fixture (build the tests first)");
    for (auto _ : state) one_pass(units, nullptr);
    set_counters(state, units.size());
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_DecodeAndConvert(benchmark::State& state) {
    const std::vector<Bytes> units = movie_units();
    if (units.empty()) state.SkipWithError("no movie fixture (build the tests first)");
    quorvex::GuestMemory memory(32u << 20);
    for (auto _ : state) one_pass(units, &memory);
    set_counters(state, units.size());
}
BENCHMARK(BM_DecodeAndConvert)->Unit(benchmark::kMillisecond);

// The conversion alone, of the movie's first picture.
void BM_ConvertMode3(benchmark::State& state) {
    const std::vector<Bytes> units = movie_units();
    varnel::movie::AvcDecoder decoder;
    varnel::movie::Picture picture;
    if (units.empty() || !decoder.open() || !decoder.decode(units[0], picture)) {
        state.SkipWithError("no movie fixture (build the tests first)");
        return;
    }
    quorvex::GuestMemory memory(32u << 20);
    for (auto _ : state) varnel::movie::write_picture_pixels(memory, kTarget, 480, 3, picture);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ConvertMode3)->Unit(benchmark::kMicrosecond);

// Each row kernel on the movie's first picture, row by row into a buffer: what the vector
// kernels gain over the portable one, which each iteration runs just before ("vs_portable": the
// median of the iterations' ratios; the iteration time is the kernel's alone).
void BM_RowKernel(benchmark::State& state) {
    const auto kernel = static_cast<varnel::movie::RowKernel>(state.range(0));
    const std::vector<Bytes> units = movie_units();
    varnel::movie::AvcDecoder decoder;
    varnel::movie::Picture picture;
    if (units.empty() || !decoder.open() || !decoder.decode(units[0], picture)) {
        state.SkipWithError("no movie fixture (build the tests first)");
        return;
    }
    if (!varnel::movie::row_kernel_supported(kernel)) {
        state.SkipWithError("the processor lacks this kernel");
        return;
    }
    std::vector<std::uint8_t> rgba(4 * static_cast<std::size_t>(picture.width));
    const auto convert = [&](varnel::movie::RowKernel with) {
        return quorvex::bench::seconds_of([&] {
            for (std::int32_t row = 0; row < picture.height; ++row)
                varnel::movie::convert_picture_row(picture, row, rgba.size() / 4, rgba, with);
            benchmark::DoNotOptimize(rgba.data());
        });
    };
    quorvex::bench::PairedRatios ratios;
    double seconds = 0;
    for (auto _ : state) {
        const double portable = convert(varnel::movie::RowKernel::portable);
        const double own = convert(kernel);
        state.SetIterationTime(own);
        seconds += own;
        ratios.add(own, portable);
    }
    state.counters["fps"] = seconds > 0 ? static_cast<double>(state.iterations()) / seconds : 0;
    state.counters["vs_portable"] = ratios.median();
}
BENCHMARK(BM_RowKernel)
    ->Arg(static_cast<int>(varnel::movie::RowKernel::portable))
    ->Arg(static_cast<int>(varnel::movie::RowKernel::avx2))
    ->Arg(static_cast<int>(varnel::movie::RowKernel::avx512))
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime();

// Both in turn in each iteration: the time the conversion adds, as a share of decoding alone
// (the median of the iterations' shares).
void BM_ConversionShare(benchmark::State& state) {
    const std::vector<Bytes> units = movie_units();
    if (units.empty()) state.SkipWithError("no movie fixture (build the tests first)");
    quorvex::GuestMemory memory(32u << 20);
    double decode = 0;
    double both = 0;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        const double alone = one_pass(units, nullptr);
        const double converted = one_pass(units, &memory);
        decode += alone;
        both += converted;
        ratios.add(converted, alone);
    }
    state.counters["decode_fps"] =
        static_cast<double>(state.iterations() * units.size()) / (decode > 0 ? decode : 1);
    state.counters["with_conversion_fps"] =
        static_cast<double>(state.iterations() * units.size()) / (both > 0 ? both : 1);
    state.counters["conversion_added"] = ratios.size() > 0 ? ratios.median() - 1 : 0;
}
BENCHMARK(BM_ConversionShare)->Unit(benchmark::kMillisecond);

}  // namespace
