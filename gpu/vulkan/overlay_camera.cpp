// Overlay cameras: recorded from the frame's perspective draws, weighted by their vertices, and
// used to project world points into the window.
#include "gpu/vulkan/overlay_camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/vulkan/renderer_impl.h"

namespace varnel::gpu {

using Impl = VulkanRenderer::Impl;

namespace {

// Groups a frame's perspective draws by the camera they used, adds up their vertices, and projects
// world points through the heaviest camera of the shown framebuffer. Draws are captured during the
// frame, a point is then projected to the 480 x 272 guest screen and from there into the window,
// and ending the frame drops the recorded cameras, so projection has to happen before that. A
// separate tally of view matrices yields the game camera in the same period. Cameras match only
// when framebuffer, matrices and viewport are exactly equal, so a camera that moves slightly
// becomes a new entry.
bool same_camera(const OverlayCamera& camera, std::uint32_t framebuffer, const DrawCall& draw) {
    const ViewportState& a = camera.viewport;
    const ViewportState& b = draw.viewport;
    if (camera.framebuffer != framebuffer) return false;
    for (int i = 0; i < 16; ++i)
        if (camera.view[i] != draw.view[i] || camera.projection[i] != draw.projection[i])
            return false;
    return a.scale_x == b.scale_x && a.scale_y == b.scale_y && a.center_x == b.center_x &&
           a.center_y == b.center_y && a.offset_x == b.offset_x && a.offset_y == b.offset_y;
}

}  // namespace

// Entries 12 to 14 hold the translation and apply in proportion to v[3]: with an identity matrix
// whose m[12] is 5, the point (1, 2, 3, 1) becomes (6, 2, 3, 1).
std::array<float, 4> transform_point(const float* m, const std::array<float, 4>& v) {
    std::array<float, 4> out{};
    for (int r = 0; r < 4; ++r)
        out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r] * v[3];
    return out;
}

// Elements 11 and 15 form the part of w that comes from z and the constant part. A usual
// orthographic matrix has 0 and 1 there, a perspective one a non-zero value and 0.
bool is_perspective_projection(const float* projection) {
    return std::fabs(projection[15]) < 1e-5f && std::fabs(projection[11]) > 1e-5f;
}

std::optional<std::pair<float, float>> project_overlay_point(const std::array<float, 3>& point,
                                                             const float* view,
                                                             const float* projection,
                                                             const ViewportState& viewport) {
    const std::array<float, 4> eye = transform_point(view, {point[0], point[1], point[2], 1.0f});
    const std::array<float, 4> clip = transform_point(projection, eye);
    for (float c : clip)
        if (!std::isfinite(c)) return std::nullopt;
    // Rejects points at or behind the eye before w is used as a divisor, and points whose depth
    // lies outside -w to w.
    if (clip[3] <= 1e-4f || clip[3] < std::fabs(clip[2])) return std::nullopt;
    // The viewport centre lies in the larger drawing space, and subtracting the offset brings it
    // to screen pixels. With centre 2048, offset 1808, scale 240 and x/w of 0.5, sx is 240 + 120 =
    // 360, returned as 0.75.
    const float sx = viewport.center_x - viewport.offset_x + clip[0] * viewport.scale_x / clip[3];
    const float sy = viewport.center_y - viewport.offset_y + clip[1] * viewport.scale_y / clip[3];
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx < 0 || sx > 480 || sy < 0 || sy > 272)
        return std::nullopt;
    return std::pair{sx / 480.0f, sy / 272.0f};
}

PictureRect overlay_picture_rect(Extent content_offset, Extent content_extent,
                                 settings::Aspect aspect) {
    PictureRect rect{float(content_offset.width), float(content_offset.height),
                     float(content_extent.width), float(content_extent.height)};
    if (aspect == settings::Aspect::original) {
        // The smaller ratio makes the whole picture fit. A 1920 x 1200 content area gives
        // min(4.41, 4) = 4, so the picture is 1920 x 1088 and moves down by 56 pixels. Rounding
        // and flooring keep the edges on whole pixels.
        const float s = std::min(rect.height / 272.0f, rect.width / 480.0f);
        const float w = std::round(s * 480.0f);
        const float h = std::round(s * 272.0f);
        rect.x += std::floor((rect.width - w) * 0.5f);
        rect.y += std::floor((rect.height - h) * 0.5f);
        rect.width = w;
        rect.height = h;
    }
    return rect;
}

// Both window sides must be non-zero; project_overlay_world checks this before calling.
std::pair<float, float> overlay_window_point(std::pair<float, float> guest, const PictureRect& rect,
                                             Extent window) {
    return {(guest.first * rect.width + rect.x) / float(window.width),
            (guest.second * rect.height + rect.y) / float(window.height)};
}

void GameCameras::count_view(const float* view, std::uint32_t count) {
    for (auto& [known, drawn] : camera_candidates_) {
        // Compares the 64 bytes, not the float values, so 0.0 and -0.0 count as different views.
        if (std::memcmp(known.data(), view, sizeof known) == 0) {
            drawn += count;
            return;
        }
    }
    std::array<float, 16> copy{};
    std::copy_n(view, 16, copy.begin());
    camera_candidates_.emplace_back(copy, count);
}

// Takes the view with the highest count, the earliest one on a tie. It must run before end_frame
// clears the candidates; with no candidates the previous camera and yaw stay.
void GameCameras::read_camera() {
    if (camera_candidates_.empty()) return;
    const auto* best = &camera_candidates_.front();
    for (const auto& candidate : camera_candidates_)
        if (candidate.second > best->second) best = &candidate;
    camera_ = camera_from_view(best->first.data(), previous_yaw_);
    previous_yaw_ = camera_.yaw;
}

void GameCameras::capture_overlay(const DrawCall& draw, std::uint64_t vertices) {
    if (!overlay_projection_ || draw.through || draw.clear_mode) return;
    if (!is_perspective_projection(draw.projection)) return;
    // set_overlay_framebuffer applies the same mask, so the two addresses compare equal whatever
    // their top three bits: 0x44000000 becomes 0x04000000.
    const std::uint32_t fb = draw.target.address & 0x1FFFFFFF;
    for (OverlayCamera& camera : overlay_cameras_) {
        if (same_camera(camera, fb, draw)) {
            camera.weight += vertices;
            return;
        }
    }
    // Checked after the search, so cameras already recorded keep gaining weight when the list is
    // full; only new ones are dropped.
    if (overlay_cameras_.size() >= overlay_camera_limit) return;
    OverlayCamera camera;
    camera.framebuffer = fb;
    std::memcpy(camera.view, draw.view, sizeof camera.view);
    std::memcpy(camera.projection, draw.projection, sizeof camera.projection);
    camera.viewport = draw.viewport;
    camera.weight = vertices;
    overlay_cameras_.push_back(camera);
}

// Turning it off also drops the cameras recorded so far, so project_overlay_world finds nothing
// from then on.
void GameCameras::set_overlay_projection(bool enabled) {
    overlay_projection_ = enabled;
    if (!enabled) overlay_cameras_.clear();
}

// The pointer refers into the vector, so a later capture_overlay or end_frame can invalidate it.
// Null when no recorded camera drew the shown framebuffer.
const OverlayCamera* GameCameras::overlay_camera() const {
    const OverlayCamera* best = nullptr;
    for (const OverlayCamera& camera : overlay_cameras_)
        if (camera.framebuffer == overlay_framebuffer_ && (!best || camera.weight > best->weight))
            best = &camera;
    return best;
}

void GameCameras::end_frame() {
    camera_candidates_.clear();
    overlay_cameras_.clear();
}

void VulkanRenderer::set_overlay_framebuffer(std::uint32_t address) {
    if (impl_) impl_->cams.set_overlay_framebuffer(address & 0x1FFFFFFF);
}

void VulkanRenderer::set_overlay_projection_enabled(bool enabled) {
    if (!impl_) return;
    impl_->cams.set_overlay_projection(enabled);
}

std::optional<std::pair<float, float>> VulkanRenderer::project_overlay_world(
    const std::array<float, 3>& point, const float* view_override) const {
    if (!impl_) return std::nullopt;
    const Impl& r = *impl_;
    const Extent window = r.present_state.swapchain_extent;
    if (window.width == 0 || window.height == 0 || r.cams.overlay_cameras().empty())
        return std::nullopt;
    const OverlayCamera* best = r.cams.overlay_camera();
    if (!best) return std::nullopt;
    // An override replaces the view alone; projection and viewport still come from the recorded
    // camera, so without one there is no result even with an override.
    const auto guest = project_overlay_point(point, view_override ? view_override : best->view,
                                             best->projection, best->viewport);
    if (!guest) return std::nullopt;
    return overlay_window_point(
        *guest, overlay_picture_rect(r.win.content_offset, r.win.content_extent, r.win.aspect),
        window);
}

}  // namespace varnel::gpu
