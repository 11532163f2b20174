#pragma once
// The diagnostic side of draw submission: the "[ge]", "[sprite]" and "[3d]" lines of a draw, the
// line of a direct draw that does not fit the vertex arena, and the per-frame statistics of the
// transform draws that the frame report prints. Main thread only.

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>

#include "gpu/ge/draw_call.h"
#include "gpu/vulkan/renderer_impl.h"

namespace varnel::gpu {

// The trace switches, each read once per process.
struct DrawTraceSwitches {
    bool ge = false;                             // SKRQ_TRACE_GE
    bool three_d = false;                        // SKRQ_TRACE_3D
    bool camera = false;                         // SKRQ_TRACE_CAMERA or SKRQ_FIND_CAMERA
    bool vertex_space = false;                   // SKRQ_TRACE_VERTEX_SPACE
    std::optional<std::uint64_t> sprites_frame;  // SKRQ_TRACE_SPRITES, a decimal frame number
};
const DrawTraceSwitches& draw_trace_switches();

// Whether a draw of frame `frame` must take the expanded path so that its lines can be written.
bool traces_expand(std::uint64_t frame);

void write_ge_line(std::ostream& out, const DrawCall& draw, std::span<const GpuVertex> expanded);
// The "[sprite]" lines over the first `elements` elements of the draw's decoded vertices.
void write_sprite_lines(std::ostream& out, const DrawCall& draw, std::uint32_t elements);
void write_clear_line(std::ostream& out, std::uint64_t number, const DrawCall& draw,
                      std::span<const GpuVertex> expanded);
void write_draw_lines(std::ostream& out, std::uint64_t number, const DrawCall& draw,
                      std::span<const GpuVertex> expanded);

// What the space line tells of a direct draw that does not fit.
struct VertexSpaceReport {
    std::uint64_t bytes = 0;
    std::uint64_t vertices = 0;
    std::uint64_t indices = 0;
    std::uint64_t frame_used = 0;
};
void write_vertex_space_line(std::ostream& out, const DrawCall& draw,
                             const VertexSpaceReport& report);

// Writes the lines of the draw's traces that are on to standard output (the first 400 draws
// under the GE trace, the first 4 clears and 12 transform draws of the process under the 3D
// trace, every draw of the traced sprite frame). `expanded` is empty for direct draws.
void trace_draw(const DrawCall& draw, std::span<const GpuVertex> expanded, std::uint32_t elements,
                std::uint64_t draws_submitted, std::uint64_t frame);

// The space line of a direct draw that does not fit, at most 64 per process.
void trace_vertex_space(const DrawCall& draw, const VertexSpaceReport& report);

// Adds a transform draw to the frame statistics (under the 3D and camera traces): the positions
// are those the draw puts through its transform, in drawing order.
struct DrawnPositions {
    std::span<const GpuVertex> expanded;  // the expanded path
    std::span<const Vertex> vertices;     // or the vertices the indices name
    std::span<const std::uint16_t> indices;
    std::uint64_t count() const { return expanded.empty() ? indices.size() : expanded.size(); }
};
void gather_frame_statistics(VulkanRenderer::Impl& r, const DrawCall& draw,
                             const DrawnPositions& positions);

}  // namespace varnel::gpu
