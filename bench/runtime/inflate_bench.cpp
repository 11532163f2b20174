// Output rate of the guest-memory inflater, and its ratio to zlib's inflate of the same raw
// stream into a host buffer measured in the same run.

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/memory/inflate.h"
#include "runtime/memory/memory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The destination ends exactly here (0x08800000 + 0x800000 = 0x09000000), so output cannot
// overwrite stream bytes still to be read. Data larger than 8 MiB would need a higher source
// address.
constexpr std::uint32_t kSource = 0x09000000;  // after the 8 MiB destination
constexpr std::uint32_t kDestination = 0x08800000;

// Text-like data: words from a small vocabulary, the kind of content game archives compress.
Bytes text_like(std::size_t size) {
    // A fixed seed gives the same bytes on every run, which keeps rates comparable between runs.
    std::mt19937 rng(12345);
    std::vector<std::string> words;
    for (int i = 0; i < 2000; ++i) {
        std::string w;
        const int n = 2 + static_cast<int>(rng() % 9);
        for (int k = 0; k < n; ++k) w.push_back(static_cast<char>('a' + rng() % 26));
        words.push_back(w);
    }
    Bytes out;
    while (out.size() < size) {
        const std::string& w = words[rng() % words.size()];
        out.insert(out.end(), w.begin(), w.end());
        out.push_back(rng() % 8 == 0 ? '\n' : ' ');
        // After about one word in four comes an arbitrary byte, which breaks up the repeats of the
        // vocabulary.
        if (rng() % 4 == 0) out.push_back(static_cast<std::uint8_t>(rng()));
    }
    // The last pass can overshoot by up to 11 bytes (a ten-letter word, its separator and a stray
    // byte, begun one byte short), so the excess is cut.
    out.resize(size);
    return out;
}

Bytes raw_deflate(const Bytes& data, int level, int strategy) {
    z_stream z{};
    // Negative window bits select raw deflate, with no zlib header or checksum, over a 32 KiB
    // window; the inflate side has to pass -15 too.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Sized for the worst case, so that one Z_FINISH call can write the whole stream.
    Bytes out(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

double zlib_inflate_seconds(const Bytes& stream, Bytes& out) {
    // The clock also covers zlib's setup and teardown. `out` must already hold the full
    // decompressed size, or inflate stops short of Z_STREAM_END and this throws.
    const auto start = Clock::now();
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
    if (rc != Z_STREAM_END) throw std::runtime_error("zlib inflate failed");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Arguments: zlib level and strategy. Each iteration inflates 8 MiB into guest RAM and the same
// stream with zlib; the counters give both rates and their ratio.
void BM_InflateGuest(benchmark::State& state) {
    const Bytes data = text_like(8u << 20);
    const Bytes stream =
        raw_deflate(data, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    quorvex::GuestMemory memory(32u << 20);
    memory.copy_in(kSource, stream);
    Bytes host_out(data.size());

    double ours = 0;
    double zlib = 0;
    for (auto _ : state) {
        // Each side is timed by itself, because the benchmark's own time spans both inflates.
        const auto start = Clock::now();
        const quorvex::RawDeflateResult r = quorvex::inflate_raw_deflate(
            memory, kDestination, static_cast<std::uint32_t>(data.size()), kSource);
        ours += std::chrono::duration<double>(Clock::now() - start).count();
        if (r.status != quorvex::kInflateDone || r.produced != data.size())
            state.SkipWithError("inflate failed");
        zlib += zlib_inflate_seconds(stream, host_out);
    }
    const double megabytes = static_cast<double>(data.size()) * state.iterations() / 1e6;
    state.counters["MB_per_s"] = megabytes / ours;
    state.counters["zlib_MB_per_s"] = megabytes / zlib;
    // Rates divide inversely to times: 0.02 s here against 0.01 s for zlib gives 0.5, and above 1
    // means faster than zlib.
    state.counters["ratio_to_zlib"] = zlib / ours;
    state.counters["compression"] = static_cast<double>(stream.size()) / data.size();
}
// Z_FIXED rules out dynamic Huffman tables, and level 0 only stores, so that case measures mostly
// copying.
BENCHMARK(BM_InflateGuest)
    ->ArgNames({"level", "strategy"})
    ->Args({6, Z_DEFAULT_STRATEGY})
    ->Args({1, Z_DEFAULT_STRATEGY})
    ->Args({6, Z_FIXED})
    ->Args({0, Z_DEFAULT_STRATEGY})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
