// A frame's stick and pointer turning as it reaches the camera-turn queue: the pad's axes as
// the stick's rate, and pointer motion scaled by the game camera's speed against the set one.

#include "input/camera_turn_frame.h"

#include <gtest/gtest.h>

#include "input/camera_turn.h"

namespace varnel::camera {
namespace {

class CameraTurnFrame : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
};

TEST_F(CameraTurnFrame, PadAxesBecomeTheStickRate) {
    struct Case {
        std::uint8_t x, y;
        float rate_x, rate_y;
    };
    for (const Case c :
         {Case{128, 128, 0, 0}, Case{255, 1, 1, -1}, Case{0, 191, -1, 63 / 127.0f}}) {
        set_stick(c.x, c.y);
        EXPECT_FLOAT_EQ(rate(Source::right_stick).x, c.rate_x) << int(c.x);
        EXPECT_FLOAT_EQ(rate(Source::right_stick).y, c.rate_y) << int(c.y);
    }
}

TEST_F(CameraTurnFrame, PointerTurnsFollowTheCameraSpeedAgainstTheSetOne) {
    PointerFeel feel;
    feel.mouse_sensitivity = 0.5f;
    feel.invert_mouse_x = true;
    feel.touch_speed = 90;
    struct Case {
        float set_speed, camera_speed, factor;
    };
    // The same speed turns as set; a faster game camera turns further; a set speed under one
    // degree a second counts as one.
    for (const Case c : {Case{95, 95, 1}, Case{95, 190, 2}, Case{0, 3, 3}}) {
        feel.camera_speed = c.set_speed;
        const PointerMotion motion{10, -4, 0.5f, 0.25f};
        const input::MouseTurn answered = add_pointer_motion(motion, c.camera_speed, feel);
        const Turn mouse = take(Source::mouse);
        const Turn touch = take(Source::touch);
        EXPECT_FLOAT_EQ(mouse.x, -5 * c.factor) << c.camera_speed;
        EXPECT_FLOAT_EQ(mouse.y, -2 * c.factor) << c.camera_speed;
        EXPECT_FLOAT_EQ(answered.x, mouse.x);
        EXPECT_FLOAT_EQ(answered.y, mouse.y);
        EXPECT_FLOAT_EQ(touch.x, 45 * c.factor) << c.camera_speed;
        EXPECT_FLOAT_EQ(touch.y, 22.5f * c.factor) << c.camera_speed;
    }
}

TEST_F(CameraTurnFrame, AStillPointerQueuesNoTurn) {
    PointerFeel feel;
    feel.camera_speed = 95;
    feel.mouse_sensitivity = 0.5f;
    feel.touch_speed = 90;
    const input::MouseTurn answered = add_pointer_motion({0, 0, 0, 0}, 95, feel);
    EXPECT_EQ(answered.x, 0);
    EXPECT_EQ(answered.y, 0);
    const Turn t = take();
    EXPECT_FALSE(t.moved_x);
    EXPECT_FALSE(t.moved_y);

    // Only the touch drag moved: no mouse turn beside it.
    add_pointer_motion({0, 0, 0, 0.5f}, 95, feel);
    EXPECT_FALSE(take(Source::mouse).moved_y);
    EXPECT_TRUE(take(Source::touch).moved_y);
}

}  // namespace
}  // namespace varnel::camera
