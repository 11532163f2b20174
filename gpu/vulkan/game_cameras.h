#pragma once
// The game camera read from the frame's draws, and the overlay cameras of the perspective draws.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

struct GameCameras {
    std::vector<std::pair<std::array<float, 16>, std::uint32_t>> camera_candidates;
    float previous_yaw = 0;
    CameraReading camera;
    std::uint32_t overlay_framebuffer = 0;
    bool overlay_projection = false;
    std::vector<OverlayCamera> overlay_cameras;
};

}  // namespace varnel::gpu
