// The automatic backup's two steps over a 64 MiB save (four 16 MiB files): the change check of an
// unchanged save against `cmp -s` of the same file pairs, and a backup against `cp -a` of the
// save folder, both on the build folder's disk in the same run, one after the other in each
// iteration. The counters give each median and the median of the iterations' ratios (compare:
// ours over cmp's time; backup: our rate over cp's rate).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/paired_ratio.h"
#include "savedata/save_backups.h"

namespace {

namespace fs = std::filesystem;
using namespace varnel::savedata::auto_backup;
using Steady = std::chrono::steady_clock;

constexpr int file_count = 4;
constexpr std::size_t file_size = 16u << 20;

double median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples.empty() ? 0 : samples[samples.size() / 2];
}

double since(Steady::time_point start) {
    return std::chrono::duration<double, std::milli>(Steady::now() - start).count();
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

struct BigSave {
    fs::path base = fs::path(SKRQ_BINARY_DIR) / "bench-backups";
    Config config;

    BigSave() {
        fs::remove_all(base);
        config = make_config(base / "ms0", "QDKX58273", "", 1000);
        fs::create_directories(config.save_dir);
        std::mt19937_64 rng(5);
        std::vector<char> bytes(file_size);
        for (int i = 0; i < file_count; ++i) {
            for (char& b : bytes) b = static_cast<char>(rng());
            std::ofstream(config.save_dir / ("part" + std::to_string(i) + ".bin"), std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
    }
    ~BigSave() { fs::remove_all(base); }
};

void BM_ChangeCheck(benchmark::State& state) {
    BigSave save;
    const Result first = back_up(save.config, Clock::now(), {});
    if (!first.ok) state.SkipWithError(first.error.c_str());
    const fs::path copy = first.folder / save.config.save_dir.filename();
    std::string cmp;
    for (int i = 0; i < file_count; ++i) {
        const std::string name = "part" + std::to_string(i) + ".bin";
        cmp += (i ? " && " : "") + std::string("cmp -s ") + quoted(save.config.save_dir / name) +
               " " + quoted(copy / name);
    }
    std::vector<double> ours;
    std::vector<double> theirs;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        auto start = Steady::now();
        if (changed_since_last_backup(save.config)) state.SkipWithError("seen as changed");
        ours.push_back(since(start));
        start = Steady::now();
        if (std::system(cmp.c_str()) != 0) state.SkipWithError("cmp saw a difference");
        theirs.push_back(since(start));
        ratios.add(ours.back(), theirs.back());
    }
    state.counters["median_ms"] = median(ours);
    state.counters["cmp_median_ms"] = median(theirs);
    state.counters["ratio_to_cmp"] = ratios.median();
}
BENCHMARK(BM_ChangeCheck)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Backup(benchmark::State& state) {
    BigSave save;
    const fs::path cp_target = save.base / "cp-copy";
    const std::string cp = "cp -a " + quoted(save.config.save_dir) + " " + quoted(cp_target);
    std::vector<double> ours;
    std::vector<double> theirs;
    quorvex::bench::PairedRatios ratios;
    int n = 0;
    for (auto _ : state) {
        auto start = Steady::now();
        const Result result = back_up(save.config, Clock::now() + std::chrono::seconds(n++), {});
        if (!result.ok) state.SkipWithError(result.error.c_str());
        ours.push_back(since(start));
        fs::remove_all(result.folder);
        start = Steady::now();
        if (std::system(cp.c_str()) != 0) state.SkipWithError("cp failed");
        theirs.push_back(since(start));
        fs::remove_all(cp_target);
        ratios.add(theirs.back(), ours.back());
    }
    state.counters["median_ms"] = median(ours);
    state.counters["cp_median_ms"] = median(theirs);
    // Rate ratio: above 1 when the backup copies faster than cp.
    state.counters["rate_to_cp"] = ratios.median();
}
BENCHMARK(BM_Backup)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
