// The companion windows' per-frame and rebuild costs. Counters: the wishlist frame step's ms with
// 50 pins and a full item box, the same step with no pins and an empty box, and their ratio
// ("ratio_full_over_empty", the median over repetitions that each time the empty step and then
// the full one); the weapon tree's build over full weapon tables in ms.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/paired_ratio.h"
#include "game/weapon_tree.h"
#include "game/wishlist.h"
#include "tests/game/companion_guest.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace varnel::tq;
using skrq_test::CompanionGuest;

template <typename Call>
double batch_ms(int calls, Call&& call) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) call();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
               .count() /
           calls;
}

template <typename Call>
double median_ms(int calls, Call&& call) {
    std::vector<double> samples;
    for (int round = 0; round < 15; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; ++i) call();
        samples.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count() /
            calls);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void lay_out_save(CompanionGuest& g, bool full) {
    g.load_hub();
    const std::uint8_t character[16] = {3, 1, 4, 1, 5};
    g.put_bytes(CompanionGuest::kPlayer + 0x4A0, character);
    if (!full) return;
    for (std::uint32_t j = 0; j < 1000; ++j)
        g.put16(CompanionGuest::kPlayer + 0x3428 + 4 * j, static_cast<std::uint16_t>(1 + j * 2))
            .put16(CompanionGuest::kPlayer + 0x3428 + 4 * j + 2, 99);
    for (std::uint32_t j = 0; j < 24; ++j)
        g.put16(CompanionGuest::kPlayer + 0x43C8 + 4 * j, static_cast<std::uint16_t>(1 + j))
            .put16(CompanionGuest::kPlayer + 0x43C8 + 4 * j + 2, 5);
}

void wishlist_frame(benchmark::State& state) {
    static CompanionGuest full, empty;
    lay_out_save(full, true);
    lay_out_save(empty, false);
    skrq_test::TempFolder folder("wishlist-bench");
    std::vector<double> full_ms, empty_ms;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        wishlist::set_enabled(true, {});  // no folder: pins are not written
        wishlist::frame(empty.view());
        empty_ms.push_back(batch_ms(200, [&] { wishlist::frame(empty.view()); }));

        wishlist::set_enabled(true, {});
        wishlist::frame(full.view());
        for (std::uint32_t p = 0; p < 50; ++p) {
            wishlist::Recipe recipe{{0, 1, p, 5, 1 + p}, "Pinned " + std::to_string(p), {}};
            for (std::uint32_t m = 0; m < 4; ++m)
                recipe.materials.push_back({1 + (p * 37 + m * 11) % 2000, 1 + m});
            wishlist::toggle_pin(recipe);
        }
        full_ms.push_back(batch_ms(200, [&] { wishlist::frame(full.view()); }));
        ratios.add(full_ms.back(), empty_ms.back());
    }
    wishlist::set_enabled(false, {});
    std::sort(full_ms.begin(), full_ms.end());
    std::sort(empty_ms.begin(), empty_ms.end());
    state.counters["full_ms"] = full_ms[full_ms.size() / 2];
    state.counters["empty_ms"] = empty_ms[empty_ms.size() / 2];
    state.counters["ratio_full_over_empty"] = ratios.median();
}
BENCHMARK(wishlist_frame)->Iterations(15)->Unit(benchmark::kMillisecond);

void weapon_tree_build(benchmark::State& state) {
    static CompanionGuest g;
    // Every blade reads; each upgrades into the next two ids, so the whole table is one family.
    for (std::uint32_t id = 1; id < 1150; ++id) {
        g.put_blade(id, {});
        g.put_upgrade(5, id, {{static_cast<std::uint16_t>(1 + id % 2000), 2}},
                      {static_cast<std::uint16_t>(id + 1), static_cast<std::uint16_t>(id + 2)});
    }
    for (std::uint32_t r = 0; r < 1000; ++r)  // later rows would overlap the upgrades
        g.put_crafting(CompanionGuest::kCrafting, r, 5, static_cast<std::uint16_t>(1 + r % 1149),
                       {{7, 1}, {8, 2}});
    double ms = 0;
    std::size_t nodes = 0;
    for (auto _ : state) {
        ms = median_ms(5, [&] { nodes = weapon_tree::build(g.view(), 5, 600).nodes.size(); });
    }
    state.counters["build_ms"] = ms;
    state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(weapon_tree_build)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
