// One interface frame with the system dialog (a save list of ten slots) and one with the
// on-screen keyboard, against an empty frame, on a headless Dear ImGui context. Counters: the
// median thread CPU time per frame in microseconds, and each frame's ratio to the empty one, the
// median over pairs of an empty frame followed by the other.

#include <benchmark/benchmark.h>

#include <imgui.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "bench/paired_ratio.h"
#include "bench/ui/interface_bench_support.h"
#include "ui/dialog_panel.h"
#include "ui/interface_frame.h"
#include "ui/interface_host.h"
#include "ui/text_input.h"

namespace {

namespace ui = varnel::ui;

// Pairs of an empty frame and a frame of `draw`.
ui::bench::Paired against_empty(const std::function<void()>& draw) {
    return ui::bench::paired(
        301, [] { ui::bench::frame([] {}); }, [&] { ui::bench::frame(draw); });
}

void dialog_and_keyboard_frames(benchmark::State& state) {
    ui::bench::create_headless_context();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.KeyMap[ImGuiKey_Space] = 44;
    ui::interface_frame().unit = 37;
    ui::interface_host().attached = [] { return true; };

    ui::DialogRequest request;
    request.text = "Choose where to save.";
    for (int i = 0; i < 10; ++i)
        request.choices.push_back(
            {"SLOT" + std::to_string(i), "Slot " + std::to_string(i), "1024 KB", i % 2 == 0});
    ui::bench::Paired dialog, keyboard;
    for (auto _ : state) {
        ui::open_system_dialog_now(ui::DialogKind::save, request, {});
        dialog = against_empty([] { ui::system_dialog_frame(); });
        ui::dismiss_system_dialog_now();
        ui::TextInputRequest text;
        text.title = "Name";
        text.initial_text = "Player";
        ui::open_text_input(text, {});
        keyboard = against_empty([] { ui::text_input_frame(); });
        ui::cancel_text_input();
    }
    state.counters["empty_us"] = dialog.anchor;
    state.counters["dialog_us"] = dialog.work;
    state.counters["keyboard_us"] = keyboard.work;
    state.counters["dialog_ratio"] = dialog.ratio;
    state.counters["keyboard_ratio"] = keyboard.ratio;
    ui::interface_host() = {};
    ImGui::DestroyContext();
}
BENCHMARK(dialog_and_keyboard_frames)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
