#pragma once
// The draws of the frame-interpolation tests: a black background over the whole target and
// squares seen through a perspective camera, which the interpolation matches frame to frame.

#include <array>

#include "tests/gpu/vulkan/renderer_gpu_support.h"

namespace varnel::gpu::test {

inline Vertex colored_vertex(float x, float y, std::uint32_t color) {
    Vertex v;
    v.x = x;
    v.y = y;
    v.color = color;
    return v;
}

// A black through sprite over the whole 480 x 272 target.
inline DrawCall background() {
    DrawCall d = screen_draw(PrimitiveType::sprites, {colored_vertex(0, 0, 0xFF000000),
                                                      colored_vertex(480, 272, 0xFF000000)});
    d.through = true;
    d.has_vertex_color = true;
    return d;
}

// A square of 2 `half` units two units in front of the eye, moved (`dx`, `dy`) units, through a
// perspective projection (clip w = -z): one unit is 120 pixels, its centre at 240 + 120 dx. Its
// vertices come from guest address 0x08800000 + 0x100 `mesh`, which the matching keys on.
inline DrawCall perspective_square(float half, float dx, float dy, std::uint32_t color,
                                   std::uint32_t mesh) {
    std::vector<Vertex> vertices;
    for (const auto& c :
         {std::array<float, 2>{-half, -half}, {half, -half}, {-half, half}, {half, half}})
        vertices.push_back(colored_vertex(c[0], c[1], color));
    DrawCall d = screen_draw(PrimitiveType::triangle_strip, std::move(vertices));
    d.has_vertex_color = true;
    d.vertex_address = 0x08800000 + 0x100 * mesh;
    d.world[12] = dx;
    d.world[13] = dy;
    d.world[14] = -2;
    d.projection[10] = -0.5f;
    d.projection[11] = -1;
    d.projection[15] = 0;
    return d;
}

}  // namespace varnel::gpu::test
