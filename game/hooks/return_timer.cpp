/*
 * Turns the game's hidden countdown into a small box over the picture. Once per game frame
 * `refresh` checks the guest code and pointers, builds a snapshot and stores it under the
 * feature's mutex; `draw` and `visible` see it only through `snapshot`, which hides it when the
 * feature is off or the data is old. The switch belongs to the process, while the stored snapshot
 * belongs to the current run.
 */
#include "game/hooks/return_timer.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <tuple>

#include "game/hooks/game_run.h"
#include "game/hooks/guest_layout.h"
#include "game/hooks/hook_conventions.h"
#include "game/hooks/overlay_clock.h"
#include "runtime/memory/memory.h"

namespace varnel::tq::return_timer {
namespace {

// This bound lies 0x430 below 0x01800000 and the quest block's lies 0x720 below it, enough for the
// state byte at 0x2E and the countdown word that ends at 0x714.
constexpr std::uint32_t kPlayerDataBound = 0x017FFBD0;
constexpr std::uint32_t kQuestState = 0x2E;
constexpr std::uint32_t kQuestBlockBound = 0x017FF8E0;
constexpr std::uint32_t kCountdown = 0x710;
constexpr std::int32_t kOneMinute = 1800;  // frames at 30 a second
constexpr std::int64_t kStaleAfter = 500'000'000;

// The game's decrement of the countdown, and the quest overlay in its slot.
constexpr std::array<CodeWord, 3> countdown_words = {{
    {0x0886B494, 0x2442FFFF, "addiu v0, v0, -1"},
    {0x0886B49C, 0xAE220710, "sw v0, 0x710(s1)"},
    layout::quest_hit_branch,
}};

// ImGui's default packing is alpha, blue, green, red from the top byte down, so 0xFF5470FF is an
// opaque red and not a blue.
constexpr ImU32 kBoxFill = 0xDC12130E;
constexpr ImU32 kBoxOutline = 0xD25A9FBF;
constexpr ImU32 kCaption = 0xFF9FCADC;
constexpr ImU32 kTimeWarning = 0xFF5470FF;
constexpr ImU32 kTime = 0xFFC7EEFF;

// Follows the overlay the user turned on, which stays on from one run to the next.
std::atomic<bool>& enabled_switch() {
    // Process-wide: a mirror of the overlay's activation, the user's choice for every run.
    static std::atomic<bool> on{false};
    return on;
}

struct Feature {
    std::mutex mutex;
    Snapshot last;
};

// `refresh` takes the state through this reference; `set_enabled` and `snapshot` can be called
// with no run active, so they use the pointer form and test for null.
Feature& feature() { return run_part<Feature>(); }

std::int64_t now() { return overlay_now_ns(); }

// The last traced phase, mode, stage and seconds; all ones so that the first refresh prints.
struct Trace {
    // The environment is read once, when the static trace is first built; a later change to the
    // variable has no effect.
    bool on = std::getenv("SKRQ_RETURN_TIMER_TRACE") != nullptr;
    std::array<std::uint32_t, 4> last{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
};

Trace& trace() {
    // Process-wide: a trace of changes on standard output, not state of a run.
    static Trace t;
    return t;
}

void activate(const std::filesystem::path&) {
    set_enabled(true);
    std::printf("[return-timer] enabled\n");
    std::fflush(stdout);
}
void deactivate() { set_enabled(false); }
bool visible() { return snapshot().frames != 0; }

OverlayProvider build_provider() {
    OverlayProvider p;
    p.id = "return-timer";
    p.hooks = {"return_timer"};
    p.activate = activate;
    p.deactivate = deactivate;
    p.visible = visible;
    p.draw = draw;
    return p;
}

// Text of `size` centred across [left, left + width] with its top at `top`.
void centred_text(ImDrawList* list, float size, float left, float width, float top, ImU32 colour,
                  const char* text) {
    ImFont* font = ImGui::GetFont();
    const float measured = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text).x;
    list->AddText(font, size, {left + (width - measured) / 2, top}, colour, text);
}

}  // namespace

// 30 frames give 1 and 31 give 2, so the display reaches 0 only when no frame is left. Adding the
// remainder test instead of 29 avoids overflow for large inputs.
std::uint32_t seconds_left(std::uint32_t frames) { return frames / 30 + (frames % 30 != 0); }

void refresh(const quorvex::AotFastView& view) {
    if (!enabled_switch().load()) return;
    Feature& f = feature();
    // These zeros are also the failure result: if the code or a pointer doesn't match, the phase
    // test below fails and an empty snapshot replaces the previous one.
    std::uint32_t phase = 0, mode = 0, stage = 0;
    std::int32_t frames = 0;
    const std::uint32_t data = view.aot_load32(layout::player_state_pointer);
    const std::uint32_t quest = view.aot_load32(layout::quest_pointer);
    if (code_matches(view, countdown_words) && pointer_ok(data, kPlayerDataBound) &&
        pointer_ok(quest, kQuestBlockBound)) {
        phase = view.aot_load8(data + kQuestState);
        mode = view.aot_load8(quest);
        stage = view.aot_load8(quest + 1);
        frames = static_cast<std::int32_t>(view.aot_load32(quest + kCountdown));
    }
    Snapshot result;
    // The range test drops a finished or negative countdown as well as one longer than a minute,
    // so `seconds` lies between 1 and 60.
    if (phase == 3 && mode == 1 && stage == 2 && frames >= 1 && frames <= kOneMinute) {
        result.frames = frames;
        result.seconds = seconds_left(static_cast<std::uint32_t>(frames));
        result.captured = now();
    }
    Trace& t = trace();
    // Seconds are compared rather than frames, so a running countdown prints about once a second
    // instead of every frame.
    const std::array<std::uint32_t, 4> traced{phase, mode, stage, result.seconds};
    if (t.on && traced != t.last) {
        std::printf("[return-timer] phase=%u mode=%u stage=%u frames=%d seconds=%u\n", phase, mode,
                    stage, frames, result.seconds);
        std::fflush(stdout);
        t.last = traced;
    }
    const std::lock_guard lock(f.mutex);
    // The switch is tested again under the lock because it may have gone off since the first test.
    // `set_enabled` changes the switch before it clears, so a late result is either refused here
    // or wiped there.
    if (enabled_switch().load()) f.last = result;
}

void set_enabled(bool on) {
    enabled_switch().store(on);
    Feature* const run = run_part_if_running<Feature>();
    if (run == nullptr) return;
    Feature& f = *run;
    const std::lock_guard lock(f.mutex);
    f.last = {};
}

Snapshot snapshot() {
    Feature* const run = run_part_if_running<Feature>();
    if (run == nullptr) return {};
    Feature& f = *run;
    const std::lock_guard lock(f.mutex);
    // An empty result has `captured` 0 and hides the box at once; the age test covers the case
    // where `refresh` no longer runs, such as a stopped game.
    if (!enabled_switch().load() || f.last.captured == 0 || now() - f.last.captured > kStaleAfter)
        return {};
    return f.last;
}

void draw() {
    const Snapshot shown = snapshot();
    if (shown.frames == 0) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 at = viewport->Pos;
    const ImVec2 size = viewport->Size;
    // Sizes are given for a picture 544 high: at 1088 the scale is 2 and the box 300 wide, while
    // at 272 the 0.5 is raised to 0.65 to keep the text legible.
    const float s = std::clamp(size.y / 544.0f, 0.65f, 3.0f);
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const float width = 150 * s;
    const float x0 = at.x + (size.x - width) / 2;
    const float y0 = at.y + 80 * s;
    list->AddRectFilled({x0, y0}, {x0 + width, y0 + 56 * s}, kBoxFill, 7 * s);
    list->AddRect({x0, y0}, {x0 + width, y0 + 56 * s}, kBoxOutline, 7 * s, 0, s);
    centred_text(list, 11 * s, x0, width, y0 + 6 * s, kCaption, "RETURN IN");
    char time[16];
    std::snprintf(time, sizeof time, "%02u:%02u", shown.seconds / 60, shown.seconds % 60);
    // The colour changes at 10 seconds, that is, from 300 frames down.
    centred_text(list, 28 * s, x0, width, y0 + 20 * s, shown.seconds <= 10 ? kTimeWarning : kTime,
                 time);
}

bool register_renderer() { return register_feature_once<build_provider>(); }

}  // namespace varnel::tq::return_timer
