// Interface text lookups against a plain map lookup of the same ids, and the font atlas rebuild
// at the largest unit with the CJK merge. Counters: "ratio" is the median, over rounds that look
// every id up in the map and then through the interface text, of the lookup's time over the
// map's (a lookup also reads the clock and copies the text); "ms" the atlas build time.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/paired_ratio.h"
#include "ui/interface_fonts.h"
#include "uibase/text/host_text.h"

namespace {

namespace host_text = varnel::ui::host_text;

// Nanoseconds per id of one round that looks every id up.
template <typename Lookup>
double round_ns(const std::vector<std::string>& ids, Lookup&& lookup) {
    const auto start = std::chrono::steady_clock::now();
    std::size_t total = 0;
    for (const std::string& id : ids) total += lookup(id);
    benchmark::DoNotOptimize(total);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
               .count() /
           static_cast<double>(ids.size());
}

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void get_against_map(benchmark::State& state) {
    std::vector<std::string> ids;
    std::unordered_map<std::string, std::string> map;
    for (const host_text::Entry& entry : host_text::defaults()) {
        ids.emplace_back(entry.id);
        map.emplace(entry.id, entry.text);
    }
    host_text::get(ids.front());
    double get_ns = 0, map_ns = 0, ratio = 0;
    for (auto _ : state) {
        std::vector<double> gets, maps;
        quorvex::bench::PairedRatios ratios;
        for (int round = 0; round < 31; ++round) {
            maps.push_back(round_ns(ids, [&](const std::string& id) {
                const std::string text = map.find(id)->second;
                return text.size();
            }));
            gets.push_back(
                round_ns(ids, [](const std::string& id) { return host_text::get(id).size(); }));
            ratios.add(gets.back(), maps.back());
        }
        get_ns = median(gets);
        map_ns = median(maps);
        ratio = ratios.median();
    }
    state.counters["get_ns"] = get_ns;
    state.counters["map_ns"] = map_ns;
    state.counters["ratio"] = ratio;
}
BENCHMARK(get_against_map)->Iterations(3)->Unit(benchmark::kMillisecond);

void atlas_at_largest_unit(benchmark::State& state) {
    const auto choice = varnel::ui::choose_interface_fonts(varnel::ui::system_font_search(""));
    double ms = 0;
    for (auto _ : state) {
        ImFontAtlas atlas;
        const auto start = std::chrono::steady_clock::now();
        varnel::ui::bake_interface_fonts(atlas, choice, 72);
        unsigned char* pixels;
        int width, height;
        atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                 .count();
    }
    state.counters["ms"] = ms;
    state.counters["merged"] = choice.merge.empty() ? 0 : 1;
}
BENCHMARK(atlas_at_largest_unit)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
