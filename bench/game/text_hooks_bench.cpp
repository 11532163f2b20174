// The game-text hooks at their sites. Counters: the glyph hooks' median ns per call for a
// character beyond ASCII with and without a font map, each over an empty call of the same
// signature ("ratio_*", the medians of the ratios of repetitions that each time the empty call
// and then every case); entry_loaded's ms for a translated 1 MiB table.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/paired_ratio.h"
#include "game/hooks/string_table.h"
#include "game/hooks/text_hooks.h"
#include "game/hooks/text_mods.h"
#include "tests/support/guest_fixture.h"

namespace {

namespace text = varnel::tq::text;
using Context = quorvex::AllegrexContext;

// Kept out of line so that the baseline is a real call; the register read through DoNotOptimize
// keeps the compiler from dropping the body and the calls with it.
[[gnu::noinline]] bool empty_call(Context& context, const quorvex::AotFastView&) {
    benchmark::DoNotOptimize(context.gpr[Context::kA1]);
    return false;
}

// Nanoseconds per call of one batch.
template <typename Call>
double batch_ns(Call&& call) {
    // Enough calls to drown the two clock reads: if they took 40 ns together, they would add 40 /
    // 20000 = 0.002 ns per call.
    constexpr int kCalls = 20000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) call();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
               .count() /
           kCalls;
}

// Sorts its own copy, so the caller's samples keep their order. It needs at least one sample; of
// 31 it returns index 15, and of an even count the upper of the middle two.
double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void glyph_hooks(benchmark::State& state) {
    static skrq_test::GuestFixture guest;
    const std::uint32_t object = 0x09200000;
    guest.reg(Context::kA0, object).reg(Context::kA1, 0xE9);
    // Has to be a reference: the hooks are not handed the map, so the changes in the loop must
    // reach the shared state.
    auto& glyphs = text::text_state().glyphs;
    const auto view = guest.view();
    std::vector<double> empty, map_without, map_with, cache_without, cache_with;
    quorvex::bench::PairedRatios map_without_ratios, map_with_ratios, cache_without_ratios,
        cache_with_ratios;
    for (auto _ : state) {
        empty.push_back(
            batch_ns([&] { benchmark::DoNotOptimize(empty_call(guest.context, view)); }));
        // From the second iteration on the map still holds the entry assigned below, so it is
        // emptied before the two cases that run without one.
        glyphs.clear();
        map_without.push_back(batch_ns(
            [&] { benchmark::DoNotOptimize(text::map_glyph(guest.context, guest.view())); }));
        cache_without.push_back(batch_ns([&] { text::glyph_cache_lookup(guest.context, view); }));
        glyphs = {{0xE9, 100}};
        map_with.push_back(batch_ns(
            [&] { benchmark::DoNotOptimize(text::map_glyph(guest.context, guest.view())); }));
        cache_with.push_back(batch_ns([&] { text::glyph_cache_lookup(guest.context, view); }));
        map_without_ratios.add(map_without.back(), empty.back());
        map_with_ratios.add(map_with.back(), empty.back());
        cache_without_ratios.add(cache_without.back(), empty.back());
        cache_with_ratios.add(cache_with.back(), empty.back());
    }
    state.counters["empty_ns"] = median(empty);
    state.counters["map_glyph_no_map_ns"] = median(map_without);
    state.counters["map_glyph_map_ns"] = median(map_with);
    state.counters["cache_no_map_ns"] = median(cache_without);
    state.counters["cache_map_ns"] = median(cache_with);
    state.counters["ratio_map_glyph_no_map"] = map_without_ratios.median();
    state.counters["ratio_map_glyph_map"] = map_with_ratios.median();
    state.counters["ratio_cache_no_map"] = cache_without_ratios.median();
    state.counters["ratio_cache_map"] = cache_with_ratios.median();
}
BENCHMARK(glyph_hooks)->Iterations(31)->Unit(benchmark::kMillisecond);

void entry_loaded_1mib(benchmark::State& state) {
    static skrq_test::GuestFixture guest;
    text::StringTable table;
    std::map<text::Key, std::string> translation;
    std::uint32_t n = 0;
    table.sections.resize(64);
    for (std::uint32_t s = 0; s < 64; ++s)
        for (std::uint32_t i = 0; i < 320; ++i) {
            // n runs on across the sections, so the 64 * 320 = 20480 strings all differ. Each has
            // 36 fixed characters and one to five digits, 828,570 characters in total, which
            // leaves room under 1 MiB for what the table format adds.
            table.sections[s].emplace_back("game string " + std::to_string(n++) +
                                           std::string(24, '.'));
            // n has already moved on here, so string 0 becomes "texto do jogo 1". Even indices
            // alone get a translation, 10240 in total.
            if (i % 2 == 0) translation[{s, i}] = "texto do jogo " + std::to_string(n);
        }
    auto written = text::write_table(table, 1 << 20);  // a table that fills most of 1 MiB
    if (!written) {
        state.SkipWithError("the table is larger than 1 MiB");
        return;
    }
    auto bytes = *written;
    const std::uint32_t size = 1 << 20;
    bytes.resize(size, 0);
    const std::uint32_t loader = 0x08A00000, record = 0x08B00000, data = 0x09000000;
    // The record is reached from the loader in s0 through the pointer at 0x2FBC8. The 7 at its
    // offset 2 is also the key of the translation below, so the two have to change together.
    guest.reg(Context::kS0, loader).put32(loader + 0x2FBC8, record);
    guest.put16(record + 2, 7).put32(record + 4, data).put32(record + 8, size);
    guest.put8(record + 0x1A, 1);
    text::text_state().translations[7] = translation;
    std::vector<double> ms;
    for (auto _ : state) {
        // Copied in afresh before the clock starts, so that each repetition meets the untranslated
        // table and the copy is not timed.
        guest.put_bytes(data, bytes);
        const auto start = std::chrono::steady_clock::now();
        text::entry_loaded(guest.context, guest.view());
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    state.counters["ms"] = ms[ms.size() / 2];
    state.counters["table_bytes"] = static_cast<double>(written->size());
}
BENCHMARK(entry_loaded_1mib)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
