// Triangulation, vertex conversion and the through-mode adjustments of draw submission.

#include "gpu/vulkan/primitives.h"

#include <algorithm>
#include <cstring>

#include "profile/env.h"

namespace varnel::gpu {
namespace {

// Prepares guest draws for the GPU in two ways: triangle_indices keeps the vertices and rewrites
// the topology as a triangle list of indices, while expand_primitives writes out every corner and
// also handles sprites. Both walk triangles through for_each_triangle and look vertices up through
// primitive_vertex, so they agree on winding and on out-of-range indices. The clamp functions then
// work on expanded vertices in groups of six and store their bounds over the normal and w, so they
// must run after conversion.
bool is_triangles(PrimitiveType prim) {
    return prim == PrimitiveType::triangles || prim == PrimitiveType::triangle_strip ||
           prim == PrimitiveType::triangle_fan;
}

// Calls `emit(a, b, c)` for every triangle of a triangle primitive, in element numbers.
template <typename Emit>
void for_each_triangle(PrimitiveType prim, std::uint32_t n, Emit&& emit) {
    // The bounds are written as i + 2 < n because n - 2 would wrap for n below 2. Incomplete
    // triangles are dropped: a list of 7 elements gives two. A strip of 5 gives (0,1,2), (1,3,2),
    // (2,3,4), and a fan of 5 gives (0,1,2), (0,2,3), (0,3,4).
    switch (prim) {
    case PrimitiveType::triangles:
        for (std::uint32_t i = 0; i + 2 < n; i += 3) emit(i, i + 1, i + 2);
        break;
    case PrimitiveType::triangle_strip:
        // Odd triangles swap their last two so that every one keeps the strip's winding.
        for (std::uint32_t i = 0; i + 2 < n; ++i) {
            if (i % 2 == 0) {
                emit(i, i + 1, i + 2);
            } else {
                emit(i, i + 2, i + 1);
            }
        }
        break;
    case PrimitiveType::triangle_fan:
        for (std::uint32_t i = 1; i + 1 < n; ++i) emit(0, i, i + 1);
        break;
    default: break;
    }
}

// The lower bounds go in nx and ny, the upper ones in nz and w, so the vertex's normal is lost.
void set_clamp(GpuVertex& v, float ulo, float vlo, float uhi, float vhi) {
    v.nx = ulo;
    v.ny = vlo;
    v.nz = uhi;
    v.w = vhi;
}

}  // namespace

// An index past the end repeats the last vertex: index 9 with 4 vertices gives 3. With an index
// list, `i` must be below its size, which callers ensure by capping their element count.
std::uint16_t primitive_vertex(std::span<const std::uint16_t> indices, std::uint32_t vertex_count,
                               std::uint32_t i) {
    const std::uint32_t number = indices.empty() ? i : indices[i];
    const std::uint32_t last = vertex_count == 0 ? 0 : vertex_count - 1;
    return static_cast<std::uint16_t>(std::min(number, last));
}

// False means that the primitive is not made of triangles. A triangle primitive without vertices
// is still true, with `out` empty.
bool triangle_indices(PrimitiveType prim, std::uint32_t count,
                      std::span<const std::uint16_t> indices, std::uint32_t vertex_count,
                      std::vector<std::uint16_t>& out) {
    out.clear();
    if (!is_triangles(prim)) return false;
    if (vertex_count == 0) return true;
    // An index list shorter than the element count names only what it holds.
    if (!indices.empty()) count = std::min<std::uint32_t>(count, indices.size());
    if (prim == PrimitiveType::triangles) {
        out.reserve(count / 3 * 3);
    } else if (count > 2) {
        // The test above keeps the unsigned subtraction from wrapping. A fan of 6 elements
        // reserves 12 indices.
        out.reserve(3 * (count - 2));
    }
    for_each_triangle(prim, count, [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        out.push_back(primitive_vertex(indices, vertex_count, a));
        out.push_back(primitive_vertex(indices, vertex_count, b));
        out.push_back(primitive_vertex(indices, vertex_count, c));
    });
    return true;
}

bool uses_material_color(const DrawCall& draw) {
    // Read once, at the first call; later changes to the environment have no effect.
    static const bool disabled = env_set("NO_MATERIAL_COLOR");
    return !disabled && !draw.has_vertex_color && !draw.lighting;
}

GpuVertex to_gpu_vertex(const Vertex& vertex, bool material, std::uint32_t material_color) {
    GpuVertex out;
    out.x = vertex.x;
    out.y = vertex.y;
    out.z = vertex.z;
    out.w = 1.0f;
    out.u = vertex.u;
    out.v = vertex.v;
    const std::uint32_t color = material ? material_color : vertex.color;
    // The packed colour is copied byte for byte, with no change of channel order.
    std::memcpy(out.color, &color, sizeof(color));
    out.nx = vertex.nx;
    out.ny = vertex.ny;
    out.nz = vertex.nz;
    return out;
}

void push_gpu_vertex(std::vector<GpuVertex>& out, const Vertex& vertex, bool material,
                     std::uint32_t material_color) {
    out.push_back(to_gpu_vertex(vertex, material, material_color));
}

// Appends to `out` without clearing it, unlike triangle_indices. False, with nothing added, means
// a primitive that is neither sprites nor triangles.
bool expand_primitives(const DrawCall& draw, std::vector<GpuVertex>& out) {
    const auto count = static_cast<std::uint32_t>(draw.vertices.size());
    std::uint32_t n = draw.count != 0 ? draw.count : count;
    if (!draw.indices.empty())
        n = std::min<std::uint32_t>(n, draw.indices.size());
    else
        n = std::min(n, count);
    const bool material = uses_material_color(draw);
    // Must not be called without vertices: primitive_vertex would give 0 and index an empty list,
    // hence the returns on a zero count below.
    const auto vertex = [&](std::uint32_t i) -> const Vertex& {
        return draw.vertices[primitive_vertex(draw.indices, count, i)];
    };
    if (draw.prim == PrimitiveType::sprites) {
        if (count == 0) return true;
        // Two elements make one sprite, as opposite corners; an odd last element is ignored.
        for (std::uint32_t i = 0; i + 1 < n; i += 2) {
            const Vertex& a = vertex(i);
            const Vertex& b = vertex(i + 1);
            // Depth, colour and normal come from the second vertex for all four corners; only
            // position and texture coordinates are mixed from both.
            Vertex corners[4] = {b, b, b, b};
            const float xs[4] = {a.x, b.x, b.x, a.x};
            const float ys[4] = {a.y, a.y, b.y, b.y};
            const float us[4] = {a.u, b.u, b.u, a.u};
            const float vs[4] = {a.v, a.v, b.v, b.v};
            for (int c = 0; c < 4; ++c) {
                corners[c].x = xs[c];
                corners[c].y = ys[c];
                corners[c].u = us[c];
                corners[c].v = vs[c];
            }
            // Two triangles sharing the diagonal from corner 0 to corner 2. clamp_sprites relies
            // on these six vertices per sprite.
            for (int c : {0, 1, 2, 0, 2, 3}) {
                push_gpu_vertex(out, corners[c], material, draw.material_ambient);
            }
        }
        return true;
    }
    if (!is_triangles(draw.prim)) return false;
    if (count == 0) return true;
    for_each_triangle(draw.prim, n, [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        for (std::uint32_t e : {a, b, c}) {
            push_gpu_vertex(out, vertex(e), material, draw.material_ambient);
        }
    });
    return true;
}

// A rejected quad is left untouched by clamp_sprite_uvs, so without these bounds set beforehand
// its normal and w would stand where the bounds belong.
void open_clamp(std::span<GpuVertex> vertices) {
    for (GpuVertex& v : vertices) {
        set_clamp(v, open_clamp_low, open_clamp_low, open_clamp_high, open_clamp_high);
    }
}

void clamp_sprite_uvs(std::span<GpuVertex> vertices, std::size_t start, float texture_width,
                      float texture_height) {
    // The first test keeps the subtraction from wrapping when `start` is past the end.
    if (start > vertices.size() || vertices.size() - start < 6) return;
    const std::span<GpuVertex> six = vertices.subspan(start, 6);
    float min_x = six[0].x, max_x = six[0].x, min_y = six[0].y, max_y = six[0].y;
    for (const GpuVertex& v : six) {
        min_x = std::min(min_x, v.x);
        max_x = std::max(max_x, v.x);
        min_y = std::min(min_y, v.y);
        max_y = std::max(max_y, v.y);
    }
    // A side of at least one unit also keeps the divisions below away from zero, and the inset at
    // no more than half the texture range, so the bounds cannot cross.
    if (max_x - min_x < 1.0f || max_y - min_y < 1.0f) return;
    // One texture coordinate per edge: [0] on the minimum edge, [1] on the maximum edge.
    float edge_u[2] = {0, 0}, edge_v[2] = {0, 0};
    bool seen_u[2] = {false, false}, seen_v[2] = {false, false};
    // The first vertex on an edge sets its coordinate and later ones must match it exactly, which
    // turns away rotated or skewed texture mappings.
    const auto agree = [](float& value, bool& seen, float next) {
        if (seen) return value == next;
        value = next;
        seen = true;
        return true;
    };
    for (const GpuVertex& v : six) {
        // Every vertex must sit on a corner of the bounding box, so only upright rectangles go on.
        if ((v.x != min_x && v.x != max_x) || (v.y != min_y && v.y != max_y)) return;
        const int ex = v.x == min_x ? 0 : 1;
        const int ey = v.y == min_y ? 0 : 1;
        if (!agree(edge_u[ex], seen_u[ex], v.u) || !agree(edge_v[ey], seen_v[ey], v.v)) return;
        // A vertex on both x edges (impossible once the width is at least 1) needs no care.
    }
    // A mirrored sprite has the larger coordinate on its minimum edge, so the pair is sorted
    // first.
    const float ulo = std::min(edge_u[0], edge_u[1]), uhi = std::max(edge_u[0], edge_u[1]);
    const float vlo = std::min(edge_v[0], edge_v[1]), vhi = std::max(edge_v[0], edge_v[1]);
    if (!(ulo >= 0 && vlo >= 0 && uhi <= texture_width && vhi <= texture_height)) return;
    // Half of one unit's step through the texture, which keeps filtering at the edges from
    // reaching neighbouring texels. With u from 0 to 64 over a width of 128, the inset is 0.25 and
    // the bounds are 0.25 and 63.75.
    const float hu = (uhi - ulo) * 0.5f / (max_x - min_x);
    const float hv = (vhi - vlo) * 0.5f / (max_y - min_y);
    for (GpuVertex& v : six) set_clamp(v, ulo + hu, vlo + hv, uhi - hu, vhi - hv);
}

bool wants_sprite_clamp(const DrawCall& draw) {
    if (!draw.texture.enabled || draw.clear_mode) return false;
    if (draw.prim == PrimitiveType::sprites) return true;
    const bool strip_or_fan =
        draw.prim == PrimitiveType::triangle_strip || draw.prim == PrimitiveType::triangle_fan;
    const std::uint32_t elements = draw.count != 0 ? draw.count : draw.vertices.size();
    // Four elements of a strip or fan make two triangles, the same six vertices as a sprite.
    return strip_or_fan && elements == 4;
}

void clamp_sprites(const DrawCall& draw, std::span<GpuVertex> vertices) {
    static const bool disabled = env_set("NO_SPRITE_CLAMP");
    if (disabled || !wants_sprite_clamp(draw) || vertices.size() < 6) return;
    // Each group of six is judged alone, so one that is rejected does not stop the others.
    for (std::size_t start = 0; start + 6 <= vertices.size(); start += 6) {
        clamp_sprite_uvs(vertices, start, static_cast<float>(draw.texture.width),
                         static_cast<float>(draw.texture.height));
    }
}

// Every index must be below the vertex count, as triangle_indices leaves them. When it returns
// false, nothing has been changed.
bool compact_vertices(std::span<const Vertex> vertices, std::vector<std::uint16_t>& indices,
                      std::vector<std::uint16_t>& remap, std::vector<Vertex>& compacted) {
    // Copying only pays when most vertices go unused: with 100 indices it starts above 232
    // vertices.
    if (vertices.size() <= 2 * indices.size() + 32) return false;
    remap.assign(vertices.size(), 0xFFFF);
    compacted.clear();
    for (std::uint16_t& index : indices) {
        std::uint16_t& entry = remap[index];
        // 0xFFFF marks a vertex not yet copied. New numbers follow first use: indices 7, 9, 7
        // become 0, 1, 0, and vertices 7 and 9 are kept.
        if (entry == 0xFFFF) {
            entry = static_cast<std::uint16_t>(compacted.size());
            compacted.push_back(vertices[index]);
        }
        index = entry;
    }
    return true;
}

// Shrinks the axis that the window stretches more, so shapes keep their proportions. At 960 x 272
// the stretches are 2 and 1, giving a squeeze of 0.5 across and 1 down.
Squeeze fill_squeeze(float width, float height) {
    const float ax = width / 480.0f, ay = height / 272.0f;
    const float m = std::min(ax, ay);
    return {m / ax, m / ay};
}

bool squeeze_vertices(const Squeeze& squeeze, std::span<GpuVertex> vertices) {
    if (!squeeze.active() || vertices.empty()) return false;
    // The width is taken over the whole span, so one wide element leaves everything drawn with it
    // unsqueezed.
    float min_x = vertices[0].x, max_x = vertices[0].x;
    for (const GpuVertex& v : vertices) {
        min_x = std::min(min_x, v.x);
        max_x = std::max(max_x, v.x);
    }
    // Full-screen backgrounds stretch with the picture.
    if (max_x - min_x >= 470.0f) return false;
    for (GpuVertex& v : vertices) {
        v.x = squeeze_x(squeeze, v.x);
        v.y = squeeze_y(squeeze, v.y);
    }
    return true;
}

std::vector<settings::FrameRate> parse_frame_rate_cycle(std::string_view text) {
    static constexpr std::string_view words[] = {"30", "45", "60", "90", "120", "display"};
    std::vector<settings::FrameRate> rates;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view piece = text.substr(0, comma);
        for (std::size_t i = 0; i < std::size(words); ++i) {
            // The position in `words` is cast to the enum, so the list must stay in the order of
            // settings::FrameRate. The match is exact: a piece with a space around it is skipped,
            // and repeats are kept.
            if (piece == words[i]) rates.push_back(static_cast<settings::FrameRate>(i));
        }
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return rates;
}

}  // namespace varnel::gpu
