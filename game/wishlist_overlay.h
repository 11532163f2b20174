#pragma once
// The wishlist's face: the scene gate that tells world drawing from full-screen covers, the
// overlay over the game picture (pin markers and trigger hints at the smithy, the pin toast, the
// crafted notice, the notice cards), the "Equipment Wishlist" window (F7) and the
// "equipment-wishlist" overlay provider. Main thread only; state shared with the hooks is read
// through `view` and the getters of the wishlist, which take its mutex.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "game/wishlist.h"

namespace quorvex {
class GuestMemory;
}
namespace varnel::gpu {
struct DrawCall;
}

namespace varnel::tq::wishlist {

struct SceneGate {
    double world_time = -1.0;  // steady seconds of the last world draw; -1: none
    bool village = false;      // the village flag of that draw
    bool covered = true;       // a full-screen cover was drawn since

    void world(bool on_village, double now);
    void cover();
    bool visible(bool on_village, double now) const;
};

struct FeedbackTimer {
    static constexpr double kShown = 3.0;
    PinFeedback feedback;
    double elapsed = kShown;

    void show(PinFeedback pin);
    void advance(double dt);
    void clear();
    bool visible() const;
};

struct ControlHint {
    std::string label;                                    // shown when there is no glyph
    std::function<void(float, float, float)> draw_glyph;  // (x, y, size); may be empty
    float glyph_width = 0;                                // in units of s; 0 or less means 14
};

struct ControlHints {
    ControlHint pin;
    ControlHint unpin;
};

// Whether a screen-covering draw with these properties hides the world.
bool blocks_scene(bool textured, std::uint32_t min_alpha, std::uint32_t max_alpha, bool black);

// The scene gate's look at every guest draw the renderer submits.
void observe_scene(const gpu::DrawCall& draw, const quorvex::GuestMemory& memory);

// The window, once a frame while it is open; whether it stays open.
bool panel(bool focus_first);

// Installs (or, with null, removes) the provider of the trigger hints.
void set_control_hint_provider(ControlHints (*provider)());

// Provider callbacks.
void activate();
void deactivate();
bool overlay_active();
bool overlay_visible();
void overlay_draw();

// Registers the "equipment-wishlist" provider once per process.
bool register_renderer();

// The overlay's scene gate, for tests that step it.
const SceneGate& scene_gate();

}  // namespace varnel::tq::wishlist
