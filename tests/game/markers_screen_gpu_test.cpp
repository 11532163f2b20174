// The quest overlays over a running game, one window picture per overlay state: the gathering
// marker over the player, the map's gathering markers, the key-quest stars and the return timer.
// The game layer is installed as the program installs it, each provider switched on through the
// registry, the guest state fed through the hooks as the game calls them, the pass over the game
// drawn by `ui::draw_over_game` and the window read back at the points the feature's layout
// gives; the harness fails a case on any validation message.

#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <string>

#include "game/guest_layout.h"
#include "game/hooks/damage_events.h"
#include "game/hooks/gathering_map.h"
#include "game/hooks/gathering_nodes.h"
#include "game/hooks/key_quests.h"
#include "game/hooks/return_timer.h"
#include "tests/game/gathering_fixture.h"
#include "tests/game/over_game_screen.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/temp_folder.h"

namespace skrq_test::over_game {
namespace {

namespace gn = varnel::tq::gathering_nodes;
namespace gm = varnel::tq::gathering_map;

// Three states of an overlay: fed this frame, fed `stale_ms` before the frame, switched off.
struct State {
    const char* name;
    bool stale;
    bool on;
};
constexpr State kStates[] = {
    {"fed this frame", false, true}, {"stale", true, true}, {"switched off", false, false}};

class MarkersScreen : public OverGameScreen {
protected:
    // For each state: the game frame (with the known projection when `perspective`), the
    // hooks fed by `feed`, the clock moved on for a stale state, then `check` of the picture
    // with whether the overlay is to show.
    void states(const std::string& id, std::int64_t stale_ms, bool perspective,
                const std::function<void()>& feed,
                const std::function<void(const Picture&, bool shown)>& check) {
        for (const State& s : kStates) {
            SCOPED_TRACE(s.name);
            clock_now += 1000 * ms;  // the previous state has gone stale
            if (!s.on) deactivate(id);
            game_frame(perspective);
            feed();
            if (s.stale) clock_now += stale_ms * ms;
            const Picture p = shown();
            ASSERT_FALSE(p.image.rgba.empty());
            check(p, s.on && !s.stale);
        }
    }
};

// The marker above the player: the player's position lifted by 140, seen through the view
// matrix the game's camera routine leaves in the VFPU (a quarter turn, so that an unused camera
// would put the point behind the eye) and put on the window by the renderer's projection of
// this frame's draws; no marker 250 ms after the last update.
TEST_F(MarkersScreen, GatheringMarkerOverThePlayer) {
    // The first frame after the switch already places the marker.
    activate("gathering-nodes");
    // Eye (x, y, z) = world (z, y, -x).
    constexpr float quarter_turn[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    gathering::Quest q;
    q.put32(0x0886941C, 0x03E00008);  // the camera routine's return
    // Left of the picture's middle, where the marker is not held below the centre band.
    q.at(400, -100, -240).record(0, {400, -100, -240, 50});
    std::pair<float, float> at{};
    const Rgb badge = over_black(0xF52E6010), metal = over_black(0xFFF0FFFF);
    states(
        "gathering-nodes", 250, true,
        [&] {
            q.context.write_vfpu_matrix(quarter_turn, 4, 4);
            varnel::tq::damage_events::capture_camera(q.context, q.view());
            gn::update(q.context, q.view());
            const auto point = projected({400, 40, -240}, quarter_turn);
            ASSERT_TRUE(point.has_value());
            at = *point;
        },
        [&](const Picture& p, bool shown) {
            const ImVec2 size = display_size();
            const float s = gn::icon_size() * std::clamp(size.y * 0.04595588f, 16.0f, 64.0f);
            const auto centre =
                gn::marker_position(at.first * size.x, at.second * size.y, size.x, size.y, s);
            // The hexagon's fill left of the question mark, the mark's metal at the centre.
            const Box fill = around(centre[0] - 0.55f * s, centre[1], 0.15f * s, 0.1f * s);
            const Box mark = around(centre[0], centre[1], 0.5f * s, 0.8f * s);
            const float area = (fill.x1 - fill.x0) * (fill.y1 - fill.y0) * p.scale * p.scale;
            EXPECT_EQ(p.count(fill, badge, 6) > 0.6f * area, shown);
            EXPECT_EQ(p.count(mark, metal, 12) > 3, shown);
            EXPECT_EQ(p.count_everywhere(badge, 6) > 0, shown);
            // The hexagon ends one size above and below its centre.
            EXPECT_EQ(
                p.count(around(centre[0], centre[1] - 1.3f * s, 0.5f * s, 0.2f * s), badge, 6), 0);
            EXPECT_EQ(
                p.count(around(centre[0], centre[1] + 1.3f * s, 0.5f * s, 0.2f * s), badge, 6), 0);
        });
}

// The map's markers of the normal view: the mining point drawn as the mod's icon, the regular
// point beside it as its leaf glyph; none 150 ms after the last capture.
TEST_F(MarkersScreen, MapMarkersAsIconAndGlyph) {
    constexpr std::uint32_t magenta = 0xFFFF00FF;
    skrq_test::TempFolder mod("map-screen");
    skrq_test::write_icon(mod.path(), "pickaxe.png", magenta);
    activate("gathering-map-markers", mod.path());

    // World (x, z) at guest pixel (100 + x, 100 + z) in a 150-pixel square.
    gathering::Quest q;
    constexpr std::uint32_t map = 0x09700000;
    q.put32(map + 0x530, gathering::player);
    q.reg(21, map).reg(22, 40).reg(23, 20);
    for (unsigned f : {12u, 13u}) q.context.set_fpr_bits(f, std::bit_cast<std::uint32_t>(100.0f));
    for (unsigned f : {22u, 23u, 24u})
        q.context.set_fpr_bits(f, std::bit_cast<std::uint32_t>(1.0f));
    q.record(0, {10, 0, 20, 10, 1, 1, 3}).record(1, {40, 0, 20, 10, 1, 1, 0});
    const Rgb icon = over_black(magenta), leaf = over_black(0xF58FE67D);

    states(
        "gathering-map-markers", 150, false, [&] { gm::capture(q.context, q.view(), false); },
        [&](const Picture& p, bool shown) {
            const ImVec2 size = display_size();
            const float kx = size.x / 480, ky = size.y / 272;
            const float c = std::clamp(std::min(kx, ky) * 2.4f, 2.4f, 12.0f);
            const Box mining = around(110 * kx, 120 * ky, 1.1f * c, 1.1f * c);
            const Box regular = around(140 * kx, 120 * ky, c, c);
            const float image = 4 * c * c * p.scale * p.scale;
            EXPECT_EQ(p.count(mining, icon, 4) > 0.8f * image, shown);
            EXPECT_EQ(p.count(regular, leaf, 12) > 3, shown);
            EXPECT_EQ(p.count(regular, icon, 4), 0);
            EXPECT_EQ(p.count_everywhere(icon, 4),
                      p.count(around(110 * kx, 120 * ky, 1.5f * c, 1.5f * c), icon, 4));
        });
}

// The quest list's row of a key quest gets a star at (x - 9, y + 6) of the guest screen; none
// 100 ms after the row was last drawn.
TEST_F(MarkersScreen, KeyQuestStarBesideItsRow) {
    activate("key-quests");
    constexpr unsigned a1 = 5, a2 = 6, t1 = 9, s4 = 20, ra = 31;
    constexpr std::uint32_t row_site = 0x0889198C, record = 0x09200000, text = 0x09210000;
    constexpr std::uint32_t pool = 0x089B1EA0, empty_list = pool + 0x40;
    // The quest list drawing its rows: every key list but the first is empty.
    skrq_test::GuestFixture g;
    g.put32(row_site, 0x27BDFFE0).put32(0x09A8CE7C, 0x0E224663);
    for (std::uint32_t list = 0; list < 18; ++list)
        g.put32(0x089B2010 + 4 * list, list == 0 ? pool : empty_list);
    g.put16(pool, 1001).put16(pool + 2, 0).put16(empty_list, 0);
    g.put_text(text, "Hunt");
    g.reg(ra, 0x09A8CE84).reg(s4, record).reg(t1, text).reg(a1, 100).reg(a2, 100);
    g.put16(record + 24, 1001);
    const Rgb star = over_black(0xFF53D1FF);

    states(
        "key-quests", 100, false,
        [&] { varnel::tq::key_quests::capture(g.context, g.view(), row_site); },
        [&](const Picture& p, bool shown) {
            const ImVec2 size = display_size();
            const float sx = size.x / 480, sy = size.y / 272;
            const Box centre =
                around(91 * sx, 106 * sy, 1.2f * std::min(sx, sy), 1.2f * std::min(sx, sy));
            const Box points = around(91 * sx, 106 * sy, 5 * sx, 5 * sy);
            EXPECT_EQ(p.count(centre, star, 8) > 3, shown);
            EXPECT_EQ(p.count_everywhere(star, 8), p.count(points, star, 8));
        });
}

// The return timer's box: the last ten seconds in the warning colour, the eleventh in the plain
// one; off, nothing.
TEST_F(MarkersScreen, ReturnTimerInItsTwoColours) {
    activate("return-timer");
    constexpr std::uint32_t data = 0x09000000, quest = 0x09100000;
    skrq_test::GuestFixture g;
    g.put32(0x0886B494, 0x2442FFFF).put32(0x0886B49C, 0xAE220710).put32(0x09A6B154, 0x106005F7);
    g.put32(varnel::tq::layout::player_state_pointer, data).put8(data + 0x2E, 3);
    g.put32(varnel::tq::layout::quest_pointer, quest).put8(quest, 1).put8(quest + 1, 2);
    const Rgb warning = over_black(0xFF5470FF), plain = over_black(0xFFC7EEFF);

    struct Case {
        const char* name;
        std::uint32_t frames;
        bool on;
        bool warns;
    };
    const Case cases[] = {
        {"10 s", 300, true, true},
        {"11 s", 330, true, false},
        {"switched off", 330, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.on) deactivate("return-timer");
        g.put32(quest + 0x710, c.frames);
        varnel::tq::return_timer::refresh(g.view());
        game_frame(false);
        const Picture p = shown();
        ASSERT_FALSE(p.image.rgba.empty());

        const ImVec2 size = display_size();
        const float s = std::clamp(size.y / 544.0f, 0.65f, 3.0f);
        const float x0 = (size.x - 150 * s) / 2, y0 = 80 * s;
        const Box time{x0, y0 + 20 * s, x0 + 150 * s, y0 + 52 * s};
        EXPECT_EQ(p.count(time, warning, 8) > 20, c.on && c.warns);
        EXPECT_EQ(p.count(time, plain, 8) > 20, c.on && !c.warns);
        EXPECT_EQ(p.count_everywhere(c.warns ? plain : warning, 8), 0);
    }
}

}  // namespace
}  // namespace skrq_test::over_game
