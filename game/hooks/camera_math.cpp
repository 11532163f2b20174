/*
 * Formulas without state of their own; only `travel` changes something of its caller's, the
 * velocity.
 */
#include "game/hooks/camera_math.h"

#include <algorithm>
#include <cmath>

namespace varnel::tq::modern_camera::math {

namespace {
constexpr float kDegrees = 0.017453292f;
constexpr float kSoftZone = 5.0f;
constexpr std::uint64_t kGraceNs = 250'000'000;
}  // namespace

float curve(float v, float power) {
    const float magnitude = std::pow(std::min(std::fabs(v), 1.0f), power);
    return v < 0 ? -magnitude : (v > 0 ? magnitude : 0.0f);
}

float travel(float& velocity, float target, float dt, float tau) {
    // Written as a negation so that NaN is refused too.
    if (!(dt > 0)) return 0;
    if (!(tau > 0)) {
        velocity = target;
        return target * dt;
    }
    const float k = 1.0f - std::exp(-dt / tau);
    const float old = velocity;
    velocity = old + (target - old) * k;
    // The exact integral of the decaying velocity, so splitting a frame leaves the total
    // unchanged. From 0 towards 100 with dt = tau = 0.1, k is 0.632 and the distance 10 - 6.32 =
    // 3.68.
    return target * dt + (old - target) * tau * k;
}

float pitch_step(float e, float step, float min, float max) {
    if (step > 0) {
        const float room = std::max(max - kSoftZone - e, 0.0f);
        const float moved = std::min(room, step);
        e += moved;
        // From 50 with step 10 and max 60, 5 degrees are free, and the other 5 give 60 - exp(-1) *
        // 5 = 58.16.
        if (step - moved > 0) e = max - std::exp(-(step - moved) / kSoftZone) * (max - e);
    } else if (step < 0) {
        const float room = std::max(e - min - kSoftZone, 0.0f);
        const float moved = std::min(room, -step);
        e -= moved;
        if (step + moved < 0) e = min + std::exp((step + moved) / kSoftZone) * (e - min);
    }
    return std::clamp(e, min, max);
}

Framing geometry(float angle, float distance, float focus) {
    return {std::sin(angle * kDegrees) * distance + focus, std::cos(angle * kDegrees) * distance};
}

unsigned framing(unsigned state, float height, float focus) {
    // State 0 is fixed only at this height and focus; state 3 always is.
    if (state == 0 && !(height == 20.0f && std::fabs(focus - 30.0f) < 0.01f)) return 0;
    if (state != 0 && state != 3) return 2;
    return 1;
}

bool within_grace(std::uint64_t now, std::uint64_t since) {
    return since != 0 && now >= since && now - since <= kGraceNs;
}

}  // namespace varnel::tq::modern_camera::math
