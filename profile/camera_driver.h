#pragma once
// The game layer's camera and per-frame callbacks (the game profile's `camera_driver`): the
// display flip, the controller sample and the pad sampler call them. The record is built once
// and never changed; every slot may be null, and callers test it first.

namespace quorvex {
class Runtime;
}

namespace varnel {

struct CameraDriver {
    // Once per presented game frame.
    void (*frame)(quorvex::Runtime& runtime) = nullptr;
    // True while the game layer steers the game camera itself: the guest sees a centred right
    // stick.
    bool (*driving)() = nullptr;
    // Aiming: the right stick is pushed to full deflection.
    bool (*aim_boost)() = nullptr;
    // True when the mouse supplies an aim direction, written in -1..1.
    bool (*mouse_aim)(float* x, float* y) = nullptr;
    // The sign of a full turn with the game's own camera while the right stick is idle.
    int (*mouse_stock_turn)() = nullptr;
    // The camera-turn queue's speed.
    float (*degrees_per_second)() = nullptr;
    // The left and right trigger states and whether game input is on (off resets its intake);
    // answers the triggers it took: bit 0 left, bit 1 right.
    unsigned (*triggers)(bool left, bool right, bool active) = nullptr;
};

}  // namespace varnel
