// Bezier and spline patches: the control points are decoded like a PRIM's vertices, the surface
// is evaluated at the sample grid on the CPU and drawn as one tessellated draw.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>

#include "gpu/ge/ge_state.h"
#include "gpu/ge/vertex_decode.h"
#include "profile/env.h"
#include "runtime/memory/memory.h"

namespace varnel::gpu {

namespace {

// Turns a patch command into a single DrawCall. draw_patch checks the control grid, picks the
// number of samples, loads the control points through the PRIM decoder, computes one weight table
// per direction, and blends 16 points for each sample before joining the samples with indices. It
// shares draw, the vertex and index addresses and the counters with the PRIM path, so it resets
// the raw vertex fields itself. The addresses move on only after the control points have been
// decoded.
constexpr std::uint32_t kIndexSize[4] = {0, 1, 2, 4};
// Samples of one patch draw; its indices are 16 bits wide.
constexpr std::uint64_t kMaxSamples = 65535;

bool trace_patches() {
    static const bool on = env_set("TRACE_PATCHES");
    return on;
}

using PatchKey = std::array<std::uint32_t, 6>;

void trace_patch(std::map<PatchKey, std::uint64_t>& seen, const PatchKey& key,
                 std::uint32_t u_samples, std::uint32_t v_samples) {
    auto [it, inserted] = seen.try_emplace(key, 0);
    ++it->second;
    // Repeats are counted without printing, and so are new keys once more than 64 are known.
    if (!inserted || seen.size() > 64) return;
    std::printf("[patch] %s data=0x%x div=0x%x prim=0x%x facing=0x%x vtype=0x%x -> %ux%u samples\n",
                key[0] == ge_number(GeCommand::spline) ? "spline" : "bezier", key[1], key[2],
                key[3], key[4], key[5], u_samples, v_samples);
}

using SampleWeights = PatchSampleWeights;

// Neighbouring cubic segments share their end point, so each starts three control points after the
// last. With 2 patches and 4 divisions there are 9 samples: sample 4 is segment 1 at t = 0, and
// sample 8 is segment 1 at t = 1, which lands on control point 6.
void bezier_weights(std::uint32_t patches, std::uint32_t divisions, std::uint32_t samples,
                    std::vector<SampleWeights>& out) {
    out.resize(samples);
    for (std::uint32_t i = 0; i < samples; ++i) {
        // Without the clamp the last sample would open a segment beyond the final control point.
        const std::uint32_t segment = std::min(patches - 1, i / divisions);
        const float t = static_cast<float>(i - segment * divisions) / static_cast<float>(divisions);
        const float s = 1.0f - t;
        out[i].first = static_cast<std::int32_t>(segment * 3);
        out[i].weight[0] = s * s * s;
        out[i].weight[1] = 3.0f * t * s * s;
        out[i].weight[2] = 3.0f * t * t * s;
        out[i].weight[3] = t * t * t;
    }
}

// Uniform cubic B-spline basis by the Cox-de Boor recursion; an open end repeats its knot so
// that the surface reaches the corner control point.
void spline_weights(std::uint32_t count, std::uint32_t divisions, std::uint32_t samples,
                    bool start_open, bool end_open, std::vector<SampleWeights>& out) {
    std::array<float, 255 + 4> knot{};  // counts are 8-bit
    // Knot j is j - 3, so the surface runs from knot[3] = 0 to knot[count] = count - 3, one unit
    // per patch.
    for (std::uint32_t j = 0; j < count + 4; ++j) knot[j] = static_cast<float>(j) - 3.0f;
    // knot[3] is already 0, so four equal knots meet at the start. The first sample then has the
    // weights 1, 0, 0, 0 and sits on the corner point; a closed start gives 1/6, 4/6, 1/6, 0
    // there.
    if (start_open) knot[0] = knot[1] = knot[2] = 0.0f;
    // knot[count] already holds this value, so the end too gets four equal knots.
    if (end_open)
        for (std::uint32_t j = count + 1; j <= count + 3; ++j)
            knot[j] = static_cast<float>(count) - 3.0f;
    out.resize(samples);
    for (std::uint32_t i = 0; i < samples; ++i) {
        const float x = static_cast<float>(i) / static_cast<float>(divisions);
        // x is never negative, so the cast rounds down to the knot interval that holds the sample.
        int span = static_cast<int>(x) + 3;
        // The last sample lies exactly on the closing knot and would fall into the interval after
        // it. With 5 points and 2 divisions, sample 4 has x = 2 and span 5, which is brought back
        // to 4.
        span = std::min(span, static_cast<int>(count) - 1);
        span = std::max(span, 3);
        float n[4] = {1.0f, 0, 0, 0};
        float left[4] = {}, right[4] = {};
        // Each pass raises the degree by one, up to cubic, in place: saved carries the share of
        // the old weight that belongs to the next entry.
        for (int j = 1; j <= 3; ++j) {
            left[j] = x - knot[span + 1 - j];
            right[j] = knot[span + j] - x;
            float saved = 0.0f;
            for (int r = 0; r < j; ++r) {
                const float d = right[r + 1] + left[j - r];
                // Repeated knots can have no distance between them; such a term counts as zero
                // instead of dividing by zero.
                const float temp = d == 0.0f ? 0.0f : n[r] / d;
                n[r] = saved + right[r + 1] * temp;
                saved = left[j - r] * temp;
            }
            n[j] = saved;
        }
        // span is at most count - 1, so the four points from first on stay inside the control row.
        out[i].first = span - 3;
        std::copy(n, n + 4, out[i].weight);
    }
}

}  // namespace

void GeState::draw_patch(const quorvex::GuestMemory& memory, std::uint32_t opcode,
                         std::uint32_t argument) {
    const bool spline = opcode == ge_number(GeCommand::spline);
    const std::uint32_t u_count = argument & 0xFF, v_count = (argument >> 8) & 0xFF;
    // A cubic needs four control points in each direction.
    if (u_count < 4 || v_count < 4 || vertex_address == 0) return;
    // Bezier segments share end points, so a side must have 3k + 1 points: 4, 7, 10 and so on.
    if (!spline && ((u_count - 1) % 3 != 0 || (v_count - 1) % 3 != 0)) return;

    const std::uint32_t divisions = reg(GeCommand::patch_divisions);
    // A division count of 0 is taken as 1, which also keeps the weight functions from dividing by
    // zero.
    std::uint32_t u_div = std::max(divisions & 0xFF, 1u);
    std::uint32_t v_div = std::max((divisions >> 8) & 0xFF, 1u);
    // Each further spline point adds a patch, while a Bezier patch takes three more: 7 points make
    // 4 spline patches or 2 Bezier patches.
    const std::uint32_t u_patches = spline ? u_count - 3 : (u_count - 1) / 3;
    const std::uint32_t v_patches = spline ? v_count - 3 : (v_count - 1) / 3;
    std::uint32_t u_samples = u_patches * u_div + 1, v_samples = v_patches * v_div + 1;
    // Lowers the finer direction step by step until the samples fit 16-bit indices. A 7 by 7
    // spline with 64 divisions each way has 257 * 257 = 66049 samples; one step in u gives 253 *
    // 257 = 65021. The larger count is the one reduced, so neither reaches 0, and even a 255 by
    // 255 spline fits at one division, with 253 * 253 = 64009.
    while (std::uint64_t{u_samples} * v_samples > kMaxSamples && (u_div > 1 || v_div > 1)) {
        if (u_div < v_div)
            --v_div;
        else
            --u_div;
        u_samples = u_patches * u_div + 1;
        v_samples = v_patches * v_div + 1;
    }
    const std::uint32_t patch_prim = reg(GeCommand::patch_primitive) & 3;
    const bool facing = (reg(GeCommand::patch_facing) & 1) != 0;
    // The key holds the register's own division value, while the printed sample counts are those
    // left after the reduction above.
    if (trace_patches())
        trace_patch(traces_seen.patches,
                    {opcode, argument, divisions, reg(GeCommand::patch_primitive),
                     reg(GeCommand::patch_facing), vertex_type},
                    u_samples, v_samples);

    // The vertex format and, without indices, the control points' range are checked before any
    // per-point work: a list that loops over a patch it cannot draw must cost little per pass.
    const std::uint32_t stride =
        decode_vertices(memory, vertex_address, vertex_type, 0, control_points, nullptr);
    if (stride == 0) return;

    // Control indices, full 32-bit values; without an index format they count up from 0.
    const std::uint32_t n = u_count * v_count;
    const std::uint32_t index_format = (vertex_type >> 11) & 3;
    const bool indexed = index_format != 0 && index_address != 0;
    if (!indexed && !memory.contains(vertex_address, std::uint64_t{n} * stride)) return;
    patch_indices.resize(n);
    std::uint32_t lo = 0, hi = n - 1;
    if (indexed) {
        const std::uint32_t size = kIndexSize[index_format];
        if (!memory.contains(index_address, std::uint64_t{n} * size)) return;
        lo = 0xFFFFFFFF, hi = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t at = index_address + i * size;
            const std::uint32_t value = size == 1   ? memory.load8(at)
                                        : size == 2 ? memory.load16(at)
                                                    : memory.load32(at);
            patch_indices[i] = value;
            lo = std::min(lo, value);
            hi = std::max(hi, value);
        }
    } else {
        for (std::uint32_t i = 0; i < n; ++i) patch_indices[i] = i;
    }

    // 64 bits: a wide index span times the stride must not wrap into a small mapped range.
    const std::uint64_t first64 = vertex_address + std::uint64_t{lo} * stride;
    const std::uint64_t span = std::uint64_t{hi} - lo + 1;
    if (first64 > 0xFFFFFFFFull ||
        !memory.contains(static_cast<std::uint32_t>(first64), span * stride))
        return;
    // A compact range is decoded in one go, and patch_indices keep their values; the blend below
    // subtracts lo to find a point.
    if (span <= n) {
        if (decode_vertices(memory, static_cast<std::uint32_t>(first64), vertex_type,
                            static_cast<std::uint32_t>(span), control_points, bone_matrices) == 0 ||
            control_points.size() < span)
            return;
    } else {
        // Indices far apart: decode the points the patch names, not the millions between them.
        std::vector<Vertex> one;
        control_points.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t at = vertex_address + patch_indices[i] * stride;
            if (decode_vertices(memory, at, vertex_type, 1, one, bone_matrices) == 0 || one.empty())
                return;
            control_points[i] = one.front();
            // The points now lie in patch order, so the indices are renumbered to count up from 0,
            // and lo has to become 0 to match. A point named twice is simply decoded twice.
            patch_indices[i] = i;
        }
        lo = 0;
    }

    // As with PRIM, the next command can go on from here; with indices, the vertex address stays
    // put.
    if (indexed)
        index_address += n * kIndexSize[index_format];
    else
        vertex_address += n * stride;

    if (spline) {
        // Bits 16 and 17 of the argument open the start and end in u, bits 18 and 19 those in v. A
        // Bezier patch has no such flags, as it always reaches its corners.
        spline_weights(u_count, u_div, u_samples, argument & 0x10000, argument & 0x20000,
                       patch_u_weights);
        spline_weights(v_count, v_div, v_samples, argument & 0x40000, argument & 0x80000,
                       patch_v_weights);
    } else {
        bezier_weights(u_patches, u_div, u_samples, patch_u_weights);
        bezier_weights(v_patches, v_div, v_samples, patch_v_weights);
    }

    draw.vertices.clear();
    draw.indices.clear();
    fill_draw_state(draw);
    // Values 0 and 3 both give triangles.
    draw.prim = patch_prim == 2   ? PrimitiveType::points
                : patch_prim == 1 ? PrimitiveType::lines
                                  : PrimitiveType::triangles;
    draw.index_address = index_format != 0 ? index_address : 0;
    // This is the number of control points, not of the samples in draw.vertices.
    draw.count = n;
    // The samples exist only in draw.vertices, and the bone matrices were already passed to the
    // decoder for the control points, so the draw carries neither raw data nor bones.
    draw.raw_vertices = nullptr;
    draw.raw_count = 0;
    draw.raw_stride = 0;
    draw.bone_matrices = nullptr;
    draw.vertices.reserve(std::size_t{u_samples} * v_samples);

    const bool has_uv = (vertex_type & 3) != 0;
    const Vertex* points[16];
    float weights[16];
    for (std::uint32_t vi = 0; vi < v_samples; ++vi) {
        const SampleWeights& vw = patch_v_weights[vi];
        for (std::uint32_t ui = 0; ui < u_samples; ++ui) {
            const SampleWeights& uw = patch_u_weights[ui];
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k) {
                    // Control points are stored row by row along u. With 7 points per row, both
                    // firsts at 3, j = 1 and k = 2, the index is 4 * 7 + 5 = 33.
                    const std::uint32_t at = static_cast<std::uint32_t>(vw.first + j) * u_count +
                                             static_cast<std::uint32_t>(uw.first + k);
                    points[4 * j + k] = &control_points[patch_indices[at] - lo];
                    // Each direction's weights sum to 1, so the 16 products do too and the result
                    // is a weighted mean of the points.
                    weights[4 * j + k] = uw.weight[k] * vw.weight[j];
                }
            Vertex out;
            const auto blend = [&](float Vertex::*field) {
                float sum = 0.0f;
                for (int c = 0; c < 16; ++c) sum += weights[c] * (points[c]->*field);
                out.*field = sum;
            };
            for (float Vertex::*field :
                 {&Vertex::x, &Vertex::y, &Vertex::z, &Vertex::w, &Vertex::nx, &Vertex::ny,
                  &Vertex::nz, &Vertex::u, &Vertex::v})
                blend(field);
            // Without texture coordinates in the format, u and v run from 0 to 1 across the whole
            // surface, not per patch. There are at least two samples each way, so the divisor is
            // never 0.
            if (!has_uv) {
                out.u = static_cast<float>(ui) / static_cast<float>(u_samples - 1);
                out.v = static_cast<float>(vi) / static_cast<float>(v_samples - 1);
            }
            std::uint32_t color = 0;
            // Each 8-bit channel is blended on its own, since a sum over the packed value would
            // carry into the neighbouring channel. Adding 0.5 rounds to the nearest, and the clamp
            // keeps a full channel at 255 instead of spilling over.
            for (int shift = 0; shift < 32; shift += 8) {
                float sum = 0.0f;
                for (int c = 0; c < 16; ++c)
                    sum += static_cast<float>((points[c]->color >> shift) & 0xFF) * weights[c];
                const float value = std::clamp(sum + 0.5f, 0.0f, 255.0f);
                color |= static_cast<std::uint32_t>(value) << shift;
            }
            out.color = color;
            draw.vertices.push_back(out);
        }
    }

    const std::uint32_t us = u_samples;
    if (patch_prim == 1) {
        // Segments along the rows come first, then those along the columns. A 5 by 5 grid gives 20
        // of each, so 80 indices. Points need no indices and skip both branches.
        for (std::uint32_t vi = 0; vi < v_samples; ++vi)
            for (std::uint32_t ui = 0; ui + 1 < us; ++ui) {
                draw.indices.push_back(static_cast<std::uint16_t>(vi * us + ui));
                draw.indices.push_back(static_cast<std::uint16_t>(vi * us + ui + 1));
            }
        for (std::uint32_t ui = 0; ui < us; ++ui)
            for (std::uint32_t vi = 0; vi + 1 < v_samples; ++vi) {
                draw.indices.push_back(static_cast<std::uint16_t>(vi * us + ui));
                draw.indices.push_back(static_cast<std::uint16_t>((vi + 1) * us + ui));
            }
    } else if (patch_prim != 2) {
        // Two triangles for each grid cell, six indices in all.
        draw.indices.reserve(std::size_t{us - 1} * (v_samples - 1) * 6);
        for (std::uint32_t vi = 0; vi + 1 < v_samples; ++vi)
            for (std::uint32_t ui = 0; ui + 1 < us; ++ui) {
                // At most 65535 samples means the highest index is 65534, so none of these casts
                // loses bits.
                const auto a = static_cast<std::uint16_t>(vi * us + ui);
                const auto b = static_cast<std::uint16_t>(a + 1);
                const auto c = static_cast<std::uint16_t>((vi + 1) * us + ui);
                const auto d = static_cast<std::uint16_t>(c + 1);
                // Both rows split the cell along the diagonal from b to c. The second lists each
                // triangle in the opposite winding, so the facing bit decides which side of the
                // surface is the front.
                const std::uint16_t quad[2][6] = {{a, b, c, b, d, c}, {a, c, b, c, d, b}};
                draw.indices.insert(draw.indices.end(), quad[facing], quad[facing] + 6);
            }
    }

    ++draw_count;
    // Counts the evaluated samples, as the renderer receives them.
    vertex_count += draw.vertices.size();
    if (draw_sink) draw_sink(draw);
}

}  // namespace varnel::gpu
