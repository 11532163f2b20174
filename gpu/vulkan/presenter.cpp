// The presenter's swapchain: made for the surface's capabilities with its images, present
// semaphores and views, presented to, and destroyed at shutdown with the in-between presents'
// objects; and its start-up reads of the surface.
#include "gpu/vulkan/presenter.h"

#include "gpu/vulkan/device_context.h"
#include "gpu/vulkan/frame_ring.h"
#include "gpu/vulkan/surface_rules.h"

namespace varnel::gpu {

// Turns the surface's capabilities into a swapchain with one view per image and at least one
// present semaphore per image, and hands finished images to the presentation engine. read_surface
// must run first, because creation takes its format, colour space and present modes from there.
// queue_present only flags a stale swapchain: the remake happens later through the recreate state.
// A remake needs destroy_views beforehand, since views are appended here and must keep the same
// index as their images.
bool Presenter::create_swapchain(const DeviceContext& core, const VkSurfaceCapabilitiesKHR& caps,
                                 Extent extent, std::string& error) {
    swapchain_extent_ = extent;
    presented_extent_ = extent;
    present_mode_ = wanted_present_mode(present_setting_, present_modes_);
    swapchain_usage_ = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    // Reading back is optional: can_read_back tests this same bit, so on a surface without it the
    // swapchain is still made.
    if (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT)
        swapchain_usage_ |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    // The mode must be settled before this, since the image count depends on whether it is
    // mailbox.
    const std::uint32_t count =
        swapchain_image_count(caps, present_mode_ == VK_PRESENT_MODE_MAILBOX_KHR);
    VkSwapchainKHR old = swapchain_;
    auto info = vk_struct<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
    info.surface = core.surface();
    info.minImageCount = count;
    info.imageFormat = surface_format_;
    info.imageColorSpace = color_space_;
    info.imageExtent = {extent.width, extent.height};
    info.imageArrayLayers = 1;
    info.imageUsage = swapchain_usage_;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = present_mode_;
    info.clipped = VK_TRUE;
    info.oldSwapchain = old;
    // Handing over the old swapchain retires it even if creation fails, so it is destroyed in both
    // cases. Its images must no longer be in use by then.
    const VkResult r = vkCreateSwapchainKHR(core.device(), &info, nullptr, &swapchain_);
    if (old) vkDestroySwapchainKHR(core.device(), old, nullptr);
    // A null handle makes recreate_wanted() true, so a failed creation is tried again rather than
    // leaving the destroyed handle in place.
    if (r != VK_SUCCESS) swapchain_ = VK_NULL_HANDLE;
    if (!vk_check(r, "vkCreateSwapchainKHR", error)) return false;
    // This is the minimum asked for. The driver may make more images, and the real total is the
    // size of swapchain_images_.
    image_count_ = count;
    std::uint32_t n = 0;
    vkGetSwapchainImagesKHR(core.device(), swapchain_, &n, nullptr);
    swapchain_images_.resize(n);
    vkGetSwapchainImagesKHR(core.device(), swapchain_, &n, swapchain_images_.data());
    // The semaphores outlive a remake and the list only grows: going from four images to three
    // keeps all four.
    while (present_semaphores_.size() < n) {
        auto sinfo = vk_struct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
        VkSemaphore sem = VK_NULL_HANDLE;
        if (vkCreateSemaphore(core.device(), &sinfo, nullptr, &sem) != VK_SUCCESS) break;
        present_semaphores_.push_back(sem);
    }
    for (VkImage image : swapchain_images_) {
        auto vinfo = vk_struct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        vinfo.image = image;
        vinfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vinfo.format = surface_format_;
        vinfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView view = VK_NULL_HANDLE;
        if (!vk_check(vkCreateImageView(core.device(), &vinfo, nullptr, &view), "vkCreateImageView",
                      error))
            return false;
        swapchain_views_.push_back(view);
    }
    return true;
}

void Presenter::destroy_views(VkDevice device) {
    for (VkImageView view : swapchain_views_) vkDestroyImageView(device, view, nullptr);
    swapchain_views_.clear();
}

// The wait semaphore is chosen by image, not by frame slot, because a present gives no signal when
// it has finished with its semaphore; acquiring the same image again shows that it has.
VkResult Presenter::queue_present(VkQueue queue, std::uint32_t index) {
    auto info = vk_struct<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &present_semaphores_[index];
    info.swapchainCount = 1;
    info.pSwapchains = &swapchain_;
    info.pImageIndices = &index;
    const VkResult r = vkQueuePresentKHR(queue, &info);
    // Out of date means that nothing more can be presented, so the remake is asked for directly.
    // Suboptimal still showed the picture, and waits for check_swapchain to turn it into a remake.
    if (r == VK_ERROR_OUT_OF_DATE_KHR) recreate_ = true;
    if (r == VK_SUBOPTIMAL_KHR) out_of_date_ = true;
    presented_extent_ = swapchain_extent_;
    return r;
}

// The null tests keep a null `cmd` from matching a slot whose buffer is also null. Whatever
// matches none of the other three gets 2.
std::uint32_t Presenter::command_index(const FrameRing& ring, VkCommandBuffer cmd) const {
    if (cmd && cmd == ring.slot(0).commands) return 0;
    if (cmd && cmd == ring.slot(1).commands) return 1;
    return cmd && cmd == between_commands(1) ? 3 : 2;
}

void Presenter::destroy_sync(VkDevice device) {
    for (VkSemaphore& s : acquire_semaphores_) {
        if (s) vkDestroySemaphore(device, s, nullptr);
        s = VK_NULL_HANDLE;
    }
    for (VkFence& f : between_fences_) {
        if (f) vkDestroyFence(device, f, nullptr);
        f = VK_NULL_HANDLE;
    }
    between_commands_ = {};
}

void Presenter::destroy(VkDevice device) {
    for (VkSemaphore s : present_semaphores_) vkDestroySemaphore(device, s, nullptr);
    present_semaphores_.clear();
    if (swapchain_) vkDestroySwapchainKHR(device, swapchain_, nullptr);
    swapchain_ = VK_NULL_HANDLE;
}

// ---- start-up ----

void Presenter::read_surface(const DeviceContext& core) {
    std::uint32_t n = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(core.physical(), core.surface(), &n, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(n);
    vkGetPhysicalDeviceSurfaceFormatsKHR(core.physical(), core.surface(), &n, formats.data());
    // With no formats reported, the members keep their initial BGRA and sRGB values.
    if (!formats.empty()) {
        // The driver's first format is the fallback; otherwise the first listed 8-bit UNORM format
        // in the sRGB colour space wins, BGRA or RGBA.
        VkSurfaceFormatKHR chosen = formats[0];
        for (const auto& f : formats)
            if ((f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) &&
                f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
                chosen = f;
                break;
            }
        surface_format_ = chosen.format;
        color_space_ = chosen.colorSpace;
    }
    n = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(core.physical(), core.surface(), &n, nullptr);
    present_modes_.resize(n);
    vkGetPhysicalDeviceSurfacePresentModesKHR(core.physical(), core.surface(), &n,
                                              present_modes_.data());
}

void Presenter::create_sync(const DeviceContext& core) {
    for (std::size_t i = 0; i < 2; ++i) {
        core.allocate_commands(between_commands_[i]);
        // The fences start signalled, so a wait before a slot's first submission returns at once
        // instead of hanging.
        core.create_signalled_fence(between_fences_[i]);
    }
    auto sinfo = vk_struct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    for (VkSemaphore& sem : acquire_semaphores_)
        vkCreateSemaphore(core.device(), &sinfo, nullptr, &sem);
}

}  // namespace varnel::gpu
