// The combat overlays over a running game, one window picture per overlay state: the game layer
// installed as the program installs it, each provider switched on through the registry, the
// guest state fed through the hooks as the game calls them, the pass over the game drawn by
// `ui::draw_over_game` and the window read back at the points the feature's layout gives; the
// harness fails a case on any validation message.

#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <ostream>
#include <string>

#include "game/guest_layout.h"
#include "game/hooks/buff_icons.h"
#include "game/hooks/damage_numbers.h"
#include "game/hooks/monster_hp.h"
#include "game/monster_hp_panel.h"
#include "tests/game/buff_fixture.h"
#include "tests/game/camera_fixture.h"
#include "tests/game/damage_fixture.h"
#include "tests/game/over_game_screen.h"
#include "tests/support/temp_folder.h"

namespace skrq_test::over_game {
namespace {

namespace dn = varnel::tq::damage_numbers;
namespace mh = varnel::tq::monster_hp;

constexpr Rgb white{255, 255, 255};

using CombatScreen = OverGameScreen;

// The number's fill and outline at the impact the renderer projects, the star only after a
// critical hit; without a fresh camera, or once the overlay is off, the same hit draws nothing.
TEST_F(CombatScreen, DamageNumberAtItsProjectedImpact) {
    activate("damage-numbers");
    dn::Options options = dn::current_options();
    options.outline = 3.0f;  // the strongest, so that it shows beyond the fill at this size
    options.critical = {120 / 255.0f, 200 / 255.0f, 1.0f};
    dn::set_options(options);
    const Rgb normal{255, 190, 120}, critical{120, 200, 255};

    struct Case {
        const char* name;
        bool critical;
        std::int64_t camera_age_ms;  // how long before the hit the camera was captured
        bool overlay_on;
        bool drawn;
    };
    const Case cases[] = {
        {"fresh", false, 0, true, true},
        {"critical", true, 0, true, true},
        {"camera 250 ms old", false, 250, true, false},
        {"overlay off", false, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock_now += 2000 * ms;  // the previous case's number has gone
        damage::Guest g;
        g.putf(damage::impact, 0.3f).putf(damage::impact + 4, 0.2f).putf(damage::impact + 8, -2);
        g.put8(damage::hit + 0x2B, c.critical ? 0x80 : 0);
        g.camera(identity);
        clock_now += c.camera_age_ms * ms;
        game_frame(true);
        const auto impact = projected({0.3f, 0.2f, -2.0f});
        ASSERT_TRUE(impact.has_value());
        g.begin();
        g.commit(42);
        if (!c.overlay_on) deactivate("damage-numbers");
        const Picture p = shown();
        ASSERT_FALSE(p.image.rgba.empty());

        // The layout of the number at age 0: lifted by 1.2 base sizes, at 1.2 times its size.
        const ImVec2 size = display_size();
        const float base = std::clamp(size.y * 0.040441178f, 16.0f, 72.0f);
        const float K = 1.2f * base, J = 0.65f * K;
        ImFont* font = ImGui::GetFont();
        const ImVec2 digits = font->CalcTextSizeA(K, FLT_MAX, 0.0f, "42");
        const ImVec2 star = font->CalcTextSizeA(J, FLT_MAX, 0.0f, "*");
        const float cx = impact->first * size.x, cy = impact->second * size.y - 1.2f * base;
        const float left = cx - (digits.x + (c.critical ? star.x : 0)) / 2;
        const float top = cy - digits.y / 2;
        const Box number{left, top, left + digits.x, top + digits.y};
        const Box star_box{left + digits.x + 2, top - 0.08f * K, left + digits.x + star.x,
                           top - 0.08f * K + star.y};
        const Rgb fill = c.critical ? critical : normal;
        const Rgb other = c.critical ? normal : critical;

        if (!c.drawn) {
            EXPECT_EQ(p.count_everywhere(normal, 6), 0);
            EXPECT_EQ(p.count_everywhere(white, 40), 0);
            continue;
        }
        EXPECT_GT(p.count(number, fill, 6), 20);
        EXPECT_GT(p.count(number, white, 40), 10) << "the outline";
        EXPECT_EQ(p.count_everywhere(other, 6), 0);
        // Apart from the star, the fill lies in the digits' box (widened by its thickening).
        const Box padded{number.x0 - 2, number.y0 - 2, number.x1 + 2, number.y1 + 2};
        const int elsewhere = p.count_everywhere(fill, 6) - p.count(star_box, fill, 6);
        EXPECT_GE(p.count(padded, fill, 6), 0.97 * elsewhere) << "fill away from the digits";
        if (c.critical)
            EXPECT_GT(p.count(star_box, fill, 6), 3) << "the star";
        else
            EXPECT_EQ(p.count(star_box, fill, 6), 0) << "no star";
    }
}

// A quest with the health stores in place: the quest overlay's words and the player.
constexpr skrq_test::GuestFixture::Word monster_words[] = {
    {0x09AC7AD4, 0xA6A202E4}, {0x09AC7AF4, 0x24020009}, {0x09AD8088, 0xA6050774}};
struct Hunt : skrq_test::QuestCamera {
    Hunt() {
        put_words(monster_words);
        put32(varnel::tq::layout::player_object_pointer, player);
    }
};

// Two panels from the bottom-left corner: a low-health enemy with its short bar, its build-up
// columns and the low-health line; a dead one with an empty bar and neither. Off, none.
TEST_F(CombatScreen, HealthPanelsOfALowAndADeadEnemy) {
    activate("monster-hp");
    Hunt g;
    constexpr std::uint32_t low = 0x09600000, dead = 0x09610000;  // drawn in address order
    g.enemy(0, low, 0, 0, 1, 25, 100).enemy(1, dead, 0, 0, 1, 0, 100);
    const Rgb bar_green = over_black(0xFF78C852), bar_empty = over_black(0xFF2A2424);
    const Rgb poison = over_black(0xFFED82BF), low_line = over_black(0xFF64CDF0);

    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        if (!on) deactivate("monster-hp");
        mh::refresh(g.context, g.view());
        game_frame(false);
        const Picture p = shown();
        ASSERT_FALSE(p.image.rgba.empty());

        const ImVec2 size = display_size();
        const float s = std::clamp(size.y / 544.0f, 0.65f, 3.0f);
        const float h = std::min(std::max((size.y - 24) / (89.0f * 2 + 18), 0.1f),
                                 mh::panel_options().size * s);
        const float w = std::min(0.4f * size.x, 310 * h);
        const float x0 = 18 * h, x1 = x0 + 8 * h, bar = w - 16 * h;
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i == 0 ? "low" : "dead");
            const bool alive = i == 0;
            const float t = size.y - 18 * h - 84 * h - 89 * h * i;
            // The bar: a quarter filled for the low enemy, empty for the dead one.
            const Box filled{x1 + h, t + 26 * h, x1 + 0.25f * bar - h, t + 33 * h};
            const Box rest{x1 + 0.3f * bar, t + 26 * h, x1 + bar - h, t + 33 * h};
            const Box columns{x1, t + 39 * h, x1 + (w - 31 * h) / 4, t + 50 * h};
            const Box low_hp{x1, t + 71 * h, x0 + w, t + 81 * h};
            const float area =
                (filled.x1 - filled.x0) * (filled.y1 - filled.y0) * p.scale * p.scale;
            if (!on) {
                EXPECT_EQ(p.count(filled, bar_green, 4), 0);
                EXPECT_EQ(p.count(rest, bar_empty, 4), 0);
                continue;
            }
            EXPECT_EQ(p.count(filled, bar_green, 4) > 0.9f * area, alive);
            EXPECT_EQ(p.count(filled, bar_empty, 4) > 0.9f * area, !alive);
            EXPECT_GT(p.count(rest, bar_empty, 4), 0.9f * area);
            EXPECT_EQ(p.count(columns, poison, 12) > 3, alive) << "the poison column";
            EXPECT_EQ(p.count(low_hp, low_line, 12) > 3, alive) << "the low-health line";
        }
    }
}

// The buff row: the attack badge drawn from the mod's icon file as an image, or as its glyph
// when the file is damaged; the stamina badge beside it always a glyph. Off, neither.
struct IconCase {
    const char* name;
    bool sound_file;
};
void PrintTo(const IconCase& c, std::ostream* out) { *out << c.name; }
class BuffScreen : public OverGameScreen, public ::testing::WithParamInterface<IconCase> {};

TEST_P(BuffScreen, BadgesAsIconOrGlyph) {
    constexpr std::uint32_t magenta = 0xFFFF00FF;
    skrq_test::TempFolder mod("buff-screen");
    if (GetParam().sound_file)
        skrq_test::write_icon(mod.path(), "AttackUp02.png", magenta);
    else
        mod.write("icons/AttackUp02.png", "\x89PNG\r\n\x1A\n not an image");
    activate("buff-icons", mod.path());

    // A quest with attack up and stamina running for a long while (no pulse, no blink).
    skrq_test::buff::Player g;
    g.timer(982, 5000).timer(1570, 5000).put8(g.player + 980, 1);
    const Rgb icon = over_black(magenta), attack = over_black(0xFF4D5AF5);
    const Rgb stamina = over_black(0xFF4BDCFA);

    // The first frame asks for the icon's image, which the renderer makes as it draws that
    // frame: the glyph stands in for it there, and the image shows from the next frame on.
    const struct {
        const char* name;
        bool on;
        bool image_made;
    } frames[] = {{"first frame", true, false}, {"next frame", true, true}, {"off", false, true}};
    for (const auto& f : frames) {
        SCOPED_TRACE(f.name);
        const bool on = f.on;
        if (!on) deactivate("buff-icons");
        varnel::tq::buff_icons::refresh(g.view());
        game_frame(false);
        const Picture p = shown();
        ASSERT_FALSE(p.image.rgba.empty());

        const ImVec2 size = display_size();
        const float sx = size.x / 480, sy = size.y / 272, R = 5 * std::min(sx, sy);
        const Box first = around(110 * sx, 37 * sy, 1.2f * R, 1.2f * R);
        const Box second = around(124 * sx, 37 * sy, 1.2f * R, 1.2f * R);
        const bool image = on && f.image_made && GetParam().sound_file;
        // The image fills most of its badge; a glyph is a ring and strokes in its colour.
        EXPECT_EQ(p.count(first, icon, 4) > 2 * R * R * p.scale * p.scale, image);
        EXPECT_EQ(p.count(first, attack, 12) > 5, on && !image);
        EXPECT_EQ(p.count(second, stamina, 12) > 5, on);
        EXPECT_EQ(p.count(second, icon, 4), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Icons, BuffScreen,
                         ::testing::Values(IconCase{"file", true}, IconCase{"damaged", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace skrq_test::over_game
