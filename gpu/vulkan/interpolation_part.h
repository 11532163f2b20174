#pragma once
// Frame interpolation's pictures and switches: the two game pictures and the blend targets, the
// frame records (made on first use) and what a replay may use.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

struct InterpolationPart {
    std::uint32_t between_regions[2] = {0, 0};
    bool trace_interpolation = false;
    // The open frame is recorded for the in-between frames (decided when it begins).
    bool record_this_frame = false;
    // [0]: the pictures of the last two game frames; [1]: one blend target per in-between slot.
    std::array<std::array<TargetImage, 2>, 2> interpolation_targets;
    std::uint32_t newest_interpolation = 0;
    bool picture_taken = false;   // the newer picture holds a frame
    bool pictures_ready = false;  // so does the older one
    std::uint32_t replay_regions = 0;
    // Bytes of a replay's scratch area that may be used; 0 the whole area. Tests shrink it.
    VkDeviceSize replay_scratch_limit = 0;
    std::shared_ptr<Interpolation> interpolation_data;
};

}  // namespace varnel::gpu
