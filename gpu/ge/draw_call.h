/*
 * Holds the plain data that describes one draw, grouped into small state structs that a DrawCall
 * contains by value. Copying a DrawCall therefore freezes the texture, target, blend, depth,
 * viewport, lighting and fog state, and later list commands do not change the copy. The raw vertex
 * and bone pointers are the exception: they refer to memory held elsewhere.
 */
#pragma once
// The unit of work between the GE and the renderer: one draw with its vertices, indices and a
// full copy of the render state in force when it ran. Colours are ABGR words (red in bits 0-7).

#include <array>
#include <cstdint>
#include <vector>

#include "gpu/ge/ge_command_table.h"

namespace varnel::gpu {

enum class PrimitiveType : std::uint8_t {
    points = 0,
    lines = 1,
    line_strip = 2,
    triangles = 3,
    triangle_strip = 4,
    triangle_fan = 5,
    sprites = 6,
};

// A vertex that is given only a position keeps w at 1, a zero normal and opaque white.
struct Vertex {
    float x = 0, y = 0, z = 0, w = 1.0f;
    float nx = 0, ny = 0, nz = 0;
    float u = 0, v = 0;
    std::uint32_t color = 0xFFFFFFFF;
};

struct TextureState {
    bool enabled = false;
    std::uint32_t address = 0;
    std::uint32_t buffer_width = 0;
    std::uint16_t width = 0, height = 0;
    std::uint8_t format = 0;
    bool swizzled = false;
    std::uint32_t clut_address = 0;
    std::uint32_t clut_format = 0;
    std::uint32_t clut_shift = 0;
    std::uint32_t clut_mask = 0;
    std::uint32_t clut_offset = 0;
    // Starts as 0xC5000000, the command number over a zero argument, so it agrees with the four
    // zeroed clut fields above until a CLUT command sets them all together.
    std::uint32_t clut_mode = ge_word(GeCommand::clut_mode);  // the CLUT command word
    std::uint32_t clut_loaded_bytes = 0;
    // The largest palette load so far: a 512-byte load after a 2048-byte one leaves 2048 here and
    // 512 in clut_loaded_bytes.
    std::uint32_t clut_max_loaded_bytes = 0;
    std::uint32_t function = 0;
    bool use_alpha = false;
    std::uint32_t min_filter = 0;
    std::uint32_t mag_filter = 0;
    std::uint32_t wrap_u = 0, wrap_v = 0;
    float scale_u = 1.0f, scale_v = 1.0f;
    float offset_u = 0, offset_v = 0;
};

struct RenderTarget {
    std::uint32_t address = 0;
    std::uint32_t stride = 512;
    std::uint32_t format = 0;
    std::uint32_t depth_address = 0;
    std::uint32_t depth_stride = 512;
};

struct BlendState {
    bool enabled = false;
    std::uint32_t src = 0, dst = 0;
    std::uint32_t equation = 0;
    std::uint32_t fix_a = 0, fix_b = 0;
};

struct DepthState {
    bool test = false;
    bool write = true;
    std::uint32_t function = 0;
    std::uint16_t range_min = 0;
    std::uint16_t range_max = 0xFFFF;
};

struct AlphaTestState {
    bool enabled = false;
    std::uint32_t function = 0;
    std::uint32_t reference = 0;
    std::uint32_t mask = 255;
};

struct ViewportState {
    float scale_x = 0, scale_y = 0, scale_z = 0;
    float center_x = 0, center_y = 0, center_z = 0;
    std::uint32_t scissor_x1 = 0, scissor_y1 = 0;
    // Corner coordinates, not sizes: 0 to 479 and 0 to 271 span 480x272 pixels with both ends
    // counted.
    std::uint32_t scissor_x2 = 479, scissor_y2 = 271;
    float offset_x = 0, offset_y = 0;
};

struct LightState {
    bool enabled = false;
    std::uint32_t kind = 0;
    std::uint32_t type = 0;
    float position[3] = {0, 0, 0};
    float direction[3] = {0, 0, 0};
    // Constant, linear and quadratic factors; 1, 0, 0 means no falloff with distance.
    float attenuation[3] = {1, 0, 0};
    float spot_exponent = 0;
    float spot_cutoff = 0;
    std::uint32_t ambient = 0, diffuse = 0, specular = 0;
};

struct LightingState {
    std::uint32_t material_update = 0;
    std::uint32_t material_emissive = 0;
    std::uint32_t material_diffuse = 0;
    std::uint32_t material_specular = 0;
    float specular_power = 1.0f;
    std::uint32_t ambient_color = 0;
    std::uint32_t ambient_alpha = 255;
    std::uint32_t light_mode = 0;
    bool reverse_normals = false;
    std::array<LightState, 4> lights{};
};

struct FogState {
    bool enabled = false;
    float far = 0;
    float distance = 0;
    std::uint32_t color = 0;
};

struct DrawCall {
    PrimitiveType prim = PrimitiveType::points;
    std::vector<Vertex> vertices;
    std::vector<std::uint16_t> indices;
    bool through = false;
    TextureState texture;
    RenderTarget target;
    BlendState blend;
    DepthState depth;
    AlphaTestState alpha_test;
    ViewportState viewport;
    bool cull = false;
    std::uint8_t cull_face = 0;
    bool clear_mode = false;
    std::uint32_t clear_flags = 0;
    std::uint32_t vertex_type = 0;
    std::uint32_t vertex_address = 0;
    std::uint32_t index_address = 0;
    std::uint32_t count = 0;
    // Alpha sits in bits 24-31 and is set by its own command, apart from the colour.
    std::uint32_t material_ambient = 0xFFFFFFFF;
    bool lighting = false;
    bool has_vertex_color = false;
    LightingState lights;
    FogState fog;
    // Counters to compare, not quantities: they tell whether a command that moves them ran between
    // two draws. Fog commands move the lighting one; matrix commands move neither.
    std::uint64_t lighting_generation = 0;
    std::uint64_t material_generation = 0;
    float world[16] = {};
    float view[16] = {};
    float projection[16] = {};
    float texgen[16] = {};
    // Undecoded guest bytes for decoding on the GPU; valid only while guest memory is unchanged.
    const std::uint8_t* raw_vertices = nullptr;
    std::uint32_t raw_count = 0;
    std::uint32_t raw_stride = 0;
    // Not owned: a copied draw points at the same floats, so they must outlive its use.
    const float* bone_matrices = nullptr;
};

}  // namespace varnel::gpu
