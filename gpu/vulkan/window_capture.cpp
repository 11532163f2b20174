// The window capture's file: the swapchain image copied after the interface pass into the
// capture's read-back, handed to the capture writer, which writes it once the copy is done.
#include <iostream>

#include "gpu/vulkan/renderer_impl.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;

}  // namespace

bool Captures::create_read_back(DeviceContext& core, Extent extent, std::string& error) {
    const VkDeviceSize bytes = VkDeviceSize(extent.width) * extent.height * 4;
    // Mapped when it is written, after the fence.
    if (!core.create_buffer(
            bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, read_back_,
            error, nullptr, false)) {
        core.destroy_buffer(read_back_);
        return false;
    }
    extent_ = extent;
    return true;
}

void Captures::hand_over(VkDevice device, VkFence copied, bool bgr) {
    CaptureWriter::Job job;
    job.device = device;
    job.path = std::move(path_);
    job.read_back = read_back_;
    job.extent = extent_;
    job.bgr = bgr;
    job.copied = copied;
    job.map_memory = map_memory_;
    read_back_ = {};
    extent_ = {};
    path_.clear();
    writer_.add(std::move(job));
}

void Captures::free_read_back(DeviceContext& core) {
    writer_.finish();
    core.destroy_buffer(read_back_);
}

VkFence Captures::copy_fence(DeviceContext& core, VkFence done) {
    // A fence of the capture's own, signalled by an empty submit once everything before it
    // (the window copy) is done: the frame's fence is reset when its slot comes round again,
    // while the writer may still be waiting.
    auto info = vk_struct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    VkFence fence = VK_NULL_HANDLE;
    if (vkCreateFence(core.device(), &info, nullptr, &fence) == VK_SUCCESS) {
        if (vkQueueSubmit(core.queue(), 0, nullptr, fence) == VK_SUCCESS) return fence;
        vkDestroyFence(core.device(), fence, nullptr);
    }
    // Without one, the copy is waited for here.
    if (done &&
        vkWaitForFences(core.device(), 1, &done, VK_TRUE, UINT64_MAX) == VK_ERROR_DEVICE_LOST)
        core.device_lost("a window capture");
    return VK_NULL_HANDLE;
}

void Captures::write_capture(VkDevice device, VkFence copied, VkFormat surface_format) {
    const bool bgr =
        surface_format == VK_FORMAT_B8G8R8A8_UNORM || surface_format == VK_FORMAT_B8G8R8A8_SRGB;
    hand_over(device, copied, bgr);
}

}  // namespace varnel::gpu
