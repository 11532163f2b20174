// The file browser on a folder of 20 000 disc images. Counters: "ratio" of opening it to a bare
// walk of the same folder, and of one drawn frame to a frame of an empty folder, each the median
// over pairs that time the anchor and then the case; "frame_ms" is the large folder's frame (a
// frame at 120 Hz has 8.3 ms).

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

#include "bench/paired_ratio.h"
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

// Pairs timed on the wall clock: directory reads wait on the file system.
varnel::ui::bench::Paired paired_ms(int runs, const std::function<void()>& anchor,
                                    const std::function<void()>& work) {
    varnel::ui::bench::Paired us =
        varnel::ui::bench::paired(runs, anchor, work, varnel::ui::bench::wall_us);
    return {us.anchor / 1e3, us.work / 1e3, us.ratio};
}

void open_against_walk(benchmark::State& state) {
    const Folders& f = folders();
    varnel::ui::bench::Paired open;
    for (auto _ : state) {
        open = paired_ms(
            5,
            [&] {
                std::size_t n = 0;
                for (const auto& entry : fs::directory_iterator(f.big))
                    n += entry.path().native().size() > 0 ? 1 : 0;
                benchmark::DoNotOptimize(n);
            },
            [&] {
                FileBrowser browser(f.big);
                benchmark::DoNotOptimize(browser.entries().size());
            });
    }
    state.counters["open_ms"] = open.work;
    state.counters["walk_ms"] = open.anchor;
    state.counters["ratio"] = open.ratio;
}
BENCHMARK(open_against_walk)->Iterations(1)->Unit(benchmark::kMillisecond);

void browser_frame(FileBrowser& browser) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    browser.frame(false);
    ImGui::End();
    ImGui::Render();
}

void frame_against_empty(benchmark::State& state) {
    const Folders& f = folders();
    varnel::ui::bench::create_headless_context();
    varnel::ui::bench::Paired frame;
    for (auto _ : state) {
        FileBrowser big(f.big), empty(f.empty);
        frame = paired_ms(
            30, [&] { browser_frame(empty); }, [&] { browser_frame(big); });
    }
    ImGui::DestroyContext();
    state.counters["frame_ms"] = frame.work;
    state.counters["empty_ms"] = frame.anchor;
    state.counters["ratio"] = frame.ratio;
}
BENCHMARK(frame_against_empty)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
