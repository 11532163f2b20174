// What a settings change costs: one save of "settings.ini" (every slider step rewrites it), set
// against writing the same bytes once without the rename; and one Controls page frame against an
// empty frame, on a headless Dear ImGui context. Counters: medians in microseconds and the
// medians of the ratios of pairs measured one right after the other.

#include <benchmark/benchmark.h>

#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/paired_ratio.h"
#include "bench/ui/interface_bench_support.h"
#include "settings/settings.h"
#include "ui/controls_page.h"
#include "ui/interface_frame.h"
#include "ui/interface_host.h"
#include "ui/menu_shell.h"

namespace {

namespace ui = varnel::ui;

using ui::bench::median;
using ui::bench::wall_us;

// Points the settings at a scratch folder named after the process id, so two runs at once do not
// share files. The caller removes the folder when it is done.
std::filesystem::path bench_folder() {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("skrq-settings-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ::setenv("SKRQ_DATA_DIR", folder.c_str(), 1);
    return folder;
}

// Times 101 pairs an iteration, a settings save and then a plain write of the same file's bytes,
// so a slow spell of the disk tends to fall on both halves of a pair.
void settings_save(benchmark::State& state) {
    const auto folder = bench_folder();
    varnel::settings::current();
    // This save creates the file that is read back next; without it the plain write would have no
    // bytes to match.
    varnel::settings::save();
    std::ifstream in(folder / "settings.ini", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    double save = 0, plain = 0, ratio = 0;
    for (auto _ : state) {
        std::vector<double> saves, writes;
        quorvex::bench::PairedRatios ratios;
        for (int i = 0; i < 101; ++i) {
            // Moves the volume at each step as a slider would: 0 to 99, then 0 again at i = 100.
            varnel::settings::current().volume = i % 100;
            // Wall time, because a save may wait on the disk, and thread CPU time leaves waiting
            // out.
            double start = wall_us();
            varnel::settings::save();
            saves.push_back(wall_us() - start);
            start = wall_us();
            // The temporary stream is destroyed at the end of this statement, so the flush and the
            // close fall inside the timed span.
            std::ofstream(folder / "plain.ini", std::ios::binary) << bytes;
            writes.push_back(wall_us() - start);
            ratios.add(saves.back(), writes.back());
        }
        // Assigned and not added up, so the counters show the last iteration; with 101 samples the
        // median is the 51st in order.
        save = median(saves);
        plain = median(writes);
        ratio = ratios.median();
    }
    state.counters["save_us"] = save;
    state.counters["plain_write_us"] = plain;
    state.counters["save_ratio"] = ratio;
    std::filesystem::remove_all(folder);
}
BENCHMARK(settings_save)->Iterations(3)->Unit(benchmark::kMillisecond);

void controls_page_frame(benchmark::State& state) {
    const auto folder = bench_folder();
    ui::bench::create_headless_context();
    ui::interface_frame().unit = 37;
    // A reference to the face the page reads, filled with stubs that report no gamepad and no
    // capture under way, so the frame needs no real input device.
    ui::ControlsFace& face = ui::controls_face();
    face.gamepad_name = [] { return std::optional<std::string>(); };
    face.capturing_binding = [] { return false; };
    face.take_captured_binding = [] { return std::optional<std::uint16_t>(); };
    face.capture_refused_reserved = [] { return false; };
    face.begin_binding_capture = [](bool) {};
    // One menu state serves all the frames, so what the page keeps in it carries over from frame
    // to frame.
    ui::MenuState menu;
    ui::bench::Paired page;
    for (auto _ : state)
        page = ui::bench::paired(
            301, [] { ui::bench::page_frame([] {}); },
            [&] { ui::bench::page_frame([&] { ui::controls_page(menu); }); });
    state.counters["empty_us"] = page.anchor;
    state.counters["controls_us"] = page.work;
    state.counters["controls_ratio"] = page.ratio;
    // Puts the shared face back to its empty state, so the stubs do not outlast this benchmark.
    face = {};
    ImGui::DestroyContext();
    std::filesystem::remove_all(folder);
}
BENCHMARK(controls_page_frame)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
