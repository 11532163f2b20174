#pragma once
// The part the renderer's graphics pipelines share: triangle lists, one viewport and scissor,
// filled polygons, one sample and one colour attachment; and the shader modules they are made of.

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace varnel::gpu {

// What differs between the game pass's pipelines and the interface pass's.
struct PipelineParts {
    VkShaderModule vertex = VK_NULL_HANDLE;
    VkShaderModule fragment = VK_NULL_HANDLE;
    const VkSpecializationInfo* fragment_constants = nullptr;
    const VkPipelineVertexInputStateCreateInfo* input = nullptr;
    VkCullModeFlags cull = VK_CULL_MODE_NONE;
    VkFrontFace front_face = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    const VkPipelineDepthStencilStateCreateInfo* depth = nullptr;
    const VkPipelineColorBlendAttachmentState* blend = nullptr;
    const VkDynamicState* dynamic_states = nullptr;
    std::uint32_t dynamic_state_count = 0;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkRenderPass pass = VK_NULL_HANDLE;
};

VkResult create_graphics_pipeline(VkDevice device, VkPipelineCache cache,
                                  const PipelineParts& parts, VkPipeline& out);

bool create_shader(VkDevice device, const std::uint32_t* words, std::size_t bytes,
                   VkShaderModule& out, std::string& error);

}  // namespace varnel::gpu
