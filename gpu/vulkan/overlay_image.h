#pragma once
// The performance overlay's image, drawn over the game picture, and its staging buffers.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

struct OverlayImage {
    bool overlay_shown = false;
    bool overlay_available = false;
    VkImage overlay_image = VK_NULL_HANDLE;
    VkDeviceMemory overlay_memory = VK_NULL_HANDLE;
    VkImageView overlay_view = VK_NULL_HANDLE;
    std::array<StagingBuffer, overlay_staging_count> overlay_staging{};
    std::vector<std::uint32_t> overlay_pixels;
};

}  // namespace varnel::gpu
