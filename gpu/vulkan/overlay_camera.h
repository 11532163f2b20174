#pragma once
// Projection of game-world points for overlays drawn over the picture: the camera the game drew
// the shown framebuffer with, learnt from its perspective draws, and the mapping of a guest-screen
// point into the window.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "gpu/ge/draw_call.h"
#include "gpu/vulkan/surface_rules.h"
#include "settings/settings.h"

namespace varnel::gpu {

// At most this many distinct cameras are recorded in one frame.
inline constexpr std::size_t overlay_camera_limit = 32;

// A 4 x 4 matrix stored column-major (element (r, c) at 4c + r) times a column vector; the same
// numbers as the row vector times the matrix stored row by row.
std::array<float, 4> transform_point(const float* matrix, const std::array<float, 4>& v);

// The projection is a perspective one (w taken from z), not orthographic.
bool is_perspective_projection(const float* projection);

// The point in guest-screen coordinates normalised to 0..1 (x over 480, y over 272); none behind
// the eye, outside the depth range or off the guest screen.
std::optional<std::pair<float, float>> project_overlay_point(const std::array<float, 3>& point,
                                                             const float* view,
                                                             const float* projection,
                                                             const ViewportState& viewport);

// Where the game picture lies in the window, in window pixels.
struct PictureRect {
    float x = 0, y = 0, width = 0, height = 0;
};

// The content rectangle, letterboxed to 480 x 272 in aspect mode original.
PictureRect overlay_picture_rect(Extent content_offset, Extent content_extent,
                                 settings::Aspect aspect);

// A guest-screen point (0..1) as a point of the window normalised to 0..1.
std::pair<float, float> overlay_window_point(std::pair<float, float> guest, const PictureRect& rect,
                                             Extent window);

}  // namespace varnel::gpu
