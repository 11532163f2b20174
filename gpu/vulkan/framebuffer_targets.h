#pragma once
// Framebuffer emulation: the render targets by guest address, the CPU-frame upload image, the
// write-back image and the frame collected from it.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

struct FramebufferTargets {
    int internal_scale = 2;
    VkImage upload_image = VK_NULL_HANDLE;
    VkDeviceMemory upload_memory = VK_NULL_HANDLE;
    VkImageView upload_view = VK_NULL_HANDLE;
    Extent upload_extent;
    VkImage writeback_image = VK_NULL_HANDLE;
    VkDeviceMemory writeback_memory = VK_NULL_HANDLE;
    VkImageView writeback_view = VK_NULL_HANDLE;
    bool writeback_cached = false;
    bool writeback_coherent = true;
    WritebackFrame collected_frame;
    bool collected_waiting = false;
    std::vector<std::uint32_t> collected_pixels;
    std::uint64_t draw_version = 0;
    std::uint32_t pass_address = 0;
    std::uint32_t last_target_address = 0;
    std::map<std::uint32_t, TargetImage> targets;
    Extent render_extent;
    // The slot's CPU-frame staging buffer holds a frame this frame's commands still copy.
    bool cpu_frame_staged = false;
    // Frame store without the eight-pixel row buffer, new textures decoded at once: also set by
    // SKRQ_NO_FAST_STORE and SKRQ_SYNC_TEXTURE_DECODE.
    bool slow_store = false;
    std::vector<std::uint32_t> readback_scratch;
};

}  // namespace varnel::gpu
