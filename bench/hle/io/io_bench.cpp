// Index time of a 20 000-file image against its 300 ms budget, and the rate of guest reads of a
// large disc file against cat reading the same file from the page cache just before, the median
// of the iterations' ratios.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/system/guest_system.h"
#include "bench/paired_ratio.h"
#include "hle/io/io_state.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kBuffer = 0x08800000;
// With full reads the 64 MiB file takes 64 chunks, and one more read that returns 0 ends the loop.
constexpr std::uint32_t kChunk = 1 << 20;
constexpr std::uint64_t kLargeFile = 64ull << 20;

// root must stay the first member, because the other paths are built from it in declaration order.
// The process id in its name keeps simultaneous runs apart.
struct Fixture {
    fs::path root = fs::temp_directory_path() / ("io_bench_" + std::to_string(getpid()));
    fs::path many = root / "many.iso";
    fs::path large = root / "large.iso";
    fs::path large_file = root / "large/PSP_GAME/USRDIR/BIG.BIN";

    Fixture() {
        // 100 folders of 200 files give the 20000. Each file holds its own number as text, so none
        // is empty.
        for (int folder = 0; folder < 100; ++folder) {
            const fs::path dir = root / "many/PSP_GAME/USRDIR" / ("D" + std::to_string(folder));
            fs::create_directories(dir);
            for (int file = 0; file < 200; ++file) {
                std::ofstream(dir / ("F" + std::to_string(file) + ".BIN")) << file;
            }
        }
        fs::create_directories(large_file.parent_path());
        {
            // The enclosing block closes the stream, which flushes its last bytes before
            // make_image reads the file.
            std::ofstream out(large_file, std::ios::binary);
            std::string block(1 << 20, 'x');
            for (std::uint64_t i = 0; i < kLargeFile / block.size(); ++i) out << block;
        }
        make_image(root / "many", many);
        make_image(root / "large", large);
    }
    ~Fixture() { fs::remove_all(root); }

    // Needs xorriso on the search path. Its output is discarded, so a failure shows as the abort
    // alone.
    static void make_image(const fs::path& source, const fs::path& image) {
        const std::string command = "xorriso -as mkisofs -quiet -o '" + image.string() + "' '" +
                                    source.string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) std::abort();
    }
};

// Built on the first call and shared by both benchmarks, which call it ahead of their loops, so
// the costly setup runs once and stays out of the timing.
Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_OpenImageWith20000Files(benchmark::State& state) {
    const std::string path = fixture().many.string();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        varnel::IsoImage image(path);
        // Taken while image is still in scope, so its destruction is not part of ms_per_open.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(image.size_bytes());
    }
    // Five opens that take 0.6 s in total give 0.12 s each: 120 ms, or 0.4 of the budget.
    const double per_open = seconds / static_cast<double>(state.iterations());
    state.counters["ms_per_open"] = per_open * 1000;
    state.counters["of_300ms_budget"] = per_open / 0.3;  // below 1 meets the budget
}
BENCHMARK(BM_OpenImageWith20000Files)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GuestReadAgainstCat(benchmark::State& state) {
    Fixture& f = fixture();
    varnel::GuestSystem system(32 * 1024 * 1024);  // its kernel keeps the file state
    varnel::IoState& io = varnel::io_state(system.kernel());
    io.image = std::make_unique<varnel::IsoImage>(f.large.string());
    quorvex::GuestMemory memory(32 * 1024 * 1024);
    const std::string cat = "cat '" + f.large.string() + "' > /dev/null";
    double guest_seconds = 0;
    double cat_seconds = 0;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Runs first, so that the image's pages are cached when the guest reads them. The time
        // includes starting a shell and cat.
        if (std::system(cat.c_str()) != 0) std::abort();
        // cat reads the whole image; the guest reads the large file inside it.
        const double image_bytes = static_cast<double>(io.image->size_bytes());
        // Scaled to the large file's share of the image: 26 ms for a 65 MiB image counts as 25.6
        // ms.
        const double cat_read =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() *
            static_cast<double>(kLargeFile) / image_bytes;

        start = std::chrono::steady_clock::now();
        const auto fd = static_cast<std::uint32_t>(
            varnel::open_guest_file(io, "disc0:/PSP_GAME/USRDIR/BIG.BIN", 1));
        while (varnel::read_descriptor(system.kernel(), io, memory, fd, kBuffer, kChunk) > 0) {}
        // Drops the descriptor, so that open files do not pile up over the iterations. The open
        // and this step are timed with the reads.
        io.files.erase(fd);
        const double guest_read =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cat_seconds += cat_read;
        guest_seconds += guest_read;
        // Cat's time over the guest's equals the guest's rate over cat's, as both stand for the
        // same bytes: 10 ms against 16 ms gives 0.625, which meets the target.
        ratios.add(cat_read, guest_read);
    }
    state.counters["guest_MBps"] =
        static_cast<double>(kLargeFile) * state.iterations() / guest_seconds / 1e6;
    state.counters["cat_MBps"] =
        static_cast<double>(kLargeFile) * state.iterations() / cat_seconds / 1e6;
    state.counters["guest_to_cat"] = ratios.median();  // target at least 0.5
}
BENCHMARK(BM_GuestReadAgainstCat)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace
