// The camera-turn queue's process-wide state and its operations.

#include "input/camera_turn.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace varnel::camera {
namespace {

// One slot for each Source value, 0 to 3. The unused value 1 keeps its slot too, so the enum value
// serves directly as the array index.
constexpr std::size_t source_count = 4;
// A long stall (a pause, a loading screen) turns at most as far as a tenth of a second would.
constexpr float longest_step = 0.1f;

struct State {
    std::array<Rate, source_count> rates{};
    Turn integrated{};
    std::array<Turn, source_count> pending{};
};

State& state() {
    static State s;
    return s;
}

// Must pass before index() is used, because a larger value would read past the arrays.
bool valid(Source source) { return static_cast<std::size_t>(source) < source_count; }
std::size_t index(Source source) { return static_cast<std::size_t>(source); }

}  // namespace

void add_motion(Source source, float dx, float dy) {
    // A NaN or infinity added once would stay in the sum until the next clear, so such motion is
    // dropped whole.
    if (!valid(source) || !std::isfinite(dx) || !std::isfinite(dy)) return;
    Turn& t = state().pending[index(source)];
    t.x += dx;
    t.y += dy;
    // The flags record that motion happened, not its sum: +5 then -5 leaves x at 0 but moved_x
    // true.
    t.moved_x |= dx != 0;
    t.moved_y |= dy != 0;
}

void set_rate(Source source, float x, float y) {
    if (!valid(source)) return;
    state().rates[index(source)] = {std::clamp(x, -1.0f, 1.0f), std::clamp(y, -1.0f, 1.0f)};
}

Rate rate(Source source) { return valid(source) ? state().rates[index(source)] : Rate{}; }

void advance(float dt, float speed) {
    // Written as !(dt > 0), so zero and negative steps both leave the turn as it is.
    if (!std::isfinite(dt) || !(dt > 0)) return;
    dt = std::min(dt, longest_step);
    // Degrees a full deflection turns in this step. With dt 0.5 cut to 0.1 and speed 90 it is 9,
    // so a rate of 0.5 adds 4.5.
    const float a = dt * speed;
    State& s = state();
    Turn& t = s.integrated;
    t.seconds += dt;
    t.full_turn += a;
    const Rate stick = s.rates[index(Source::right_stick)];
    t.stick_x += stick.x * a;
    t.stick_y += stick.y * a;
    for (const Rate& r : s.rates) {
        t.moved_x |= r.x != 0;
        t.moved_y |= r.y != 0;
        t.x += r.x * a;
        t.y += r.y * a;
    }
}

Turn peek(Source source) { return valid(source) ? state().pending[index(source)] : Turn{}; }

// Removes the motion from the queue, so a later take() does not count it again.
Turn take(Source source) {
    if (!valid(source)) return {};
    Turn& t = state().pending[index(source)];
    const Turn out = t;
    t = {};
    return out;
}

Turn take() {
    State& s = state();
    // Only x, y and the moved flags are merged below; the time and stick fields stay those of the
    // integrated turn. The copy must be made before discard() clears the state.
    Turn out = s.integrated;
    for (const Turn& p : s.pending) {
        out.x += p.x;
        out.y += p.y;
        out.moved_x |= p.moved_x;
        out.moved_y |= p.moved_y;
    }
    discard();
    return out;
}

void discard() {
    State& s = state();
    s.integrated = {};
    s.pending.fill({});
}

void reset() {
    discard();
    state().rates.fill({});
}

}  // namespace varnel::camera
