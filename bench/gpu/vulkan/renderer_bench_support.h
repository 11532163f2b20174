#pragma once
// Helpers of the renderer benchmarks that need a display and a device: a renderer started once
// for the whole run, and a frame submitted without a present.

#include <iostream>
#include <string>

#include "gpu/vulkan/renderer_impl.h"

namespace varnel::gpu::bench {

// A renderer started on the display (never destroyed: benchmarks share it to the end), or null
// with the reason on stderr.
inline VulkanRenderer* start_renderer() {
    auto* made = new VulkanRenderer;
    std::string error;
    if (!made->initialize(RendererConfig{}, error)) {
        std::cerr << "no renderer: " << error << "\n";
        delete made;
        return nullptr;
    }
    return made;
}

// Submits the frame recorded so far, its texture uploads first, and waits for it.
inline void submit_and_wait(VulkanRenderer::Impl& r) {
    r.texcache.finish_pending(r.tex_images.parts());
    VkCommandBuffer buffers[2];
    std::uint32_t count = 0;
    if (r.texcache.upload_open()) {
        vkEndCommandBuffer(r.frames_ring.current().upload_commands);
        buffers[count++] = r.frames_ring.current().upload_commands;
        r.texcache.close_uploads();
    }
    vkEndCommandBuffer(r.frames_ring.commands());
    buffers[count++] = r.frames_ring.commands();
    auto submit = vk_struct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = count;
    submit.pCommandBuffers = buffers;
    vkQueueSubmit(r.core.queue(), 1, &submit, r.frames_ring.fence());
    r.frames_ring.end_frame();
    vkDeviceWaitIdle(r.core.device());
}

}  // namespace varnel::gpu::bench
