// The damage trace lines and the world preview, both switched on for this whole process.
#include <gtest/gtest.h>

#include "game/hooks/overlay_clock.h"
#include "tests/game/damage_fixture.h"

namespace {

using namespace skrq_test::damage;

// Nanoseconds, kept at namespace scope because the overlay clock is set as a plain function that
// can capture nothing.
std::int64_t fake_now = 0;
std::int64_t fake_clock() { return fake_now; }

constexpr float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class DamageTrace : public ::testing::Test {
protected:
    void SetUp() override {
        fake_now = 5'000'000'000;
        varnel::tq::set_overlay_clock(fake_clock);
        de::set_enabled(true);
    }
    // The switch and the clock live outside the fixture object, so both are put back here or they
    // would carry over into the next test.
    void TearDown() override {
        de::set_enabled(false);
        varnel::tq::set_overlay_clock(nullptr);
    }
    Guest g;
};

TEST_F(DamageTrace, HitLineIsExact) {
    g.put8(hit + 0x2B, 0x40);
    g.begin();
    ::testing::internal::CaptureStdout();
    g.commit(123);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "[damage-hit] actor=09400000 damage=123 affinity=2 "
              "impact=(1.500,-2.000,300.000)\n");
}

TEST_F(DamageTrace, CameraLinesOnTheFirstAnd65thCall) {
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 65; ++i) g.camera(identity);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string raw =
        "[damage-camera-raw] 1.000000 0.000000 0.000000 0.000000 0.000000 "
        "1.000000 0.000000 0.000000 0.000000 0.000000 1.000000 0.000000 "
        "0.000000 0.000000 0.000000 1.000000\n";
    // The prefix [damage-camera-raw] is 19 characters long, so the rest is the space, the sixteen
    // numbers and the newline, which both lines share.
    const std::string view = "[damage-camera] view" + raw.substr(19);
    // Comparing the whole output also proves that calls 2 to 64 print nothing.
    EXPECT_EQ(out, raw + view + raw + view);
}

TEST_F(DamageTrace, WorldPreviewAddsOneEventEach095Seconds) {
    g.put16(0x090B3864, 100);  // the player is alive
    g.putf(0x090B35C0, 10).putf(0x090B35C4, 20).putf(0x090B35C8, 30);
    ::testing::internal::CaptureStdout();
    // Camera updates every 0.1 s for 3 s.
    int events = 0;
    std::int64_t last = 0;
    for (int i = 0; i < 30; ++i) {
        g.camera(identity);
        // Draining on each pass empties the queue, so an event is counted once and in the pass
        // that made it.
        const de::Batch b = de::drain();
        for (std::uint64_t k = 0; k < b.count; ++k) {
            const de::Event& e = b.events[k];
            EXPECT_EQ(e.actor, 0u);
            EXPECT_EQ(e.damage, 42);
            EXPECT_EQ(e.affinity, de::Affinity::critical);
            EXPECT_TRUE(e.world);
            EXPECT_EQ(e.impact[0], 10.0f);
            // The player stands at 20 on this axis and the preview event is placed 100 above that.
            EXPECT_EQ(e.impact[1], 120.0f);
            EXPECT_EQ(e.impact[2], 30.0f);
            // The first camera update more than 0.95 s after the last event.
            if (events > 0) {
                // With 0.1 s steps, 0.9 s is still too early and 1.0 s is the first update past
                // 0.95 s.
                EXPECT_EQ(e.time - last, 1'000'000'000);
            }
            last = e.time;
            ++events;
        }
        fake_now += 100'000'000;
    }
    (void)::testing::internal::GetCapturedStdout();
    EXPECT_EQ(events, 3);  // at 0, 1.0 and 2.0 s
    // A fainted player gets none.
    g.put16(0x090B3864, 0);
    // Two more seconds put the clock well past the interval, so only the player's zero can hold
    // the event back.
    fake_now += 2'000'000'000;
    ::testing::internal::CaptureStdout();
    g.camera(identity);
    (void)::testing::internal::GetCapturedStdout();
    EXPECT_EQ(de::drain().count, 0u);
}

}  // namespace
