#pragma once
// Captures: the window capture waiting for the next present and its read-back.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

struct Captures {
    std::string window_capture_path;
    StagingBuffer window_capture;
    Extent window_capture_extent;
    // Maps the window read-back for `write_capture`; tests replace it to make the map fail.
    std::function<VkResult(VkDevice, VkDeviceMemory, void**)> map_capture;
};

}  // namespace varnel::gpu
