// The modern camera on a quest laid out in a real guest memory: its maths, the yaw and geometry
// hooks fed through the real camera-turn queue, trigger intake and the target selection.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/hooks/camera_math.h"
#include "game/hooks/modern_camera.h"
#include "input/camera_turn.h"
#include "tests/game/camera_fixture.h"

namespace varnel::tq::modern_camera {
namespace {

using skrq_test::QuestCamera;

// Nanoseconds. It starts away from zero because within_grace refuses a zero timestamp. Nothing
// sets it back between tests, so a test may move it forward but must not count on its starting
// value.
std::uint64_t fake_now = 1'000'000'000;
std::uint64_t fake_clock() { return fake_now; }

TEST(CameraMath, Table) {
    float velocity = 3;
    EXPECT_FLOAT_EQ(math::curve(0.5f, 3), 0.125f);
    // The input is limited to -1..1 before the power is taken, and the sign is kept: -2 gives -1,
    // not -8.
    EXPECT_FLOAT_EQ(math::curve(-2.0f, 3), -1.0f);
    // With a smoothing time of zero the velocity, passed by reference, jumps from 3 to the wanted
    // 8 at once, and half a second covers 8 * 0.5 = 4.
    EXPECT_FLOAT_EQ(math::travel(velocity, 8, 0.5f, 0), 4.0f);
    EXPECT_FLOAT_EQ(velocity, 8);
    EXPECT_FLOAT_EQ(math::travel(velocity, 8, 0, 0.1f), 0);
    velocity = 0;
    // With smoothing the velocity nears its goal exponentially: k = 1 - e^-2, about 0.865, so
    // after 0.1 s it is near 8.65 and the way covered is about 0.57 instead of 1.
    const float k = 1 - std::exp(-0.1f / 0.05f);
    EXPECT_NEAR(math::travel(velocity, 10, 0.1f, 0.05f), 10 * 0.1f - 10 * 0.05f * k, 1e-5);
    EXPECT_NEAR(velocity, 10 * k, 1e-5);

    struct Pitch {
        float current, step, expected;
    };
    // The last 5 degrees before either limit are soft. From 60 by 10, 5 go freely to 65 and the
    // other 5 shrink the remaining gap to 5 * e^-1, giving about 68.16. From -10 by -30, 25 are
    // left over at -15, giving about -19.97.
    const Pitch pitches[] = {
        {0, 10, 10},                             // free
        {60, 10, 70 - std::exp(-5.0f / 5) * 5},  // 5 free, then exponential
        {65, 1000, 70},                          // never past the limit
        {-10, -30, -20 + std::exp(-25.0f / 5) * 5},
        {-10, -10, -20 + std::exp(-5.0f / 5) * 5},
    };
    for (const Pitch& p : pitches) {
        const float out = math::pitch_step(p.current, p.step, -20, 70);
        EXPECT_LE(out, 70);
        EXPECT_GE(out, -20);
        EXPECT_NEAR(out, p.expected, 1e-4) << p.current << " " << p.step;
    }

    // An angle in degrees and a radius: 100 * sin 30 is the height, 100 * cos 30 the distance.
    const math::Framing g = math::geometry(30, 100, 0);
    EXPECT_NEAR(g.height, 50, 1e-3);
    EXPECT_NEAR(g.distance, 86.60, 1e-2);
    EXPECT_EQ(math::framing(0, 20, 30), 1u);
    EXPECT_EQ(math::framing(0, 21, 30), 0u);
    EXPECT_EQ(math::framing(3, 0, 0), 1u);
    EXPECT_EQ(math::framing(1, 0, 0), 2u);
    // The grace period is 250 ms with its end included. A timestamp of zero, or one later than
    // now, does not count as recent.
    EXPECT_TRUE(math::within_grace(1'250'000'000, 1'000'000'000));
    EXPECT_FALSE(math::within_grace(1'250'000'001, 1'000'000'000));
    EXPECT_FALSE(math::within_grace(5, 0));
    EXPECT_FALSE(math::within_grace(5, 6));
}

class ModernCamera : public ::testing::Test {
protected:
    // The order matters: clock and switches come first, then prepare checks the guest camera, and
    // the first yaw call takes over its angle instead of turning it.
    void SetUp() override {
        set_clock(fake_clock);
        camera::reset();
        set_controls(Controls{});
        set_enabled(true);
        prepare(g.view(), true);
        yaw(g.context, g.view());  // seeds
    }
    // The hooks keep their state outside the fixture, so motion, controls or a clock left behind
    // would carry into the next test.
    void TearDown() override {
        set_enabled(false);
        set_controls(Controls{});
        camera::reset();
        set_clock(nullptr);
    }
    QuestCamera g;
};

TEST_F(ModernCamera, MouseTurnLowersYawAndCarriesFraction) {
    const std::uint16_t start = g.yaw();
    // Ten units of mouse motion turn 10 degrees, which is 1820.4445 of the 65536 units in a
    // circle. The hook writes whole units and carries the rest: 0.44, 0.89, then 1.33, so the
    // third step gains one.
    const int expected[] = {1820, 1820, 1821};
    int total = 0;
    for (int step : expected) {
        camera::add_motion(camera::Source::mouse, 10, 0);
        yaw(g.context, g.view());
        total += step;
        EXPECT_EQ(static_cast<std::uint16_t>(start - g.yaw()), total);
        EXPECT_EQ(static_cast<std::uint16_t>(0x4000 - g.get16(g.camera + 466)), total);
    }
}

TEST_F(ModernCamera, StickCurveTurnsFullAndOneEighth) {
    auto turn = [&](float deflection) {
        const std::uint16_t before = g.yaw();
        // The rate has to be set before advance, which turns it into 0.05 s * 190 = 9.5 degrees of
        // motion for yaw to take.
        camera::set_rate(camera::Source::right_stick, deflection, 0);
        camera::advance(0.05f, 190);
        yaw(g.context, g.view());
        return static_cast<std::uint16_t>(before - g.yaw());
    };
    Controls c;
    c.response_curve = 3;
    set_controls(c);
    EXPECT_EQ(turn(1.0f), static_cast<int>(9.5f * 182.04445f));
    const float remainder = 9.5f * 182.04445f - static_cast<int>(9.5f * 182.04445f);
    // Half deflection with exponent 3 gives an eighth of the speed. The 0.42 units left from the
    // full turn are carried in: 216.18 + 0.42 still cuts to 216.
    EXPECT_EQ(turn(0.5f), static_cast<int>(9.5f / 8 * 182.04445f + remainder));
}

TEST_F(ModernCamera, FlagsKeepYawAndNativeFraming) {
    g.put16(g.camera + 468, 0x1A0);
    camera::add_motion(camera::Source::mouse, 10, 0);
    yaw(g.context, g.view());
    EXPECT_EQ(g.yaw(), 0x4000);

    // Under these flags vertical motion must leave the height (+340) and the distance (+344) that
    // the game put on its stack.
    g.put16(g.camera + 468, 0x150);
    camera::add_motion(camera::Source::mouse, 0, 20);
    yaw(g.context, g.view());
    geometry(g.context, g.view());
    EXPECT_EQ(g.getf(g.stack + 340), 40.0f);
    EXPECT_EQ(g.getf(g.stack + 344), 250.0f);
}

TEST_F(ModernCamera, GeometryFramesFromElevationAfterBlend) {
    camera::add_motion(camera::Source::mouse, 0, 10);  // elevation moves: own framing
    yaw(g.context, g.view());
    g.put8(g.player + 668, 5);  // the game frames itself for a moment
    geometry(g.context, g.view());
    EXPECT_EQ(g.getf(g.stack + 340), 40.0f);
    g.put8(g.player + 668, 0);
    // The preset has the camera at height 150, its focus at 50 and 300 between them, about 18.43
    // degrees. Ten units of vertical mouse motion add 5 degrees, half of what they give in yaw.
    const float preset_elevation = std::atan2(150.0f - 50.0f, 300.0f) * 57.295776f;
    const float elevation = preset_elevation + 5.0f;
    const math::Framing want = math::geometry(elevation, 300, 50);
    float heights[4];
    for (float& h : heights) {
        // The hook reads and writes these same stack slots, so the game's own values go back in
        // before each frame; otherwise it would be fed its last result.
        g.putf(g.stack + 340, 40).putf(g.stack + 344, 250);
        camera::advance(0.05f, 190);  // a frame time of 0.05 s for the blend
        yaw(g.context, g.view());
        geometry(g.context, g.view());
        h = g.getf(g.stack + 340);
    }
    // The second frame is still between the two framings, and the fourth has arrived.
    EXPECT_GT(heights[1], 40.0f);
    EXPECT_LT(heights[1], want.height);
    EXPECT_NEAR(heights[3], want.height, 1e-3);
    EXPECT_NEAR(g.getf(g.stack + 344), want.distance, 1e-3);
    EXPECT_NEAR(g.getf(g.camera + 420), 50 + 10, 1e-4);
}

TEST_F(ModernCamera, NonFiniteInputNeverReachesGuest) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()};
    for (float v : bad) {
        camera::add_motion(camera::Source::mouse, v, v);
        yaw(g.context, g.view());
        EXPECT_EQ(g.yaw(), 0x4000);
        geometry(g.context, g.view());
        EXPECT_TRUE(std::isfinite(g.getf(g.stack + 340)));
        EXPECT_TRUE(std::isfinite(g.getf(g.camera + 420)));
        // Here the bad number comes from the guest stack instead of the input; the hook must then
        // leave the focus height as it was.
        g.putf(g.stack + 340, v);
        const float focus = g.getf(g.camera + 420);
        geometry(g.context, g.view());
        EXPECT_EQ(g.getf(g.camera + 420), focus);
        g.putf(g.stack + 340, 40);
    }
}

TEST_F(ModernCamera, TargetingOrderCycleAndCandidates) {
    // Two at the same distance (by lower address), one farther; unusable ones are left out.
    g.enemy(0, 0x09610000, 100, 400).enemy(1, 0x09600000, 100, 0).enemy(2, 0x09620000, 100, 900);
    // These three stand only 10 from the player at (100, 200), so each would win if it passed the
    // filter. They have zero health, health 900 above a maximum of 800, and species 56.
    g.enemy(3, 0x09630000, 100, 210, 1, 0).enemy(4, 0x09640000, 100, 210, 1, 900, 800);
    g.enemy(5, 0x09650000, 100, 210, 56);
    const std::uint32_t order[] = {0x09600000, 0x09610000, 0x09620000, 0x09600000};
    EXPECT_EQ(select_target(g.view(), g.player, 7, false).actor, order[0]);
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(select_target(g.view(), g.player, 7, true).actor, order[i]);
    EXPECT_EQ(target().actor, order[3]);
    // A target not renewed for 500 ms is dropped, its time included.
    fake_now += 500'000'000;
    EXPECT_EQ(target().actor, 0u);
    EXPECT_EQ(target().time, 0u);

    QuestCamera one;
    one.enemy(0, 0x09600000, 100, 0);
    EXPECT_EQ(select_target(one.view(), one.player, 7, true).actor, 0x09600000u);
    EXPECT_EQ(select_target(one.view(), one.player, 7, true).actor, 0x09600000u);

    // The clock has not moved since the last selection, so the switch and not age hides the
    // target.
    Controls off;
    off.targeting = false;
    set_controls(off);
    EXPECT_EQ(target().actor, 0u);
}

TEST_F(ModernCamera, SnapTriggersAndReseed) {
    g.enemy(0, 0x09600000, 40, 120);
    prepare(g.view(), true);
    // Held at a reset: not a press.
    EXPECT_EQ(triggers(true, false, true), 3u);
    yaw(g.context, g.view());
    EXPECT_EQ(g.yaw(), 0x4000);
    // A snap needs a release followed by a press, and the next yaw call carries it out.
    EXPECT_EQ(triggers(false, false, true), 3u);
    EXPECT_EQ(triggers(true, false, true), 3u);
    yaw(g.context, g.view());
    // The differences are 60 and 80, so the angle is about 36.87 degrees or 6712 units. 10430.378
    // is the number of units in a radian, 65536 / (2 pi).
    const auto want = static_cast<std::uint16_t>(
        std::lroundf(std::atan2(100.0f - 40.0f, 200.0f - 120.0f) * 10430.378f));
    EXPECT_EQ(g.yaw(), want);
    EXPECT_EQ(g.get16(g.camera + 466), want);

    // Directly above: nothing.
    g.enemy(0, 0x09600000, 100.005f, 200.005f);
    g.put16(g.camera + 464, 0x1234);
    triggers(false, false, true);
    triggers(true, false, true);
    yaw(g.context, g.view());
    EXPECT_EQ(g.yaw(), 0x1234);

    // A new area re-seeds and forgets the target: the farther one is chosen again first.
    g.enemy(0, 0x09600000, 100, 300).enemy(1, 0x09610000, 100, 500);
    EXPECT_EQ(select_target(g.view(), g.player, 7, false).actor, 0x09600000u);
    EXPECT_EQ(select_target(g.view(), g.player, 7, true).actor, 0x09610000u);
    // Offset 666 holds the area. The enemies move along with the player, since those of another
    // area would not be candidates.
    g.put16(g.player + 666, 8);
    g.put16(0x09600000 + 666, 8).put16(0x09610000 + 666, 8);
    yaw(g.context, g.view());
    EXPECT_EQ(target().actor, 0x09600000u);

    // Off at once.
    EXPECT_EQ(triggers(false, false, false), 0u);
    Controls off;
    off.targeting = false;
    set_controls(off);
    EXPECT_EQ(triggers(true, true, true), 0u);
}

TEST_F(ModernCamera, DrivingAndGrace) {
    EXPECT_TRUE(driving());
    g.put32(0x089CBD04, 0x09100002);  // the camera pointer fails its check
    prepare(g.view(), true);
    EXPECT_TRUE(driving());
    // The last good prepare was in SetUp. The failed one at the same instant is covered by the
    // grace period, and 251 ms is just past its 250.
    fake_now += 251'000'000;
    prepare(g.view(), true);
    EXPECT_FALSE(driving());
    set_enabled(false);
    EXPECT_FALSE(driving());
}

}  // namespace
}  // namespace varnel::tq::modern_camera
