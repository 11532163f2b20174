/*
 * Fills in the Vulkan structures for a graphics pipeline and for a shader module.
 * `create_graphics_pipeline` combines fixed state with what the caller varies through
 * `PipelineParts`, whose modules can come from `create_shader`. Neither function keeps anything:
 * the handles go out through `out`, and the caller owns them.
 */
#include "gpu/vulkan/pipeline_states.h"

#include "gpu/vulkan/renderer_impl.h"

namespace varnel::gpu {

// The pointers in `parts` need to stay valid only during the call, as Vulkan keeps none of them.
// The raw `VkResult` is returned, so the caller must check it before using `out`.
VkResult create_graphics_pipeline(VkDevice device, VkPipelineCache cache,
                                  const PipelineParts& parts, VkPipeline& out) {
    VkPipelineShaderStageCreateInfo stages[2] = {
        vk_struct<VkPipelineShaderStageCreateInfo>(
            VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO),
        vk_struct<VkPipelineShaderStageCreateInfo>(
            VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO)};
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = parts.vertex;
    stages[0].pName = "main";
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = parts.fragment;
    stages[1].pName = "main";
    // Only the fragment stage can be specialised; with null, the shader's own default constants
    // apply.
    stages[1].pSpecializationInfo = parts.fragment_constants;

    auto assembly = vk_struct<VkPipelineInputAssemblyStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    auto viewport = vk_struct<VkPipelineViewportStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    // Only the counts are set, without rectangles, so `parts.dynamic_states` has to name both
    // viewport and scissor, and they must be set while recording before a draw.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    auto raster = vk_struct<VkPipelineRasterizationStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = parts.cull;
    raster.frontFace = parts.front_face;
    // Vulkan requires 1.0 here unless wide lines are enabled, even though only filled triangles
    // are drawn; a zero would be invalid.
    raster.lineWidth = 1.0f;
    auto multisample = vk_struct<VkPipelineMultisampleStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    auto blend = vk_struct<VkPipelineColorBlendStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    // Must equal the number of colour attachments in the subpass, so `parts.pass` needs exactly
    // one in subpass 0.
    blend.attachmentCount = 1;
    blend.pAttachments = parts.blend;
    auto dynamic = vk_struct<VkPipelineDynamicStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    dynamic.dynamicStateCount = parts.dynamic_state_count;
    dynamic.pDynamicStates = parts.dynamic_states;

    auto info =
        vk_struct<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = parts.input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = parts.depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = parts.layout;
    info.renderPass = parts.pass;
    info.subpass = 0;
    // No allocator is given, so the pipeline must be destroyed without one too.
    return vkCreateGraphicsPipelines(device, cache, 1, &info, nullptr, &out);
}

// `bytes` is the size in bytes, not the number of words, and must be a multiple of 4: a shader of
// 300 words passes 1200. The module may be destroyed once the pipelines using it are made.
bool create_shader(VkDevice device, const std::uint32_t* words, std::size_t bytes,
                   VkShaderModule& out, std::string& error) {
    auto info = vk_struct<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    info.codeSize = bytes;
    info.pCode = words;
    return vk_check(vkCreateShaderModule(device, &info, nullptr, &out), "vkCreateShaderModule",
                    error);
}

}  // namespace varnel::gpu
