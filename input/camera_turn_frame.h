#pragma once
// One game frame's camera turning from the pad's right stick and the pointer, fed into the
// camera-turn queue. The frame calls it in three steps: the stick's rate before the game's
// camera code runs, `advance` (camera_turn.h) over the frame's time after it, and the pointer's
// motion once the window's events were read. Main thread only.

#include <cstdint>

#include "input/bindings.h"

namespace varnel::camera {

// What scales pointer motion into turns.
struct PointerFeel {
    float camera_speed = 0;  // the set turning speed, degrees per second
    float mouse_sensitivity = 0;
    bool invert_mouse_x = false;
    bool invert_mouse_y = false;
    float touch_speed = 0;  // degrees per window height dragged, at the set speed
};

// The feel read from the settings record. The settings store lies above this library, so the
// record comes in as any type with its fields' names.
template <typename Settings>
PointerFeel pointer_feel(const Settings& s) {
    return {.camera_speed = s.camera_speed,
            .mouse_sensitivity = s.mouse_sensitivity,
            .invert_mouse_x = s.invert_mouse_x,
            .invert_mouse_y = s.invert_mouse_y,
            .touch_speed = s.touch_camera_speed};
}

// Relative motion since the frame before: the mouse's in pixels, a touch drag's in window
// heights.
struct PointerMotion {
    float mouse_x = 0, mouse_y = 0;
    float touch_x = 0, touch_y = 0;
};

// The right stick's axes as the pad holds them (0..255, centred at 128), as its turning rate.
void set_stick(std::uint8_t x, std::uint8_t y);

// Queues the motion as touch and mouse turns. Both follow the camera's turning `speed` (degrees
// per second) relative to the set speed, so a game camera that turns faster than the setting
// turns as much faster under the pointer. Answers the mouse's turn in degrees (zero when the
// mouse did not move).
input::MouseTurn add_pointer_motion(const PointerMotion& motion, float speed,
                                    const PointerFeel& feel);

}  // namespace varnel::camera
