// The interface pass's Vulkan objects: the render pass drawn over the swapchain image, one
// framebuffer per swapchain view and the descriptor pool of Dear ImGui's back end.
#include "gpu/vulkan/interface_pass.h"

#include <algorithm>

namespace varnel::gpu {

bool InterfacePass::create_pass(VkDevice device, VkFormat format, std::string& error) {
    VkAttachmentDescription att{};
    att.format = format;
    att.samples = VK_SAMPLE_COUNT_1_BIT;
    // Loading keeps the picture already drawn into the swapchain image; clearing here would leave
    // the interface without the game behind it.
    att.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    att.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    att.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    att.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    // The pass changes no layout: the image must already be a colour attachment when it begins,
    // and the transition for presenting has to be recorded after it ends.
    att.initialLayout = att.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription sub{};
    sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    sub.colorAttachmentCount = 1;
    sub.pColorAttachments = &ref;
    auto info = vk_struct<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    info.attachmentCount = 1;
    info.pAttachments = &att;
    info.subpassCount = 1;
    info.pSubpasses = &sub;
    return vk_check(vkCreateRenderPass(device, &info, nullptr, &pass_), "vkCreateRenderPass",
                    error);
}

bool InterfacePass::create_framebuffers(VkDevice device, const std::vector<VkImageView>& views,
                                        Extent extent, std::string& error) {
    // One framebuffer per view in the same order, so `framebuffer(i)` belongs to swapchain image
    // i. They are appended, so the old ones must go through destroy_framebuffers first when the
    // swapchain is made again, and `pass_` must exist by now. After a failure the ones already
    // made stay in the list for that same call to free.
    for (VkImageView view : views) {
        auto info = vk_struct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
        info.renderPass = pass_;
        info.attachmentCount = 1;
        info.pAttachments = &view;
        info.width = extent.width;
        info.height = extent.height;
        info.layers = 1;
        VkFramebuffer fb = VK_NULL_HANDLE;
        if (!vk_check(vkCreateFramebuffer(device, &info, nullptr, &fb), "vkCreateFramebuffer",
                      error))
            return false;
        framebuffers_.push_back(fb);
    }
    return true;
}

bool InterfacePass::create_descriptor_pool(VkDevice device, std::string& error) {
    // Version 1.86 of the back end allocates its font descriptor set from a pool of ours.
    VkDescriptorPoolSize size{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 128};
    auto pool =
        vk_struct<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
    // Lets sets be freed one by one; without this flag Vulkan allows them to go only with a reset
    // or the end of the whole pool.
    pool.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    // As many sets as there are image descriptors, so 128 sets of one image each use up both
    // limits together.
    pool.maxSets = 128;
    pool.poolSizeCount = 1;
    pool.pPoolSizes = &size;
    return vk_check(vkCreateDescriptorPool(device, &pool, nullptr, &descriptor_pool_),
                    "vkCreateDescriptorPool", error);
}

void InterfacePass::destroy_framebuffers(VkDevice device) {
    for (VkFramebuffer fb : framebuffers_) vkDestroyFramebuffer(device, fb, nullptr);
    // Emptying the list keeps a second call from destroying the same handles again.
    framebuffers_.clear();
}

void InterfacePass::destroy(VkDevice device) {
    // Cleared before anything is freed, so `ready()` no longer offers the pass. Each handle is
    // tested and then nulled, which lets this run after a start-up that stopped halfway, and run
    // twice.
    ready_ = false;
    destroy_framebuffers(device);
    if (pass_) vkDestroyRenderPass(device, pass_, nullptr);
    pass_ = VK_NULL_HANDLE;
    if (descriptor_pool_) vkDestroyDescriptorPool(device, descriptor_pool_, nullptr);
    descriptor_pool_ = VK_NULL_HANDLE;
}

std::unique_ptr<UiImage> InterfacePass::remove_image(const void* image) {
    const auto at = std::find_if(images_.begin(), images_.end(),
                                 [&](const auto& held) { return held.get() == image; });
    if (at == images_.end()) return nullptr;
    // Ownership moves out before the slot is erased; erasing first would destroy the image that
    // the caller still needs in order to free its texture.
    std::unique_ptr<UiImage> taken = std::move(*at);
    images_.erase(at);
    return taken;
}

}  // namespace varnel::gpu
