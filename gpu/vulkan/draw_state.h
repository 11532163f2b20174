#pragma once
// What a draw's guest render state becomes on the host: the pipeline key, the push constants,
// the uniform blocks, the viewport, the scissor and the blend constants.

#include <array>
#include <cstdint>

#include "gpu/ge/draw_call.h"
#include "gpu/vulkan/pipeline_key.h"
#include "gpu/vulkan/primitives.h"

namespace varnel::gpu {

// Blend factor codes the renderer adds to the graphics engine's 0..10.
inline constexpr std::uint32_t factor_fixed = 10;
inline constexpr std::uint32_t factor_one = 16;
inline constexpr std::uint32_t factor_zero = 17;
inline constexpr std::uint32_t factor_one_minus_constant = 18;

// The graphics engine's comparison code for "always"; 0 is "never".
inline constexpr std::uint32_t compare_always = 1;

struct DrawSwitches {
    bool lighting = false;
    bool fog = false;
    bool material = false;
};
DrawSwitches draw_switches(const DrawCall& draw);

PipelineKey pipeline_key_for(const DrawCall& draw);

// Fixed colour A when the key's source factor is the fixed one, else B; alpha 1.
std::array<float, 4> blend_constants(const PipelineKey& key, const DrawCall& draw);

struct Viewport {
    float x = 0, y = 0, width = 0, height = 0, min_depth = 0, max_depth = 1;
};
Viewport viewport_for(const DrawCall& draw, float width, float height);

struct Scissor {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};
Scissor scissor_for(const ViewportState& viewport, float width, float height,
                    const Squeeze* squeeze);

// out = a x b (row i of out is row i of a times b).
std::array<float, 16> multiply_matrices(const float* a, const float* b);

inline constexpr std::size_t lights_block_size = 496;
inline constexpr std::size_t object_block_size = 144;
inline constexpr std::size_t push_size = 128;

using LightsBlock = std::array<float, lights_block_size / 4>;
using MaterialBlock = std::array<std::array<float, 4>, 4>;
using ObjectBlock = std::array<float, object_block_size / 4>;
using PushBlock = std::array<float, push_size / 4>;

LightsBlock lights_block(const DrawCall& draw);
MaterialBlock material_block(const DrawCall& draw);
ObjectBlock object_block(const DrawCall& draw, const MaterialBlock& material);
PushBlock push_constants(const DrawCall& draw, const DrawSwitches& switches);

// Remembers which uniform blocks this frame already holds, so that unchanged ones are written
// once. A frame start and a framebuffer read-back forget everything.
class UniformCache {
public:
    // True when the lights block of this generation must be written now.
    bool lights_needed(std::uint64_t generation);
    // True when this object block differs from the last one written (and remembers it).
    bool object_needed(const ObjectBlock& block);
    void forget();

private:
    std::uint64_t lights_generation_ = 0;
    bool lights_valid_ = false;
    ObjectBlock object_{};
    bool object_valid_ = false;
};

}  // namespace varnel::gpu
