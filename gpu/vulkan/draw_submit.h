#pragma once
// The state of draw submission kept in the renderer: the pending draw group, the uniform-block
// caches, the recorded dynamic state, and the test seams that stand in for the game profile.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "gpu/vulkan/draw_state.h"
#include "gpu/vulkan/renderer_impl.h"

namespace varnel::gpu {

// Everything one draw binds; equal states may share one indexed draw.
struct DrawStateA {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkDescriptorSet texture_set = VK_NULL_HANDLE;
    std::array<std::uint32_t, 3> offsets{};
    Viewport viewport;
    Scissor scissor;
    std::array<float, 4> blend_constants{};
    PushBlock push{};
};

bool same_state(const DrawStateA& a, const DrawStateA& b);

struct DrawGroup {
    bool open = false;
    std::uint64_t vertex_base = 0;
    std::uint64_t vertex_end = 0;
    std::uint64_t index_start = 0;
    std::uint32_t index_count = 0;
    std::uint32_t draw_count = 0;
    bool raw = false;
    std::uint32_t raw_stride = 0;
    bool skinned = false;  // its draws are skinned draws recorded for the in-between frames
};

struct DrawSubmission {
    // Replaces a guest draw by the draws it fills in; true when it did. The game profile's draw
    // hook when the submission is made; tests put their own.
    using Hook =
        std::function<bool(const DrawCall&, const quorvex::GuestMemory&, std::vector<DrawCall>&)>;
    Hook hook;
    bool replacing = false;
    // Pipeline look-ups that fail on purpose, for tests of the dropped-draw path.
    std::uint32_t failing_pipelines = 0;
    // Whether this look-up is one of them.
    bool fail_pipeline() {
        if (failing_pipelines == 0) return false;
        --failing_pipelines;
        return true;
    }

    DrawGroup group;
    UniformCache uniforms;
    std::uint32_t lights_offset = 0;
    std::uint32_t object_offset = 0;
    std::uint32_t decode_offset = 0;
    std::vector<std::uint8_t> decode_block;
    bool decode_valid = false;
    std::uint64_t material_generation = ~0ull;
    MaterialBlock material{};
    DrawStateA recorded;
    bool recorded_valid = false;
    bool offsets_bound = false;
    std::array<std::uint32_t, 3> bound_offsets{};

    std::vector<GpuVertex> expanded;
    std::vector<std::uint16_t> indices;
    std::vector<Vertex> compacted;
    std::vector<std::uint16_t> remap;

    std::uint64_t through_draws = 0;
    std::uint64_t transform_draws = 0;
    std::uint32_t present_polls = 0;

    // Forgets the caches and bindings that a frame start or a read-back invalidates.
    void forget() {
        uniforms.forget();
        decode_valid = false;
        recorded_valid = false;
        offsets_bound = false;
    }
};

// The process-wide count of draws dropped for want of space; reports the first and every 600th.
void report_out_of_space(const char* what);

// The load flags of a draw's render pass: 1 skips loading colour, 2 depth.
std::uint32_t pass_load_flags(const DrawCall& draw);

}  // namespace varnel::gpu
