// Ranged aiming: the two aim hooks with their code-word checks and time steps, and the modern
// camera's aim provider on a quest laid out in a real guest memory.

#include <gtest/gtest.h>

#include <vector>

#include "game/hooks/camera_aim.h"
#include "game/hooks/modern_camera.h"
#include "input/camera_turn.h"
#include "tests/game/camera_fixture.h"

namespace varnel::tq {
namespace {

using camera_aim::AimRoute;
using camera_aim::AimStep;
using skrq_test::QuestCamera;

// Two clocks in two units: the aim hooks count milliseconds, the modern camera nanoseconds.
// Neither is set back between tests; the tests rely on differences alone.
std::uint64_t now_ms = 10'000;
std::uint64_t test_clock() { return now_ms; }
std::uint64_t now_ns = 10'000'000'000;
std::uint64_t test_clock_ns() { return now_ns; }

std::vector<float> steps;
// Notes the time step and answers with a fixed yaw of 100 and pitch of 3, so the hooks' writes can
// be worked out exactly.
AimStep recording(std::uint32_t, AimRoute, float dt) {
    steps.push_back(dt);
    return {100, 3};
}

// Adds the code words that the aim hooks compare before they act, and the player's address in the
// registers 17 and 18.
struct AimSite : QuestCamera {
    AimSite() {
        put32(0x088D5EF0, 0x8083067E).put32(0x088D5EF4, 0x00651821).put32(0x088D5EF8, 0xA083067E);
        put32(0x09BB6F84, 0xA6230320).put32(0x09BB6F88, 0x24030001);
        put32(0x09BB6F8C, 0x1203000A).put32(0x09BB6F90, 0x02202021);
        put32(0x09AA5244, 0x02402021).put32(0x09AA5248, 0x240503ED);
        put32(0x09AA524C, 0x0E6A2D0A).put32(0x09AA5250, 0x240603EE);
        reg(17, player).reg(18, player);
    }
};

class CameraAim : public ::testing::Test {
protected:
    void SetUp() override {
        camera_aim::set_aim_clock(test_clock);
        modern_camera::set_clock(test_clock_ns);
        camera_aim::reset();
        camera_aim::set_enabled(true);
        camera_aim::set_provider(recording);
        steps.clear();
    }
    void TearDown() override {
        camera_aim::set_enabled(false);
        camera_aim::set_provider(nullptr);
        camera_aim::set_aim_clock(nullptr);
        modern_camera::set_clock(nullptr);
        modern_camera::set_enabled(false);
        camera::reset();
    }
    AimSite g;
};

// A route's first call has no earlier time and takes 0.033 s; later calls use the time since the
// last one, capped at 0.1 s, so 400 ms count as 100. Each route keeps its own time.
TEST_F(CameraAim, TimeStepsAndWrites) {
    g.put16(g.player + 800, 0xFFF0).put8(g.player + 1662, 99);
    camera_aim::bow(g.context, g.view());
    now_ms += 20;
    camera_aim::bow(g.context, g.view());
    now_ms += 400;
    camera_aim::bow(g.context, g.view());
    camera_aim::bowgun(g.context, g.view());
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_FLOAT_EQ(steps[0], 0.033f);
    EXPECT_FLOAT_EQ(steps[1], 0.020f);
    EXPECT_FLOAT_EQ(steps[2], 0.100f);
    EXPECT_FLOAT_EQ(steps[3], 0.033f);  // the other route's first call
    // Four calls add 100 each and the 16-bit yaw wraps: 0xFFF0 + 400 is 65920, stored as 384. The
    // pitch stops at 100 instead, since 99 + 3 would pass its limit.
    EXPECT_EQ(g.get16(g.player + 800), static_cast<std::uint16_t>(0xFFF0 + 400));
    EXPECT_EQ(g.get8(g.player + 1662), 100);  // clamped
    EXPECT_TRUE(camera_aim::aiming());
    now_ms += 100;
    EXPECT_FALSE(camera_aim::aiming());
    EXPECT_EQ(camera_aim::clamp_pitch(100, 5), 100);
    EXPECT_EQ(camera_aim::clamp_pitch(-99, -5), -100);
}

// Each of these words belongs to the bow's check. One mismatch latches the bow off, while the
// bowgun goes on working.
TEST_F(CameraAim, ChangedSiteWordSwitchesRouteOffUntilReset) {
    const std::uint32_t words[] = {0x09A6F490, 0x088D5EF4, 0x09BB6F90};
    for (std::uint32_t address : words) {
        AimSite site;
        site.put32(address, 0);
        camera_aim::bow(site.context, site.view());
        EXPECT_FALSE(camera_aim::armed()) << std::hex << address;
        camera_aim::bow(g.context, g.view());  // stays off on a good site too
        EXPECT_TRUE(steps.empty());
        camera_aim::bowgun(g.context, g.view());
        EXPECT_EQ(steps.size(), 1u);
        camera_aim::reset();
        EXPECT_TRUE(camera_aim::armed());
        steps.clear();
    }
}

// Calls the real provider directly instead of through the hooks, so the time step is the test's
// own choice.
class AimProvider : public CameraAim {
protected:
    void SetUp() override {
        CameraAim::SetUp();
        modern_camera::set_controls(modern_camera::Controls{});
        modern_camera::set_enabled(true);
        modern_camera::configure_aim_input(90, 0, false, false);
        modern_camera::prepare(g.view(), true);
    }
    // The stick's rate has to be set before the provider is asked, since the provider reads it
    // from there.
    AimStep step(float x, float y, float dt = 0.05f) {
        camera::set_rate(camera::Source::right_stick, x, y);
        return modern_camera::game_camera_aim(g.player, AimRoute::bow, dt);
    }
};

TEST_F(AimProvider, DeadZoneOptionAndPitchLimit) {
    EXPECT_EQ(step(0.1f, 0.05f).yaw, 0);
    EXPECT_EQ(step(0.1f, 0.05f).pitch, 0);

    // A pause of 200 ms lets the smoothing start from rest, so that the two turns can be compared
    // as exact opposites.
    now_ns += 200'000'000;
    const AimStep plain = step(1, 0);
    EXPECT_GT(plain.yaw, 0);
    g.put8(g.state + 0x6ADE2, 2);
    now_ns += 200'000'000;
    const AimStep reversed = step(1, 0);
    EXPECT_EQ(reversed.yaw, -plain.yaw);

    // Upwards at the limit: nothing added, and the smoothing starts again from rest.
    g.put8(g.state + 0x6ADE2, 1);
    now_ns += 200'000'000;
    g.put8(g.player + 1662, 0);
    const AimStep fresh = step(0, 1);
    ASSERT_GT(fresh.pitch, 0);
    g.put8(g.player + 1662, 100);
    // Just 10 ms pass here and below, too short to count as a pause. The last step can equal
    // `fresh` only because reaching the limit itself cleared the smoothing.
    now_ns += 10'000'000;
    EXPECT_EQ(step(0, 1).pitch, 0);
    g.put8(g.player + 1662, 0);
    now_ns += 10'000'000;
    EXPECT_EQ(step(0, 1).pitch, fresh.pitch);
}

TEST_F(AimProvider, RefusesWithoutQuestOrWithBadInput) {
    EXPECT_EQ(modern_camera::game_camera_aim(g.player + 4, AimRoute::bow, 0.05f).yaw, 0);
    // The stick is pushed fully over, so the zeros below come from the refused time steps and the
    // switched-off option.
    camera::set_rate(camera::Source::right_stick, 1, 0);
    EXPECT_EQ(modern_camera::game_camera_aim(g.player, AimRoute::bow, 0).yaw, 0);
    EXPECT_EQ(modern_camera::game_camera_aim(g.player, AimRoute::bow, -1).yaw, 0);
    modern_camera::Controls c;
    c.aim_enabled = false;
    modern_camera::set_controls(c);
    EXPECT_EQ(modern_camera::game_camera_aim(g.player, AimRoute::bow, 0.05f).yaw, 0);
}

}  // namespace
}  // namespace varnel::tq
