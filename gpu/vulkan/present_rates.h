#pragma once
// The rules of presentation that need no device: where the game picture and the performance
// overlay go in the window, which output rate to ask the rate governor for, whether in-between
// presents are wanted, and the frame-rate cycle of SKRQ_FRAME_RATE_CYCLE.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/vulkan/surface_rules.h"
#include "settings/settings.h"

namespace varnel::gpu {

// The window's colour where no game picture is shown.
inline constexpr float empty_window_color[3] = {0.035f, 0.055f, 0.075f};

struct BlitRect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    // The whole window is cleared to black first: the picture leaves bars.
    bool cleared = false;
    bool operator==(const BlitRect&) const = default;
};

// Where the game picture goes in a swapchain image of `window` whose part for the game starts at
// `offset` and has `content`'s size; `keep_shape` is the aspect mode that keeps 480:272.
BlitRect game_picture_rect(Extent window, Extent offset, Extent content, bool keep_shape);

// Where the 196 x 72 performance overlay goes, scaled with the content height; nothing when the
// content is too small for it.
std::optional<BlitRect> overlay_rect(Extent offset, Extent content);

namespace present_rates {

struct RateInputs {
    settings::FrameRate choice = settings::FrameRate::fps30;
    double display_refresh = 0;  // Hz; 0 when unknown
    bool fifo = true;            // the swapchain presents in FIFO mode
    double game_rate = 30;
};

// The output rate to ask the governor for.
double wanted_rate(const RateInputs& in);

struct InterpolationInputs {
    settings::FrameRate choice = settings::FrameRate::fps30;
    bool unthrottled = false;
    bool holding = false;
    bool fast_forward = false;
    double governor_rate = 30;
    double game_rate = 30;
};

// Whether frames should be shown through in-between presents.
bool interpolation_wanted(const InterpolationInputs& in);

// SKRQ_FRAME_RATE_CYCLE: the listed choices taken in turn, one every `seconds`, the first at the
// first frame.
class FrameRateCycle {
public:
    struct Entry {
        settings::FrameRate rate;
        std::string word;
    };

    // A comma-separated list of "30", "45", "60", "90", "120" and "display" (other words are
    // skipped) and a whole number of seconds (below 2 gives 1; unset or unreadable 10).
    FrameRateCycle(std::string_view list, const std::optional<std::string>& seconds);

    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }
    std::int64_t period_ns() const { return period_ns_; }
    // The entry to apply at `now_ns` (steady clock), when one is due.
    const Entry* step(std::int64_t now_ns);

private:
    std::vector<Entry> entries_;
    std::int64_t period_ns_ = 10'000'000'000;
    bool started_ = false;
    std::int64_t next_ns_ = 0;
    std::size_t next_ = 0;
};

}  // namespace present_rates
}  // namespace varnel::gpu
