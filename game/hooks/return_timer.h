#pragma once
// The return timer: after a quest ends the game counts down, in frames and unseen, before it
// takes the players back to the village; this feature reads the countdown every game frame and
// shows "RETURN IN" with minutes and seconds near the top of the picture. A provider that mods
// switch on. The hook and the drawing run on the main thread.

#include <cstdint>

namespace quorvex {
struct AotFastView;
}

namespace varnel::tq::return_timer {

struct Snapshot {
    std::int32_t frames = 0;  // 0: no countdown
    std::uint32_t seconds = 0;
    std::int64_t captured = 0;  // steady-clock nanoseconds; 0: never
};

// The hook, once per game frame; reads guest memory only.
void refresh(const quorvex::AotFastView& view);

// ceil(frames / 30).
std::uint32_t seconds_left(std::uint32_t frames);

void set_enabled(bool on);
// The stored snapshot while on and at most 500 ms old, else all zero.
Snapshot snapshot();
// The box over the game picture, from `snapshot`.
void draw();
bool register_renderer();

}  // namespace varnel::tq::return_timer
