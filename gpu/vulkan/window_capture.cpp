// The window capture's file: the swapchain image copied after the interface pass, written once
// the present's fence signals.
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

void Impl::write_capture(VkFence done) {
    if (done &&
        vkWaitForFences(core.device(), 1, &done, VK_TRUE, UINT64_MAX) == VK_ERROR_DEVICE_LOST)
        device_lost("a window capture");
    const std::string path = capture_state.window_capture_path;
    const std::uint32_t w = capture_state.window_capture_extent.width,
                        h = capture_state.window_capture_extent.height;
    // A buffer whose memory cannot be mapped has no pixels to read: nothing is written.
    if (!capture_state.window_capture.mapped && capture_state.window_capture.memory) {
        void* mapped = nullptr;
        const VkResult r = capture_state.map_capture
                               ? capture_state.map_capture(
                                     core.device(), capture_state.window_capture.memory, &mapped)
                               : vkMapMemory(core.device(), capture_state.window_capture.memory, 0,
                                             VK_WHOLE_SIZE, 0, &mapped);
        if (r == VK_SUCCESS) capture_state.window_capture.mapped = mapped;
    }
    bool ok = false;
    if (capture_state.window_capture.mapped && w != 0 && h != 0) {
        const auto* pixels = static_cast<const std::uint32_t*>(capture_state.window_capture.mapped);
        const bool bgr = present_state.surface_format == VK_FORMAT_B8G8R8A8_UNORM ||
                         present_state.surface_format == VK_FORMAT_B8G8R8A8_SRGB;
        ok = ends_with_png(path) ? write_png(path, pixels, w, h, bgr)
                                 : write_bmp(path, pixels, w, h, bgr);
    }
    if (ok) {
        std::cout << "[render] window " << w << "x" << h << " -> " << path << std::endl;
        note_saved_screenshot(path);
    } else {
        std::cout << "[render] cannot write " << path << std::endl;
    }
    core.destroy_buffer(capture_state.window_capture);
    capture_state.window_capture_extent = {};
    capture_state.window_capture_path.clear();
}

}  // namespace varnel::gpu
