// Present pacing: game-frame arithmetic, the present clock's schedule and the rate governor.

#include "gpu/vulkan/present_pacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace varnel::gpu::pacing {
namespace {

constexpr std::int64_t F = 33366;

class Pacing : public ::testing::Test {
protected:
    void SetUp() override { set_game_frame_vblanks(2); }
    void TearDown() override { set_game_frame_vblanks(2); }
};

TEST_F(Pacing, FrameArithmetic) {
    set_game_frame_vblanks(0);
    EXPECT_EQ(game_frame_us(), 16683);
    set_game_frame_vblanks(7);
    EXPECT_EQ(game_frame_us(), 4 * 16683);
    EXPECT_EQ(game_rate(), 15);
    set_game_frame_vblanks(2);
    EXPECT_EQ(game_rate(), 30);
    EXPECT_EQ(game_frame_us(), F);

    struct Row {
        double rate, presents, plain;
    };
    const Row rows[] = {
        {60, 2, 1}, {59.5, 2, 1},      {59, 59.0 / 30, 0}, {45, 1.5, 0.5}, {50, 50.0 / 30, 1.0 / 3},
        {30, 1, 1}, {20, 20.0 / 30, 1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rate);
        EXPECT_DOUBLE_EQ(presents_per_frame(row.rate), row.presents);
        EXPECT_DOUBLE_EQ(plain_presents_per_frame(row.rate), row.plain);
    }
    EXPECT_NEAR(presents_per_frame(59), 1.9667, 1e-4);
    // 1.6667 presents a frame land on a game frame every third frame.
    EXPECT_NEAR(plain_presents_per_frame(30 * 1.6667), 1.0 / 3, 1e-12);
}

TEST_F(Pacing, MinimumStep) {
    PresentClock clock;
    EXPECT_EQ(clock.min_step, F);
    clock.set_presents_per_frame(2);
    EXPECT_EQ(clock.min_step, 16683);
    clock.set_presents_per_frame(1.5);
    EXPECT_EQ(clock.min_step, 11122);
    clock.set_presents_per_frame(1);
    EXPECT_EQ(clock.min_step, F);
}

TEST_F(Pacing, LatencyIsTheNinthSmallestOfAFullRing) {
    PresentClock clock;
    clock.flip(1000, 1000 + 7000);
    EXPECT_EQ(clock.latency, 8000);  // one sample: rank 0
    clock.reset();
    // 60 flips with delays 60, 59, ..., 1 ms (clamped to a frame) and then 5 more of 0 ms.
    std::int64_t moment = 0;
    for (int i = 0; i < 65; ++i) {
        moment += F;
        const std::int64_t delay = i < 60 ? (60 - i) * 500 : 0;
        clock.flip(moment, moment + delay);
    }
    // The ring holds delays 55..1 × 500 µs and five zeros; the ninth smallest is 4 × 500 µs.
    EXPECT_EQ(clock.samples.size(), 60u);
    EXPECT_EQ(clock.latency, 4 * 500 + 1000);
    // Delays longer than a frame count as a frame.
    PresentClock late;
    late.flip(0, 10 * F);
    EXPECT_EQ(late.latency, F + 1000);
}

TEST_F(Pacing, LateFlipForgetsTheHistory) {
    PresentClock clock;
    clock.set_presents_per_frame(2);
    clock.flip(0, 0);
    clock.flip(F, F);
    EXPECT_TRUE(clock.has_previous);
    const std::int64_t far = F + 11 * F;
    clock.flip(far, far);
    EXPECT_FALSE(clock.has_previous);
    EXPECT_EQ(clock.anchor, far);
    EXPECT_EQ(clock.blend_at(far - F / 2), 1);
    const auto p = clock.take(far + 10 * F);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->blend, 1);
    clock.flip(far + F, far + F);
    EXPECT_FLOAT_EQ(clock.blend_at(far + F / 2), 0.5f);
    // A flip that goes back in time forgets too.
    clock.flip(far, far);
    EXPECT_FALSE(clock.has_previous);
}

TEST_F(Pacing, AnchorKeepsItsPhaseWithinTwoMilliseconds) {
    PresentClock clock;
    clock.set_presents_per_frame(2);
    clock.flip(0, 0);
    clock.take(clock.delay_us());
    EXPECT_EQ(clock.next_index, 1);
    clock.flip(F + 1500, F + 1500);
    EXPECT_EQ(clock.anchor, 0);
    EXPECT_EQ(clock.next_index, 1);
    clock.flip(2 * F - 1500, 2 * F);
    EXPECT_EQ(clock.anchor, 0);
    clock.flip(3 * F + 2500, 3 * F + 2500);
    EXPECT_EQ(clock.anchor, 3 * F + 2500);
    EXPECT_EQ(clock.next_index, 0);
}

TEST_F(Pacing, TakeLateSkipsToTheLastDuePresent) {
    PresentClock clock;
    clock.set_presents_per_frame(2);
    EXPECT_FALSE(clock.next_due());
    clock.flip(0, 0);
    const std::int64_t due0 = *clock.next_due();
    EXPECT_EQ(due0, F + 1000 - 16683);
    EXPECT_FALSE(clock.take(due0 - 1));
    // Three presents due (indices 0, 1, 2): the last is shown, two are passed over.
    const auto p = clock.take(due0 + 2 * 16683 + 10);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->moment, 2 * 16683);
    EXPECT_EQ(p->passed_over, 2);
    EXPECT_EQ(clock.next_index, 3);
    EXPECT_EQ(*clock.next_due(), 3 * 16683 + clock.delay_us());

    PresentClock plain;  // one present per frame: nothing between flips
    plain.flip(0, 0);
    EXPECT_FALSE(plain.next_due());
    EXPECT_FALSE(plain.take(10 * F));
}

TEST_F(Pacing, SimulatedRunAtTwoPresentsPerFrame) {
    PresentClock clock;
    clock.set_presents_per_frame(2);
    const std::int64_t start = 1'000'000;
    std::vector<std::vector<PresentClock::Present>> per_frame(1);
    int flips = 0;
    for (std::int64_t now = start; now < start + 8 * F; now += 100) {
        const std::int64_t moment = start + flips * F;
        if (now >= moment + 5000) {
            clock.flip(moment, moment + 5000);
            ++flips;
            per_frame.emplace_back();
        }
        if (const auto p = clock.take(now)) per_frame.back().push_back(*p);
    }
    ASSERT_GE(flips, 7);
    EXPECT_EQ(clock.latency, 6000);
    // From the second flip on, every game frame gets exactly two presents.
    for (std::size_t k = 2; k + 1 < per_frame.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_EQ(per_frame[k].size(), 2u);
        EXPECT_FLOAT_EQ(per_frame[k][0].blend, 0.5f);
        EXPECT_FLOAT_EQ(per_frame[k][1].blend, 1.0f);
        EXPECT_EQ(per_frame[k][0].passed_over, 0);
        EXPECT_EQ(per_frame[k][1].passed_over, 0);
        EXPECT_EQ(per_frame[k][1].moment - per_frame[k][0].moment, 16683);
    }
}

// A second at full speed with plenty of time to spare.
Second easy() {
    Second s;
    s.speed = 1;
    s.spare_ms = 20;
    s.blend_cost_ms = 4;
    s.plain_cost_ms = 2;
    s.present_ms = 1;
    s.made = 30;
    return s;
}

Second fell_behind() {
    Second s;
    s.speed = 0.95;
    s.spare_ms = 0;
    s.present_ms = 5;
    s.blend_cost_ms = 4;
    s.plain_cost_ms = 2;
    return s;
}

TEST_F(Pacing, GovernorCandidates) {
    struct Row {
        double request;
        std::vector<double> rates;
    };
    const Row rows[] = {{60, {30, 45, 60}},
                        {144, {30, 45, 60, 90, 120, 144}},
                        {120, {30, 45, 60, 90, 120}},
                        {30, {30}},
                        {10, {30}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.request);
        RateGovernor g;
        g.set_requested(row.request);
        EXPECT_EQ(g.rates, row.rates);
        EXPECT_EQ(g.rate(), row.rates.back());
    }
}

TEST_F(Pacing, GovernorStepsDownWhenTheGameFallsBehind) {
    RateGovernor g;
    g.set_requested(60);
    EXPECT_DOUBLE_EQ(RateGovernor::cost_ms(60, fell_behind()), 6);
    EXPECT_DOUBLE_EQ(RateGovernor::cost_ms(45, fell_behind()), 5);
    EXPECT_FALSE(g.update(fell_behind()));
    EXPECT_TRUE(g.update(fell_behind()));
    EXPECT_EQ(g.rate(), 30);
    EXPECT_EQ(g.reason, "the game fell behind real time");
    EXPECT_EQ(g.holdoff[2], 30);
    EXPECT_EQ(g.backoff[2], 60);
    EXPECT_EQ(g.cooldown, 10);
}

TEST_F(Pacing, GovernorStepsDownOnLatePresents) {
    RateGovernor g;
    g.set_requested(60);
    Second s = easy();
    s.made = 17;
    s.late = 3;
    EXPECT_FALSE(g.update(s));
    EXPECT_TRUE(g.update(s));
    EXPECT_EQ(g.rate(), 45);
    EXPECT_EQ(g.reason, "presents were late");
    // 10 % late is not too many.
    RateGovernor h;
    h.set_requested(60);
    s.made = 18;
    s.late = 1;
    s.busy = 1;
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(h.update(s));
}

TEST_F(Pacing, GovernorStepsUpAfterThreeSpareSecondsOutsideTheCooldown) {
    RateGovernor g;
    g.set_requested(60);
    g.update(fell_behind());
    ASSERT_TRUE(g.update(fell_behind()));
    ASSERT_EQ(g.rate(), 30);
    // The cooldown holds every step up for 10 s; 45 is then free, 60 still held off.
    int seconds = 0;
    while (!g.update(easy())) ++seconds;
    EXPECT_EQ(seconds, 11);  // two spare seconds after the cooldown change nothing
    EXPECT_EQ(g.rate(), 45);
    EXPECT_EQ(g.reason, "there was time to spare");
}

TEST_F(Pacing, GovernorHoldOffDoublesUpToFiveMinutes) {
    RateGovernor g;
    g.set_requested(45);  // candidates 30 and 45
    Second late = easy();
    late.made = 10;
    late.late = 10;
    std::vector<int> held;
    for (int round = 0; round < 6; ++round) {
        g.update(late);
        ASSERT_TRUE(g.update(late));
        ASSERT_EQ(g.rate(), 30);
        const int holdoff = g.holdoff[1];
        held.push_back(holdoff);
        // The hold-off runs out in the update that makes its last second the first spare one;
        // the third spare second steps up.
        int updates = 1;
        while (!g.update(easy())) ++updates;
        EXPECT_EQ(updates, holdoff + 2);
        ASSERT_EQ(g.rate(), 45);
    }
    EXPECT_EQ(held, (std::vector<int>{30, 60, 120, 240, 300, 300}));
}

TEST_F(Pacing, GovernorNeverChangesWhileNotAutomatic) {
    RateGovernor g;
    g.set_requested(60);
    g.set_automatic(false);
    EXPECT_EQ(g.rate(), 60);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(g.update(fell_behind()));
    EXPECT_EQ(g.rate(), 60);
    g.set_automatic(true);
    EXPECT_EQ(g.rates, (std::vector<double>{30, 45, 60}));
    EXPECT_FALSE(g.update(fell_behind()));
    EXPECT_TRUE(g.update(fell_behind()));
}

}  // namespace
}  // namespace varnel::gpu::pacing
