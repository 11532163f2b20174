#pragma once
// The game layer's camera and per-frame callbacks (the game profile's `camera_driver`). Every
// function may be null; callers test it first.

namespace quorvex {
class Runtime;
}

namespace varnel {

struct CameraDriver {
    void (*frame)(quorvex::Runtime& runtime) = nullptr;
    // The game layer drives the camera: the guest sees a centred right stick.
    bool (*driving)() = nullptr;
    // Aiming: the right stick is pushed to full deflection.
    bool (*aim_boost)() = nullptr;
    bool (*mouse_aim)(float& x, float& y) = nullptr;
    // A sign for turning with the game's own camera while the right stick is idle.
    int (*mouse_stock_turn)() = nullptr;
    float (*degrees_per_second)() = nullptr;
};

}  // namespace varnel
