// The program's start and end around a guest that stops at once: the built-in sample played
// headless for a few dispatches (guest memory made, the services and the audio device started,
// then everything ended), against the anchor of the same program printing its usage, each
// repetition running the anchor and then the play. The time is the play's; "ratio" is the median
// of the pairs' ratios, play over usage, and shows what a run's own start and exit cost; nothing
// here asserts a time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/paired_ratio.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The program, or the one SKRQ_BENCH_PROGRAM names (an older build, for a before figure).
std::string program() {
    const char* other = std::getenv("SKRQ_BENCH_PROGRAM");
    return other != nullptr && *other != '\0' ? other : SKRQ_PROGRAM;
}

const fs::path& game_folder() {
    // Made once for the benchmark process: the sample as a game folder of its own.
    static const fs::path folder = [] {
        const fs::path f =
            fs::temp_directory_path() / ("skrq-startup-" + std::to_string(::getpid()));
        fs::create_directories(f / "ms0");
        fs::copy_file(SKRQ_SAMPLE_ELF, f / "EBOOT.ELF", fs::copy_options::overwrite_existing);
        return f;
    }();
    return folder;
}

void run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        ::waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
}

void set_environment() {
    ::setenv("SKRQ_NO_RENDER", "1", 1);
    ::setenv("SKRQ_GAME_LOG", "0", 1);
    ::setenv("QUORVEX_MAX_DISPATCHES", "2000", 1);
    ::setenv("SKRQ_DATA_DIR", (game_folder() / "data").c_str(), 1);
}

void BM_PlayStartAndExit(benchmark::State& state) {
    set_environment();
    const std::vector<std::string> play{program(), "--play", game_folder().string()};
    const std::vector<std::string> usage{program(), "--help"};
    quorvex::bench::PairedRatios ratios;
    double usage_seconds = 0;
    for (auto _ : state) {
        const double anchor = quorvex::bench::seconds_of([&] { run(usage); });
        const double seconds = quorvex::bench::seconds_of([&] { run(play); });
        state.SetIterationTime(seconds);
        usage_seconds += anchor;
        ratios.add(seconds, anchor);
    }
    state.counters["usage_ms"] = usage_seconds * 1e3 / static_cast<double>(state.iterations());
    state.counters["ratio"] = ratios.median();
}
BENCHMARK(BM_PlayStartAndExit)->Unit(benchmark::kMillisecond)->Iterations(20)->UseManualTime();

}  // namespace
