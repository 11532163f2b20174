// PRIM commands: indices, the choice between full, sparse and raw vertices, the render-state
// copy with the widescreen correction, and the record of copies out of VRAM.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "gpu/ge/ge_perf.h"
#include "gpu/ge/ge_state.h"
#include "gpu/ge/vertex_decode.h"
#include "platform/log_once.h"
#include "profile/env.h"
#include "runtime/memory/memory.h"

namespace varnel::gpu {

namespace {

// Turns the guest's draw argument into a filled DrawCall and passes it to draw_sink.
// draw_primitive copies the render state through fill_draw_state, reads and rebases the indices,
// checks the guest range they reach, and then lends out raw vertices, decodes the whole range or
// decodes just the vertices in use. It reuses the member draw each time, so its contents hold
// until the next draw. Beside this path, two function-local statics keep the view aspect and the
// latest VRAM copies; neither takes a lock.
constexpr float kNativeAspect = 480.0f / 272.0f;

float& aspect_value() {
    // The host view's shape, which the game layer sets as the window changes: host state that
    // holds for every run, not the guest's.
    static float aspect = kNativeAspect;
    return aspect;
}

struct Switches {
    bool no_sparse = env_set("NO_SPARSE_DECODE");
    bool lighting = env_set("TRACE_LIGHTING");
};
// The environment is read once, at the first call; a variable changed after that has no effect on
// the run.
const Switches& switches() {
    static const Switches s;
    return s;
}

struct VramCopy {
    std::uint32_t destination, source, size;
};
std::vector<VramCopy>& vram_copies() {
    // A cache of the latest copies for the renderer's frame-buffer trace, which reads it outside
    // any call; an entry only names where a traced picture came from.
    static std::vector<VramCopy> copies;
    return copies;
}

// Bytes per index, by the two format bits of the vertex type; 0 means the draw has no indices.
constexpr std::uint32_t kIndexSize[4] = {0, 1, 2, 4};

bool has_morph(std::uint32_t type) { return ((type >> 18) & 7) != 0; }
bool has_position(std::uint32_t type) { return ((type >> 7) & 3) != 0; }

}  // namespace

void set_view_aspect(float aspect) { aspect_value() = aspect; }
float view_aspect() { return aspect_value(); }

// Keeps at most one entry per destination, ordered from oldest to newest. The mask drops the top
// three address bits, so 0x44000000 and 0x04000000 count as the same place. Copying again to a
// destination drops its old entry and puts the new one last; at 64 entries the oldest makes room.
void note_vram_copy(std::uint32_t destination, std::uint32_t source, std::uint32_t size) {
    auto& copies = vram_copies();
    const std::uint32_t d = destination & 0x1FFFFFFF;
    std::erase_if(copies, [d](const VramCopy& c) { return c.destination == d; });
    if (copies.size() >= 64) copies.erase(copies.begin());
    copies.push_back({d, source & 0x1FFFFFFF, size});
}

// Hands back the masked start addresses of the copy that holds the address, not the matching point
// inside it. On a miss both outputs keep what the caller had in them.
bool find_vram_copy(std::uint32_t address, std::uint32_t& source, std::uint32_t& destination) {
    const std::uint32_t a = address & 0x1FFFFFFF;
    const auto& copies = vram_copies();
    // Newest first, because a later copy may overlap an older one and its pixels are the ones now
    // in memory.
    for (auto it = copies.rbegin(); it != copies.rend(); ++it) {
        // The first test keeps the unsigned subtraction from wrapping, and subtracting avoids an
        // end address that could overflow. A copy of 0x1000 bytes to 0x04000000 matches 0x04000FFF
        // but not 0x04001000.
        if (it->destination <= a && a - it->destination < it->size) {
            source = it->source;
            destination = it->destination;
            return true;
        }
    }
    return false;
}

// Fills the state that PRIM and patch draws share. The primitive type, counts, index address and
// raw vertex fields are left to the caller, which must set them on every draw because the DrawCall
// is reused.
void GeState::fill_draw_state(DrawCall& out) const {
    out.through = (vertex_type & 0x800000) != 0;
    out.texture = texture;
    out.target = target;
    out.blend = blend;
    out.depth = depth;
    out.alpha_test = alpha_test;
    out.viewport = viewport;
    out.cull = cull;
    out.cull_face = cull_face;
    out.clear_mode = clear_mode;
    out.clear_flags = clear_flags;
    out.vertex_type = vertex_type;
    out.vertex_address = vertex_address;
    out.material_ambient = material_ambient;
    out.lighting = lighting;
    out.has_vertex_color = ((vertex_type >> 2) & 7) != 0;
    out.lights = lights;
    out.fog = fog;
    out.lighting_generation = lighting_generation;
    out.material_generation = material_generation;
    std::memcpy(out.world, world, sizeof world);
    std::memcpy(out.view, view, sizeof view);
    std::memcpy(out.projection, projection, sizeof projection);
    std::memcpy(out.texgen, texgen, sizeof texgen);

    // Through-mode vertices are already in screen coordinates and a clear covers a fixed area, so
    // neither may be narrowed.
    if (out.through || out.clear_mode) return;
    // Only a perspective matrix is corrected: its w comes from z, so element 15 is about zero and
    // element 11 is not. An orthographic projection, as used for flat overlays, keeps its shape.
    if (!(std::fabs(out.projection[15]) < 0.00001f && std::fabs(out.projection[11]) > 0.00001f))
        return;
    const float aspect = aspect_value();
    // A zero or negative aspect would make the factor meaningless, and a view of the native shape
    // needs no change.
    if (aspect <= 0.0f || std::fabs(aspect - kNativeAspect) < 0.001f) return;
    const float factor = kNativeAspect / aspect;
    // These four elements produce clip-space x, so scaling them fits more of the scene in from the
    // sides. A view of 21:9 is about 2.333, giving 1.765 / 2.333 = 0.756. Only the copy in out is
    // scaled; scaling the state's own matrix would compound the factor with each draw.
    for (int i : {0, 4, 8, 12}) out.projection[i] *= factor;
}

void GeState::draw_primitive(const quorvex::GuestMemory& memory, std::uint32_t argument) {
    const std::uint32_t count = argument & 0xFFFF;
    const std::uint32_t kind = (argument >> 16) & 7;
    if (count == 0 || vertex_address == 0) return;

    draw.vertices.clear();
    draw.indices.clear();
    fill_draw_state(draw);
    draw.prim = static_cast<PrimitiveType>(kind);
    const std::uint32_t index_format = (vertex_type >> 11) & 3;
    // Recorded here because index_address moves on once the draw has been accepted.
    draw.index_address = index_format != 0 ? index_address : 0;
    draw.count = count;

    const bool splits = perf_split_enabled();
    const std::uint64_t split_start = splits ? perf_split_ticks() : 0;

    const bool indexed = index_format != 0 && index_address != 0;
    // Both are 64-bit since 32-bit indices from 0 to 0xFFFFFFFF give a span of 2^32, which would
    // wrap to 0 in 32 bits.
    std::uint64_t min = 0, span = count;
    if (indexed) {
        const std::uint32_t size = kIndexSize[index_format];
        const std::uint64_t bytes = static_cast<std::uint64_t>(count) * size;
        if (!memory.contains(index_address, bytes)) return;
        const std::uint8_t* host = memory.raw_pointer(index_address, bytes);
        draw.indices.resize(count);
        std::uint32_t lo = 0xFFFFFFFF, hi = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t value;
            const std::uint32_t at = index_address + i * size;
            // With a host pointer the indices are read directly; without one, each goes through
            // the guest memory's load calls.
            if (host) {
                switch (size) {
                case 1: value = host[i]; break;
                case 2: {
                    std::uint16_t v;
                    std::memcpy(&v, host + 2 * i, 2);
                    value = v;
                    break;
                }
                default: std::memcpy(&value, host + 4 * i, 4); break;
                }
            } else {
                value = size == 1   ? memory.load8(at)
                        : size == 2 ? memory.load16(at)
                                    : memory.load32(at);
            }
            // The bounds are taken from the full value, before the next step cuts it to 16 bits.
            lo = std::min(lo, value);
            hi = std::max(hi, value);
            draw.indices[i] = static_cast<std::uint16_t>(value);
        }
        // Subtracting modulo 65536 gives the right offset even for large indices, as long as the
        // span passes the check below. With lo 70000, index 70005 is stored as 4469, lo is cut to
        // 4464, and the result is 5.
        for (std::uint16_t& index : draw.indices)
            index = static_cast<std::uint16_t>(index - static_cast<std::uint16_t>(lo));
        min = lo;
        span = static_cast<std::uint64_t>(hi) - lo + 1;
        if (trace_vertex_decode()) {
            VertexDecodeTable& table = vertex_decode_stats();
            VertexDecodeStats& st = table.record(vertex_type);
            st.indexed += 1;
            st.span += span;
            st.max_span = std::max<std::uint64_t>(st.max_span, span);
            if (hi < 65536) {
                // A new stamp per draw saves clearing the table: an entry that already holds it
                // was counted earlier in this draw. Indices 0 1 2 2 1 3 give 4 unique vertices
                // over a span of 4, so none is unused.
                const std::uint32_t stamp = table.next_stamp();
                std::uint64_t unique = 0;
                for (std::uint16_t index : draw.indices) {
                    if (table.stamps[index] != stamp) {
                        table.stamps[index] = stamp;
                        ++unique;
                    }
                }
                st.unique += unique;
                st.unused += span - unique;
            } else {
                st.unknown_unique += 1;
            }
        }
        // Rebased 16-bit indices cannot reach further, and the byte range must not wrap.
        if (span > kMaxSpan) {
            log_once("ge-index-span",
                     "[ge] an indexed draw spans more than 65536 vertices; such draws are skipped");
            return;
        }
    }

    // A count of zero decodes nothing and just yields the vertex size, which the range check needs
    // before a vertex may be read. A result of 0 rejects the format.
    std::uint32_t stride =
        decode_vertices(memory, vertex_address, vertex_type, 0, draw.vertices, nullptr);
    if (stride == 0) return;
    // The sum is done in 64 bits because min is, so a large index cannot wrap round to a low
    // address that happens to be mapped.
    const std::uint64_t first64 = vertex_address + min * stride;
    const std::uint64_t bytes = span * stride;
    if (first64 > 0xFFFFFFFFull) return;
    const auto first = static_cast<std::uint32_t>(first64);
    if (!memory.contains(first, bytes)) return;

    // The DrawCall still holds the last draw's values, and a stale pointer here would make this
    // draw use another draw's vertices.
    draw.raw_vertices = nullptr;
    draw.raw_count = 0;
    draw.raw_stride = 0;
    draw.bone_matrices = nullptr;

    bool decode_on_cpu = true;
    // Kinds 3 to 5 are the triangle list, strip and fan. Morphed, through-mode or positionless
    // vertices take the CPU path.
    if (raw_vertices_enabled && !draw.through && kind >= 3 && kind <= 5 &&
        !has_morph(vertex_type) && has_position(vertex_type) && span != 0) {
        draw.raw_vertices = memory.raw_pointer(first, bytes);
        // The vertices are borrowed, not copied here. If no pointer can be had, decode_on_cpu
        // stays true and the draw is decoded as usual.
        if (draw.raw_vertices != nullptr) {
            draw.raw_count = static_cast<std::uint32_t>(span);
            draw.raw_stride = stride;
            draw.bone_matrices = bone_matrices;
            decode_on_cpu = decode_beside_raw;
        }
    }
    if (decode_on_cpu) {
        // Sparse decoding pays off when few vertices of a wide range are used: 30 indices over a
        // span of 200 qualify, since 200 is above 4 * 30, while 60 indices do not. It must not run
        // beside raw vertices, because it renumbers draw.indices and they would no longer match
        // the raw range.
        const bool sparse = !switches().no_sparse && !perf_alternate_off("decode") &&
                            draw.raw_vertices == nullptr && index_format == 2 && indexed &&
                            !has_morph(vertex_type) && has_position(vertex_type) && span >= 64 &&
                            span > 4ull * count;
        if (sparse)
            stride = decode_sparse_primitive(memory, first, stride);
        else
            stride = decode_vertices(memory, first, vertex_type, static_cast<std::uint32_t>(span),
                                     draw.vertices, bone_matrices);
    }
    if (splits) perf_add_split("decode", perf_split_ticks() - split_start);
    if (stride == 0 || (draw.vertices.empty() && draw.raw_vertices == nullptr)) return;

    // A following PRIM that sets no new address goes on where this one ended. An indexed draw
    // moves the index address alone, so six 16-bit indices advance it by 12 bytes.
    if (indexed)
        index_address += count * kIndexSize[index_format];
    else
        vertex_address += count * stride;

    // The trace reads the first decoded vertex, so a draw with raw vertices alone is left out.
    if (switches().lighting && lighting && !draw.vertices.empty()) trace_lit_draw();

    ++draw_count;
    // When a draw carries both raw and decoded vertices, only the raw count is added, so they are
    // not counted twice.
    vertex_count += draw.raw_vertices != nullptr ? draw.raw_count : draw.vertices.size();
    if (draw_sink) draw_sink(draw);
}

// Decodes each used vertex once and renumbers the indices to the packed result. Rebased indices 5
// 900 6 5 become the list 5 6 900, read as the runs 5-6 and 900, and the draw's indices end up as
// 0 2 1 0. first is the address of rebased index 0.
std::uint32_t GeState::decode_sparse_primitive(const quorvex::GuestMemory& memory,
                                               std::uint32_t first, std::uint32_t stride) {
    sparse_indices.assign(draw.indices.begin(), draw.indices.end());
    std::sort(sparse_indices.begin(), sparse_indices.end());
    sparse_indices.erase(std::unique(sparse_indices.begin(), sparse_indices.end()),
                         sparse_indices.end());
    draw.vertices.clear();
    draw.vertices.reserve(sparse_indices.size());
    for (std::size_t i = 0; i < sparse_indices.size();) {
        std::size_t j = i + 1;
        while (j < sparse_indices.size() && sparse_indices[j] == sparse_indices[j - 1] + 1) ++j;
        const std::uint32_t n = static_cast<std::uint32_t>(j - i);
        const std::uint32_t at = first + static_cast<std::uint32_t>(sparse_indices[i]) * stride;
        // Each run is decoded into a scratch vector and then appended. A run that fails or yields
        // another stride returns 0, on which the caller drops the draw.
        if (decode_vertices(memory, at, vertex_type, n, sparse_vertices, bone_matrices) != stride)
            return 0;
        draw.vertices.insert(draw.vertices.end(), sparse_vertices.begin(), sparse_vertices.end());
        i = j;
    }
    // Every index came from this sorted list, so lower_bound finds an exact match and its position
    // is the packed vertex number.
    for (std::uint16_t& index : draw.indices)
        index = static_cast<std::uint16_t>(
            std::lower_bound(sparse_indices.begin(), sparse_indices.end(), index) -
            sparse_indices.begin());
    return stride;
}

namespace {

// The registers a lit draw's trace keys on and prints: the light enables to the fog enable, the
// block from the shading to the light mode, and on from there to the last light's colours.
constexpr std::uint32_t kEnablesFirst = ge_number(GeCommand::light0_enable);
constexpr std::uint32_t kEnablesLast = ge_number(GeCommand::fog_enable);
constexpr std::uint32_t kMaterialFirst = ge_number(GeCommand::shade_mode);
constexpr std::uint32_t kMaterialLast = ge_number(GeCommand::light_mode);
constexpr std::uint32_t kLightsLast = ge_number(GeCommand::light3_specular);

}  // namespace

// Prints each distinct lit setup once and counts its repeats. The vertices must not be empty,
// since the first one is printed.
void GeState::trace_lit_draw() {
    auto& keys = traces_seen.lit_draws;
    std::vector<std::uint32_t> key;
    // The key leaves out the registers past the light mode, so draws that differ just in those
    // count as one setup.
    key.reserve(24);
    key.push_back(vertex_type);
    for (std::uint32_t r = kEnablesFirst; r <= kEnablesLast; ++r) key.push_back(regs[r]);
    for (std::uint32_t r = kMaterialFirst; r <= kMaterialLast; ++r) key.push_back(regs[r]);
    auto [it, inserted] = keys.try_emplace(std::move(key), 0);
    ++it->second;
    // Past 256 setups new ones are still counted but no longer printed, which bounds the output.
    if (!inserted || keys.size() > 256) return;
    const Vertex& v = draw.vertices.front();
    std::ostringstream text;
    text << "[lit-draw] vtype=0x" << std::hex << vertex_type << std::dec
         << " verts=" << draw.vertices.size() << " n0=(" << v.nx << "," << v.ny << "," << v.nz
         << ") c0=0x" << std::hex << v.color << " regs";
    // The stream is still in hex from the colour above, so register numbers and values both print
    // in hex.
    for (std::uint32_t r = kEnablesFirst; r <= kEnablesLast; ++r)
        text << ' ' << r << ':' << regs[r];
    // Zero registers are skipped here, so one missing from the line held 0.
    for (std::uint32_t r = kMaterialFirst; r <= kLightsLast; ++r)
        if (regs[r] != 0) text << ' ' << r << ':' << regs[r];
    text << '\n';
    std::fputs(text.str().c_str(), stdout);
}

}  // namespace varnel::gpu
