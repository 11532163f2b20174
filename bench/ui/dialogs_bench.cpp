// One interface frame with the system dialog (a save list of ten slots) and one with the
// on-screen keyboard, against an empty frame, on a headless Dear ImGui context. Counters: the
// median thread CPU time per frame in microseconds, and each frame's ratio to the empty one.

#include <benchmark/benchmark.h>

#include <imgui.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "bench/ui/interface_bench_support.h"
#include "ui/dialog_panel.h"
#include "ui/interface_frame.h"
#include "ui/interface_host.h"
#include "ui/text_input.h"

namespace {

namespace ui = varnel::ui;

double median_frame_us(const std::function<void()>& draw) {
    return ui::bench::median_us(301, [&] { ui::bench::frame(draw); });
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
    double empty = 0, dialog = 0, keyboard = 0;
    for (auto _ : state) {
        empty = median_frame_us([] {});
        ui::open_system_dialog_now(ui::DialogKind::save, request, {});
        dialog = median_frame_us([] { ui::system_dialog_frame(); });
        ui::dismiss_system_dialog_now();
        ui::TextInputRequest text;
        text.title = "Name";
        text.initial_text = "Player";
        ui::open_text_input(text, {});
        keyboard = median_frame_us([] { ui::text_input_frame(); });
        ui::cancel_text_input();
    }
    state.counters["empty_us"] = empty;
    state.counters["dialog_us"] = dialog;
    state.counters["keyboard_us"] = keyboard;
    state.counters["dialog_ratio"] = dialog / empty;
    state.counters["keyboard_ratio"] = keyboard / empty;
    ui::interface_host() = {};
    ImGui::DestroyContext();
}
BENCHMARK(dialog_and_keyboard_frames)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
