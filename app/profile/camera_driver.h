#pragma once
// The game camera's slots that host input consults each sample; a slot may be null.

namespace varnel {

struct CameraDriver {
    // True while the game's camera takes the right stick.
    bool (*driving)() = nullptr;
    // The left and right trigger states and whether game input is on (off resets its intake);
    // answers the triggers it consumed: bit 0 left, bit 1 right.
    unsigned (*triggers)(bool left, bool right, bool active) = nullptr;
};

}  // namespace varnel
