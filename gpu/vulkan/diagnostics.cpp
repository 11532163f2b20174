// GPU breadcrumbs, the lost-device report and the GPU vertex-decode check.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "gpu/vulkan/renderer_impl.h"

namespace varnel::gpu {

// The label is built only when breadcrumbs are on, so the usual case costs one test. Text "sky" in
// frame 12 becomes "sky (frame 12)".
void DeviceContext::breadcrumb(VkCommandBuffer cmd, const std::string& text, std::uint64_t frame) {
    if (!breadcrumbs_on()) return;
    write_breadcrumb(cmd, text + " (frame " + std::to_string(frame) + ")");
}

// Compares the vertices the GPU wrote to the mapped check buffer with the slot's reference
// vertices and adds the outcome to a running tally. The GPU must have finished the slot's frame
// before this is called.
void DrawRecording::compare_gpu_decode(const GpuResources& bufs, FrameSlot& s,
                                       std::uint64_t frame) {
    if (!gpu_decode_checked_ || !bufs.check_buffer().mapped) return;
    const auto* out = static_cast<const float*>(bufs.check_buffer().mapped);
    // The buffer is counted in vectors of four floats (16 bytes), and each vertex takes three of
    // them.
    const std::size_t vectors = check_buffer_size / 16;
    CheckTally& t = check_tally_;
    for (const CheckedDraw& draw : s.checked_draws) {
        ++t.draws;
        const int row = (draw.vertex_type & 0x600) ? 1 : 0;
        for (std::uint32_t i = 0; i < draw.count; ++i) {
            const std::size_t ref_index = std::size_t(draw.first_reference) + i;
            // Vertices with no reference are passed over one by one, as a later one in the same
            // draw may have one.
            if (ref_index >= s.vertex_checked.size() || !s.vertex_checked[ref_index]) continue;
            const std::size_t at = std::size_t(draw.first_output) + 3 * std::size_t(i);
            // `at` grows with i, so once a vertex doesn't fit, none of the draw's remaining ones
            // can. With first_output 30 and i 2, `at` is 36 and the vertex starts at float 144.
            if (at + 3 > vectors) break;
            const GpuVertex& v = s.reference_vertices[ref_index];
            // Must match the GPU's output order: u fills the fourth place after the position and v
            // the one after the normal. Colour bytes become 0 to 1.
            const float expected[12] = {v.x,
                                        v.y,
                                        v.z,
                                        v.u,
                                        v.nx,
                                        v.ny,
                                        v.nz,
                                        v.v,
                                        v.color[0] / 255.0f,
                                        v.color[1] / 255.0f,
                                        v.color[2] / 255.0f,
                                        v.color[3] / 255.0f};
            const float* got = out + at * 4;
            // Position and normal errors are measured against the largest of their three
            // components, other values against themselves, and never against less than 1. At
            // position (200, 0.5, 3) an error of 0.0001 in y counts as 5e-7.
            auto group_scale = [&](int j) {
                auto largest = [&](int a, int b) {
                    double m = 1.0;
                    for (int k = a; k <= b; ++k) m = std::max(m, double(std::fabs(expected[k])));
                    return m;
                };
                if (j <= 2) return largest(0, 2);
                if (j >= 4 && j <= 6) return largest(4, 6);
                return largest(j, j);
            };
            bool differs = false;
            double m = 0;
            for (int j = 0; j < 12; ++j) {
                if (got[j] == expected[j]) continue;
                differs = true;
                ++t.mismatches[row][j];
                const double rel = std::fabs(double(got[j]) - double(expected[j])) / group_scale(j);
                // std::max(m, NaN) would return m and hide the NaN, so it is turned into infinity,
                // which exceeds either limit.
                m = std::isnan(rel) ? INFINITY : std::max(m, rel);
            }
            // Every vertex counted here ends up in exactly one of exact, within_rounding or
            // differed.
            ++t.vertices;
            if (!differs) {
                ++t.exact;
                continue;
            }
            // Row 1 is allowed ten times the error of row 0.
            if (m <= (row ? 1e-5 : 1e-6)) {
                ++t.within_rounding;
            } else {
                ++t.differed;
                // The limit of 20 lines applies to the whole tally, not to each frame.
                if (t.differed <= 20) {
                    char line[256];
                    std::snprintf(line, sizeof line,
                                  "[gpu-decode-check] vertex type 0x%x vertex %u differs by %g: "
                                  "got (%g, %g, %g) expected (%g, %g, %g)",
                                  draw.vertex_type, i, m, got[0], got[1], got[2], expected[0],
                                  expected[1], expected[2]);
                    std::cout << line << "\n";
                }
            }
            t.largest = std::max(t.largest, m);
        }
    }
    // Emptied so that the slot's next frame starts afresh; the tally is kept.
    s.checked_draws.clear();
    s.reference_vertices.clear();
    s.vertex_checked.clear();
    s.check_position = 0;
    // Totals since the start, printed on frames divisible by 300.
    if (t.draws != 0 && frame % 300 == 0) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "[gpu-decode-check] %llu draws, %llu vertices: %llu exact, %llu within "
                      "rounding (largest %g), %llu differed",
                      (unsigned long long)t.draws, (unsigned long long)t.vertices,
                      (unsigned long long)t.exact, (unsigned long long)t.within_rounding, t.largest,
                      (unsigned long long)t.differed);
        std::cout << line << "\n";
        for (int row = 0; row < 2; ++row) {
            std::cout << "[gpu-decode-check] inexact " << (row ? "skinned" : "unskinned") << ":";
            // Twelve counts, in the order of `expected`.
            for (std::uint64_t c : t.mismatches[row]) std::cout << " " << c;
            std::cout << "\n";
        }
    }
}

}  // namespace varnel::gpu
