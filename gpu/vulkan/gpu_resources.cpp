// The shared GPU resources' start-up: render passes, shader modules, descriptor layouts and
// pool, samplers, and the vertex, index and check buffers with the uniform set.
#include <algorithm>

#include "gpu/vulkan/device_context.h"
#include "gpu/vulkan/gpu_resources.h"
#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/pipeline_states.h"
#include "profile/env.h"

namespace varnel::gpu {
namespace {

// The shader's words are compiled into the program, so nothing is loaded from disk at run time,
// and sizeof gives the length in bytes that create_shader is passed.
const std::uint32_t vertex_spirv[] = {
#include "gpu/vulkan/shaders/vertex_vert.spv.inc"
};
const std::uint32_t decode_spirv[] = {
#include "gpu/vulkan/shaders/gpu_decode_vert.spv.inc"
};
// Stands in for decode_spirv when create_shaders is asked for the checked variant; both end up in
// decode_shader_.
const std::uint32_t decode_check_spirv[] = {
#include "gpu/vulkan/shaders/gpu_decode_check_vert.spv.inc"
};
const std::uint32_t fragment_spirv[] = {
#include "gpu/vulkan/shaders/fragment_frag.spv.inc"
};

// The game pass: colour R8G8B8A8 and depth, each loaded unless the variant's bit says otherwise.
VkResult create_game_pass(VkDevice device, VkFormat depth, std::uint32_t dont_load,
                          VkRenderPass& out) {
    VkAttachmentDescription att[2]{};
    att[0].format = VK_FORMAT_R8G8B8A8_UNORM;
    att[1].format = depth;
    for (int i = 0; i < 2; ++i) {
        att[i].samples = VK_SAMPLE_COUNT_1_BIT;
        // Bit 0 stands for colour and bit 1 for depth. A value of 1 drops the old colour and loads
        // the depth, 2 does the reverse, and 3 drops both. Load operations do not affect render
        // pass compatibility, so pipelines made for one variant work with the others.
        att[i].loadOp =
            (dont_load >> i) & 1 ? VK_ATTACHMENT_LOAD_OP_DONT_CARE : VK_ATTACHMENT_LOAD_OP_LOAD;
        // Both attachments are stored in every variant, so a pass interrupted by a copy can be
        // continued by one that loads them.
        att[i].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        // Stencil values do not survive from one pass to the next.
        att[i].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        att[i].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    }
    // Initial and final layouts are equal, so the pass changes none. Code that moves a target to
    // another layout for a copy has to bring it back before the next pass begins.
    att[0].initialLayout = att[0].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    att[1].initialLayout = att[1].finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    VkAttachmentReference color{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkAttachmentReference depth_ref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &color;
    sub.pDepthStencilAttachment = &depth_ref;
    auto info = vk_struct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    info.attachmentCount = 2;
    info.pAttachments = att;
    info.subpassCount = 1;
    info.pSubpasses = &sub;
    return vkCreateRenderPass(device, &info, nullptr, &out);
}

// The nearest mipmap mode with a maxLod of 1 limits sampling to mip levels 0 and 1, without
// blending between them.
VkSampler make_sampler(VkDevice device, VkFilter filter, VkSamplerAddressMode mode) {
    auto info = vk_struct<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
    info.magFilter = info.minFilter = filter;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = info.addressModeV = info.addressModeW = mode;
    info.maxLod = 1.0f;
    VkSampler s = VK_NULL_HANDLE;
    vkCreateSampler(device, &info, nullptr, &s);
    return s;
}

}  // namespace

// The main pass loads both attachments and is required. The three variants that skip loads are
// optional: one that fails is left null, the others are still tried, and start-up goes on.
bool GpuResources::create_passes(const DeviceContext& core, std::string& error) {
    if (!vk_check(create_game_pass(core.device(), core.depth_format(), 0, main_pass_),
                  "vkCreateRenderPass", error))
        return false;
    if (!env_set("NO_CLEAR_LOAD"))
        for (std::uint32_t bits = 1; bits < 4; ++bits)
            if (create_game_pass(core.device(), core.depth_format(), bits, pass_variants_[bits]) !=
                VK_SUCCESS)
                pass_variants_[bits] = VK_NULL_HANDLE;
    return true;
}

bool GpuResources::create_shaders(const DeviceContext& core, bool checked, std::string& error) {
    if (!create_shader(core.device(), vertex_spirv, sizeof vertex_spirv, vertex_shader_, error))
        return false;
    // One decode module is kept, chosen by the flag, so the rest of the renderer need not know
    // which variant runs.
    if (!(checked ? create_shader(core.device(), decode_check_spirv, sizeof decode_check_spirv,
                                  decode_shader_, error)
                  : create_shader(core.device(), decode_spirv, sizeof decode_spirv, decode_shader_,
                                  error)))
        return false;
    return create_shader(core.device(), fragment_spirv, sizeof fragment_spirv, fragment_shader_,
                         error);
}

// Set 0 holds a single texture for the fragment shader and set 1 the uniforms and storage buffers.
// These layouts and the pool must exist before create_buffers, which allocates the uniform set
// from them.
bool GpuResources::create_layouts(const DeviceContext& core, std::string& error) {
    VkDescriptorSetLayoutBinding tex{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                     VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    auto linfo = vk_struct<VkDescriptorSetLayoutCreateInfo>(
        VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
    linfo.bindingCount = 1;
    linfo.pBindings = &tex;
    if (!vk_check(vkCreateDescriptorSetLayout(core.device(), &linfo, nullptr, &texture_layout_),
                  "vkCreateDescriptorSetLayout", error))
        return false;
    const VkShaderStageFlags both = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    // The first three bindings take their offset when the set is bound, so one set can serve draws
    // whose uniforms lie at different places in the vertex buffer. Binding 4 is for the check
    // buffer.
    VkDescriptorSetLayoutBinding uni[5] = {
        {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, both, nullptr},
        {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
        {2, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
        {3, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr},
        {4, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT, nullptr}};
    linfo.bindingCount = 5;
    linfo.pBindings = uni;
    if (!vk_check(vkCreateDescriptorSetLayout(core.device(), &linfo, nullptr, &uniform_layout_),
                  "vkCreateDescriptorSetLayout", error))
        return false;
    // Sized for 2113 sets of one texture each plus the one uniform set, which makes the 2114 of
    // maxSets. The three dynamic uniforms and two storage buffers cover exactly that one uniform
    // set, so a second could not be allocated.
    VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2113},
                                     {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 3},
                                     {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2}};
    auto pinfo =
        vk_struct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    // Allows single sets to be given back; without this flag the pool could only be reset as a
    // whole.
    pinfo.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pinfo.maxSets = 2114;
    pinfo.poolSizeCount = 3;
    pinfo.pPoolSizes = sizes;
    if (!vk_check(vkCreateDescriptorPool(core.device(), &pinfo, nullptr, &descriptor_pool_),
                  "vkCreateDescriptorPool", error))
        return false;
    // The order fixes the set numbers that shaders and bind calls use: textures 0, uniforms 1.
    VkDescriptorSetLayout set_layouts[2] = {texture_layout_, uniform_layout_};
    // 128 bytes is the least that Vulkan guarantees for push constants, so no limit has to be
    // checked.
    VkPushConstantRange push{both, 0, 128};
    auto plinfo =
        vk_struct<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
    plinfo.setLayoutCount = 2;
    plinfo.pSetLayouts = set_layouts;
    plinfo.pushConstantRangeCount = 1;
    plinfo.pPushConstantRanges = &push;
    return vk_check(vkCreatePipelineLayout(core.device(), &plinfo, nullptr, &pipeline_layout_),
                    "vkCreatePipelineLayout", error);
}

// Repeat and clamp each come in a linear and a nearest version, so a draw picks a ready sampler
// instead of making one.
void GpuResources::create_samplers(const DeviceContext& core) {
    linear_repeat_ = make_sampler(core.device(), VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_REPEAT);
    nearest_repeat_ =
        make_sampler(core.device(), VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_REPEAT);
    linear_clamp_ =
        make_sampler(core.device(), VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
    nearest_clamp_ =
        make_sampler(core.device(), VK_FILTER_NEAREST, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
}

// Creates the buffers and points the uniform set at them. Vertices, uniforms and the storage data
// read by the vertex shader share one buffer. The memory is host coherent, so CPU writes need no
// flush.
bool GpuResources::create_buffers(DeviceContext& core, bool checked, std::string& error) {
    const VkMemoryPropertyFlags host =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    if (!core.create_buffer(vertex_buffer_size,
                            VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                                VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
                                VK_BUFFER_USAGE_STORAGE_BUFFER_BIT,
                            host, vertex_buffer_, error, &vertex_memory_type_))
        return false;
    if (!core.create_buffer(index_buffer_size, VK_BUFFER_USAGE_INDEX_BUFFER_BIT, host,
                            index_buffer_, error))
        return false;

    const VkPhysicalDeviceLimits& limits = core.properties().limits;
    // At least 16, or more if the device asks for it: a limit of 4 gives 16 and a limit of 256
    // gives 256.
    uniform_alignment_ = std::max<VkDeviceSize>(16, limits.minUniformBufferOffsetAlignment);
    auto salloc =
        vk_struct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    salloc.descriptorPool = descriptor_pool_;
    salloc.descriptorSetCount = 1;
    salloc.pSetLayouts = &uniform_layout_;
    if (!vk_check(vkAllocateDescriptorSets(core.device(), &salloc, &uniform_set_),
                  "vkAllocateDescriptorSets", error))
        return false;
    core.check_vertex_storage(vertex_buffer_size);
    // The check buffer is optional. If it cannot be made, the error is discarded and start-up
    // continues without it.
    if (checked) {
        std::string ignored;
        if (!core.create_buffer(check_buffer_size, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, host,
                                check_buffer_, ignored))
            core.destroy_buffer(check_buffer_);
    }
    // The first three ranges are the window sizes that the dynamic offsets slide along the buffer,
    // so an offset plus its range must stay inside it. The fourth is cut to the device's storage
    // range limit and may therefore cover less than the full buffer.
    VkDescriptorBufferInfo infos[5] = {
        {vertex_buffer_.buffer, 0, 496},
        {vertex_buffer_.buffer, 0, 144},
        {vertex_buffer_.buffer, 0, 544},
        {vertex_buffer_.buffer, 0,
         std::min<VkDeviceSize>(vertex_buffer_size, limits.maxStorageBufferRange)},
        {check_buffer_.buffer, 0, VK_WHOLE_SIZE}};
    VkWriteDescriptorSet writes[5];
    // Without a check buffer, binding 4 is left unwritten, as a null buffer may not be written
    // here.
    std::uint32_t write_count = check_buffer_.buffer ? 5 : 4;
    for (std::uint32_t i = 0; i < write_count; ++i) {
        writes[i] = vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        writes[i].dstSet = uniform_set_;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType =
            i < 3 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        writes[i].pBufferInfo = &infos[i];
    }
    vkUpdateDescriptorSets(core.device(), write_count, writes, 0, nullptr);
    return true;
}

// The GPU must have finished with these buffers before they are destroyed.
void GpuResources::destroy_buffers(DeviceContext& core) {
    core.destroy_buffer(texture_upload_);
    core.destroy_buffer(vertex_buffer_);
    core.destroy_buffer(index_buffer_);
    core.destroy_buffer(check_buffer_);
}

// ---- regions and staging ----

void GpuResources::enter_region(std::uint32_t new_region) {
    // The space used is the old offset less the start of the old region: an offset 4096 bytes past
    // that start reports 4096. This has to come before the fields below are replaced.
    perf::note_frame_space(vertex_offset_ - VkDeviceSize(region_) * vertex_region_size,
                           index_offset_ - VkDeviceSize(region_) * index_region_size);
    region_ = new_region;
    vertex_offset_ = VkDeviceSize(new_region) * vertex_region_size;
    // The limit is the first byte after the region. Region 2 runs from 2 to 3 times the region
    // size, so neighbouring regions do not overlap.
    vertex_limit_ = vertex_offset_ + vertex_region_size;
    index_offset_ = VkDeviceSize(new_region) * index_region_size;
    index_limit_ = index_offset_ + index_region_size;
}

// Returns a staging buffer with room for length bytes, keeping the present one if it is large
// enough. Otherwise a new one of size bytes replaces it, so size must not be below length. The old
// buffer and its contents go at once, and the GPU must be done with them. The pointer refers to
// the member, whose buffer a later call may replace.
StagingBuffer* GpuResources::texture_staging(DeviceContext& core, VkDeviceSize length,
                                             VkDeviceSize size) {
    if (!texture_upload_.buffer || texture_upload_size_ < length) {
        core.destroy_buffer(texture_upload_);
        // Cleared before the attempt, so that a failed creation does not leave the old size
        // recorded for a buffer that is gone.
        texture_upload_size_ = 0;
        if (!core.create_staging_buffer(size, texture_upload_)) return nullptr;
        texture_upload_size_ = size;
    }
    return &texture_upload_;
}

}  // namespace varnel::gpu
