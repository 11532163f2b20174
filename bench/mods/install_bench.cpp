// Installing a 100 MiB mod ZIP against "unzip -q" of the same archive into a fresh folder, each
// repetition running ours and then unzip; the counter "ratio" is the median over the repetitions
// of our rate over unzip's (above 1: faster).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/paired_ratio.h"
#include "mods/mod_store.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using quorvex::bench::seconds_of;

void install_against_unzip(benchmark::State& state) {
    skrq_test::TempFolder folder("mods-install-bench");
    ::setenv("SKRQ_DATA_DIR", folder.path().c_str(), 1);
    const fs::path zip = folder / "big.zip";
    const std::string make =
        "python3 " SKRQ_SOURCE_DIR "/bench/mods/make_big_zip.py " + zip.string();
    if (std::system(make.c_str()) != 0) {
        state.SkipWithError("cannot write the archive");
        return;
    }
    const varnel::tq::mods::ModPreview preview = varnel::tq::mods::inspect(zip);
    if (!preview.ok()) {
        state.SkipWithError(preview.problem.c_str());
        return;
    }
    double ours = 0;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        varnel::tq::mods::InstallProgress progress;
        std::string message;
        bool ok = false;
        const double mine =
            seconds_of([&] { ok = varnel::tq::mods::install(preview, progress, message); });
        ours += mine;
        if (!ok) {
            state.SkipWithError(message.c_str());
            return;
        }
        const fs::path out = folder / "unzipped";
        fs::remove_all(out);
        const std::string unzip = "unzip -q -o " + zip.string() + " -d " + out.string();
        ratios.add(seconds_of([&] { (void)std::system(unzip.c_str()); }), mine);
    }
    state.counters["ratio"] = ratios.median();
    state.counters["MiB/s"] =
        static_cast<double>(preview.total_bytes) / (1 << 20) * state.iterations() / ours;
}
BENCHMARK(install_against_unzip)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
