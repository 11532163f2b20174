#pragma once
// Draw recording: the uniform blocks last written, the bound state, the submission's scratch,
// the decode check's tally and the traced vertex statistics of the frame.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

struct DrawRecording {
    // Vertex statistics of the current frame's transform draws, for tracing: every vertex, those
    // behind the eye (clip w <= 0; the others are in front) and those inside the unit cube.
    std::uint64_t traced_vertices = 0;
    std::uint64_t traced_behind = 0;
    std::uint64_t traced_onscreen = 0;
    std::uint64_t traced_draws = 0;
    float bounds_min[3] = {1e30f, 1e30f, 1e30f};
    float bounds_max[3] = {-1e30f, -1e30f, -1e30f};
    std::map<std::uint32_t, std::uint32_t> transformed_draws;
    bool gpu_decode_checked = false;
    // Uniform blocks last written by draw submission; frame begin forgets them.
    std::array<std::uint8_t, 544> raw_block{};
    std::uint32_t raw_offset = 0;
    std::uint32_t raw_size = 0;
    bool raw_written = false;
    std::uint32_t environment_generation = 0;
    std::uint32_t environment_offset = 0;
    std::array<std::uint8_t, 144> object_block{};
    std::uint32_t object_offset = 0;
    bool object_written = false;
    std::uint32_t material_generation = 0;
    std::array<std::array<float, 4>, 4> material{};
    CheckTally check_tally;
    VkPipeline bound_pipeline = VK_NULL_HANDLE;
    VkDescriptorSet bound_texture_set = VK_NULL_HANDLE;
    std::array<std::uint32_t, 3> bound_offsets{};
    bool state_bound = false;
    // Scratch of draw submission, texture lookup and framebuffer read-back.
    std::vector<GpuVertex> cpu_vertices;
    std::vector<std::uint16_t> scratch_indices;
    std::vector<Vertex> scratch_vertices;
    std::vector<std::uint16_t> converted_indices;
    std::uint64_t direct_compared = 0;
    std::uint64_t direct_differed = 0;
    std::uint64_t draws_submitted = 0;
    // Draw submission (draw_submit.cpp): its state, made on first use.
    std::shared_ptr<DrawSubmission> submission;
};

}  // namespace varnel::gpu
