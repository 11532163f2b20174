#pragma once
// The frames in flight: their slots, the open frame's command buffer and fence, and the GPU
// timestamps of its segments.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

struct DeviceContext;

struct FrameRing {
    VkCommandBuffer commands = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    VkQueryPool query_pool = VK_NULL_HANDLE;
    std::uint32_t next_query = 0;
    bool segment_open = false;
    std::array<FrameSlot, 2> slots;
    std::uint32_t frames_in_flight = 2;
    std::uint32_t slot = 0;
    bool in_frame = false;
    bool in_pass = false;
    std::uint64_t frame_number = 0;

    // Start-up: the slots' command buffers and fences, then the timestamp pools (the in-between
    // presents' one into `between_pool`), or the reason there is no GPU time.
    bool create(const DeviceContext& core, std::string& error);
    void create_timers(DeviceContext& core, VkQueryPool& between_pool);
};

}  // namespace varnel::gpu
