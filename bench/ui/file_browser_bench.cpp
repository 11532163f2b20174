// The file browser on a folder of 20 000 disc images. Counters: "ratio" of opening it to a bare
// walk of the same folder, and of one drawn frame to a frame of an empty folder; "frame_ms" is
// the large folder's frame (a frame at 120 Hz has 8.3 ms).

#include <benchmark/benchmark.h>

#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/ui/interface_bench_support.h"
#include "ui/file_browser.h"
#include "ui/interface_frame.h"

namespace {

namespace fs = std::filesystem;
using varnel::ui::FileBrowser;

constexpr int files = 20000;

struct Folders {
    fs::path root =
        fs::temp_directory_path() / ("skrq-browser-bench-" + std::to_string(::getpid()));
    fs::path big = root / "big";
    fs::path empty = root / "empty";
    Folders() {
        fs::create_directories(big);
        fs::create_directories(empty);
        for (int i = 0; i < files; ++i) std::ofstream(big / ("game" + std::to_string(i) + ".iso"));
        ::setenv("SKRQ_INTERNAL_FILE_BROWSER", "", 1);
    }
    ~Folders() { fs::remove_all(root); }
};

Folders& folders() {
    static Folders instance;
    return instance;
}

double median_ms(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void open_against_walk(benchmark::State& state) {
    const Folders& f = folders();
    double open_ms = 0, walk_ms = 0;
    for (auto _ : state) {
        walk_ms = median_ms(5, [&] {
            std::size_t n = 0;
            for (const auto& entry : fs::directory_iterator(f.big))
                n += entry.path().native().size() > 0 ? 1 : 0;
            benchmark::DoNotOptimize(n);
        });
        open_ms = median_ms(5, [&] {
            FileBrowser browser(f.big);
            benchmark::DoNotOptimize(browser.entries().size());
        });
    }
    state.counters["open_ms"] = open_ms;
    state.counters["walk_ms"] = walk_ms;
    state.counters["ratio"] = open_ms / walk_ms;
}
BENCHMARK(open_against_walk)->Iterations(1)->Unit(benchmark::kMillisecond);

double frame_ms(FileBrowser& browser) {
    return median_ms(30, [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        browser.frame(false);
        ImGui::End();
        ImGui::Render();
    });
}

void frame_against_empty(benchmark::State& state) {
    const Folders& f = folders();
    varnel::ui::bench::create_headless_context();
    double big_ms = 0, empty_ms = 0;
    for (auto _ : state) {
        FileBrowser big(f.big), empty(f.empty);
        empty_ms = frame_ms(empty);
        big_ms = frame_ms(big);
    }
    ImGui::DestroyContext();
    state.counters["frame_ms"] = big_ms;
    state.counters["empty_ms"] = empty_ms;
    state.counters["ratio"] = big_ms / empty_ms;
}
BENCHMARK(frame_against_empty)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
