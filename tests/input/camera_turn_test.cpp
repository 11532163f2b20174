// Camera-turn queue: integration of stick rates, pending pointer motion and clearing.

#include "input/camera_turn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace varnel::camera {
namespace {

// Drives one camera-turn queue whose state lives outside the fixture and is reached through free
// functions. set_rate stores a deflection per source, advance turns it into pending motion over
// time, and add_motion adds motion directly; peek reads what is pending and take also empties it.
// Since rates outlast take and discard, each test is bracketed by reset, or one test's rate would
// turn the camera in the next.
class CameraTurn : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
};

void expect_zero(const Turn& t) {
    EXPECT_EQ(t.x, 0);
    EXPECT_EQ(t.y, 0);
    EXPECT_FALSE(t.moved_x);
    EXPECT_FALSE(t.moved_y);
    EXPECT_EQ(t.seconds, 0);
    EXPECT_EQ(t.stick_x, 0);
    EXPECT_EQ(t.stick_y, 0);
    EXPECT_EQ(t.full_turn, 0);
}

TEST_F(CameraTurn, LongStepIsCappedAtATenthOfASecond) {
    set_rate(Source::right_stick, 1, 0);
    // The step counts as 0.1 s, not 0.5 s, so the turn is 1 × 100 × 0.1 = 10.
    advance(0.5f, 100);
    const Turn t = take();
    EXPECT_FLOAT_EQ(t.x, 10);
    EXPECT_FLOAT_EQ(t.stick_x, 10);
    EXPECT_FLOAT_EQ(t.seconds, 0.1f);
    EXPECT_FLOAT_EQ(t.full_turn, 10);
    EXPECT_TRUE(t.moved_x);
    EXPECT_FALSE(t.moved_y);
    EXPECT_EQ(t.y, 0);
}

TEST_F(CameraTurn, ZeroNegativeOrNanStepChangesNothing) {
    set_rate(Source::right_stick, 1, 1);
    // An infinite step is dropped like a NaN one; it is not cut to the 0.1 s cap.
    for (float dt : {0.0f, -0.2f, std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::infinity()})
        advance(dt, 100);
    expect_zero(take());
}

TEST_F(CameraTurn, RatesAreClamped) {
    set_rate(Source::mouse, 1.5f, -2);
    EXPECT_EQ(rate(Source::mouse).x, 1);
    EXPECT_EQ(rate(Source::mouse).y, -1);
    // Reading a source outside the known ones gives a zero rate.
    EXPECT_EQ(rate(static_cast<Source>(9)).x, 0);
}

TEST_F(CameraTurn, NanMotionAddsNeitherComponent) {
    // The finite half goes too: the 4 beside the NaN must not be queued.
    add_motion(Source::mouse, 4, std::numeric_limits<float>::quiet_NaN());
    add_motion(Source::mouse, std::numeric_limits<float>::infinity(), 1);
    expect_zero(peek(Source::mouse));
}

TEST_F(CameraTurn, TakeSumsSourcesThenStartsEmpty) {
    add_motion(Source::mouse, 3, 0);
    add_motion(Source::touch, 0, 2);
    EXPECT_EQ(peek(Source::mouse).x, 3);  // peeking leaves it pending
    const Turn t = take();
    EXPECT_EQ(t.x, 3);
    EXPECT_EQ(t.y, 2);
    EXPECT_TRUE(t.moved_x);
    EXPECT_TRUE(t.moved_y);
    expect_zero(take());
}

TEST_F(CameraTurn, UnknownSourceIsIgnored) {
    add_motion(static_cast<Source>(7), 5, 5);
    set_rate(static_cast<Source>(7), 1, 1);
    expect_zero(peek(static_cast<Source>(7)));
    expect_zero(take(static_cast<Source>(7)));
    // Advancing would reveal a rate stored for the unknown source as a turn in the sum.
    advance(0.05f, 100);
    const Turn t = take();
    EXPECT_EQ(t.x, 0);
    EXPECT_FALSE(t.moved_x);
    EXPECT_FALSE(t.moved_y);
}

TEST_F(CameraTurn, TakeOfOneSourceClearsOnlyIt) {
    add_motion(Source::mouse, 1, 2);
    add_motion(Source::touch, 5, 0);
    const Turn m = take(Source::mouse);
    EXPECT_EQ(m.x, 1);
    EXPECT_EQ(m.y, 2);
    expect_zero(peek(Source::mouse));
    EXPECT_EQ(peek(Source::touch).x, 5);
}

TEST_F(CameraTurn, DiscardKeepsRatesResetClearsThem) {
    set_rate(Source::right_stick, 0.5f, -0.5f);
    add_motion(Source::touch, 1, 1);
    advance(0.05f, 100);
    discard();
    expect_zero(take());
    EXPECT_EQ(rate(Source::right_stick).x, 0.5f);
    advance(0.02f, 100);  // the kept rate goes on turning
    // 0.02 s × 100 × -0.5 gives -1.
    EXPECT_FLOAT_EQ(take().stick_y, -1);
    reset();
    EXPECT_EQ(rate(Source::right_stick).x, 0);
    advance(0.05f, 100);
    const Turn t = take();
    EXPECT_EQ(t.x, 0);
    EXPECT_FALSE(t.moved_x);
}

}  // namespace
}  // namespace varnel::camera
