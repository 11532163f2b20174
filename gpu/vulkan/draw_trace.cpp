// Trace lines and frame statistics of draw submission. Floats print in the stream's default
// notation, addresses and types in lowercase hex without padding.

#include "gpu/vulkan/draw_trace.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "gpu/vulkan/draw_state.h"
#include "platform/numbers.h"
#include "profile/env.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;

// An unset or empty variable gives an empty optional, and an empty optional compares unequal to
// any frame number, so the sprite trace then matches no frame.
std::optional<std::uint64_t> decimal(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    return platform::parse_unsigned(*text);
}

struct Hex {
    std::uint64_t value;
};
// Streaming through this wrapper puts the stream back to decimal after the value, so widths and
// counts that follow on the same line stay decimal. A bare std::hex would stick: a width of 16
// printed later would read 10.
std::ostream& operator<<(std::ostream& out, Hex h) {
    return out << std::hex << h.value << std::dec;
}

int flag(bool value) { return value ? 1 : 0; }

const char* mode(const DrawCall& draw) { return draw.through ? " through" : " transform"; }

// The decoded vertex of element i, or none when the element names no vertex.
const Vertex* element(const DrawCall& draw, std::uint32_t i) {
    // Two bounds are checked: i against the index list, then the index it holds against the
    // vertices. Without indices, i names the vertex directly. The pointer goes into draw.vertices,
    // so it holds while that vector is left unchanged.
    std::size_t at = i;
    if (!draw.indices.empty()) {
        if (i >= draw.indices.size()) return nullptr;
        at = draw.indices[i];
    }
    return at < draw.vertices.size() ? &draw.vertices[at] : nullptr;
}

// A position put through world x view x projection as a row vector.
std::array<float, 4> clip_of(const std::array<float, 16>& m, float x, float y, float z) {
    std::array<float, 4> c{};
    // The input w is taken as 1, so m[12..15] is added whole as the translation. With an identity
    // matrix except m[12] = 5, x = 2 gives c[0] = 7 and c[3] = 1.
    for (int j = 0; j < 4; ++j) c[j] = x * m[j] + y * m[4 + j] + z * m[8 + j] + m[12 + j];
    return c;
}

std::array<float, 16> wvp_of(const DrawCall& draw) {
    // Positions are row vectors multiplied from the left, so the leftmost matrix acts first;
    // swapping the factors would give another transform.
    const auto world_view = multiply_matrices(draw.world, draw.view);
    return multiply_matrices(world_view.data(), draw.projection);
}

void write_matrix(std::ostream& out, const char* name, const float* m) {
    out << "  " << name << " =";
    for (int i = 0; i < 4; ++i) {
        // Each bracket holds the four factors that make one output component, taken 4 apart in the
        // array. The translation is therefore the last number of a bracket: m[12] closes the first
        // one.
        out << " [" << m[i] << ' ' << m[i + 4] << ' ' << m[i + 8] << ' ' << m[i + 12] << ']';
    }
    out << '\n';
}

// Writes a fragment with a leading space and no newline; the caller ends the line.
void write_texture(std::ostream& out, const TextureState& t) {
    out << " tex=" << flag(t.enabled) << " 0x" << Hex{t.address} << ' ' << t.width << 'x'
        << t.height << " fmt=" << int(t.format) << " filter=" << t.min_filter << '/'
        << t.mag_filter;
}

// The text of a draw is gathered first and written in one go, then flushed so that it is out even
// if the process dies soon after. A draw that produced no text returns before the flush.
void print(const std::ostringstream& text) {
    const std::string s = text.str();
    if (s.empty()) return;
    std::cout << s;
    std::cout.flush();
}

// These counters run for the whole process and are not reset per frame. They are plain integers
// without locking, which relies on the main-thread rule in the header.
std::uint64_t clears_traced = 0;
std::uint64_t draws_traced = 0;
std::uint64_t space_lines = 0;

}  // namespace

const DrawTraceSwitches& draw_trace_switches() {
    // The initialisers are positional and must follow the field order of DrawTraceSwitches;
    // swapping two of the bools would still compile. Changes to the environment after the first
    // call have no effect.
    static const DrawTraceSwitches s{env_set("TRACE_GE"), env_set("TRACE_3D"),
                                     env_set("TRACE_CAMERA") || env_set("FIND_CAMERA"),
                                     env_set("TRACE_VERTEX_SPACE"), decimal(env("TRACE_SPRITES"))};
    return s;
}

bool traces_expand(std::uint64_t frame) {
    const DrawTraceSwitches& s = draw_trace_switches();
    // The line limits play no part here: with the GE or 3D switch on this stays true for every
    // frame, even once trace_draw has used up its lines.
    return s.ge || s.three_d || s.sprites_frame == frame;
}

void write_ge_line(std::ostream& out, const DrawCall& draw, std::span<const GpuVertex> expanded) {
    if (expanded.empty()) return;
    const GpuVertex& a = expanded[0];
    // A single vertex gives index 0, so p1 and uv1 repeat the first one. The empty check above has
    // to come first, because size() - 1 would wrap on an empty span.
    const GpuVertex& b = expanded[std::min<std::size_t>(1, expanded.size() - 1)];
    const TextureState& t = draw.texture;
    out << "[ge] prim=" << int(draw.prim) << mode(draw) << " verts=" << expanded.size() << " p0=("
        << a.x << ',' << a.y << ',' << a.z << ") p1=(" << b.x << ',' << b.y << ") uv0=(" << a.u
        << ',' << a.v << ") uv1=(" << b.u << ',' << b.v << ") tex=" << flag(t.enabled)
        << " fmt=" << int(t.format) << " size=" << t.width << 'x' << t.height
        << " bufw=" << t.buffer_width << " swizzled=" << flag(t.swizzled) << " addr=0x"
        << Hex{t.address} << " target=0x" << Hex{draw.target.address}
        << " stride=" << draw.target.stride << " blend=" << flag(draw.blend.enabled) << '\n';
}

void write_sprite_lines(std::ostream& out, const DrawCall& draw, std::uint32_t elements) {
    const TextureState& t = draw.texture;
    if (draw.prim == PrimitiveType::sprites && draw.through) {
        // Sprites are read as corner pairs. With 5 elements the pairs are (0,1) and (2,3), and
        // element 4 is left out; 0 or 1 elements write nothing.
        for (std::uint32_t i = 0; i + 1 < elements; i += 2) {
            const Vertex* a = element(draw, i);
            const Vertex* b = element(draw, i + 1);
            // A missing corner ends the listing, but lines already written for earlier pairs stay.
            if (!a || !b) break;
            out << "[sprite] pos=(" << a->x << ',' << a->y << ")-(" << b->x << ',' << b->y
                << ") uv=(" << a->u << ',' << a->v << ")-(" << b->u << ',' << b->v << ')';
            write_texture(out, t);
            out << " wrap=" << t.wrap_u << '/' << t.wrap_v << " blend=" << flag(draw.blend.enabled)
                << " color=0x" << Hex{b->color} << '\n';
        }
        return;
    }
    // Other draws get one line with their bounds. Slots 0 and 1 hold position, 2 and 3 hold
    // texture coordinates, and the extreme start values give way to the first vertex found.
    float low[4] = {1e30f, 1e30f, 1e30f, 1e30f};
    float high[4] = {-1e30f, -1e30f, -1e30f, -1e30f};
    bool any = false;
    for (std::uint32_t i = 0; i < elements; ++i) {
        const Vertex* v = element(draw, i);
        // Here a missing vertex is skipped rather than ending the loop, yet n= still prints the
        // full element count.
        if (!v) continue;
        any = true;
        const float values[4] = {v->x, v->y, v->u, v->v};
        for (int k = 0; k < 4; ++k) {
            low[k] = std::min(low[k], values[k]);
            high[k] = std::max(high[k], values[k]);
        }
    }
    // Without this return, a draw with no usable vertex would print the start values as its
    // bounds.
    if (!any) return;
    out << "[sprite] other prim=" << int(draw.prim) << mode(draw) << " n=" << elements << " pos=("
        << low[0] << ',' << low[1] << ")-(" << high[0] << ',' << high[1] << ") uv=(" << low[2]
        << ',' << low[3] << ")-(" << high[2] << ',' << high[3] << ')';
    write_texture(out, t);
    out << '\n';
}

void write_clear_line(std::ostream& out, std::uint64_t number, const DrawCall& draw,
                      std::span<const GpuVertex> expanded) {
    // The flags are split bit by bit from the lowest: a value of 5 prints colour=1 alpha=0
    // depth=1.
    const std::uint32_t f = draw.clear_flags;
    out << "[3d] clear#" << number << " flags=" << f << " (colour=" << (f & 1)
        << " alpha=" << ((f >> 1) & 1) << " depth=" << ((f >> 2) & 1)
        << ") through=" << flag(draw.through) << " verts=" << expanded.size() << " z=";
    if (expanded.empty()) {
        out << "..";
    } else {
        // These are the depths of the first and last vertex, not the smallest and largest.
        out << expanded.front().z << ".." << expanded.back().z;
    }
    out << '\n';
}

void write_draw_lines(std::ostream& out, std::uint64_t number, const DrawCall& draw,
                      std::span<const GpuVertex> expanded) {
    const DepthState& d = draw.depth;
    out << "[3d] draw#" << number << " prim=" << int(draw.prim) << " vtype=0x"
        << Hex{draw.vertex_type} << " verts=" << expanded.size()
        << " clear=" << flag(draw.clear_mode) << '/' << draw.clear_flags
        << " ztest=" << flag(d.test) << " zfunc=" << d.function << " zwrite=" << flag(d.write)
        << " zrange=[" << d.range_min << ',' << d.range_max << "] cull=" << flag(draw.cull)
        << " cw=" << flag(draw.cull_face != 0) << " blend=" << flag(draw.blend.enabled)
        << " tex=" << flag(draw.texture.enabled) << '\n';
    const ViewportState& v = draw.viewport;
    out << "  viewport scale=(" << v.scale_x << ',' << v.scale_y << ',' << v.scale_z << ") offset=("
        << v.center_x << ',' << v.center_y << ',' << v.center_z << ") region=(" << v.offset_x << ','
        << v.offset_y << ") scissor=(" << v.scissor_x1 << ',' << v.scissor_y1 << ")-("
        << v.scissor_x2 << ',' << v.scissor_y2 << ")\n";
    const auto wvp = wvp_of(draw);
    write_matrix(out, "world", draw.world);
    write_matrix(out, "view ", draw.view);
    write_matrix(out, "proj ", draw.projection);
    write_matrix(out, "wvp  ", wvp.data());
    // At most three vertices are shown. An empty span still gets the state, viewport and matrix
    // lines above, just no vertex lines.
    for (std::size_t i = 0; i < std::min<std::size_t>(3, expanded.size()); ++i) {
        const GpuVertex& p = expanded[i];
        const auto c = clip_of(wvp, p.x, p.y, p.z);
        out << "  v" << i << " obj=(" << p.x << ',' << p.y << ',' << p.z << ") clip=(" << c[0]
            << ',' << c[1] << ',' << c[2] << ',' << c[3] << ')';
        // The divide is skipped when w is 0. Otherwise clip (2,4,1,2) prints as ndc (1,2,0.5); a
        // negative w is divided as well.
        if (c[3] != 0)
            out << " ndc=(" << c[0] / c[3] << ',' << c[1] / c[3] << ',' << c[2] / c[3] << ')';
        out << '\n';
    }
}

void write_vertex_space_line(std::ostream& out, const DrawCall& draw,
                             const VertexSpaceReport& report) {
    out << "[render] vertex space: draw of " << report.bytes << " bytes (" << report.vertices
        << " vertices, " << report.indices << " indices, prim " << int(draw.prim) << ", count "
        << draw.count << ", vtype 0x" << Hex{draw.vertex_type} << ", at 0x"
        << Hex{draw.vertex_address} << "), frame used " << report.frame_used << " bytes\n";
}

void trace_draw(const DrawCall& draw, std::span<const GpuVertex> expanded, std::uint32_t elements,
                std::uint64_t draws_submitted, std::uint64_t frame) {
    const DrawTraceSwitches& s = draw_trace_switches();
    std::ostringstream out;
    // This limit uses the count passed in by the caller, while the 3D limits below use the
    // counters of this file.
    if (s.ge && draws_submitted < 400) write_ge_line(out, draw, expanded);
    if (s.sprites_frame == frame) write_sprite_lines(out, draw, elements);
    if (s.three_d) {
        // The counter moves only when a line is written, so numbering starts at 1 without gaps. A
        // clear that is also a transform draw can pass both tests and takes a number from each
        // counter.
        if (draw.clear_mode && clears_traced < 4)
            write_clear_line(out, ++clears_traced, draw, expanded);
        if (!draw.through && draws_traced < 12)
            write_draw_lines(out, ++draws_traced, draw, expanded);
    }
    print(out);
}

void trace_vertex_space(const DrawCall& draw, const VertexSpaceReport& report) {
    // The limit is tested before counting, so the counter stops at 64, and it does not move while
    // the switch is off.
    if (!draw_trace_switches().vertex_space || space_lines >= 64) return;
    ++space_lines;
    std::ostringstream out;
    write_vertex_space_line(out, draw, report);
    print(out);
}

void gather_frame_statistics(Impl& r, const DrawCall& draw, const DrawnPositions& positions) {
    const DrawTraceSwitches& s = draw_trace_switches();
    // Leaves before any matrix work when neither trace is on. Either switch alone feeds both the
    // vertex record and the camera count. draw.through is not tested here, so picking transform
    // draws is up to the caller.
    if (!s.three_d && !s.camera) return;
    const auto wvp = wvp_of(draw);
    const auto add = [&](float x, float y, float z) {
        r.draw_rec.trace_vertex(clip_of(wvp, x, y, z));
    };
    // Expanded positions win when present, the same choice that DrawnPositions::count() makes, so
    // the points traced and the count come from the same source.
    if (!positions.expanded.empty()) {
        for (const GpuVertex& v : positions.expanded) add(v.x, v.y, v.z);
    } else {
        for (std::uint16_t i : positions.indices) {
            // An index past the vertices adds no point but still counts below: indices 0, 1, 9
            // over 3 vertices trace two points and report a count of 3.
            if (i < positions.vertices.size()) {
                const Vertex& v = positions.vertices[i];
                add(v.x, v.y, v.z);
            }
        }
    }
    r.draw_rec.trace_draw_into(draw.target.address);
    const auto count = static_cast<std::uint32_t>(positions.count());
    r.cams.count_view(draw.view, count);
}

}  // namespace varnel::gpu
