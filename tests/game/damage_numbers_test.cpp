// The damage-number overlay: the animation of live numbers, the options in launcher.ini, and
// exact draw lists of headless interface frames fed by the damage hooks on a guest fixture.
#include "game/hooks/damage_numbers.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <cmath>
#include <fstream>

#include "game/hooks/overlay_clock.h"
#include "settings/launcher_ini.h"
#include "tests/game/damage_fixture.h"
#include "tests/game/options_data.h"
#include "tests/game/overlay_draw_support.h"
#include "tests/mods/headless_ui.h"
#include "tests/support/temp_folder.h"

namespace {

namespace dn = varnel::tq::damage_numbers;
namespace de = varnel::tq::damage_events;
using de::Affinity;
using namespace skrq_test::damage;
namespace launcher_ini = varnel::tq::launcher_ini;

// Nanoseconds, as the hooks' clock counts them, while the animation takes seconds as a double.
// Tests move it forward by hand to age cameras and numbers.
std::int64_t fake_now = 0;
std::int64_t fake_clock() { return fake_now; }
constexpr std::int64_t ms = 1'000'000;

// Scale falls linearly from 1.2 to 1.0 over the first 0.12 s. The number climbs 0.08 of the screen
// height per second, so 0.5 s gives 0.04. Alpha holds at 1 until 0.65 s and reaches 0 at 0.9 s,
// which puts it at 0.5 halfway, at 0.775 s.
TEST(DamageNumberPose, AgesScaleRiseAndFade) {
    dn::Number n;
    n.start = 10.0;
    n.x = 0.3f;
    n.y = 0.5f;
    struct Case {
        double age;
        float scale, alpha, rise;
    };
    const Case cases[] = {
        {0.0, 1.2f, 1.0f, 0.0f},   {0.06, 1.1f, 1.0f, 0.0048f}, {0.12, 1.0f, 1.0f, 0.0096f},
        {0.5, 1.0f, 1.0f, 0.04f},  {0.65, 1.0f, 1.0f, 0.052f},  {0.775, 1.0f, 0.5f, 0.062f},
        {0.9, 1.0f, 0.0f, 0.072f}, {2.0, 1.0f, 0.0f, 0.072f},  // clamped past the end
        {-1.0, 1.2f, 1.0f, 0.0f},                              // not started: age 0
    };
    for (const Case& c : cases) {
        const dn::Pose p = dn::pose(n, 10.0 + c.age);
        EXPECT_NEAR(p.scale, c.scale, 1e-5) << c.age;
        EXPECT_NEAR(p.alpha, c.alpha, 1e-5) << c.age;
        // y grows downwards, so a rising number has a smaller y than it started with.
        EXPECT_NEAR(0.5f - p.y, c.rise, 1e-5) << c.age;
        EXPECT_EQ(p.x, 0.3f);
    }
}

TEST(DamageNumberAnimation, CapacityExpiryAndRefusals) {
    dn::Animation a;
    // The starts run from 1.01 to 1.21 s, well within one lifetime, so the drop to 20 comes from
    // the capacity and not from expiry.
    for (int i = 1; i <= 21; ++i) a.add(i, 1.0 + 0.01 * i, 0.5f, 0.5f, Affinity::normal);
    ASSERT_EQ(a.size(), 20u);
    EXPECT_EQ(a.begin()->damage, 2);  // the 21st pushed out the oldest
    EXPECT_EQ((a.end() - 1)->damage, 21);

    a.clear();
    a.add(5, 2.0, 0.5f, 0.5f, Affinity::normal);
    // At 3.0 s the first number is 1 s old, past the 0.9 s lifetime.
    a.add(6, 3.0, 0.5f, 0.5f, Affinity::normal);  // expires the first on the way in
    ASSERT_EQ(a.size(), 1u);
    // Unlike `pose`, which treats a time before the start as age 0, `expire` removes such a
    // number, so a clock that went back leaves none waiting.
    a.expire(2.5);  // now before its start: dropped
    EXPECT_EQ(a.size(), 0u);

    // Zero damage, a NaN time, an infinite coordinate and a world position out of range are each
    // refused outright.
    a.add(0, 1.0, 0.5f, 0.5f, Affinity::normal);
    a.add(3, std::nan(""), 0.5f, 0.5f, Affinity::normal);
    a.add(3, 1.0, INFINITY, 0.5f, Affinity::normal);
    const float huge[3] = {0, 2e7f, 0};
    a.add_world(3, 1.0, huge, Affinity::normal);
    EXPECT_EQ(a.size(), 0u);

    // Finite screen positions outside 0 to 1 are clamped to the edge instead of refused: -3
    // becomes 0 and 7 becomes 1.
    a.add(4, 1.0, -3.0f, 7.0f, Affinity::negative);
    const float at[3] = {1, 2, 3};
    a.add_world(9, 1.0, at, Affinity::critical);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a.begin()->x, 0.0f);
    EXPECT_EQ(a.begin()->y, 1.0f);
    const dn::Number& w = *(a.begin() + 1);
    EXPECT_TRUE(w.world);
    EXPECT_EQ(w.position[2], 3.0f);
    // The position of a world number is kept apart from its screen x, which stays at 0.5 here
    // although the point's x is 1.
    EXPECT_EQ(w.x, 0.5f);
    // Both started at 1.0, so they are 0.85 s old here and still live; at 1.95 they are 0.95 s
    // old.
    a.expire(1.85);
    EXPECT_EQ(a.size(), 2u);
    a.expire(1.95);  // past the lifetime
    EXPECT_EQ(a.size(), 0u);
}

class WithData : public skrq_test::OptionsData {
protected:
    WithData() : OptionsData("damage-numbers") {}
};

using DamageNumberOptions = WithData;

// Numbers out of range are clamped, size to 0.75 to 2 and outline to 0 to 3, while text that is
// not wholly a finite number gives the default: "1.5x" reads as 1.0, not 1.5. A colour needs
// exactly six hex digits in either case; "a0b0c0" gives green 0xB0.
TEST_F(DamageNumberOptions, StoredValuesParsedOrDefaulted) {
    struct Case {
        const char* key;
        const char* value;
        float size, outline, normal_g;
    };
    const Case cases[] = {
        {"damage_numbers.size", "5.0", 2.0f, 1.0f, 190 / 255.0f},
        {"damage_numbers.size", "0.1", 0.75f, 1.0f, 190 / 255.0f},
        {"damage_numbers.size", "1.5x", 1.0f, 1.0f, 190 / 255.0f},
        {"damage_numbers.size", "inf", 1.0f, 1.0f, 190 / 255.0f},
        {"damage_numbers.outline", "0", 1.0f, 0.0f, 190 / 255.0f},
        {"damage_numbers.outline", "9", 1.0f, 3.0f, 190 / 255.0f},
        {"damage_numbers.normal", "a0b0c0", 1.0f, 1.0f, 0xB0 / 255.0f},
        {"damage_numbers.normal", "A0B0C", 1.0f, 1.0f, 190 / 255.0f},
        {"damage_numbers.normal", "A0B0CG", 1.0f, 1.0f, 190 / 255.0f},
        {"damage_numbers.normal", "A0B0C0F", 1.0f, 1.0f, 190 / 255.0f},
    };
    for (const Case& c : cases) {
        // Without this the key from the previous case would still be in the file, and the checks
        // on the other two fields expect defaults.
        std::filesystem::remove(data / "launcher.ini");
        ASSERT_TRUE(launcher_ini::set(c.key, c.value));
        const dn::Options o = dn::read_options();
        EXPECT_FLOAT_EQ(o.size, c.size) << c.key << "=" << c.value;
        EXPECT_FLOAT_EQ(o.outline, c.outline) << c.key << "=" << c.value;
        EXPECT_FLOAT_EQ(o.normal.g, c.normal_g) << c.key << "=" << c.value;
    }
}

TEST_F(DamageNumberOptions, WrittenInOrder) {
    dn::Options o;
    o.size = 1.25f;
    // Covers the rounding of colour channels: 0.5 * 255 is 127.5, which is written as 80 hex, or
    // 128.
    o.negative = {0.0f, 0.5f, 1.0f};
    ASSERT_TRUE(dn::write_options(o));
    std::ifstream in(data / "launcher.ini");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text,
              "damage_numbers.size=1.250000\ndamage_numbers.outline=1.000000\n"
              "damage_numbers.normal=FFBE78\ndamage_numbers.critical=FFBE78\n"
              "damage_numbers.negative=0080FF\n");
    // A failed write must be reported to the caller, not ignored.
    block_writes();
    EXPECT_FALSE(dn::write_options(o));
}

// The overlay switched on, fed by the damage hooks, drawn in headless frames.
class DamageNumberOverlay : public WithData {
protected:
    // The clock and the projector are in place before the overlay is activated, and TearDown
    // deactivates it before taking them away.
    void SetUp() override {
        WithData::SetUp();
        fake_now = 100'000 * ms;
        varnel::tq::set_overlay_clock(fake_clock);
        // Stands in for the renderer: it notes what it was asked to project and answers with a
        // fixed screen position. A missing view is noted as NAN, which equals nothing, so a test
        // that expects a view fails.
        dn::set_projector([this](const std::array<float, 3>& p, const float* view) {
            seen_point = p;
            seen_view = view != nullptr ? view[0] : NAN;
            return std::optional<std::pair<float, float>>(projected);
        });
        dn::activate({});
    }
    void TearDown() override {
        dn::deactivate();
        // The projector captured this fixture by pointer, so it must not outlive it.
        dn::set_projector(nullptr);
        varnel::tq::set_overlay_clock(nullptr);
        WithData::TearDown();
    }
    // One frame as the interface runs it over the game: visible, then draw when visible.
    bool frame() {
        bool shown = false;
        ui.frame(
            [&] {
                // `visible` also drains the hooks' events and expires old numbers, so it has to
                // run on every frame, including those where `draw` does not.
                shown = dn::visible();
                if (shown) dn::draw();
            },
            "home");
        return shown;
    }
    // The flags byte must be in the record before `commit`, which reads it to choose the affinity.
    void hit(std::int16_t damage, std::uint8_t flags) {
        g.put8(hit_record(), flags);
        g.begin();
        g.commit(damage);
    }
    // The member function `hit` hides the fixture's address of the same name, hence the qualified
    // name.
    static std::uint32_t hit_record() { return skrq_test::damage::hit + 0x2B; }
    // The capture is stamped with the current `fake_now`, so call it after moving the clock if the
    // camera is to count as fresh.
    void fresh_camera() {
        const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        g.camera(m);
    }

    skrq_test::HeadlessUi ui;
    Guest g;
    // Fractions of the display size, not pixels.
    std::pair<float, float> projected{0.25f, 0.75f};
    std::array<float, 3> seen_point{};
    float seen_view = 0;
};

// The draw list is searched by colour, so these must equal the default options: FFBE78 is 255,
// 190, 120 and FF5252 is 255, 82, 82.
constexpr ImU32 white = IM_COL32(255, 255, 255, 255);
constexpr ImU32 critical_fill = IM_COL32(255, 190, 120, 255);
constexpr ImU32 negative_fill = IM_COL32(255, 82, 82, 255);

TEST_F(DamageNumberOverlay, CriticalAtItsProjectedImpact) {
    fresh_camera();
    hit(42, 0x80);
    ASSERT_TRUE(frame());
    EXPECT_EQ(seen_point, (std::array<float, 3>{1.5f, -2.0f, 300.0f}));
    EXPECT_EQ(seen_view, 1.0f);  // the captured camera's view
    // Two digits and a star, each glyph a quad: the fill five times, the outline eight times.
    const skrq_test::Span fill = skrq_test::vertices_of(critical_fill);
    const skrq_test::Span outline = skrq_test::vertices_of(white);
    // Five copies of three glyphs with four vertices each make 60 vertices; the outline's eight
    // copies make 96.
    EXPECT_EQ(fill.vertices, 5u * 4 * 3);
    EXPECT_EQ(outline.vertices, 8u * 4 * 3);
    // Lifted above the impact by 1.2 base sizes; the text with its star centred there.
    const float H = 720, W = 1280, base = 720 * 0.040441178f;
    // On a 1280 by 720 display the base size is about 29.1 pixels, so the centre is expected at x
    // 320 and y 540 - 34.9, about 505.
    const float x = 0.25f * W, y = 0.75f * H - 1.2f * base;
    EXPECT_TRUE(fill.holds(x, y));
    EXPECT_NEAR(fill.mid_x(), x, 3.0f);
    EXPECT_NEAR(fill.mid_y(), y, 0.5f * base);
    // Text lands on whole pixels, so the outline reaches at least as far on every side.
    EXPECT_LE(outline.x0, fill.x0);
    EXPECT_GT(outline.x1, fill.x1);
    EXPECT_GT(outline.y1, fill.y1);
}

TEST_F(DamageNumberOverlay, OutlineZeroDrawsOnlyTheFill) {
    dn::Options o = dn::current_options();
    o.outline = 0.0f;
    dn::set_options(o);
    fresh_camera();
    hit(7, 0x40);
    ASSERT_TRUE(frame());
    // One digit and no star, since the star goes with critical hits: 20 vertices.
    EXPECT_EQ(skrq_test::vertices_of(negative_fill).vertices, 5u * 4 * 1);
    EXPECT_EQ(skrq_test::vertices_of(white).vertices, 0u);
    // The options are set through free functions and not held by the fixture, so the defaults are
    // put back here.
    dn::set_options(dn::Options{});
}

TEST_F(DamageNumberOverlay, WithoutAFreshCameraWorldNumbersAgeUndrawn) {
    fresh_camera();
    fake_now += 300 * ms;  // the camera is 0.3 s old
    hit(42, 0x00);
    ASSERT_TRUE(frame());
    // The frame still counts as visible and the number stays live; just the drawing is skipped.
    EXPECT_EQ(dn::animation().size(), 1u);
    EXPECT_EQ(skrq_test::foreground_vertices(), 0u);
    // The hit is now 0.5 s old, so it is still within its lifetime when the new camera arrives.
    fake_now += 500 * ms;
    fresh_camera();
    ASSERT_TRUE(frame());  // drawn again once the camera is fresh
    EXPECT_EQ(skrq_test::vertices_of(white).vertices, 8u * 4 * 2);
    fake_now += 400 * ms;  // 0.9 s after the hit
    EXPECT_FALSE(frame());
    EXPECT_EQ(dn::animation().size(), 0u);
}

TEST_F(DamageNumberOverlay, NoProjectionNoNumber) {
    dn::set_projector([](const std::array<float, 3>&, const float*) {
        return std::optional<std::pair<float, float>>();
    });
    fresh_camera();
    hit(42, 0x00);
    // A point that cannot be projected does not remove its number, so the overlay stays visible
    // with nothing drawn.
    ASSERT_TRUE(frame());
    EXPECT_EQ(skrq_test::foreground_vertices(), 0u);
}

TEST_F(DamageNumberOverlay, ANewGenerationEmptiesTheNumbers) {
    fresh_camera();
    hit(42, 0x00);
    // This frame moves the event out of the ring and into the animation, so the clear has to reach
    // numbers already taken over, not just waiting events.
    ASSERT_TRUE(frame());
    de::clear();  // a game load
    EXPECT_FALSE(frame());
    EXPECT_EQ(dn::animation().size(), 0u);
}

TEST_F(DamageNumberOverlay, OldAndScreenEventsAreDrainedAndDropped) {
    fresh_camera();
    hit(42, 0x00);
    fake_now += 900 * ms;  // drained only now: too old
    // Makes the store below a real loss of 10; without an event there would be nothing to drop.
    g.put16(skrq_test::damage::enemy + 0x2E4, 20);
    g.store_health(10);  // no world position
    EXPECT_FALSE(frame());
    // The overlay must take unusable events out of the ring as well, even on a frame that shows
    // nothing.
    EXPECT_EQ(de::drain().count, 0u);
}

TEST_F(DamageNumberOverlay, OptionsSaveOnceNoWidgetIsActiveAndRetryAfterAFailure) {
    ASSERT_TRUE(launcher_ini::set("damage_numbers.size", "1.5"));
    const auto settings = [] { skrq_test::options_window(dn::draw_settings); };
    // Builds the window once before its button is activated by name.
    ui.frame(settings, "home");
    skrq_test::activate_next_frame("Restore defaults");
    // Blocked before the button takes effect, so the save that follows the restore is the one that
    // fails.
    block_writes();
    ui.frame(settings, "home");
    // The press happens in the frame before; the save waits for a frame in which no widget is
    // active.
    ui.frame(settings, "home");
    EXPECT_TRUE(dn::save_failed());
    EXPECT_EQ(dn::current_options().size, 1.0f);  // kept for the run
    WithData::SetUp();                            // writable again
    skrq_test::activate_next_frame("Retry saving");
    ui.frame(settings, "home");
    ui.frame(settings, "home");
    EXPECT_FALSE(dn::save_failed());
    // The stored 1.5 survived the failed save and is replaced only by the retry, which writes the
    // other options too.
    EXPECT_EQ(launcher_ini::get("damage_numbers.size"), "1.000000");
    EXPECT_EQ(launcher_ini::get("damage_numbers.negative"), "FF5252");
}

}  // namespace
