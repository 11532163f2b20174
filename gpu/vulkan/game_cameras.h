#pragma once
// The game camera read from the frame's draws, and the overlay cameras of the perspective draws.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

class GameCameras {
public:
    // A view matrix drawn with `count` vertices: adds them to the view's candidate.
    void count_view(const float* view, std::uint32_t count);
    // The most used view of the frame gives the camera; without views the last reading stays.
    void read_camera();
    const CameraReading& camera() const { return camera_; }
    bool has_views() const { return !camera_candidates_.empty(); }
    // The frame's views with the vertices drawn under each, in first-drawn order.
    const std::vector<std::pair<std::array<float, 16>, std::uint32_t>>& views() const {
        return camera_candidates_;
    }

    // Records the camera of a perspective draw of `vertices` vertices.
    void capture_overlay(const DrawCall& draw, std::uint64_t vertices);
    void set_overlay_framebuffer(std::uint32_t address) { overlay_framebuffer_ = address; }
    // Off also forgets the cameras recorded.
    void set_overlay_projection(bool enabled);
    // The camera with most vertices among those of the shown framebuffer; none without one.
    const OverlayCamera* overlay_camera() const;
    const std::vector<OverlayCamera>& overlay_cameras() const { return overlay_cameras_; }

    // Frame end: the frame's views and overlay cameras are forgotten.
    void end_frame();

private:
    std::vector<std::pair<std::array<float, 16>, std::uint32_t>> camera_candidates_;
    float previous_yaw_ = 0;
    CameraReading camera_;
    std::uint32_t overlay_framebuffer_ = 0;
    bool overlay_projection_ = false;
    std::vector<OverlayCamera> overlay_cameras_;
};

}  // namespace varnel::gpu
