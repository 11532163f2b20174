#pragma once
// The camera-turn queue: turn requests from the right stick (continuous rates), the mouse and
// touch drags (direct motion in degrees) gathered between two game frames and handed, summed,
// to the game's camera code. Process-wide state; main thread only.

#include <cstdint>

namespace varnel::camera {

// Value 1 has no producer; any value above 3 is ignored by every operation.
enum class Source : std::uint8_t { right_stick = 0, unused = 1, mouse = 2, touch = 3 };

// Deflection of a continuously turning input, each axis -1..1.
struct Rate {
    float x = 0;
    float y = 0;
};

struct Turn {
    float x = 0;  // degrees
    float y = 0;
    bool moved_x = false;
    bool moved_y = false;
    float seconds = 0;  // time integrated into the turn
    float stick_x = 0;  // the part of x and y that came from the right stick's rate
    float stick_y = 0;
    float full_turn = 0;  // what a fully deflected stick would have turned in that time
};

void add_motion(Source source, float dx, float dy);
void set_rate(Source source, float x, float y);
Rate rate(Source source);
// Integrates the rates over dt seconds (at most 0.1) at speed degrees per second.
void advance(float dt, float speed);
Turn peek(Source source);
Turn take(Source source);
// The integrated turn plus every pending motion; clears them, the rates stay.
Turn take();
void discard();
// Clears the rates as well.
void reset();

}  // namespace varnel::camera
