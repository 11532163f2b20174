// Scrubbing a report's worth of logs (36 MiB: nine members of 4 MiB) with the hand-written
// scanners against the regular expressions they stand for, each repetition running both one
// right after the other. The "ratio" counter is the median over the repetitions of the
// reference's time over the scanners'.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "bench/paired_ratio.h"
#include "mods/report_scrub.h"
#include "tests/mods/scrub_reference.h"

namespace {

// Log-like lines with a sprinkling of everything the filters react to.
const std::string& logs() {
    static const std::string text = [] {
        const char* samples[] = {
            "[render] frame 1234 took 16.6 ms, 812 draws, 143 textures bound",
            "12:00:01.250 [texpack] replaced 0123456789abcdef0123 with tex/a.png",
            "[net] connecting with Bearer eyJhbGciOiJIUzI1NiJ9 to peer 7",
            "[cfg] api_key: s3cr3t, session=abcdef; path=/home/alice/.local/share",
            "[io] opened C:\\Users\\Bob\\Documents\\game\\disc.iso at offset 0x1f000",
            "[gpu] upload aGVsbG8gdGhlcmUsIGdlbmVyYWwga2Vub2JpISEhIS4= done",
            "[audio] stream 3 underrun; refilling 4096 frames",
            "[hle] sceIoOpen(\"disc0:/GAME/USRDIR/data.bin\") = 5",
        };
        std::mt19937 random(36);
        std::string out;
        out.reserve(36u << 20);
        while (out.size() < (36u << 20)) out.append(samples[random() % 8]).push_back('\n');
        return out;
    }();
    return text;
}

using quorvex::bench::seconds_of;

void scanners(benchmark::State& state) {
    const std::string& text = logs();
    double reference = 0;
    double ours = 0;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        ours = seconds_of([&] { benchmark::DoNotOptimize(varnel::tq::scrub_text(text, false)); });
        reference =
            seconds_of([&] { benchmark::DoNotOptimize(skrq_test::reference_scrub_text(text)); });
        ratios.add(reference, ours);
    }
    state.counters["scanner_s"] = ours;
    state.counters["regex_s"] = reference;
    state.counters["ratio"] = ratios.median();
    state.SetBytesProcessed(static_cast<std::int64_t>(text.size()) * state.iterations());
}

BENCHMARK(scanners)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
