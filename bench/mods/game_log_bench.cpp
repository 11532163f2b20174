// 200,000 lines through the game log's capture against the same lines written straight to
// /dev/null, each run as a child program whose output goes to /dev/null. Reports the ratio of
// the times and the longest wait of one print under capture and without it, and the ratio of
// those longest waits.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/paired_ratio.h"
#include "platform/descriptors.h"
#include "platform/spawn.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* line_count = "200000";

struct Run {
    double seconds = 0;
    double longest_print_us = 0;
};

Run run_child(bool captured, const fs::path& folder) {
    if (captured)
        ::unsetenv("SKRQ_GAME_LOG");
    else
        ::setenv("SKRQ_GAME_LOG", "0", 1);
    ::setenv("SKRQ_DATA_DIR", folder.c_str(), 1);
    const fs::path timing = folder / "timing";
    const int null_out = varnel::platform::open_null_device(true);
    const int null_in = varnel::platform::open_null_device(false);
    varnel::platform::SpawnRequest request;
    request.program = GAME_LOG_CHILD;
    request.arguments = {GAME_LOG_CHILD, "lines", line_count, timing.string()};
    request.input = null_in;
    request.output = null_out;
    request.error = null_out;
    const auto before = std::chrono::steady_clock::now();
    const auto started = varnel::platform::spawn_process(request);
    if (started.error == 0) varnel::platform::wait_for_exit(started.process);
    const auto after = std::chrono::steady_clock::now();
    varnel::platform::close_descriptor(null_out);
    varnel::platform::close_descriptor(null_in);
    Run run;
    run.seconds = std::chrono::duration<double>(after - before).count();
    long long longest_ns = 0;
    std::ifstream(timing) >> longest_ns;
    run.longest_print_us = static_cast<double>(longest_ns) / 1000.0;
    return run;
}

// Each repetition runs the child with the capture and then without it; the ratios are the
// medians of the pairs'.
void BM_GameLogCapture(benchmark::State& state) {
    const fs::path folder =
        fs::temp_directory_path() / ("skrq-gamelog-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    double captured = 0, direct = 0, longest = 0, direct_longest = 0;
    quorvex::bench::PairedRatios time_ratios, longest_ratios;
    for (auto _ : state) {
        const Run with = run_child(true, folder);
        const Run without = run_child(false, folder);
        captured += with.seconds;
        direct += without.seconds;
        longest = std::max(longest, with.longest_print_us);
        direct_longest = std::max(direct_longest, without.longest_print_us);
        time_ratios.add(with.seconds, without.seconds);
        longest_ratios.add(with.longest_print_us, without.longest_print_us);
    }
    state.counters["captured_ms"] = captured * 1000.0 / static_cast<double>(state.iterations());
    state.counters["dev_null_ms"] = direct * 1000.0 / static_cast<double>(state.iterations());
    state.counters["ratio"] = time_ratios.median();
    state.counters["longest_print_us"] = longest;
    // The same figure without the capture: what the machine itself adds (a busy one preempts).
    state.counters["dev_null_longest_print_us"] = direct_longest;
    state.counters["longest_print_ratio"] = longest_ratios.median();
    fs::remove_all(folder);
}
BENCHMARK(BM_GameLogCapture)->Unit(benchmark::kMillisecond)->Iterations(11);

}  // namespace
