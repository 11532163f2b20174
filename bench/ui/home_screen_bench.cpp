// What one home-page frame costs with every game-layer hook set (fakes that draw a background,
// a logo, a save panel with load buttons, an update button and banner), against an empty frame,
// on a headless Dear ImGui context. Counters: medians in microseconds and the median ratio of
// pairs of an empty frame followed by a home frame.

#include <benchmark/benchmark.h>

#include <imgui.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/paired_ratio.h"
#include "bench/ui/interface_bench_support.h"
#include "profile/game_profile.h"
#include "ui/interface_frame.h"
#include "ui/interface_host.h"
#include "ui/settings_rows.h"
#include "ui/setup_screens.h"
#include "ui/start_services.h"
#include "ui/widgets.h"

namespace {

namespace ui = varnel::ui;

// Stands in for the four page hooks alike, so the frame is measured with each of those optional
// pages answering yes.
bool page_hook() { return true; }
bool no() { return false; }
void background() {
    ImGui::GetBackgroundDrawList()->AddRectFilledMultiColor(
        {0, 0}, ImGui::GetIO().DisplaySize, 0xFF201008, 0xFF402010, 0xFF100804, 0xFF000000);
}
bool logo(float x, float y, float w, float h) {
    ImGui::GetForegroundDrawList()->AddRect({x, y}, {x + w, y + h}, 0xFFFFFFFF);
    return true;
}
// Lays three rows 60 pixels apart, each a button 50 high over half the panel's width, so at y =
// 100 they start at 100, 160 and 220. The number in the id keeps the three buttons distinct for
// Dear ImGui, which tells items apart by id.
void save_panel(float x, float y, float w, float, bool) {
    for (int n = 0; n < 3; ++n) {
        ImGui::SetCursorScreenPos({x, y + static_cast<float>(n) * 60});
        const std::string id = "Load " + std::to_string(n + 1);
        ImGui::InvisibleButton(id.c_str(), {w * 0.5f, 50});
        ui::load_button_nav(n);
        // An invisible button takes input but draws nothing, so its label is added to the window's
        // draw list by hand.
        ImGui::GetWindowDrawList()->AddText({x, y + static_cast<float>(n) * 60}, 0xFFFFFFFF,
                                            id.c_str());
    }
}
bool update_button(float width) { return ui::big_button("Update", width, false, false, 0, false); }
void update_banner(float x, float y, float w) {
    ImGui::GetForegroundDrawList()->AddText({x, y}, 0xFFFFFFFF, "An update is ready");
    (void)w;
}
bool mods_differ(const std::filesystem::path&, std::vector<std::string>&,
                 std::vector<std::string>&) {
    return false;
}

void home_page_frame(benchmark::State& state) {
    // The context has to exist before the first Dear ImGui call, and its font atlas before the
    // first frame.
    ui::bench::create_headless_context();
    ui::interface_frame().unit = 37;

    varnel::GameProfile profile;
    profile.display_name = "Bench";
    profile.game_title = "Bench Title";
    profile.show_mods_page = page_hook;
    profile.show_cheats_page = page_hook;
    profile.show_whats_new_page = page_hook;
    profile.show_bug_report_page = page_hook;
    profile.whats_new_due = no;
    profile.draw_launcher_background = background;
    profile.draw_launcher_logo = logo;
    profile.draw_save_preview = save_panel;
    profile.direct_load_take_start = no;
    profile.draw_update_button = update_button;
    profile.draw_update_banner = update_banner;
    profile.save_mods_differ = mods_differ;
    // The override points at a local of this function, so it must be cleared before the function
    // returns.
    ui::page_profile_override() = &profile;
    ui::start_services().available = [] { return true; };

    ui::bench::Paired home;
    // Takes the place of the loop that would show the page until it is closed: the home screen
    // hands its page callback over, and it is drawn here 301 times, each time after an empty
    // frame. The callback's answer is ignored, so a page that asks to close does not shorten the
    // run.
    ui::interface_host().run = [&](const std::function<bool()>& page, bool) {
        home = ui::bench::paired(
            301, [] { ui::bench::frame([] {}); }, [&] { ui::bench::frame([&] { page(); }); });
        return false;  // closed: the home screen answers quit
    };
    // Each call overwrites the result, so the counters below hold the last iteration's medians.
    for (auto _ : state) benchmark::DoNotOptimize(ui::show_home({}));
    state.counters["empty_us"] = home.anchor;
    state.counters["home_us"] = home.work;
    state.counters["home_ratio"] = home.ratio;
    // The installed callback refers to the local result, so it is dropped here while that local
    // still exists.
    ui::interface_host() = {};
    ui::start_services() = {};
    ui::page_profile_override() = nullptr;
    ImGui::DestroyContext();
}
// The milliseconds reported cover a whole iteration of 301 pairs; the cost of one frame is in the
// counters.
BENCHMARK(home_page_frame)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
