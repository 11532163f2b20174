// The return timer on guest fixtures: the countdown read each frame, its staleness, and the box
// it draws over the game picture.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "game/guest_layout.h"
#include "game/hooks/hook_conventions.h"
#include "game/hooks/overlay_clock.h"

#include "game/hooks/return_timer.h"
#include "tests/game/overlay_draw_support.h"
#include "tests/support/guest_fixture.h"

namespace varnel::tq {
namespace {

constexpr std::uint32_t data = 0x09000000;
constexpr std::uint32_t quest = 0x09100000;
// The box test counts vertices by exact colour, so these three values must equal the ones draw()
// uses; a changed shade there shows up here as zero vertices.
constexpr ImU32 warning = 0xFF5470FF;
constexpr ImU32 plain = 0xFFC7EEFF;
constexpr ImU32 fill = 0xDC12130E;

// Nanoseconds, shared by the cases and not reset between them. It moves forward only when a case
// adds to it, so refreshes without such a step happen at the same instant.
std::int64_t clock_now = 1'000'000'000;
std::int64_t test_clock() { return clock_now; }

// Lays out a guest state that counts by default: phase 3, mode 1, stage 2. A case spoils one part
// of it and expects the countdown to vanish.
struct Countdown : skrq_test::GuestFixture {
    explicit Countdown(std::uint32_t frames, std::uint8_t phase = 3, std::uint8_t mode = 1,
                       std::uint8_t stage = 2) {
        // These code words are a precondition for reading the counter. The low half of the second,
        // 0x710, is the offset at which the frame count is put below.
        put32(0x0886B494, 0x2442FFFF).put32(0x0886B49C, 0xAE220710).put32(0x09A6B154, 0x106005F7);
        put32(varnel::tq::layout::player_state_pointer, data).put8(data + 0x2E, phase);
        put32(varnel::tq::layout::quest_pointer, quest).put8(quest, mode).put8(quest + 1, stage);
        put32(quest + 0x710, frames);
    }
};

class ReturnTimer : public ::testing::Test {
protected:
    void SetUp() override {
        set_overlay_clock(test_clock);
        return_timer::set_enabled(true);
    }
    void TearDown() override {
        // Turning the timer off drops its snapshot, so the next case does not start with this
        // one's countdown.
        return_timer::set_enabled(false);
        set_overlay_clock(nullptr);
    }
};

TEST_F(ReturnTimer, ShowsTheLastMinuteOfTheCountdownInWholeSeconds) {
    struct Case {
        std::uint32_t frames;
        std::int32_t shown_frames;
        std::uint32_t seconds;
    };
    // Thirty frames make a second and a started second counts whole: 1799 / 30 is 59.97 and shows
    // 60, while 1770 / 30 is exactly 59. One frame above 1800 is outside the last minute and reads
    // as no countdown.
    const Case cases[] = {
        {1800, 1800, 60}, {1799, 1799, 60}, {1770, 1770, 59}, {1, 1, 1}, {0, 0, 0}, {1801, 0, 0},
    };
    for (const Case& c : cases) {
        Countdown guest(c.frames);
        return_timer::refresh(guest.view());
        const return_timer::Snapshot s = return_timer::snapshot();
        EXPECT_EQ(s.frames, c.shown_frames) << c.frames;
        EXPECT_EQ(s.seconds, c.seconds) << c.frames;
    }
}

TEST_F(ReturnTimer, OtherStatesWordsOrPointersGiveNoCountdown) {
    // The guests hold 900 frames, so a zero means the state was refused. The clock stands still
    // here, so a refused refresh must also clear the fresh snapshot that the good guest left.
    const auto counts = [](Countdown& guest) {
        return_timer::refresh(guest.view());
        return return_timer::snapshot().frames != 0;
    };
    Countdown good(900);
    EXPECT_TRUE(counts(good));
    for (const auto& [phase, mode, stage] : {std::tuple{4, 1, 2}, {3, 0, 2}, {3, 1, 1}}) {
        Countdown guest(900, phase, mode, stage);
        EXPECT_FALSE(counts(guest)) << phase << mode << stage;
    }
    Countdown moved(900);
    moved.put32(0x0886B49C, 0xAE220714);  // the decrement stores elsewhere
    EXPECT_FALSE(counts(moved));
    Countdown unaligned(900);
    unaligned.put32(varnel::tq::layout::quest_pointer, quest + 2);
    EXPECT_FALSE(counts(unaligned));
    Countdown high(900);
    high.put32(varnel::tq::layout::player_state_pointer,
               0x08800000 + 0x017FFBD4);  // past the player block's bound
    EXPECT_FALSE(counts(high));
}

TEST_F(ReturnTimer, GoesStaleHalfASecondAfterTheLastCountingFrameAndOffClears) {
    Countdown guest(600);
    return_timer::refresh(guest.view());
    // The limit is inclusive: at exactly 500,000,000 ns the 600 frames still read as 20 seconds,
    // and one nanosecond more makes them stale.
    clock_now += 500'000'000;
    EXPECT_EQ(return_timer::snapshot().seconds, 20u);
    clock_now += 1;
    EXPECT_EQ(return_timer::snapshot().frames, 0);
    // A fresh countdown is taken first, so the zero after the switch comes from switching off and
    // not from age.
    return_timer::refresh(guest.view());
    return_timer::set_enabled(false);
    return_timer::set_enabled(true);
    EXPECT_EQ(return_timer::snapshot().frames, 0);
    // Off, the hook reads nothing and stores nothing.
    return_timer::set_enabled(false);
    return_timer::refresh(guest.view());
    return_timer::set_enabled(true);
    EXPECT_EQ(return_timer::snapshot().frames, 0);
}

TEST_F(ReturnTimer, TheBoxScalesWithTheViewportAndWarnsInTheLastTenSeconds) {
    struct Case {
        float height;
        std::uint32_t frames;
        float scale;
        ImU32 time_colour;
    };
    // The scale is height / 544 held between 0.65 and 3: 272 would give 0.5 and 2000 would give
    // 3.68. At 0.65 the box is 97.5 wide, with its left edge at (960 - 97.5) / 2 = 431.25. The
    // warning colour starts at 300 frames, ten seconds.
    const Case cases[] = {
        {544, 300, 1.0f, warning},  // 10 s
        {544, 301, 1.0f, plain},    // 11 s
        {272, 900, 0.65f, plain},   // not 0.5
        {2000, 900, 3.0f, plain},   // not 3.68
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frames);
        skrq_test::OverlayFrame frame({960, c.height});
        Countdown guest(c.frames);
        return_timer::refresh(guest.view());
        return_timer::draw();
        const auto box = skrq_test::vertices_of(fill);
        ASSERT_GT(box.vertices, 0u);
        EXPECT_FLOAT_EQ(box.x1 - box.x0, 150 * c.scale);
        EXPECT_FLOAT_EQ(box.y1 - box.y0, 56 * c.scale);
        EXPECT_FLOAT_EQ(box.x0, (960 - 150 * c.scale) / 2);
        EXPECT_FLOAT_EQ(box.y0, 80 * c.scale);
        const auto time = skrq_test::vertices_of(c.time_colour);
        EXPECT_EQ(time.vertices, 5u * 4) << "two digits, the colon and two digits";
        // The other colour must be absent, so the time is drawn wholly in one of the two.
        EXPECT_EQ(skrq_test::vertices_of(c.time_colour == warning ? plain : warning).vertices, 0);
        EXPECT_EQ(skrq_test::vertices_of(0xFF9FCADC).vertices, 8u * 4) << "RETURN IN: eight glyphs";
    }
    // No countdown draws nothing.
    skrq_test::OverlayFrame frame;
    // Zero frames must replace the 900 of the last case, which is still fresh because the clock
    // has not moved.
    Countdown none(0);
    return_timer::refresh(none.view());
    return_timer::draw();
    EXPECT_EQ(frame.list().VtxBuffer.Size, 0);
}

TEST(ReturnTimerProvider, RegistersOnceAndSaysWhenItComesOn) {
    std::vector<OverlayProvider> registered;
    set_provider_registrar([&](OverlayProvider p) {
        registered.push_back(std::move(p));
        return true;
    });
    EXPECT_TRUE(return_timer::register_renderer());
    // The second call reports success too but must not reach the registrar, hence the single entry
    // expected below.
    EXPECT_TRUE(return_timer::register_renderer());
    // The registrar refers to a local vector, so it is taken out before the assertion below can
    // leave the test early.
    set_provider_registrar(nullptr);
    ASSERT_EQ(registered.size(), 1u);
    const OverlayProvider& p = registered[0];
    EXPECT_EQ(p.id, "return-timer");
    EXPECT_EQ(p.hooks, std::vector<std::string>{"return_timer"});
    EXPECT_FALSE(p.interactive);
    EXPECT_EQ(p.draw_settings, nullptr);
    ::testing::internal::CaptureStdout();
    p.activate({});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "[return-timer] enabled\n");
    // Activation alone shows nothing; no frame has been refreshed since, so there is no countdown
    // to draw.
    EXPECT_FALSE(p.visible());
    p.deactivate();
}

}  // namespace
}  // namespace varnel::tq
