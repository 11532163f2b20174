#pragma once
// The timing side of frame interpolation, free of Vulkan: the game frame's length, the present
// clock that schedules in-between presents between two game-frame flips, and the rate governor
// that picks the output rate once a second. Times are microseconds of the host's steady clock.
// Main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnel::gpu::pacing {

inline constexpr std::int64_t vblank_us = 16683;

// Vblanks per game frame, clamped to 1..4; set once when the renderer starts.
void set_game_frame_vblanks(int vblanks);
std::int64_t game_frame_us();
double game_rate();
// Output presents per game frame for an output rate; within 0.03 of an integer it snaps.
double presents_per_frame(double rate);
// The share of presents per game frame that fall exactly on a game frame (0 when none do).
double plain_presents_per_frame(double rate);

class PresentClock {
public:
    struct Present {
        std::int64_t moment = 0;  // the instant of game time the present shows
        float blend = 0;          // 0 the older frame, 1 the newer
        std::int32_t passed_over = 0;
    };

    PresentClock();

    void set_presents_per_frame(double presents);
    // A game frame showing `moment` was presented at `now`.
    void flip(std::int64_t moment, std::int64_t now);
    std::optional<std::int64_t> next_due() const;
    // The last in-between present due by `now`, skipping any older ones.
    std::optional<Present> take(std::int64_t now);
    float blend_at(std::int64_t moment) const;
    std::int64_t delay_us() const;
    // In-between presents stop; the latency samples stay.
    void reset();

    double presents_per_frame = 1.0;
    std::int64_t min_step = 0;
    std::int64_t latency = 1000;
    std::vector<std::int64_t> samples;
    std::size_t next_sample = 0;
    std::int64_t frame_us = 0;
    bool has_last = false;
    bool has_previous = false;
    std::int64_t last_flip = 0;
    std::int64_t previous_flip = 0;
    bool anchored = false;
    std::int64_t anchor = 0;
    std::int64_t next_index = 0;

private:
    std::int64_t moment(std::int64_t index) const;
    std::int64_t due(std::int64_t index) const;
};

// What one second measured, for the governor.
struct Second {
    double speed = 0;          // game speed against real time
    double spare_ms = 0;       // time spent sleeping to pace the guest, per game frame
    double blend_cost_ms = 0;  // average cost of a blended present
    double plain_cost_ms = 0;  // average cost of a plain present
    double present_ms = 0;     // time spent presenting per game frame
    std::uint32_t made = 0;    // in-between presents made
    std::uint32_t late = 0;    // skipped or not made for cost
    std::uint32_t busy = 0;    // not made because the display was busy
};

class RateGovernor {
public:
    RateGovernor();

    void set_requested(double rate);
    void set_automatic(bool automatic);
    double rate() const { return rates[current]; }
    // Presenting cost of a rate per game frame, in milliseconds.
    static double cost_ms(double rate, const Second& s);
    // Once a second; true when the rate changed (then `reason` says why).
    bool update(const Second& s);

    double requested = 0;
    bool automatic = true;
    std::vector<double> rates;
    std::size_t current = 0;
    std::int32_t behind_seconds = 0;
    std::int32_t late_seconds = 0;
    std::int32_t spare_seconds = 0;
    std::int32_t cooldown = 0;
    std::vector<std::int32_t> holdoff;
    std::vector<std::int32_t> backoff;
    std::string reason;

private:
    void rebuild();
    void step_to(std::size_t index, const char* why);
};

}  // namespace varnel::gpu::pacing
