// The window capture's file: the swapchain image copied after the interface pass into the
// capture's read-back, written once the present's fence signals.
#include <iostream>

#include "gpu/vulkan/bmp.h"
#include "gpu/vulkan/png_file.h"
#include "gpu/vulkan/renderer_impl.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;

bool ends_with_png(const std::string& path) {
    return path.size() >= 5 && path.compare(path.size() - 4, 4, ".png") == 0;
}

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

const std::uint32_t* Captures::pixels(VkDevice device) {
    // A buffer whose memory cannot be mapped has no pixels to read.
    if (!read_back_.mapped && read_back_.memory) {
        void* mapped = nullptr;
        const VkResult r =
            map_memory_ ? map_memory_(device, read_back_.memory, &mapped)
                        : vkMapMemory(device, read_back_.memory, 0, VK_WHOLE_SIZE, 0, &mapped);
        if (r == VK_SUCCESS) read_back_.mapped = mapped;
    }
    if (!read_back_.mapped || extent_.width == 0 || extent_.height == 0) return nullptr;
    return static_cast<const std::uint32_t*>(read_back_.mapped);
}

void Captures::release(DeviceContext& core) {
    core.destroy_buffer(read_back_);
    extent_ = {};
    path_.clear();
}

void Captures::free_read_back(DeviceContext& core) { core.destroy_buffer(read_back_); }

void Impl::write_capture(VkFence done) {
    if (done &&
        vkWaitForFences(core.device(), 1, &done, VK_TRUE, UINT64_MAX) == VK_ERROR_DEVICE_LOST)
        device_lost("a window capture");
    const std::string path = capture_state.path();
    const std::uint32_t w = capture_state.extent().width, h = capture_state.extent().height;
    // Without pixels to read nothing is written.
    bool ok = false;
    if (const std::uint32_t* pixels = capture_state.pixels(core.device())) {
        const bool bgr = present_state.surface_format() == VK_FORMAT_B8G8R8A8_UNORM ||
                         present_state.surface_format() == VK_FORMAT_B8G8R8A8_SRGB;
        ok = ends_with_png(path) ? write_png(path, pixels, w, h, bgr)
                                 : write_bmp(path, pixels, w, h, bgr);
    }
    if (ok) {
        std::cout << "[render] window " << w << "x" << h << " -> " << path << std::endl;
        note_saved_screenshot(path);
    } else {
        std::cout << "[render] cannot write " << path << std::endl;
    }
    capture_state.release(core);
}

}  // namespace varnel::gpu
