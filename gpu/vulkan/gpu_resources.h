#pragma once
// The shared GPU resources: vertex and index buffers with their regions, descriptor layouts,
// pool and samplers, the render passes and shader modules, and the texture staging buffer.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

struct DeviceContext;

struct GpuResources {
    VkRenderPass main_pass = VK_NULL_HANDLE;
    std::array<VkRenderPass, 4> pass_variants{};
    VkShaderModule vertex_shader = VK_NULL_HANDLE;
    VkShaderModule decode_shader = VK_NULL_HANDLE;
    VkShaderModule fragment_shader = VK_NULL_HANDLE;
    StagingBuffer check_buffer;
    VkDescriptorSetLayout texture_layout = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool = VK_NULL_HANDLE;
    VkDescriptorSetLayout uniform_layout = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout = VK_NULL_HANDLE;
    VkDescriptorSet uniform_set = VK_NULL_HANDLE;
    VkDeviceSize uniform_alignment = 256;
    VkSampler linear_repeat = VK_NULL_HANDLE;
    VkSampler nearest_repeat = VK_NULL_HANDLE;
    VkSampler linear_clamp = VK_NULL_HANDLE;
    VkSampler nearest_clamp = VK_NULL_HANDLE;
    StagingBuffer vertex_buffer;
    std::uint32_t vertex_memory_type = 0;
    StagingBuffer index_buffer;
    std::uint32_t region = 0;
    std::uint32_t next_region = 0;
    VkDeviceSize vertex_offset = 0;
    VkDeviceSize index_offset = 0;
    VkDeviceSize vertex_limit = vertex_region_size;
    VkDeviceSize index_limit = index_region_size;
    StagingBuffer texture_upload;
    VkDeviceSize texture_upload_size = 0;
    VkDeviceSize texture_upload_offset = 0;

    // Start-up steps, in order; each reports its first failing call through `error`.
    bool create_passes(const DeviceContext& core, std::string& error);
    // `checked`: the decode shader that writes its output for the decode check.
    bool create_shaders(const DeviceContext& core, bool checked, std::string& error);
    bool create_layouts(const DeviceContext& core, std::string& error);
    void create_samplers(const DeviceContext& core);
    bool create_buffers(DeviceContext& core, bool checked, std::string& error);
};

}  // namespace varnel::gpu
