#pragma once
// A save slot's character as a small textured model: captured from one guest frame's 3D draws
// (view-space triangles with their decoded textures and the textures' raw guest bytes), kept
// in ".tqm" model files beside the slot's portrait, and drawn on the CPU at any yaw.

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace quorvex {
class GuestMemory;
}

namespace varnel::gpu {
struct DrawCall;
struct TextureState;
}  // namespace varnel::gpu

namespace varnel::tq::model {

// 36 bytes, the same layout in memory and in the file.
struct Vertex {
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 0, nz = 0;
    float u = 0, v = 0;
    std::uint32_t colour = 0xFFFFFFFF;  // red in bits 0-7, alpha in 24-31

    bool operator==(const Vertex&) const = default;
};
static_assert(sizeof(Vertex) == 36);

struct Mesh {
    std::vector<Vertex> vertices;     // three per triangle
    std::uint32_t texture_width = 0;  // 0 and 0: untextured; at most 2048
    std::uint32_t texture_height = 0;
    std::uint32_t wrap_u = 0;  // 0 repeats, anything else clamps
    std::uint32_t wrap_v = 0;
    std::uint32_t texture_function = 0;  // 3 takes the texel, the others multiply
    std::uint32_t alpha_reference = 0;   // pixels with alpha at or below it are dropped
    std::vector<std::uint32_t> texels;   // width × height, rows from the top
    // The texture's guest description (address, buffer width, width, height, format, swizzle,
    // the eight palette words) with its raw bytes, for looking it up in a texture pack.
    std::array<std::uint32_t, 16> texture_source{};
    std::vector<std::uint8_t> source_bytes;   // at most 0x1000000
    std::vector<std::uint8_t> palette_bytes;  // at most 4096

    bool operator==(const Mesh&) const = default;
};

struct Scene {
    std::vector<Mesh> meshes;

    bool operator==(const Scene&) const = default;
};

inline constexpr std::uint32_t max_meshes = 512;
inline constexpr std::uint32_t max_mesh_vertices = 200000;
inline constexpr std::uint32_t max_texture_side = 2048;
inline constexpr std::uint64_t max_file_bytes = 0x4000000;

// Empties the scene first; false (scene empty) for anything but a whole valid file.
bool read(const std::filesystem::path& path, Scene& scene);
// Writes "TQM2" through path + ".tmp"; false, leaving nothing behind, on any failure.
bool write(const std::filesystem::path& path, const Scene& scene);

// width × height pixels, rows from the top; empty for a size of 0 or above 1024 or a yaw that
// is not finite; transparent where nothing was drawn.
std::vector<std::uint32_t> render(const Scene& scene, std::uint32_t width, std::uint32_t height,
                                  float yaw);

// Keeps (or leaves empty) the texture source of the mesh from the draw's texture.
void retain_texture_source(Mesh& mesh, const gpu::TextureState& texture,
                           const quorvex::GuestMemory& memory);
// Rebuilds the kept texture in a scratch guest memory and describes it; false when a bound of
// the source does not hold.
bool restore_texture_source(const Mesh& mesh, gpu::TextureState& texture,
                            quorvex::GuestMemory& scratch);

}  // namespace varnel::tq::model

namespace varnel::tq {

// The hub's capture: the scene being collected and its mesh keys. `capture_model_draw` adds one
// draw of the captured frame; `model_capture_observer` is the draw observer the hub installs
// for that frame (the equipment icons see the draws too).
model::Scene& capture_scene();
void clear_model_capture();
void capture_model_draw(const gpu::DrawCall& draw, const quorvex::GuestMemory& memory);
void model_capture_observer(const gpu::DrawCall& draw, const quorvex::GuestMemory& memory);

}  // namespace varnel::tq
