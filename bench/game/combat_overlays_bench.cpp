// The combat overlays per frame. "RefreshHooks": the camera capture, the health-panel refresh
// over eight large enemies and the buff refresh with every effect running, together, as µs per
// frame and as a ratio over three empty hook calls. "OverlayDraw/<overlay>": one headless
// interface frame with that overlay's visible and draw (twenty numbers, eight panels, 28
// badges), as µs per frame and as a ratio over an empty interface frame. Each repetition times
// a batch of the anchor and then one of the case; the ratios are the medians of the pairs'.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "bench/paired_ratio.h"
#include "game/guest_layout.h"
#include "game/hooks/buff_icons.h"
#include "game/hooks/damage_events.h"
#include "game/hooks/damage_numbers.h"
#include "game/hooks/monster_hp.h"
#include "game/hooks/overlay_clock.h"
#include "game/monster_hp_panel.h"
#include "tests/game/camera_fixture.h"
#include "tests/mods/headless_ui.h"

namespace {

namespace tq = varnel::tq;

// The clock is a plain function that returns this one value, so overlay time stands still however
// long a batch runs, and what is drawn does not age between the first repetition and the last.
std::int64_t fixed_now = 100'000'000'000;
std::int64_t fixed_clock() { return fixed_now; }

constexpr float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A quest with eight large enemies and a player with every timed effect running.
struct Frame : skrq_test::QuestCamera {
    // The base class is built first, then this fills its guest memory and context. The hooks read
    // these through `g.view()` and `g.context`, so a bench must pass both from the same Frame and
    // keep it alive while it uses the view.
    Frame() {
        put32(0x0886941C, 0x03E00008);
        put32(0x09AC7AD4, 0xA6A202E4).put32(0x09AC7AF4, 0x24020009).put32(0x09AD8088, 0xA6050774);
        put32(0x09A6B154, 0x106005F7).put32(0x09A693E0, 0xA60203D6);
        put32(0x09A69404, 0xA60203DA).put32(0x09A69EC0, 0xA4620000);
        put32(varnel::tq::layout::player_object_pointer, player)
            .put16(player + 740, 100)
            .put16(player + 1054, 150);
        put8(player + 980, 1).put8(player + 984, 1);
        // These seven timers and the 21 below make the 28 effects. The loop below pairs a byte
        // with a halfword: k = 20 sets the byte at player + 1547 and the halfword at player +
        // 1736.
        for (std::uint32_t offset : {982u, 986u, 1570u, 1576u, 1574u, 1572u, 1578u})
            put16(player + offset, 2000);
        for (std::uint32_t k = 0; k < 21; ++k)
            put8(player + 1527 + k, 1).put16(player + 1696 + 2 * k, 2000);
        // Actors lie 0x10000 apart, from 0x09600000 to 0x09670000, so the fields written at
        // offsets 904 and 1104 never fall into a neighbour.
        for (std::uint32_t k = 0; k < 8; ++k) {
            const std::uint32_t actor = 0x09600000 + k * 0x10000;
            enemy(k, actor, 0, 0, 1, 400, 1000);
            put16(actor + 1104, 100).put16(actor + 904, 30);
        }
        context.write_vfpu_matrix(identity, 4, 4);
    }
};

// Kept out of line so that the anchor pays for a real call; the register read keeps the body from
// being optimised away.
[[gnu::noinline]] void empty_hook(const quorvex::AllegrexContext& c, const quorvex::AotFastView&) {
    benchmark::DoNotOptimize(c.gpr[2]);
}

// Mean over the batch: the clock is read only before and after the loop, so its cost is spread
// over the calls. A batch of 2000 that takes 5 ms gives 2.5 µs. `calls` must not be zero.
template <typename Call>
double us_per_call(Call&& call, int calls) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i) call();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
               .count() /
           calls;
}

// The clock and the three switches outlive this function, so they are put back at the end for the
// benches that run next.
void RefreshHooks(benchmark::State& state) {
    tq::set_overlay_clock(fixed_clock);
    Frame g;
    const quorvex::AotFastView view = g.view();
    tq::damage_events::set_enabled(true);
    tq::monster_hp::set_enabled(true);
    tq::buff_icons::set_enabled(true);
    double us = 0;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        // Three empty calls stand against the three hooks below, so call overhead weighs equally
        // on both sides of the ratio.
        const double baseline = us_per_call(
            [&] {
                empty_hook(g.context, view);
                empty_hook(g.context, view);
                empty_hook(g.context, view);
            },
            2000);
        // Overwritten in each repetition: `us_per_frame` shows the last batch, while the ratio is
        // the median over all 11.
        us = us_per_call(
            [&] {
                tq::damage_events::capture_camera(g.context, view);
                tq::buff_icons::refresh(view);
                tq::monster_hp::refresh(g.context, view);
            },
            2000);
        ratios.add(us, baseline);
    }
    state.counters["us_per_frame"] = us;
    state.counters["ratio_over_empty"] = ratios.median();
    tq::damage_events::set_enabled(false);
    tq::monster_hp::set_enabled(false);
    tq::buff_icons::set_enabled(false);
    tq::set_overlay_clock(nullptr);
}
BENCHMARK(RefreshHooks)->Iterations(11);

// The caller must have activated and filled the overlay first. Both sides include a whole
// interface frame, so a ratio of 1 means the overlay adds nothing; 60 µs over an empty 40 µs gives
// 1.5.
void report_draw(benchmark::State& state, skrq_test::HeadlessUi& ui, bool (*visible)(),
                 void (*draw)()) {
    double us = 0;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        const double baseline = us_per_call([&] { ui.frame([] {}, "home"); }, 200);
        us = us_per_call(
            [&] {
                ui.frame(
                    [&] {
                        // The visibility check is timed too. Were it false, draw would be skipped
                        // and the ratio would fall towards 1, which is why the callers also report
                        // how many items were there.
                        if (visible()) draw();
                    },
                    "home");
            },
            200);
        ratios.add(us, baseline);
    }
    state.counters["us_per_frame"] = us;
    state.counters["ratio_over_empty_frame"] = ratios.median();
}

void DamageNumbersDraw(benchmark::State& state) {
    tq::set_overlay_clock(fixed_clock);
    skrq_test::HeadlessUi ui;
    // Ignores the matrix, so placement does not depend on the camera: x = 0 lands at 0.5 and x =
    // 19 at 0.69, all at the same height.
    tq::damage_numbers::set_projector([](const std::array<float, 3>& p, const float*) {
        return std::optional<std::pair<float, float>>({0.5f + p[0] / 100, 0.5f});
    });
    tq::damage_numbers::activate({});
    Frame g;
    tq::damage_events::capture_camera(g.context, g.view());
    // Twenty live numbers that stay young at the fixed clock: refilled through the hooks.
    const auto refill = [&] {
        for (int i = 0; i < 20; ++i) {
            const std::uint32_t impact = 0x09420000;
            std::uint32_t bits;
            const float x = static_cast<float>(i);
            // Guest memory is written in words, so the float's bits are copied unchanged; 1.0f
            // becomes 0x3F800000.
            std::memcpy(&bits, &x, 4);
            g.put32(impact, bits).put32(impact + 4, 0).put32(impact + 8, 0);
            g.put32(0x09C43558, 0x27BDFF70).put32(0x09C44D30, 0x00511021);
            g.reg(29, 0x09500000).reg(4, 0x09410000).reg(6, 0x09600000).reg(9, impact);
            tq::damage_events::begin_hit(g.context, g.view());
            // Commit gets the same two addresses as begin, now in registers 21 and 19 instead of 4
            // and 6, and a stack pointer 0x90 lower. Register 17 runs from 100 to 119.
            g.reg(29, 0x09500000 - 0x90).reg(19, 0x09600000).reg(21, 0x09410000).reg(17, 100 + i);
            // Set for i = 1, 4, 7 up to 19, seven of the twenty hits. The zero must be written as
            // well, since all hits share this address.
            g.put8(0x09410000 + 0x2B, i % 3 == 1 ? 0x80 : 0);
            tq::damage_events::commit_hit(g.context, g.view());
        }
    };
    refill();
    report_draw(state, ui, tq::damage_numbers::visible, tq::damage_numbers::draw);
    state.counters["numbers"] = static_cast<double>(tq::damage_numbers::animation().size());
    tq::damage_numbers::deactivate();
    tq::damage_numbers::set_projector(nullptr);
    tq::set_overlay_clock(nullptr);
}
BENCHMARK(DamageNumbersDraw)->Iterations(11);

void MonsterPanelDraw(benchmark::State& state) {
    tq::set_overlay_clock(fixed_clock);
    skrq_test::HeadlessUi ui;
    tq::monster_hp::activate({});
    Frame g;
    // One refresh before timing fills the snapshot; the timed frames only draw it, so the refresh
    // cost stays out.
    tq::monster_hp::refresh(g.context, g.view());
    report_draw(state, ui, tq::monster_hp::visible, tq::monster_hp::draw);
    state.counters["panels"] = static_cast<double>(tq::monster_hp::snapshot().count);
    tq::monster_hp::deactivate();
    tq::set_overlay_clock(nullptr);
}
BENCHMARK(MonsterPanelDraw)->Iterations(11);

void BuffBadgesDraw(benchmark::State& state) {
    tq::set_overlay_clock(fixed_clock);
    skrq_test::HeadlessUi ui;
    tq::buff_icons::activate({});
    Frame g;
    tq::buff_icons::refresh(g.view());
    report_draw(state, ui, tq::buff_icons::visible, tq::buff_icons::draw);
    // Read before deactivating, so that it counts what the timed frames had to draw.
    state.counters["badges"] = static_cast<double>(tq::buff_icons::snapshot().count);
    tq::buff_icons::deactivate();
    tq::set_overlay_clock(nullptr);
}
BENCHMARK(BuffBadgesDraw)->Iterations(11);

}  // namespace
