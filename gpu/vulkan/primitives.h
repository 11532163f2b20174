#pragma once
// Turning a draw into triangle lists: index lists over the draw's own vertices (the direct path)
// or already-triangulated vertices (the expanded path), the conversion into the vertex arena's
// record, and the adjustments of through-mode draws (sprite clamp rectangles, fill squeeze).

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "gpu/ge/draw_call.h"
#include "gpu/vulkan/renderer_impl.h"
#include "settings/settings.h"

namespace varnel::gpu {

// The clamp rectangle that clamps nothing.
inline constexpr float open_clamp_low = -1.0e30f;
inline constexpr float open_clamp_high = 1.0e30f;

// The vertex number of element i: index i when there are indices, else i; at most count - 1.
std::uint16_t primitive_vertex(std::span<const std::uint16_t> indices, std::uint32_t vertex_count,
                               std::uint32_t i);

// A triangle list for triangles, strips and fans (true); false with `out` empty otherwise.
bool triangle_indices(PrimitiveType prim, std::uint32_t count,
                      std::span<const std::uint16_t> indices, std::uint32_t vertex_count,
                      std::vector<std::uint16_t>& out);

// Whether every vertex of the draw takes the material ambient colour: the vertex type has no
// colour and lighting is off (unless `SKRQ_NO_MATERIAL_COLOR` is set).
bool uses_material_color(const DrawCall& draw);

GpuVertex to_gpu_vertex(const Vertex& vertex, bool material, std::uint32_t material_color);
void push_gpu_vertex(std::vector<GpuVertex>& out, const Vertex& vertex, bool material,
                     std::uint32_t material_color);

// Appends the draw's triangulated vertices; false (nothing appended) for points and lines.
bool expand_primitives(const DrawCall& draw, std::vector<GpuVertex>& out);

// Gives every vertex from `first` on the open clamp rectangle.
void open_clamp(std::span<GpuVertex> vertices);
// The texture clamp of the six vertices of one expanded sprite from `start`.
void clamp_sprite_uvs(std::span<GpuVertex> vertices, std::size_t start, float texture_width,
                      float texture_height);
// Whether a through-mode draw gets the sprite clamp (before the switch and the count check).
bool wants_sprite_clamp(const DrawCall& draw);
// The sprite clamp over a through-mode draw's expanded vertices.
void clamp_sprites(const DrawCall& draw, std::span<GpuVertex> vertices);

// Keeps, in order of first use, only the vertices the indices name, and renumbers the indices.
// `remap` is scratch. False when the draw is not worth compacting (then nothing changes).
bool compact_vertices(std::span<const Vertex> vertices, std::vector<std::uint16_t>& indices,
                      std::vector<std::uint16_t>& remap, std::vector<Vertex>& compacted);

// The squeeze of fill mode for a W x H target; sx, sy of 1 when the picture keeps its shape.
struct Squeeze {
    float sx = 1, sy = 1;
    bool active() const { return sx < 0.999f || sy < 0.999f; }
};
Squeeze fill_squeeze(float width, float height);
// Squeezes the vertices towards the centre of the guest screen when the draw is narrower than
// a full-screen background; true when it did.
bool squeeze_vertices(const Squeeze& squeeze, std::span<GpuVertex> vertices);
inline float squeeze_x(const Squeeze& s, float x) { return (x - 240.0f) * s.sx + 240.0f; }
inline float squeeze_y(const Squeeze& s, float y) { return (y - 136.0f) * s.sy + 136.0f; }

// The frame rates of a comma-separated cycle text; unknown and empty pieces are skipped.
std::vector<settings::FrameRate> parse_frame_rate_cycle(std::string_view text);

}  // namespace varnel::gpu
