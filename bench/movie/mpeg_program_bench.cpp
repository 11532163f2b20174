// Host time per movie frame through the guest "sceMpeg" program (ring filled by its guest
// callback, units handed out, AvcDecode into video memory) against decoding and converting the
// same units directly. The program's start-up is measured on its own with a tiny guest program
// (the ring cases) and taken off. Figures are ratios and frames per second; nothing asserts.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/system/guest_system.h"
#include "app/system/install_system.h"
#include "bench/paired_ratio.h"
#include "movie/avc_decoder.h"
#include "movie/picture_pixels.h"
#include "profile/game_profile.h"
#include "runtime/loader/elf.h"
#include "runtime/memory/memory.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"
#include "tests/movie/access_units.h"

namespace fs = std::filesystem;

namespace {

using varnel::movie::testing::Bytes;

constexpr std::uint32_t kVram = 0x04000000;

std::vector<Bytes> movie_units() {
    return varnel::movie::testing::access_units_of(MOVIE_FIXTURE_DIR "/movie.h264");
}

// Seconds to decode every unit and write it in mode 3, 512 pixels a row, as AvcDecode does.
double decode_and_convert(const std::vector<Bytes>& units, quorvex::GuestMemory& memory) {
    const auto start = std::chrono::steady_clock::now();
    varnel::movie::AvcDecoder decoder;
    decoder.open();
    varnel::movie::Picture picture;
    for (const Bytes& unit : units)
        if (decoder.decode(unit, picture))
            varnel::movie::write_picture_pixels(memory, kVram, 512, 3, picture);
    benchmark::DoNotOptimize(picture.y.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A game folder with the movie on a disc image; empty when xorriso fails.
fs::path game_folder() {
    static const fs::path root = [] {
        const fs::path folder =
            fs::temp_directory_path() / ("mpeg_bench_" + std::to_string(getpid()));
        fs::create_directories(folder / "disc");
        fs::create_directories(folder / "ms0");
        fs::copy_file(MOVIE_FIXTURE_DIR "/movie.psmf", folder / "disc/MOVIE.PMF",
                      fs::copy_options::overwrite_existing);
        const std::string command = "xorriso -as mkisofs -quiet -o '" +
                                    (folder / "disc.iso").string() + "' '" +
                                    (folder / "disc").string() + "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0 ? folder : fs::path{};
    }();
    return root;
}

// Seconds for one boot and run of a guest program, its output thrown away.
double run_program(const char* elf) {
    const fs::path folder = game_folder();
    fflush(stdout);
    fflush(stderr);
    const int saved_out = dup(1);
    const int saved_err = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    const auto start = std::chrono::steady_clock::now();
    {
        varnel::GuestSystem system{32u << 20};
        quorvex::Runtime& runtime = system.runtime();
        const quorvex::Elf32Image image = quorvex::Elf32Image::from_file(elf);
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        image.load_and_relocate(runtime.memory(), varnel::game().load_address);
        varnel::install_system(system, image,
                               varnel::ProfilePaths{folder / "disc.iso", folder / "ms0"});
        runtime.run(image.runtime_entry(varnel::game().load_address), 10'000'000);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fflush(stdout);
    fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    close(null);
    return seconds;
}

// All three in turn in each iteration: the time the services add per frame, as a share of
// decoding and converting alone (the median of the iterations' shares).
void BM_MpegProgramAgainstDecodeAndConvert(benchmark::State& state) {
    setenv("SKRQ_NO_RENDER", "1", 1);
    const std::vector<Bytes> units = movie_units();
    if (units.empty() || game_folder().empty()) {
        state.SkipWithError("no movie fixture or disc image (build the tests first)");
        return;
    }
    quorvex::GuestMemory memory(32u << 20);
    double direct = 0;
    double program = 0;
    double boot = 0;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        const double alone = decode_and_convert(units, memory);
        const double whole = run_program(MPEG_MOVIE_ELF);
        const double start_up = run_program(MPEG_RING_ELF);
        direct += alone;
        program += whole;
        boot += start_up;
        ratios.add(whole - start_up, alone);
    }
    const double frames = static_cast<double>(state.iterations() * units.size());
    const double services = program - boot;
    state.counters["direct_us_per_frame"] = direct / frames * 1e6;
    state.counters["program_us_per_frame"] = services / frames * 1e6;
    state.counters["start_up_ms"] = boot / static_cast<double>(state.iterations()) * 1e3;
    state.counters["services_added"] = ratios.size() > 0 ? ratios.median() - 1 : 0;
}
BENCHMARK(BM_MpegProgramAgainstDecodeAndConvert)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
