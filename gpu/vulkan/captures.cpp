// Captures: the game frame last presented as a BMP file, the request for a window capture at the
// next present, and the write test of a screenshot folder.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>

#include "gpu/vulkan/bmp.h"
#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/renderer_impl.h"

namespace varnel::gpu {

using Impl = VulkanRenderer::Impl;

namespace {

// The path of the screenshot being waited for and the file name of the last one saved. The mutex
// is needed because the capture writer reports from its own thread.
struct ScreenshotRecords {
    std::mutex mutex;
    std::string pending;
    std::optional<std::string> saved;
};

// Created on first use; the language makes that initialisation safe between threads.
ScreenshotRecords& screenshots() {
    static ScreenshotRecords records;
    return records;
}

}  // namespace

// A newer request replaces the older path, whose file will then no longer be reported as saved.
void set_pending_screenshot(const std::string& path) {
    std::lock_guard lock(screenshots().mutex);
    screenshots().pending = path;
}

// Only the awaited path counts, so other captures pass unnoticed. Just the file name is kept,
// without its folder.
void note_saved_screenshot(const std::string& path) {
    std::lock_guard lock(screenshots().mutex);
    if (screenshots().pending != path) return;
    screenshots().pending.clear();
    screenshots().saved = std::filesystem::path(path).filename().string();
}

// Hands each saved name out once.
std::optional<std::string> take_saved_screenshot() {
    std::lock_guard lock(screenshots().mutex);
    std::optional<std::string> name = std::move(screenshots().saved);
    // A moved-from optional still holds a value, so without the reset the next call would return a
    // leftover string.
    screenshots().saved.reset();
    return name;
}

bool VulkanRenderer::capture_frame(const std::string& path) {
    return impl_->available && gpu::capture_frame(impl_->core, impl_->present_state, impl_->fbs,
                                                  impl_->hud_image, path);
}
void VulkanRenderer::capture_window(const std::string& path) {
    if (impl_->available) impl_->capture_state.request_window(impl_->present_state, path);
}
// Runs even when the renderer is not available, unlike the two requests above.
void VulkanRenderer::finish_captures() {
    if (impl_) impl_->capture_state.finish_writes();
}

// Reads the last presented target back through a temporary buffer, stamps the overlay image on the
// copy and writes it as BMP. It blocks until the GPU is idle. False without a presented frame,
// without a target at its address, or when a step fails.
bool capture_frame(DeviceContext& core, const Presenter& present_state,
                   const FramebufferTargets& fbs, const OverlayImage& hud_image,
                   const std::string& path) {
    vkDeviceWaitIdle(core.device());
    if (!present_state.frame_presented()) return false;
    auto found = fbs.targets().find(present_state.presented_address());
    if (found == fbs.targets().end()) return false;
    const std::uint32_t width = fbs.render_extent().width, height = fbs.render_extent().height;
    // Widened before multiplying, so the product is not limited to 32 bits.
    const std::size_t pixels = std::size_t(width) * height;

    // Every step of the read-back is checked: a half-made buffer is freed and reported as false.
    StagingBuffer b;
    std::string ignored;
    if (!core.create_buffer(
            pixels * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, b,
            ignored)) {
        core.destroy_buffer(b);
        return false;
    }
    auto alloc =
        vk_struct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    alloc.commandPool = core.command_pool();
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    if (vkAllocateCommandBuffers(core.device(), &alloc, &cmd) != VK_SUCCESS) {
        core.destroy_buffer(b);
        return false;
    }
    auto begin = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    bool ok = vkBeginCommandBuffer(cmd, &begin) == VK_SUCCESS;
    if (ok) {
        fbs.record_read_image(cmd, found->second.color, b.buffer);
        ok = vkEndCommandBuffer(cmd) == VK_SUCCESS;
    }
    if (ok) {
        auto submit = vk_struct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cmd;
        // No fence is used; waiting for the queue ensures that the copy is finished before the
        // buffer is read and the command buffer freed.
        ok = vkQueueSubmit(core.queue(), 1, &submit, VK_NULL_HANDLE) == VK_SUCCESS &&
             vkQueueWaitIdle(core.queue()) == VK_SUCCESS;
    }
    vkFreeCommandBuffers(core.device(), core.command_pool(), 1, &cmd);
    std::vector<std::uint32_t> frame;
    if (ok) {
        frame.resize(pixels);
        // The memory is host-coherent, so no invalidate is needed before reading.
        std::memcpy(frame.data(), b.mapped, pixels * 4);
    }
    core.destroy_buffer(b);
    if (!ok) return false;

    // Stamps the CPU copy, so the render target itself stays without the overlay.
    hud_image.stamp(frame.data(), width, height);
    return write_bmp(path, frame.data(), width, height, false);
}

// Checked at request time, so an unsupported swapchain drops the request with a message.
void Captures::request_window(const Presenter& present_state, const std::string& path) {
    if (!present_state.can_read_back()) {
        std::cout << "[render] this swapchain cannot be read back; no window capture" << std::endl;
        return;
    }
    request(path);
}

// Creates the folder if needed and tries to open a file in it, as existence alone does not show
// that writing is allowed.
bool folder_writable(const std::string& folder) {
    std::error_code ec;
    const std::filesystem::path dir(folder);
    std::filesystem::create_directories(dir, ec);
    // Decides the outcome of the creation above, whose own error is not looked at.
    if (!std::filesystem::is_directory(dir, ec)) return false;
    const std::filesystem::path probe = dir / ".write-test";
    bool ok;
    {
        std::ofstream out(probe, std::ios::binary);
        ok = bool(out);
    }
    // The stream is closed by its block before this, because some systems refuse to delete an open
    // file.
    std::filesystem::remove(probe, ec);
    return ok;
}

// Only records the copy; the pixels are in read_back_ once the command buffer has executed.
// Without a buffer the image is left as it was.
void Captures::record_window_copy(DeviceContext& core, VkCommandBuffer cmd, VkImage image,
                                  Extent extent) {
    std::string error;
    if (!create_read_back(core, extent, error)) {
        std::cout << "[render] cannot capture the window: " << error << std::endl;
        return;
    }
    // The image must arrive in the transfer-destination layout and is put back into it below, so
    // commands recorded afterwards find it unchanged.
    transition(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    // The zero row length and image height mean tightly packed rows, which the writer relies on
    // when it steps through the pixels by width.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {extent.width, extent.height, 1};
    vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, read_back_.buffer, 1,
                           &copy);
    transition(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
}

}  // namespace varnel::gpu
