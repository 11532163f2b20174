// Game-frame arithmetic and the present clock.

#include "gpu/vulkan/present_pacing.h"

#include <algorithm>
#include <cmath>

namespace varnel::gpu::pacing {
namespace {

// Turns game-frame flips into a grid of evenly spaced present moments and hands out those that
// have come due. flip() feeds the clock: it updates the latency estimate, keeps the last two flips
// for blending, and moves the anchor when flips drift off the grid. next_due() looks at the next
// index without using it up, while take() moves past it. A clock copies the frame length when it
// is constructed, so the vblank count has to be set before that.
int vblanks_per_frame = 2;

constexpr std::size_t latency_ring = 60;
// A flip further than this many game frames from the last one starts the history again.
constexpr std::int64_t forget_after_frames = 10;
constexpr std::int64_t anchor_drift_us = 2000;
constexpr std::int64_t latency_margin_us = 1000;

// Halves away from zero.
std::int64_t nearest(double x) { return std::llround(x); }

}  // namespace

void set_game_frame_vblanks(int vblanks) { vblanks_per_frame = std::clamp(vblanks, 1, 4); }
std::int64_t game_frame_us() { return vblanks_per_frame * vblank_us; }
double game_rate() { return 60.0 / vblanks_per_frame; }

double presents_per_frame(double rate) {
    // At 30 game frames per second, an output of 59.94 gives 1.998 and snaps to 2, while 45 gives
    // 1.5 and stays.
    const double x = rate / game_rate();
    const double n = static_cast<double>(nearest(x));
    return std::abs(x - n) < 0.03 ? n : x;
}

double plain_presents_per_frame(double rate) {
    const double p = presents_per_frame(rate);
    if (p <= 1) return 1;
    // Looks for the fewest game frames that hold a whole number of presents: at 1.5 per frame, 2
    // frames hold 3, so the result is 1/2.
    for (int i = 1; i <= 10; ++i) {
        const double ip = i * p;
        if (std::abs(ip - static_cast<double>(nearest(ip))) < 0.001) return 1.0 / i;
    }
    return 0;
}

PresentClock::PresentClock() : min_step(game_frame_us()), frame_us(game_frame_us()) {}

std::int64_t PresentClock::moment(std::int64_t index) const {
    // Worked out from the anchor rather than by adding steps, so rounding errors do not build up.
    return anchor + nearest(static_cast<double>(frame_us) * index / presents_per_frame);
}

// A present between two frames has to wait for the later one. With 33366 us frames, two presents
// per frame and a latency of 1000, the delay is 17683: the moment 16683 falls due at 34366, which
// is 1000 after the flip at 33366.
std::int64_t PresentClock::delay_us() const { return frame_us + latency - min_step; }

std::int64_t PresentClock::due(std::int64_t index) const { return moment(index) + delay_us(); }

void PresentClock::set_presents_per_frame(double x) {
    if (x == presents_per_frame) return;
    min_step = frame_us;
    presents_per_frame = x;
    if (x > 1) {
        for (int i = 1; i <= 64; ++i) {
            // Finds the smallest nonzero offset of a present into its game frame. At 1.5 presents
            // per frame the offsets are 22244 and 11122, so min_step becomes 11122.
            const std::int64_t r = nearest(static_cast<double>(frame_us) / x * i) % frame_us;
            if (r > 0) min_step = std::min(min_step, r);
        }
    }
    if (has_last) {
        anchored = true;
        anchor = last_flip;
        next_index = 0;
    } else {
        anchored = false;
    }
}

void PresentClock::flip(std::int64_t moment_us, std::int64_t now) {
    // A repeated or backward moment, or a long gap, makes the two flips useless as a blending
    // pair.
    if (has_last &&
        (moment_us <= last_flip || moment_us - last_flip > forget_after_frames * frame_us)) {
        anchored = has_last = has_previous = false;
        next_index = 0;
    }

    const std::int64_t sample =
        std::clamp<std::int64_t>(now - moment_us, 0, frame_us) + latency_margin_us;
    if (samples.size() < latency_ring) {
        samples.push_back(sample);
    } else {
        samples[next_sample] = sample;
        next_sample = (next_sample + 1) % latency_ring;
    }
    std::vector<std::int64_t> sorted = samples;
    const std::size_t n = sorted.size();
    // Picks a low rank, not the average, so a few slow frames do not raise the latency: index 8 of
    // 60 sorted samples, and the smallest while there are fewer than 8.
    const std::size_t rank = std::min(8 * n / latency_ring, n - 1);
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank),
                     sorted.end());
    latency = sorted[rank];

    if (has_last) {
        previous_flip = last_flip;
        has_previous = true;
    }
    last_flip = moment_us;
    has_last = true;

    if (anchored) {
        // Distance to the nearest grid frame, on either side: a remainder of 32000 in 33366 is
        // 1366 early, within the limit, so the schedule carries on.
        std::int64_t g = (moment_us - anchor) % frame_us;
        if (g < 0) g += frame_us;
        if (std::min(g, frame_us - g) <= anchor_drift_us) return;
    }
    anchored = true;
    anchor = moment_us;
    next_index = 0;
}

std::optional<std::int64_t> PresentClock::next_due() const {
    if (!has_last || presents_per_frame <= 1) return std::nullopt;
    return due(next_index);
}

std::optional<PresentClock::Present> PresentClock::take(std::int64_t now) {
    if (!has_last || presents_per_frame <= 1 || now < due(next_index)) return std::nullopt;
    const double step = static_cast<double>(frame_us) / presents_per_frame;
    // The division gives an estimate; the two loops then correct it for the rounding in moment().
    // With a step of 16683 and a call 25634 us past due, i moves on by one and passed_over is 1.
    std::int64_t i =
        next_index + static_cast<std::int64_t>(std::floor((now - due(next_index)) / step));
    while (due(i + 1) <= now) ++i;
    while (i > next_index && due(i) > now) --i;
    const std::int64_t m = moment(i);
    const Present out{m, blend_at(m), static_cast<std::int32_t>(i - next_index)};
    next_index = i + 1;
    return out;
}

float PresentClock::blend_at(std::int64_t t) const {
    // Without a pair of flips there is nothing to blend, and 1 selects the newer frame.
    if (!has_previous || last_flip <= previous_flip) return 1;
    const double b =
        static_cast<double>(t - previous_flip) / static_cast<double>(last_flip - previous_flip);
    return static_cast<float>(std::clamp(b, 0.0, 1.0));
}

void PresentClock::reset() {
    anchored = has_last = has_previous = false;
    next_index = 0;
}

}  // namespace varnel::gpu::pacing
