// Placement of the game picture and the overlay, and the output-rate rules.
#include "gpu/vulkan/present_rates.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "gpu/vulkan/perf.h"
#include "platform/numbers.h"

namespace varnel::gpu {
namespace {

// Pure rules with little state: two functions place the game picture and the overlay inside the
// window, two decide the output rate and whether to interpolate, and FrameRateCycle walks through
// a list of rates over time. The rectangles are in window pixels, with the content's offset
// already added. The cycle parses its list once in the constructor, and step() then hands out
// entries as their times come.
struct RateWord {
    std::string_view word;
    settings::FrameRate rate;
};

constexpr RateWord rate_words[] = {
    {"30", settings::FrameRate::fps30},   {"45", settings::FrameRate::fps45},
    {"60", settings::FrameRate::fps60},   {"90", settings::FrameRate::fps90},
    {"120", settings::FrameRate::fps120}, {"display", settings::FrameRate::display},
};

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

BlitRect game_picture_rect(Extent window, Extent offset, Extent content, bool keep_shape) {
    // Content smaller than the window leaves a border, which is reported through `cleared` even if
    // the picture fills its content area.
    const bool partial = content.width < window.width || content.height < window.height;
    const std::int32_t w = std::int32_t(content.width), h = std::int32_t(content.height);
    if (!keep_shape && !partial)
        return {std::int32_t(offset.width), std::int32_t(offset.height), w, h, false};
    std::int32_t dw = w, dh = h;
    if (keep_shape) {
        // The smaller ratio makes the picture fit both ways. For 1920x1080 the scale is 1080/272,
        // about 3.97, giving 1906x1080 with 7 pixels on the left.
        const double scale = std::min(double(h) / 272.0, double(w) / 480.0);
        // The clamp keeps rounding from going past the content and keeps the size at 1 or more for
        // empty content.
        dw = std::clamp(std::int32_t(std::lround(scale * 480.0)), 1, std::max(w, 1));
        dh = std::clamp(std::int32_t(std::lround(scale * 272.0)), 1, std::max(h, 1));
    }
    BlitRect r;
    r.x = std::int32_t(offset.width) + (w - dw) / 2;
    r.y = std::int32_t(offset.height) + (h - dh) / 2;
    r.width = dw;
    r.height = dh;
    r.cleared = partial || dw < w || dh < h;
    return r;
}

std::optional<BlitRect> overlay_rect(Extent offset, Extent content) {
    const std::int32_t s = perf::overlay_scale(int(content.height));
    // Too small a content area gets no overlay: at scale 2 it needs at least 400x152.
    if (std::int64_t(content.width) < 200 * s || std::int64_t(content.height) < 76 * s)
        return std::nullopt;
    return BlitRect{std::int32_t(offset.width) + 4 * s, std::int32_t(offset.height) + 4 * s,
                    perf::overlay_width * s, perf::overlay_height * s, false};
}

namespace present_rates {

double wanted_rate(const RateInputs& in) {
    double rate = in.game_rate;
    switch (in.choice) {
    case settings::FrameRate::fps45: rate = 45; break;
    case settings::FrameRate::fps60: rate = 60; break;
    case settings::FrameRate::fps90: rate = 90; break;
    case settings::FrameRate::fps120: rate = 120; break;
    case settings::FrameRate::display:
        rate = in.display_refresh >= 1 ? in.display_refresh : 60;
        break;
    default: break;
    }
    // With FIFO the display cannot show more than its refresh rate, so 120 on a 60 Hz display
    // becomes 60. A refresh below 1 counts as unknown and sets no cap.
    if (in.fifo && in.display_refresh >= 1) rate = std::min(rate, in.display_refresh);
    // The game's own rate is the floor, so choosing 45 for a 60 fps game still gives 60.
    return std::max(in.game_rate, rate);
}

bool interpolation_wanted(const InterpolationInputs& in) {
    if (in.choice == settings::FrameRate::fps30 || in.unthrottled || in.holding || in.fast_forward)
        return false;
    // The margin of 0.5 ignores tiny differences: 30.3 against a 30 fps game does not start
    // interpolation.
    return in.governor_rate > in.game_rate + 0.5;
}

FrameRateCycle::FrameRateCycle(std::string_view list, const std::optional<std::string>& seconds) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string_view word = trimmed(list.substr(0, comma));
        // Words must match exactly, and unknown ones are skipped: "30, 60,abc" yields two entries.
        for (const RateWord& w : rate_words)
            if (w.word == word) entries_.push_back({w.rate, std::string(w.word)});
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    if (seconds) {
        const std::string_view text = trimmed(*seconds);
        const std::optional<std::int64_t> number = platform::parse_signed(
            text, platform::NumberSyntax{.minus_sign = true}, LLONG_MIN, LLONG_MAX);
        // Text that does not parse leaves the default period. Numbers below 1 become 1 second, and
        // the cap of 2^30 seconds keeps the product in nanoseconds within 64 bits.
        const long long value = number.value_or(0);
        if (number)
            period_ns_ =
                std::max(1ll, std::min(value < 2 ? 1ll : value, 1ll << 30)) * 1'000'000'000ll;
    }
}

const FrameRateCycle::Entry* FrameRateCycle::step(std::int64_t now_ns) {
    if (entries_.empty()) return nullptr;
    // The first call sets the schedule to now, so the first entry is returned at once.
    if (!started_) {
        started_ = true;
        next_ns_ = now_ns;
    }
    if (now_ns < next_ns_) return nullptr;
    const Entry* entry = &entries_[next_];
    next_ = (next_ + 1) % entries_.size();
    // Advances from the planned time, not from now, so late calls do not shift the schedule. With
    // a 10 s period, an entry handed out at 10.4 s is still followed by one at 20 s.
    next_ns_ += period_ns_;
    return entry;
}

}  // namespace present_rates
}  // namespace varnel::gpu
