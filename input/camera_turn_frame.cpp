// The frame's stick and pointer turning, over the camera-turn queue.

#include "input/camera_turn_frame.h"

#include <algorithm>

#include "input/camera_turn.h"

namespace varnel::camera {

void set_stick(std::uint8_t x, std::uint8_t y) {
    set_rate(Source::right_stick, (x - 128) / 127.0f, (y - 128) / 127.0f);
}

input::MouseTurn add_pointer_motion(const PointerMotion& motion, float speed,
                                    const PointerFeel& feel) {
    // A set speed below one degree a second would blow the pointer's turns up.
    const float factor = speed / std::max(1.0f, feel.camera_speed);
    if (motion.touch_x != 0 || motion.touch_y != 0)
        add_motion(Source::touch, factor * feel.touch_speed * motion.touch_x,
                   factor * feel.touch_speed * motion.touch_y);
    if (motion.mouse_x == 0 && motion.mouse_y == 0) return {};
    const input::MouseTurn turn =
        input::mouse_turn(motion.mouse_x, motion.mouse_y, feel.mouse_sensitivity,
                          feel.invert_mouse_x, feel.invert_mouse_y, factor);
    add_motion(Source::mouse, turn.x, turn.y);
    return turn;
}

}  // namespace varnel::camera
