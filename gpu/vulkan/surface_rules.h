#pragma once
// The size and presentation rules of the renderer that need no device: the game target extent
// for a window, the swapchain's extent, image count and present mode for a surface's
// capabilities, the frames-in-flight switch and the window-following counter.

#include <vulkan/vulkan.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/extent.h"
#include "settings/settings.h"

namespace varnel::gpu {

using Extent = platform::Extent;

// The game render target for a content rectangle; `fallback` (the current target) stands in
// while the rectangle is empty. `internal_scale` 0 is automatic; above 8 acts as 8.
Extent wanted_target_extent(Extent content, Extent fallback, int internal_scale,
                            settings::Aspect aspect);
// The first target extent, before any swapchain: (scale, or 2 when automatic) × 480 by × 272.
Extent initial_target_extent(int internal_scale);

// The current extent, or for an undefined one the window's pixel size clamped to the limits;
// `render` when either side comes out 0.
Extent swapchain_extent(const VkSurfaceCapabilitiesKHR& caps, Extent window_pixels, Extent render);
// 3 when mailbox was granted, else 2; raised to the surface minimum, lowered to a non-zero
// maximum.
std::uint32_t swapchain_image_count(const VkSurfaceCapabilitiesKHR& caps, bool mailbox);
VkPresentModeKHR wanted_present_mode(settings::PresentMode mode,
                                     std::span<const VkPresentModeKHR> offered);
const char* present_mode_name(VkPresentModeKHR mode);

// SKRQ_FRAMES_IN_FLIGHT: 0 and 1 give 1, anything else (unset, negative, 2 or more) 2.
std::uint32_t frames_in_flight(const std::optional<std::string>& value);

// The consecutive-checks rule of window following: a new wanted extent must be seen this many
// times in a row before the targets are resized.
inline constexpr std::uint32_t follow_window_checks = 12;

struct WindowFollow {
    Extent candidate;
    std::uint32_t stable = 0;
    bool force = false;

    // True when the targets should be resized to `wanted` now.
    bool check(Extent wanted, Extent current, bool frame_held);
};

}  // namespace varnel::gpu
