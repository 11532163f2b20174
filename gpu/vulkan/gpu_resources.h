#pragma once
// The shared GPU resources: vertex and index buffers with their regions, descriptor layouts,
// pool and samplers, the render passes and shader modules, and the texture staging buffer.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

class DeviceContext;

class GpuResources {
public:
    // Start-up steps, in order; each reports its first failing call through `error`.
    bool create_passes(const DeviceContext& core, std::string& error);
    // `checked`: the decode shader that writes its output for the decode check.
    bool create_shaders(const DeviceContext& core, bool checked, std::string& error);
    bool create_layouts(const DeviceContext& core, std::string& error);
    void create_samplers(const DeviceContext& core);
    bool create_buffers(DeviceContext& core, bool checked, std::string& error);
    // Shutdown: the vertex, index, check and texture staging buffers.
    void destroy_buffers(DeviceContext& core);

    // The game pass, and the one of a clear variant (`bits`: colour 1, depth 2) when there is one.
    VkRenderPass main_pass() const { return main_pass_; }
    VkRenderPass pass_for(std::uint32_t bits) const {
        return pass_variants_[bits] ? pass_variants_[bits] : main_pass_;
    }
    const std::array<VkRenderPass, 4>& pass_variants() const { return pass_variants_; }
    VkShaderModule vertex_shader() const { return vertex_shader_; }
    VkShaderModule decode_shader() const { return decode_shader_; }
    VkShaderModule fragment_shader() const { return fragment_shader_; }
    const VkDescriptorSetLayout& texture_layout() const { return texture_layout_; }
    VkDescriptorSetLayout uniform_layout() const { return uniform_layout_; }
    VkDescriptorPool descriptor_pool() const { return descriptor_pool_; }
    VkPipelineLayout pipeline_layout() const { return pipeline_layout_; }
    const VkDescriptorSet& uniform_set() const { return uniform_set_; }
    VkDeviceSize uniform_alignment() const { return uniform_alignment_; }
    // Textures repeat, framebuffer textures clamp; sharp ones sample the nearest texel.
    VkSampler repeat_sampler(bool sharp) const { return sharp ? nearest_repeat_ : linear_repeat_; }
    VkSampler clamp_sampler(bool sharp) const { return sharp ? nearest_clamp_ : linear_clamp_; }

    // The decode check's output (mapped), the vertex and index buffers.
    const StagingBuffer& check_buffer() const { return check_buffer_; }
    // The decode check reads `mapped` as its output (tests fill it by hand).
    void use_check_output(void* mapped) { check_buffer_.mapped = mapped; }
    const StagingBuffer& vertex_buffer() const { return vertex_buffer_; }
    const StagingBuffer& index_buffer() const { return index_buffer_; }
    std::uint32_t vertex_memory_type() const { return vertex_memory_type_; }

    // The vertex and index regions: the frame's region and the next recorded frame's, and how
    // far each buffer is used within the region.
    std::uint32_t region() const { return region_; }
    std::uint32_t next_region() const { return next_region_; }
    // The region after the current one becomes the next recorded frame's.
    void advance_next_region() { next_region_ = (region_ + 1) % 3; }
    void enter_region(std::uint32_t new_region);
    VkDeviceSize vertex_offset() const { return vertex_offset_; }
    VkDeviceSize vertex_limit() const { return vertex_limit_; }
    VkDeviceSize index_offset() const { return index_offset_; }
    VkDeviceSize index_limit() const { return index_limit_; }
    // The region's vertex buffer is used up to `end`.
    void use_vertices_to(VkDeviceSize end) { vertex_offset_ = end; }
    // The next indices start on a multiple of `alignment`; `bytes` of them are used.
    void align_indices(VkDeviceSize alignment) {
        index_offset_ = (index_offset_ + alignment - 1) / alignment * alignment;
    }
    void use_indices(VkDeviceSize bytes) { index_offset_ += bytes; }

    // The synchronous texture uploads' staging buffer, remade with `size` bytes when it holds
    // fewer than `length`; null when it cannot be made.
    StagingBuffer* texture_staging(DeviceContext& core, VkDeviceSize length, VkDeviceSize size);

private:
    VkRenderPass main_pass_ = VK_NULL_HANDLE;
    std::array<VkRenderPass, 4> pass_variants_{};
    VkShaderModule vertex_shader_ = VK_NULL_HANDLE;
    VkShaderModule decode_shader_ = VK_NULL_HANDLE;
    VkShaderModule fragment_shader_ = VK_NULL_HANDLE;
    StagingBuffer check_buffer_;
    VkDescriptorSetLayout texture_layout_ = VK_NULL_HANDLE;
    VkDescriptorPool descriptor_pool_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout uniform_layout_ = VK_NULL_HANDLE;
    VkPipelineLayout pipeline_layout_ = VK_NULL_HANDLE;
    VkDescriptorSet uniform_set_ = VK_NULL_HANDLE;
    VkDeviceSize uniform_alignment_ = 256;
    VkSampler linear_repeat_ = VK_NULL_HANDLE;
    VkSampler nearest_repeat_ = VK_NULL_HANDLE;
    VkSampler linear_clamp_ = VK_NULL_HANDLE;
    VkSampler nearest_clamp_ = VK_NULL_HANDLE;
    StagingBuffer vertex_buffer_;
    std::uint32_t vertex_memory_type_ = 0;
    StagingBuffer index_buffer_;
    std::uint32_t region_ = 0;
    std::uint32_t next_region_ = 0;
    VkDeviceSize vertex_offset_ = 0;
    VkDeviceSize index_offset_ = 0;
    VkDeviceSize vertex_limit_ = vertex_region_size;
    VkDeviceSize index_limit_ = index_region_size;
    StagingBuffer texture_upload_;
    VkDeviceSize texture_upload_size_ = 0;
};

}  // namespace varnel::gpu
