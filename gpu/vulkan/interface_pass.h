#pragma once
// The interface pass: Dear ImGui's render pass, framebuffers and descriptor pool, and the
// interface images drawn by a pipeline of ours.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

struct InterfacePass {
    VkRenderPass ui_pass = VK_NULL_HANDLE;
    std::vector<VkFramebuffer> ui_framebuffers;
    VkDescriptorPool ui_descriptor_pool = VK_NULL_HANDLE;
    bool ui_ready = false;
    ImDrawData* ui_draw_data = nullptr;
    std::vector<std::unique_ptr<UiImage>> ui_images;
    VkPipelineLayout ui_image_layout = VK_NULL_HANDLE;
    VkPipeline ui_image_pipeline = VK_NULL_HANDLE;
    VkCommandBuffer ui_image_commands = VK_NULL_HANDLE;
    ImDrawData* ui_image_draw = nullptr;
    // Vulkan objects held for registered interface textures (images with their memory, view and
    // set, and the fences retired ones wait on), for the tests' leak checks.
    std::int64_t ui_texture_objects = 0;
};

}  // namespace varnel::gpu
