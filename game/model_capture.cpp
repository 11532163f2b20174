// Capturing one guest frame's 3D draws into a model scene, and keeping a mesh's texture source
// (its guest description and raw bytes) so that it can be rebuilt away from the guest.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "game/equipment.h"
#include "game/model.h"
#include "gpu/ge/draw_call.h"
#include "gpu/ge/texture_decode.h"
#include "runtime/memory/memory.h"

namespace varnel::tq {
namespace {

// Tells meshes apart within one capture: draws with equal keys are merged into one mesh. An
// untextured draw leaves texture, width and height at 0, so such draws merge whenever their wrap,
// function and alpha values agree.
struct MeshKey {
    std::uint64_t texture = 0;
    std::uint32_t width = 0, height = 0, wrap_u = 0, wrap_v = 0, function = 0, alpha = 0;
    bool operator==(const MeshKey&) const = default;
};

// keys[i] describes scene.meshes[i]. The two vectors must grow and be emptied together, because
// capture_model_draw finds a position in keys and uses it as an index into the meshes.
struct Capture {
    model::Scene scene;
    std::vector<MeshKey> keys;
};

Capture& capture() {
    // Process-wide: a diagnostic capture, kept until it is written out.
    static Capture c;
    return c;
}

// Only the presence of the variable counts: set to 0 or to nothing, it still turns the trace on.
bool portrait_trace() {
    const char* value = std::getenv("SKRQ_PORTRAIT_TRACE");
    return value != nullptr;
}

// m[row + 4 × column], the GE's column-major layout.
void transform_point(const float* m, float& x, float& y, float& z) {
    // The results go through temporaries because x, y and z are references: storing x first would
    // feed the new x into the sums for y and z.
    const float tx = m[0] * x + m[4] * y + m[8] * z + m[12];
    const float ty = m[1] * x + m[5] * y + m[9] * z + m[13];
    const float tz = m[2] * x + m[6] * y + m[10] * z + m[14];
    x = tx, y = ty, z = tz;
}

// Leaves out the translation in m[12] to m[14], since a normal is a direction. The result is not
// normalised, so its length follows the scale in the matrix.
void transform_normal(const float* m, float& x, float& y, float& z) {
    const float tx = m[0] * x + m[4] * y + m[8] * z;
    const float ty = m[1] * x + m[5] * y + m[9] * z;
    const float tz = m[2] * x + m[6] * y + m[10] * z;
    x = tx, y = ty, z = tz;
}

std::uint32_t channel(std::uint32_t colour, unsigned n) { return (colour >> (8 * n)) & 0xFF; }

// Turns corner i of the draw into a view-space vertex. It returns nothing when the corner lies
// outside the index list or the vertices, and the caller then drops that triangle.
std::optional<model::Vertex> convert(const gpu::DrawCall& d, std::uint32_t i) {
    // With an index list, i is a place in that list and is swapped for the vertex number there:
    // with indices 7, 2, 9, corner 1 is vertex 2. That number needs its own range check below.
    if (!d.indices.empty()) {
        if (i >= d.indices.size()) return {};
        i = d.indices[i];
    }
    if (i >= d.vertices.size()) return {};
    const gpu::Vertex& in = d.vertices[i];
    model::Vertex v;
    v.x = in.x, v.y = in.y, v.z = in.z;
    // World has to come before view. No projection follows, so the model keeps its depth and can
    // be turned later.
    transform_point(d.world, v.x, v.y, v.z);
    transform_point(d.view, v.x, v.y, v.z);
    v.nx = in.nx, v.ny = in.ny, v.nz = in.nz;
    transform_normal(d.world, v.nx, v.ny, v.nz);
    transform_normal(d.view, v.nx, v.ny, v.nz);
    // The scale and offset are worked into the coordinates because neither the mesh nor its key
    // stores them. Draws that differ only in these can therefore share a mesh.
    v.u = in.u * d.texture.scale_u + d.texture.offset_u;
    v.v = in.v * d.texture.scale_v + d.texture.offset_v;
    if (!d.lighting) {
        v.colour = d.has_vertex_color ? in.color : d.material_ambient;
        return v;
    }
    // Bit 0 lets the vertex colour replace the ambient material colour and bit 1 the diffuse one,
    // if the draw has vertex colours at all.
    const std::uint32_t update = d.lights.material_update;
    const std::uint32_t a = d.has_vertex_color && (update & 1) ? in.color : d.material_ambient;
    const std::uint32_t diffuse =
        d.has_vertex_color && (update & 2) ? in.color : d.lights.material_diffuse;
    const std::uint32_t e = d.lights.material_emissive;
    v.colour = 0xFF000000u;
    // A fixed mix stands in for the lights. Ambient 100 and diffuse 200 give 35 + 130 = 165; an
    // emissive 120 on top makes 285, which is cut to 255 so that it cannot spill into the next
    // channel. Alpha stays 255 for lit vertices.
    for (unsigned n = 0; n < 3; ++n) {
        const float mixed = 0.35f * static_cast<float>(channel(a, n)) +
                            0.65f * static_cast<float>(channel(diffuse, n)) +
                            static_cast<float>(channel(e, n));
        v.colour |= static_cast<std::uint32_t>(std::min(255.0f, mixed)) << (8 * n);
    }
    return v;
}

}  // namespace

model::Scene& capture_scene() { return capture().scene; }

// Both go together; a key left behind would point at a mesh that is gone.
void clear_model_capture() {
    capture().scene.meshes.clear();
    capture().keys.clear();
}

// Adds the whole draw to one mesh or leaves the capture as it was: each early return comes before
// the first change to the scene or the keys.
void capture_model_draw(const gpu::DrawCall& d, const quorvex::GuestMemory& memory) {
    Capture& c = capture();
    if (d.through || d.clear_mode || d.vertices.empty()) return;
    // This comes before the key search, so a full scene also refuses draws that would have joined
    // an existing mesh.
    if (c.scene.meshes.size() >= model::max_meshes) return;
    if (d.prim != gpu::PrimitiveType::triangles && d.prim != gpu::PrimitiveType::triangle_strip &&
        d.prim != gpu::PrimitiveType::triangle_fan)
        return;
    MeshKey key;
    if (d.texture.enabled) {
        if (d.texture.width > model::max_texture_side || d.texture.height > model::max_texture_side)
            return;
        // An exception while the key is computed costs this draw only, not the rest of the
        // capture.
        try {
            key.texture = gpu::texture_key(memory, d.texture);
        } catch (...) {
            return;
        }
        key.width = d.texture.width;
        key.height = d.texture.height;
    }
    key.wrap_u = d.texture.wrap_u;
    key.wrap_v = d.texture.wrap_v;
    key.function = d.texture.function;
    // A disabled alpha test gets the same key as an enabled one with reference 0.
    key.alpha = d.alpha_test.enabled ? d.alpha_test.reference : 0;

    const auto found = std::find(c.keys.begin(), c.keys.end(), key);
    model::Mesh fresh;
    // The texture is decoded only for a key not seen before; later draws with that key reuse the
    // mesh's texels.
    if (found == c.keys.end()) {
        fresh.texture_width = key.width;
        fresh.texture_height = key.height;
        fresh.wrap_u = key.wrap_u;
        fresh.wrap_v = key.wrap_v;
        fresh.texture_function = key.function;
        fresh.alpha_reference = key.alpha;
        if (key.width != 0 && key.height != 0) {
            try {
                if (!gpu::decode_texture(memory, d.texture, fresh.texels)) return;
            } catch (...) {
                return;
            }
            // This may leave the source empty. The mesh is still kept, with its decoded texels but
            // nothing to look up in a texture pack.
            model::retain_texture_source(fresh, d.texture, memory);
        }
    }

    std::vector<model::Vertex> added;
    // n counts corners. Six of them make two triangles as a list (o = 0, 3) and four as a strip or
    // fan (o = 0 to 3). Testing o + 2 < n also copes with fewer than three corners, where n - 2
    // would wrap.
    const std::size_t n = d.indices.empty() ? d.vertices.size() : d.indices.size();
    const bool fan = d.prim == gpu::PrimitiveType::triangle_fan;
    const std::size_t step = d.prim == gpu::PrimitiveType::triangles ? 3 : 1;
    for (std::size_t o = 0; o + 2 < n; o += step) {
        const auto a = convert(d, fan ? 0 : static_cast<std::uint32_t>(o));
        const auto b = convert(d, static_cast<std::uint32_t>(o + 1));
        const auto e = convert(d, static_cast<std::uint32_t>(o + 2));
        // Triangles are added whole or not at all, so the vertex count stays a multiple of three,
        // as the file reader demands.
        if (!a || !b || !e) continue;
        added.push_back(*a);
        added.push_back(*b);
        added.push_back(*e);
    }
    if (added.empty()) return;

    std::size_t mesh_index = 0;
    if (found != c.keys.end()) {
        mesh_index = static_cast<std::size_t>(found - c.keys.begin());
        model::Mesh& mesh = c.scene.meshes[mesh_index];
        // Refuses the draw as a whole, so the mesh never ends in part of it.
        if (mesh.vertices.size() + added.size() > model::max_mesh_vertices) return;
        mesh.vertices.insert(mesh.vertices.end(), added.begin(), added.end());
    } else {
        if (added.size() > model::max_mesh_vertices) return;
        fresh.vertices = added;
        // Mesh and key are appended as a pair to keep their positions equal.
        c.scene.meshes.push_back(std::move(fresh));
        c.keys.push_back(key);
        mesh_index = c.scene.meshes.size() - 1;
    }
    if (portrait_trace()) {
        // Starting from opposite infinities lets the first vertex set both bounds. The number
        // printed after "draw=" is the mesh count, so it repeats when draws are merged.
        constexpr float inf = std::numeric_limits<float>::infinity();
        float lo[3] = {inf, inf, inf}, hi[3] = {-inf, -inf, -inf};
        for (const model::Vertex& v : added) {
            const float p[3] = {v.x, v.y, v.z};
            for (int i = 0; i < 3; ++i)
                lo[i] = std::min(lo[i], p[i]), hi[i] = std::max(hi[i], p[i]);
        }
        std::printf(
            "[model] draw=%zu vertices=%zu lit=%u depth=%u blend=%u texture=%08X size=%ux%u "
            "bounds=(%.2f %.2f %.2f)-(%.2f %.2f %.2f)\n",
            c.scene.meshes.size(), added.size(), d.lighting ? 1u : 0u, d.depth.test ? 1u : 0u,
            d.blend.enabled ? 1u : 0u, d.texture.address, unsigned{d.texture.width},
            unsigned{d.texture.height}, lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
    }
    (void)mesh_index;
}

void model_capture_observer(const gpu::DrawCall& draw, const quorvex::GuestMemory& memory) {
    equipment::observe(draw, memory);
    capture_model_draw(draw, memory);
}

}  // namespace varnel::tq

namespace varnel::tq::model {
namespace {

// Bits per texel, indexed by format; formats above 10 must be turned away before the lookup.
constexpr std::uint32_t kBits[11] = {16, 16, 16, 32, 4, 8, 16, 32, 4, 8, 8};
constexpr std::uint32_t kMaxSourceBytes = 0x1000000;
constexpr std::uint32_t kMaxPaletteBytes = 4096;

bool palette_format(std::uint32_t format) { return format >= 4 && format <= 7; }

// Bits of the texture's bytes; nothing for a format without a size.
std::optional<std::uint64_t> texture_bits(std::uint32_t format, std::uint32_t buffer_width,
                                          std::uint32_t width, std::uint32_t height) {
    if (format > 10) return {};
    const std::uint32_t bits = kBits[format];
    // A row is a whole number of 16-byte units. At 8 bits a unit is 16 texels, so a buffer width
    // of 130 gives a stride of 128; a width below one unit counts as one.
    const std::uint32_t unit = 128 / bits;
    std::uint32_t stride = (buffer_width & 0x7FF) / unit * unit;
    if (stride == 0) stride = unit;
    // Rows start one stride apart, so a wider texture reaches past the buffer only in its last
    // row. With 8 bits, stride 128, width 144 and height 64 that is 64 × 128 + 16 = 8208 bytes.
    const std::uint64_t extra = width > stride ? width - stride : 0;
    return std::uint64_t{bits} * (std::uint64_t{height} * stride + extra);
}

void clear_source(Mesh& mesh) {
    mesh.texture_source.fill(0);
    mesh.source_bytes.clear();
    mesh.palette_bytes.clear();
}

}  // namespace

void retain_texture_source(Mesh& mesh, const gpu::TextureState& t,
                           const quorvex::GuestMemory& memory) {
    // Clearing first means that each early return below leaves the mesh without a source.
    clear_source(mesh);
    if (!t.enabled || t.width == 0 || t.height == 0 || t.width > max_texture_side ||
        t.height > max_texture_side || t.format > 10)
        return;
    const auto bits = texture_bits(t.format, t.buffer_width, t.width, t.height);
    // 0x8000007 bits is the largest count that still rounds down to 0x1000000 whole bytes, the
    // limit restore_texture_source applies.
    if (!bits || *bits > 0x8000007ull || *bits / 8 < 1) return;
    const std::uint32_t size = static_cast<std::uint32_t>(*bits / 8);
    // Drops the top four bits and aligns to 16 bytes: 0x48800013 becomes 0x08800010. The
    // description keeps the address unmasked, and restoring masks it again.
    const std::uint32_t address = t.address & 0x0FFFFFF0u;
    if (!memory.contains(address, size)) return;
    // restore_texture_source reads these words by position and the file stores them in this order,
    // so the order must not change. The last two are unused.
    mesh.texture_source = {t.address,
                           t.buffer_width,
                           t.width,
                           t.height,
                           t.format,
                           t.swizzled ? 1u : 0u,
                           t.clut_address,
                           t.clut_format,
                           t.clut_shift,
                           t.clut_mask,
                           t.clut_offset,
                           t.clut_mode,
                           t.clut_loaded_bytes,
                           t.clut_max_loaded_bytes,
                           0,
                           0};
    mesh.source_bytes.resize(size);
    memory.copy_out(address, mesh.source_bytes);
    if (palette_format(t.format) && t.clut_max_loaded_bytes != 0) {
        const std::uint32_t count = std::min(t.clut_max_loaded_bytes, kMaxPaletteBytes);
        const std::uint32_t palette = t.clut_address & 0x0FFFFFF0u;
        // Without its palette the texture could not be rebuilt, so the bytes already copied are
        // given up too.
        if (!memory.contains(palette, count)) {
            clear_source(mesh);
            return;
        }
        mesh.palette_bytes.resize(count);
        memory.copy_out(palette, mesh.palette_bytes);
    }
}

bool restore_texture_source(const Mesh& mesh, gpu::TextureState& texture,
                            quorvex::GuestMemory& scratch) {
    // All checks come before the first write, so on false both the texture and the scratch memory
    // are unchanged.
    const auto& w = mesh.texture_source;
    if (mesh.source_bytes.empty() || mesh.source_bytes.size() > kMaxSourceBytes ||
        mesh.palette_bytes.size() > kMaxPaletteBytes)
        return false;
    // These ranges also make the narrowing casts below lossless.
    if (w[2] < 1 || w[2] > max_texture_side || w[3] < 1 || w[3] > max_texture_side || w[4] > 10 ||
        w[5] >= 2 || w[7] > 3 || w[8] > 31 || w[9] > 255 || w[10] > 31 ||
        w[12] > kMaxPaletteBytes || w[13] > kMaxPaletteBytes)
        return false;
    const auto bits = texture_bits(w[4], w[1], w[2], w[3]);
    // The size is worked out again from the description and must match the bytes exactly, as it
    // did when they were kept.
    if (!bits || mesh.source_bytes.size() != *bits / 8) return false;
    const std::size_t palette_length = palette_format(w[4]) ? w[13] : 0;
    if (mesh.palette_bytes.size() != palette_length) return false;
    const std::uint32_t address = w[0] & 0x0FFFFFF0u;
    const std::uint32_t palette = w[6] & 0x0FFFFFF0u;
    if (!scratch.contains(address, static_cast<std::uint32_t>(mesh.source_bytes.size())))
        return false;
    if (palette_length != 0 &&
        !scratch.contains(palette, static_cast<std::uint32_t>(palette_length)))
        return false;
    gpu::TextureState t{};
    t.enabled = true;
    t.address = w[0];
    t.buffer_width = w[1];
    t.width = static_cast<std::uint16_t>(w[2]);
    t.height = static_cast<std::uint16_t>(w[3]);
    t.format = static_cast<std::uint8_t>(w[4]);
    t.swizzled = w[5] != 0;
    t.clut_address = w[6];
    t.clut_format = w[7];
    t.clut_shift = w[8];
    t.clut_mask = w[9];
    t.clut_offset = w[10];
    t.clut_mode = w[11];
    t.clut_loaded_bytes = w[12];
    t.clut_max_loaded_bytes = w[13];
    // How the draw sampled the texture is not part of the kept source, so these fields get plain
    // values.
    t.function = 0;
    t.use_alpha = false;
    t.min_filter = t.mag_filter = 0;
    t.wrap_u = t.wrap_v = 0;
    t.scale_u = t.scale_v = 1.0f;
    t.offset_u = t.offset_v = 0.0f;
    scratch.copy_in(address, mesh.source_bytes);
    if (palette_length != 0) scratch.copy_in(palette, mesh.palette_bytes);
    texture = t;
    return true;
}

}  // namespace varnel::tq::model
