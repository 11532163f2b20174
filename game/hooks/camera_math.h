#pragma once
// The modern camera's pure maths: the stick's response curve, exponential smoothing measured as
// distance travelled, the elevation's soft limits, the framing from an elevation and the grace
// after the game's camera stops passing its checks.

#include <cstdint>

namespace varnel::tq::modern_camera::math {

// sign(v) * min(|v|, 1)^power.
float curve(float v, float power);

// Moves `velocity` towards `target` with time constant tau and answers the distance covered in
// dt; tau <= 0 jumps at once.
float travel(float& velocity, float target, float dt, float tau);

// The elevation after `step` degrees: free until 5 degrees from a limit, then an exponential
// approach that never passes it.
float pitch_step(float current, float step, float min, float max);

struct Framing {
    float height = 0;
    float distance = 0;  // horizontal
};
Framing geometry(float angle_degrees, float distance, float focus);

// 0 free, 1 fixed framing, 2 the game's own.
unsigned framing(unsigned state, float height, float focus);

// Nanosecond steady-clock readings; since 0 means never.
bool within_grace(std::uint64_t now, std::uint64_t since);

}  // namespace varnel::tq::modern_camera::math
