// The setup's copy of a 1 GiB disc image against "cp" of the same file into the same folder; the
// counter "ratio" is the median over the repetitions of our rate over cp's in each (above 1:
// faster). Each repetition runs both, which goes first alternating, so that both meet the same
// page cache.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/installer.h"
#include "bench/paired_ratio.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t image_size = 1ull << 30;

using quorvex::bench::seconds_of;

void copy_against_cp(benchmark::State& state) {
    // Beside the build, on the disk the setup would write to, not in a memory file system.
    const fs::path folder = fs::current_path() / ("image-copy-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path image = folder / "image.iso";
    {
        std::vector<char> block(1 << 20);
        std::mt19937 random(7);
        for (char& byte : block) byte = static_cast<char>(random());
        std::ofstream out(image, std::ios::binary);
        for (std::uint64_t written = 0; written < image_size; written += block.size()) {
            block[0] = static_cast<char>(written >> 20);  // no two blocks alike
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    const std::string cp = "cp " + image.string() + " " + (folder / "cp.iso").string();
    double ours = 0;
    quorvex::bench::PairedRatios ratios;
    int round = 0;
    for (auto _ : state) {
        fs::remove(folder / "ours.iso");
        fs::remove(folder / "cp.iso");
        double mine = 0, theirs = 0;
        auto run_ours = [&] {
            ::sync();
            mine = seconds_of([&] {
                varnel::install::copy_image(
                    image, folder / "ours.iso", image_size,
                    [](const std::string&, std::uint64_t, std::uint64_t) {});
            });
        };
        auto run_cp = [&] {
            ::sync();
            theirs = seconds_of([&] { (void)std::system(cp.c_str()); });
        };
        if (round++ % 2 == 0) {
            run_ours();
            run_cp();
        } else {
            run_cp();
            run_ours();
        }
        ours += mine;
        ratios.add(theirs, mine);
    }
    fs::remove_all(folder);
    state.counters["ratio"] = ratios.median();
    state.counters["MiB/s"] = static_cast<double>(image_size >> 20) * state.iterations() / ours;
}
BENCHMARK(copy_against_cp)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
