// Real-time pacing on an injected steady clock and sleeper: the arithmetic checked exactly.
// Runs without SKRQ_NO_RENDER, with no data folder, so pacing is on by default.

#include <gtest/gtest.h>

#include <vector>

#include "gpu/ge/media_state.h"
#include "hle/kernel/fast_loading.h"
#include "settings/settings.h"
#include "tests/hle/kernel/kernel_test_support.h"

namespace varnel::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

class PacingTest : public KernelTest {
protected:
    PacingTest() {
        settings::current().unthrottled = false;
        settings::current().fast_loading = true;
        fast_loading::reset(kernel);
        kernel.set_pacing_clock(
            {[this] { return now; },
             [this](Clock::time_point deadline) {
                 sleeps.push_back(std::chrono::duration_cast<microseconds>(deadline - now).count());
                 now = deadline;
             }});
    }
    ~PacingTest() override {
        settings::current().unthrottled = false;
        fast_loading::reset(kernel);
    }

    // Virtual time moves by `virtual_us` after `real_us` of real time passed.
    void step(std::uint64_t virtual_us, std::int64_t real_us = 0) {
        now += microseconds(real_us);
        kernel.advance_clock(kernel.now_us() + virtual_us);
    }

    Clock::time_point start = Clock::time_point{} + std::chrono::hours(1);
    Clock::time_point now = start;
    std::vector<std::int64_t> sleeps;  // microseconds asked of the sleeper
};

TEST_F(PacingTest, SleepsTheLeadFromAFixedAnchor) {
    step(5000);  // anchors, no sleep
    EXPECT_TRUE(sleeps.empty());
    step(999);  // below a millisecond of lead: no sleep
    EXPECT_TRUE(sleeps.empty());
    step(1);  // 1000 of lead
    EXPECT_EQ(sleeps, (std::vector<std::int64_t>{1000}));
    step(700, 200);  // lead 500: measured from the anchor, nothing
    EXPECT_EQ(sleeps.size(), 1u);
    step(800);  // 1300 - 0 after the anchor's 1000 + 200 of real time
    EXPECT_EQ(sleeps, (std::vector<std::int64_t>{1000, 1300}));
}

TEST_F(PacingTest, SleepsAtMost100MsAtATime) {
    step(0);
    step(1);
    step(250000);
    EXPECT_EQ(sleeps, (std::vector<std::int64_t>{100000}));
    step(0);  // no clock move, no pacing step
    step(1);  // still 150001 ahead: another capped sleep
    EXPECT_EQ(sleeps, (std::vector<std::int64_t>{100000, 100000}));
}

TEST_F(PacingTest, FallingFarBehindReAnchorsInsteadOfCatchingUp) {
    step(1);
    step(1, 100000);  // 99999 behind: stays anchored
    step(5000);       // lead -94999: nothing
    step(1, 10000);   // -105000: re-anchored here
    EXPECT_TRUE(sleeps.empty());
    step(3000);
    EXPECT_EQ(sleeps, (std::vector<std::int64_t>{3000}));
}

TEST_F(PacingTest, IdleHookGetsTheDeadlineAndTheKernelSleepsWhatIsLeft) {
    std::vector<std::int64_t> hook_deadlines;
    std::int64_t hook_spends = 0;
    kernel.set_idle_hook([&](Clock::time_point deadline) {
        hook_deadlines.push_back(std::chrono::duration_cast<microseconds>(deadline - now).count());
        now += microseconds(hook_spends);
    });
    step(1);
    hook_spends = 400;
    step(2000);
    EXPECT_EQ(hook_deadlines, (std::vector<std::int64_t>{2000}));
    EXPECT_EQ(sleeps, (std::vector<std::int64_t>{1600}));
    hook_spends = 5000;  // the hook presented past the deadline: no sleep
    step(3000);
    EXPECT_EQ(sleeps.size(), 1u);
}

TEST_F(PacingTest, EachSleepReachesTheHostsPacingTimeOnceARendererIsAttached) {
    std::vector<std::int64_t> told;
    media_host_hooks().add_pacing_time = [&](Clock::duration slept) {
        told.push_back(std::chrono::duration_cast<microseconds>(slept).count());
    };
    auto renderer = std::make_unique<gpu::RendererHooks>();
    renderer->available = [] { return true; };
    set_renderer(std::move(renderer));
    attach_renderer_to_run(kernel);
    step(1);
    step(2000);
    step(999);  // under a millisecond ahead: no sleep, nothing told
    step(1500);
    EXPECT_EQ(told, (std::vector<std::int64_t>{2000, 2499}));
    EXPECT_EQ(told, sleeps);
    set_renderer(nullptr);
    media_host_hooks().add_pacing_time = {};
}

TEST_F(PacingTest, FastLoadingRunsSixteenTimesAsFastAndReAnchorsAfter) {
    step(1);
    fast_loading::note_disc_read(kernel);
    fast_loading::update(kernel);
    ASSERT_TRUE(fast_loading::active(kernel));
    step(16000);  // fast loading began: a fresh anchor
    EXPECT_TRUE(sleeps.empty());
    EXPECT_FALSE(kernel.real_time_of(kernel.now_us()));
    step(16 * 999);
    EXPECT_TRUE(sleeps.empty());
    step(16 * 5000);  // 5999 after the anchor in fast time
    EXPECT_EQ(sleeps, (std::vector<std::int64_t>{5999}));
    EXPECT_FALSE(kernel.real_time_of(kernel.now_us()));

    fast_loading::reset(kernel);
    ASSERT_FALSE(fast_loading::active(kernel));
    step(1);  // leaving fast loading anchors afresh: no catch-up sleep
    EXPECT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(kernel.real_time_of(kernel.now_us() + 250), now + microseconds(250));
}

TEST_F(PacingTest, UnthrottledNeverSleepsAndHasNoRealTime) {
    settings::current().unthrottled = true;
    for (int i = 0; i < 5; ++i) step(50000);
    EXPECT_TRUE(sleeps.empty());
    EXPECT_FALSE(kernel.real_time_of(kernel.now_us()));
    EXPECT_FALSE(kernel.pace_to_real_time());
}

TEST_F(PacingTest, ResyncDropsTheAnchor) {
    step(1);
    kernel.resync_real_time();
    EXPECT_FALSE(kernel.real_time_of(0));
    step(50000);  // anchors again instead of sleeping the lead
    EXPECT_TRUE(sleeps.empty());
}

}  // namespace
}  // namespace varnel::testing
