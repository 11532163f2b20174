// The rate governor: candidates below the requested rate, steps down when the game falls behind
// or presents come late, steps up after sustained spare time, with hold-offs against flapping.

#include <algorithm>

#include "gpu/vulkan/present_pacing.h"

namespace varnel::gpu::pacing {
namespace {

constexpr double between_rates[] = {30, 45, 60, 90, 120};
// Counted in calls of update: a rate left by a step down is barred for 30 calls, then 60, 120, 240
// and at most 300.
constexpr std::int32_t first_backoff = 30;
constexpr std::int32_t longest_backoff = 300;
constexpr std::int32_t cooldown_after_step_down = 10;

}  // namespace

RateGovernor::RateGovernor() : requested(game_rate()) { rebuild(); }

// Lists the candidates upwards from the game rate at index 0 to the requested rate and starts at
// the top. A game rate of 30 with 100 requested gives 30, 45, 60, 90, 100; the margins of 0.5 keep
// near duplicates out, so 59.94 is not joined by 60.
void RateGovernor::rebuild() {
    const double g = game_rate();
    rates.assign(1, g);
    for (double r : between_rates)
        if (r > g + 0.5 && r < requested - 0.5) rates.push_back(r);
    if (g + 0.5 < requested) rates.push_back(requested);
    current = rates.size() - 1;
    holdoff.assign(rates.size(), 0);
    backoff.assign(rates.size(), first_backoff);
    behind_seconds = late_seconds = spare_seconds = cooldown = 0;
    reason.clear();
}

void RateGovernor::set_requested(double rate) {
    requested = std::max(game_rate(), rate);
    rebuild();
}

void RateGovernor::set_automatic(bool on) {
    if (on == automatic) return;
    automatic = on;
    requested = std::max(game_rate(), requested);
    rebuild();
}

double RateGovernor::cost_ms(double rate, const Second& s) {
    const double p = presents_per_frame(rate);
    if (p <= 1) return 0;
    const double q = plain_presents_per_frame(rate);
    return (p - q) * s.blend_cost_ms + q * s.plain_cost_ms;
}

void RateGovernor::step_to(std::size_t k, const char* why) {
    // Must run before current changes: the rate being left is the one barred, and its next bar is
    // twice as long.
    if (k < current) {
        holdoff[current] = backoff[current];
        backoff[current] = std::min(2 * backoff[current], longest_backoff);
        cooldown = cooldown_after_step_down;
    }
    current = k;
    behind_seconds = late_seconds = spare_seconds = 0;
    reason = why;
}

bool RateGovernor::update(const Second& s) {
    for (auto& h : holdoff) h = std::max(h - 1, 0);
    cooldown = std::max(cooldown - 1, 0);
    if (!automatic || rates.size() <= 1) return false;

    const double cost = cost_ms(rate(), s);
    const bool behind = s.speed < 0.97;
    const double frame_ms = static_cast<double>(game_frame_us()) / 1000;
    // Milliseconds missing per game frame: the shortfall in speed plus what is lacking from 1 ms
    // of spare time. With 33.3 ms frames, speed 0.95 and 0.2 ms spare give about 1.67 + 0.8 =
    // 2.47.
    const double deficit = frame_ms * std::max(1 - s.speed, 0.0) + std::max(1 - s.spare_ms, 0.0);

    bool check_late = true;
    if (current > 0 && (behind || s.spare_ms < 1) && s.present_ms >= std::max(deficit * 0.5, 0.5) &&
        s.present_ms > s.spare_ms) {
        if (++behind_seconds >= 2) {
            // Goes down until the saving covers the deficit plus 3 ms, or the game rate is
            // reached: cost 10 and deficit 2 need a rate costing at most 5.
            std::size_t k = current - 1;
            while (k > 0 && cost_ms(rates[k], s) > cost - deficit - 3) --k;
            step_to(k, behind ? "the game fell behind real time" : "the game had no time to spare");
            return true;
        }
    } else {
        behind_seconds = 0;
        if (current == 0) {
            late_seconds = 0;
            // Nothing lies below index 0; the late check would step to current - 1, which wraps
            // around for an unsigned index.
            check_late = false;
        }
    }

    if (check_late) {
        const std::uint32_t troubled = s.late + s.busy, all = troubled + s.made;
        if (all == 0) {
            late_seconds = 0;
        } else if (troubled > 0.1 * all) {
            if (++late_seconds >= 2) {
                step_to(current - 1, "presents were late");
                return true;
            }
        } else {
            late_seconds = 0;
        }
    }

    std::size_t target = current;
    if (cooldown == 0 && s.speed >= 0.99) {
        // Stops at the first rate that is barred or too dear, so a barred rate also shuts off
        // those above it. With 8 ms spare, a step may add at most 5 ms.
        for (std::size_t k = current + 1;
             k < rates.size() && holdoff[k] == 0 && cost_ms(rates[k], s) - cost + 3 <= s.spare_ms;
             ++k)
            target = k;
    }
    if (target == current) {
        spare_seconds = 0;
        return false;
    }
    if (++spare_seconds < 3) return false;
    step_to(target, "there was time to spare");
    return true;
}

}  // namespace varnel::gpu::pacing
