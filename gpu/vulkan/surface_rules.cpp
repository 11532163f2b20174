/*
 * Turns window sizes, surface limits and settings into the numbers the renderer is set up with; it
 * uses Vulkan's types and constants but makes no Vulkan calls. Target sizes are whole multiples of
 * 480 × 272, except in the fill aspect, which follows the window's shape. The free functions
 * depend on their arguments alone. WindowFollow keeps state between calls, so that a window still
 * being dragged does not resize the targets at each step.
 */
#include "gpu/vulkan/surface_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/numbers.h"

namespace varnel::gpu {

Extent initial_target_extent(int internal_scale) {
    const int c = std::clamp(internal_scale, 0, 8);
    const std::uint32_t s = c == 0 ? 2 : std::uint32_t(c);
    return {s * 480, s * 272};
}

Extent wanted_target_extent(Extent content, Extent fallback, int internal_scale,
                            settings::Aspect aspect) {
    Extent e = content.width == 0 || content.height == 0 ? fallback : content;
    const double w = e.width, h = e.height;
    int c = std::clamp(internal_scale, 0, 8);
    if (aspect == settings::Aspect::fill) {
        // The shape is held between 0.25 and 8, and no side may pass 8192. A 1920 × 1080 window at
        // automatic scale gives m = 1080 and so 1920 × 1080; scale 2 gives m = 544 and so 967 ×
        // 544.
        const double f = std::clamp(w / std::max(1.0, h), 0.25, 8.0);
        const double g = c != 0 ? c * 272.0 : std::clamp(h, 272.0, 1632.0);
        const double m = std::min(8192.0 / f, g);
        const auto height = std::uint32_t(std::max(std::lround(m), 1L));
        const auto width = std::uint32_t(std::clamp(std::lround(m * f), 1L, 8192L));
        return {width, height};
    }
    const double ry = h / 272.0, rx = w / 480.0;
    const double r = aspect == settings::Aspect::stretch ? std::max(ry, rx) : std::min(ry, rx);
    // The 0.01 of slack keeps a window a few pixels too large from costing a whole step: r = 4.007
    // stays at 4, r = 4.02 gives 5.
    if (c == 0) c = std::clamp(int(std::ceil(r - 0.01)), 1, 6);
    return {std::uint32_t(c) * 480, std::uint32_t(c) * 272};
}

Extent swapchain_extent(const VkSurfaceCapabilitiesKHR& caps, Extent window_pixels, Extent render) {
    Extent e{caps.currentExtent.width, caps.currentExtent.height};
    if (e.width == 0xFFFFFFFFu) {
        // A minimised or not yet shown window has no pixels: the limits must not turn that into
        // a 1 × 1 swapchain.
        if (window_pixels.width == 0 || window_pixels.height == 0) return render;
        // std::clamp is undefined when its upper bound lies below the lower one, hence the inner
        // max.
        e.width = std::clamp(window_pixels.width, caps.minImageExtent.width,
                             std::max(caps.minImageExtent.width, caps.maxImageExtent.width));
        e.height = std::clamp(window_pixels.height, caps.minImageExtent.height,
                              std::max(caps.minImageExtent.height, caps.maxImageExtent.height));
    }
    if (e.width == 0 || e.height == 0) e = render;
    return e;
}

std::uint32_t swapchain_image_count(const VkSurfaceCapabilitiesKHR& caps, bool mailbox) {
    std::uint32_t n = mailbox ? 3 : 2;
    n = std::max(n, caps.minImageCount);
    // A maxImageCount of 0 means "no limit" in Vulkan, so it must not lower the count.
    if (caps.maxImageCount != 0 && caps.maxImageCount < n) n = caps.maxImageCount;
    return n;
}

VkPresentModeKHR wanted_present_mode(settings::PresentMode mode,
                                     std::span<const VkPresentModeKHR> offered) {
    VkPresentModeKHR want = VK_PRESENT_MODE_FIFO_KHR;
    if (mode == settings::PresentMode::mailbox) want = VK_PRESENT_MODE_MAILBOX_KHR;
    if (mode == settings::PresentMode::immediate) want = VK_PRESENT_MODE_IMMEDIATE_KHR;
    // FIFO is the mode Vulkan requires to be supported, so it can be the fallback without a
    // search.
    return std::find(offered.begin(), offered.end(), want) != offered.end()
               ? want
               : VK_PRESENT_MODE_FIFO_KHR;
}

const char* present_mode_name(VkPresentModeKHR mode) {
    switch (mode) {
    case VK_PRESENT_MODE_IMMEDIATE_KHR: return "IMMEDIATE";
    case VK_PRESENT_MODE_MAILBOX_KHR: return "MAILBOX";
    case VK_PRESENT_MODE_FIFO_KHR: return "FIFO";
    case VK_PRESENT_MODE_FIFO_RELAXED_KHR: return "FIFO_RELAXED";
    default: return "OTHER";
    }
}

std::uint32_t frames_in_flight(const std::optional<std::string>& value) {
    if (!value) return 2;
    // Text that yields no number counts as 0 and so gives 1 frame.
    const std::int64_t n =
        platform::parse_signed(*value, platform::like_strtol, INT64_MIN, INT64_MAX).value_or(0);
    return n == 0 || n == 1 ? 1 : 2;
}

bool WindowFollow::check(Extent wanted, Extent current, bool frame_held) {
    if (wanted == current) {
        stable = 0;
        force = false;
        return false;
    }
    // A held frame pauses the count without clearing it; force skips both this test and the count.
    if (frame_held && !force) return false;
    if (!force) {
        if (!(wanted == candidate)) {
            candidate = wanted;
            stable = 0;
        }
        // The first sighting already counts as 1, so the twelfth equal check in a row passes.
        if (++stable < follow_window_checks) return false;
    }
    stable = 0;
    force = false;
    return true;
}

}  // namespace varnel::gpu
