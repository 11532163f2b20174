// Images, render targets, textures, buffers, the swapchain and the image copy recordings.
#include <SDL_vulkan.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "profile/env.h"
#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/renderer_impl.h"

namespace varnel::gpu {

bool vk_check(VkResult result, const char* call, std::string& error) {
    if (result == VK_SUCCESS) return true;
    error = std::string(call) + " failed with VkResult " + std::to_string(int(result));
    return false;
}

using Impl = VulkanRenderer::Impl;

std::uint32_t Impl::find_memory_type(std::uint32_t bits, VkMemoryPropertyFlags props) const {
    for (std::uint32_t i = 0; i < memory_properties.memoryTypeCount; ++i)
        if ((bits & (1u << i)) && (memory_properties.memoryTypes[i].propertyFlags & props) == props)
            return i;
    return 0;
}

bool Impl::create_image(std::uint32_t width, std::uint32_t height, VkFormat format,
                        VkImageUsageFlags usage, VkImage& image, VkDeviceMemory& memory,
                        VkImageView& view, VkImageAspectFlags aspect, std::string& error) {
    auto info = vk_struct<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    if (!vk_check(vkCreateImage(device, &info, nullptr, &image), "vkCreateImage", error))
        return false;
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device, image, &req);
    auto alloc = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex =
        find_memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!vk_check(vkAllocateMemory(device, &alloc, nullptr, &memory), "vkAllocateMemory", error))
        return false;
    vkBindImageMemory(device, image, memory, 0);
    const VkImageUsageFlags viewed = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT |
                                     VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                     VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (!(usage & viewed)) {
        view = VK_NULL_HANDLE;
        return true;
    }
    auto vinfo = vk_struct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    vinfo.image = image;
    vinfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
    vinfo.format = format;
    vinfo.subresourceRange = {aspect, 0, 1, 0, 1};
    return vk_check(vkCreateImageView(device, &vinfo, nullptr, &view), "vkCreateImageView", error);
}

void Impl::destroy_image(VkImage& image, VkDeviceMemory& memory, VkImageView& view) {
    if (view) vkDestroyImageView(device, view, nullptr);
    if (image) vkDestroyImage(device, image, nullptr);
    if (memory) vkFreeMemory(device, memory, nullptr);
    image = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
    view = VK_NULL_HANDLE;
}

bool Impl::create_buffer(VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags props,
                         StagingBuffer& out, std::string& error, std::uint32_t* type, bool map) {
    auto info = vk_struct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    if (!vk_check(vkCreateBuffer(device, &info, nullptr, &out.buffer), "vkCreateBuffer", error))
        return false;
    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device, out.buffer, &req);
    auto alloc = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    alloc.allocationSize = req.size;
    alloc.memoryTypeIndex = find_memory_type(req.memoryTypeBits, props);
    if (type) *type = alloc.memoryTypeIndex;
    if (!vk_check(vkAllocateMemory(device, &alloc, nullptr, &out.memory), "vkAllocateMemory",
                  error))
        return false;
    if (!vk_check(vkBindBufferMemory(device, out.buffer, out.memory, 0), "vkBindBufferMemory",
                  error))
        return false;
    if (map && (props & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT))
        return vk_check(vkMapMemory(device, out.memory, 0, VK_WHOLE_SIZE, 0, &out.mapped),
                        "vkMapMemory", error);
    return true;
}

void Impl::destroy_buffer(StagingBuffer& b) {
    if (b.mapped) vkUnmapMemory(device, b.memory);
    if (b.buffer) vkDestroyBuffer(device, b.buffer, nullptr);
    if (b.memory) vkFreeMemory(device, b.memory, nullptr);
    b = {};
}

bool Impl::create_staging_buffer(VkDeviceSize size, StagingBuffer& out) {
    std::string ignored;
    if (create_buffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                      out, ignored))
        return true;
    destroy_buffer(out);
    return false;
}

bool Impl::create_target(Target& t, std::string& error) {
    if (!create_image(render_extent.width, render_extent.height, VK_FORMAT_R8G8B8A8_UNORM,
                      VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                          VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                      t.color, t.color_memory, t.color_view, VK_IMAGE_ASPECT_COLOR_BIT, error))
        return false;
    if (!create_image(render_extent.width, render_extent.height, depth_format,
                      VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, t.depth, t.depth_memory,
                      t.depth_view, depth_aspect(), error))
        return false;
    VkImageView views[2] = {t.color_view, t.depth_view};
    auto info = vk_struct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    info.renderPass = main_pass;
    info.attachmentCount = 2;
    info.pAttachments = views;
    info.width = render_extent.width;
    info.height = render_extent.height;
    info.layers = 1;
    return vk_check(vkCreateFramebuffer(device, &info, nullptr, &t.framebuffer),
                    "vkCreateFramebuffer", error);
}

void Impl::destroy_target(Target& t) {
    for (VkDescriptorSet& set : t.sampled_sets)
        if (set) vkFreeDescriptorSets(device, descriptor_pool, 1, &set);
    if (t.sampled_opaque_view) vkDestroyImageView(device, t.sampled_opaque_view, nullptr);
    destroy_image(t.sampled, t.sampled_memory, t.sampled_view);
    if (t.framebuffer) vkDestroyFramebuffer(device, t.framebuffer, nullptr);
    destroy_image(t.depth, t.depth_memory, t.depth_view);
    destroy_image(t.color, t.color_memory, t.color_view);
    t = Target{};
}

Impl::Texture Impl::create_texture_image(std::uint32_t width, std::uint32_t height) {
    Texture t;
    std::string ignored;
    if (!create_image(width, height, VK_FORMAT_R8G8B8A8_UNORM,
                      VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, t.image,
                      t.memory, t.view, VK_IMAGE_ASPECT_COLOR_BIT, ignored)) {
        destroy_image(t.image, t.memory, t.view);
        return Texture{};
    }
    auto alloc =
        vk_struct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    alloc.descriptorPool = descriptor_pool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &texture_layout;
    if (vkAllocateDescriptorSets(device, &alloc, &t.set) == VK_SUCCESS) {
        VkDescriptorImageInfo image{sharp_textures ? nearest_repeat : linear_repeat, t.view,
                                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        auto write = vk_struct<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        write.dstSet = t.set;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = &image;
        vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
    } else {
        t.set = VK_NULL_HANDLE;
    }
    t.id = ++next_texture_id;
    return t;
}

Impl::Texture Impl::create_texture(std::uint32_t width, std::uint32_t height,
                                   const std::uint32_t* texels) {
    Texture t = create_texture_image(width, height);
    if (t.set && texels) upload_texture(t.image, width, height, texels);
    return t;
}

void Impl::destroy_texture(Texture& t) {
    if (t.set) vkFreeDescriptorSets(device, descriptor_pool, 1, &t.set);
    destroy_image(t.image, t.memory, t.view);
    t = Texture{};
}

bool Impl::create_upload(std::uint32_t width, std::uint32_t height, std::string& error) {
    destroy_upload();
    if (!create_image(width, height, VK_FORMAT_R8G8B8A8_UNORM,
                      VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                      upload_image, upload_memory, upload_view, VK_IMAGE_ASPECT_COLOR_BIT, error))
        return false;
    for (FrameSlot& s : slots)
        if (!create_buffer(
                VkDeviceSize(width) * height * 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                s.upload, error))
            return false;
    upload_extent = {width, height};
    return true;
}

void Impl::destroy_upload() {
    for (FrameSlot& s : slots) destroy_buffer(s.upload);
    destroy_image(upload_image, upload_memory, upload_view);
    upload_extent = {};
}

bool Impl::create_writeback(std::string& error) {
    if (!create_image(writeback_width, writeback_height, VK_FORMAT_R8G8B8A8_UNORM,
                      VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                      writeback_image, writeback_memory, writeback_view, VK_IMAGE_ASPECT_COLOR_BIT,
                      error))
        return false;
    static const bool no_cached = env_set("NO_CACHED_READBACK");
    const VkDeviceSize size = VkDeviceSize(writeback_width) * writeback_height * 4;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        FrameSlot& s = slots[i];
        auto info = vk_struct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
        info.size = size;
        info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        if (!vk_check(vkCreateBuffer(device, &info, nullptr, &s.writeback.buffer), "vkCreateBuffer",
                      error))
            return false;
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(device, s.writeback.buffer, &req);
        const VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        const VkMemoryPropertyFlags coherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        const VkMemoryPropertyFlags cached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        std::uint32_t type = find_memory_type(req.memoryTypeBits, visible | coherent);
        writeback_cached = false;
        writeback_coherent = true;
        if (!no_cached) {
            auto has = [&](VkMemoryPropertyFlags want) {
                for (std::uint32_t t = 0; t < memory_properties.memoryTypeCount; ++t)
                    if ((req.memoryTypeBits & (1u << t)) &&
                        (memory_properties.memoryTypes[t].propertyFlags & want) == want)
                        return int(t);
                return -1;
            };
            int found = has(visible | coherent | cached);
            if (found < 0) found = has(visible | cached);
            if (found >= 0) {
                type = std::uint32_t(found);
                writeback_cached = true;
                writeback_coherent =
                    (memory_properties.memoryTypes[type].propertyFlags & coherent) != 0;
            }
        }
        if (i == 0)
            std::cout << "[render] frame write-back in memory type " << type
                      << (writeback_cached ? " (host cached" : " (host uncached")
                      << (writeback_coherent ? ", coherent)" : ", not coherent)") << std::endl;
        auto alloc = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
        alloc.allocationSize = req.size;
        alloc.memoryTypeIndex = type;
        if (!vk_check(vkAllocateMemory(device, &alloc, nullptr, &s.writeback.memory),
                      "vkAllocateMemory", error))
            return false;
        vkBindBufferMemory(device, s.writeback.buffer, s.writeback.memory, 0);
        if (!vk_check(
                vkMapMemory(device, s.writeback.memory, 0, VK_WHOLE_SIZE, 0, &s.writeback.mapped),
                "vkMapMemory", error))
            return false;
    }
    return true;
}

void Impl::destroy_writeback() {
    for (FrameSlot& s : slots) {
        destroy_buffer(s.writeback);
        s.writeback_pending = false;
    }
    destroy_image(writeback_image, writeback_memory, writeback_view);
    collected_waiting = false;
}

void Impl::collect_writeback(std::uint32_t slot_index, bool wait) {
    FrameSlot& s = slots[slot_index];
    if (!s.writeback_pending) return;
    if (wait) {
        const auto start = std::chrono::steady_clock::now();
        if (vkWaitForFences(device, 1, &s.fence, VK_TRUE, UINT64_MAX) == VK_ERROR_DEVICE_LOST)
            device_lost("the write-back of a frame");
        perf::add_wait_time(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count(),
                            perf::Stall::fence);
    }
    const auto start = std::chrono::steady_clock::now();
    collected_pixels.resize(std::size_t(writeback_width) * writeback_height);
    if (!writeback_coherent) {
        auto range = vk_struct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
        range.memory = s.writeback.memory;
        range.size = VK_WHOLE_SIZE;
        vkInvalidateMappedMemoryRanges(device, 1, &range);
    }
    std::memcpy(collected_pixels.data(), s.writeback.mapped, collected_pixels.size() * 4);
    collected_frame = s.writeback_frame;
    collected_waiting = true;
    s.writeback_pending = false;
    perf::note_stall(perf::Stall::copy, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
}

bool Impl::create_overlay(std::string& error) {
    if (!create_image(perf::overlay_width, perf::overlay_height, VK_FORMAT_R8G8B8A8_UNORM,
                      VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                      overlay_image, overlay_memory, overlay_view, VK_IMAGE_ASPECT_COLOR_BIT,
                      error))
        return false;
    overlay_pixels.assign(std::size_t(perf::overlay_width) * perf::overlay_height, 0);
    for (StagingBuffer& b : overlay_staging)
        if (!create_buffer(
                overlay_pixels.size() * 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, b,
                error))
            return false;
    return true;
}

void Impl::destroy_overlay() {
    for (StagingBuffer& b : overlay_staging) destroy_buffer(b);
    destroy_image(overlay_image, overlay_memory, overlay_view);
}

bool Impl::create_swapchain(std::string& error) {
    VkSurfaceCapabilitiesKHR caps;
    if (!vk_check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface, &caps),
                  "vkGetPhysicalDeviceSurfaceCapabilitiesKHR", error))
        return false;
    int pw = 0, ph = 0;
    if (window) SDL_Vulkan_GetDrawableSize(window, &pw, &ph);
    const Extent extent = gpu::swapchain_extent(
        caps, {std::uint32_t(std::max(pw, 0)), std::uint32_t(std::max(ph, 0))}, render_extent);
    swapchain_extent = extent;
    presented_extent = extent;
    present_mode = wanted_present_mode(present_setting, present_modes);
    swapchain_usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT)
        swapchain_usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    const std::uint32_t count =
        swapchain_image_count(caps, present_mode == VK_PRESENT_MODE_MAILBOX_KHR);
    VkSwapchainKHR old = swapchain;
    auto info = vk_struct<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
    info.surface = surface;
    info.minImageCount = count;
    info.imageFormat = surface_format;
    info.imageColorSpace = color_space;
    info.imageExtent = {extent.width, extent.height};
    info.imageArrayLayers = 1;
    info.imageUsage = swapchain_usage;
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    info.presentMode = present_mode;
    info.clipped = VK_TRUE;
    info.oldSwapchain = old;
    const VkResult r = vkCreateSwapchainKHR(device, &info, nullptr, &swapchain);
    if (old) vkDestroySwapchainKHR(device, old, nullptr);
    if (r != VK_SUCCESS) swapchain = VK_NULL_HANDLE;
    if (!vk_check(r, "vkCreateSwapchainKHR", error)) return false;
    image_count = count;
    std::uint32_t n = 0;
    vkGetSwapchainImagesKHR(device, swapchain, &n, nullptr);
    swapchain_images.resize(n);
    vkGetSwapchainImagesKHR(device, swapchain, &n, swapchain_images.data());
    while (present_semaphores.size() < n) {
        auto sinfo = vk_struct<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
        VkSemaphore sem = VK_NULL_HANDLE;
        if (vkCreateSemaphore(device, &sinfo, nullptr, &sem) != VK_SUCCESS) break;
        present_semaphores.push_back(sem);
    }
    for (VkImage image : swapchain_images) {
        auto vinfo = vk_struct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        vinfo.image = image;
        vinfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vinfo.format = surface_format;
        vinfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView view = VK_NULL_HANDLE;
        if (!vk_check(vkCreateImageView(device, &vinfo, nullptr, &view), "vkCreateImageView",
                      error))
            return false;
        swapchain_views.push_back(view);
    }
    if (ui_pass && !create_ui_framebuffers(error)) return false;
    recreate_swapchain_flag = false;
    update_display_info();
    std::cout << "[render] swapchain " << extent.width << "x" << extent.height << ", " << count
              << " images, " << present_mode_name(present_mode) << std::endl;
    return true;
}

bool Impl::create_ui_framebuffers(std::string& error) {
    for (VkImageView view : swapchain_views) {
        auto info = vk_struct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
        info.renderPass = ui_pass;
        info.attachmentCount = 1;
        info.pAttachments = &view;
        info.width = swapchain_extent.width;
        info.height = swapchain_extent.height;
        info.layers = 1;
        VkFramebuffer fb = VK_NULL_HANDLE;
        if (!vk_check(vkCreateFramebuffer(device, &info, nullptr, &fb), "vkCreateFramebuffer",
                      error))
            return false;
        ui_framebuffers.push_back(fb);
    }
    return true;
}

void Impl::destroy_swapchain_views() {
    for (VkFramebuffer fb : ui_framebuffers) vkDestroyFramebuffer(device, fb, nullptr);
    ui_framebuffers.clear();
    for (VkImageView view : swapchain_views) vkDestroyImageView(device, view, nullptr);
    swapchain_views.clear();
}

void Impl::check_swapchain() {
    if (!swapchain_out_of_date) return;
    swapchain_out_of_date = false;
    if (swapchain) recreate_swapchain_flag = true;
}

void Impl::choose_depth_format() {
    for (VkFormat f :
         {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_X8_D24_UNORM_PACK32,
          VK_FORMAT_D16_UNORM, VK_FORMAT_D32_SFLOAT_S8_UINT}) {
        VkFormatProperties props;
        vkGetPhysicalDeviceFormatProperties(physical, f, &props);
        if (props.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) {
            depth_format = f;
            if (f != VK_FORMAT_D32_SFLOAT)
                std::cout << "[render] no 32-bit float depth buffer; using format " << int(f)
                          << std::endl;
            return;
        }
    }
}

VkImageAspectFlags Impl::depth_aspect() const {
    if (depth_format == VK_FORMAT_D24_UNORM_S8_UINT || depth_format == VK_FORMAT_D32_SFLOAT_S8_UINT)
        return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    return VK_IMAGE_ASPECT_DEPTH_BIT;
}

std::uint32_t Impl::command_index(VkCommandBuffer cmd) const {
    if (cmd && cmd == slots[0].commands) return 0;
    if (cmd && cmd == slots[1].commands) return 1;
    return cmd && cmd == between_commands[1] ? 3 : 2;
}

VkSemaphore Impl::acquire_semaphore(VkCommandBuffer cmd) const {
    return acquire_semaphores[command_index(cmd)];
}

Impl::Target* Impl::target_for(std::uint32_t address, std::string& error) {
    auto found = targets.find(address);
    if (found != targets.end()) return &found->second;
    Target t;
    if (!create_target(t, error)) {
        destroy_target(t);
        return nullptr;
    }
    static const bool trace = env_set("TRACE_FB_TEXTURES");
    if (trace) {
        char line[96];
        std::snprintf(line, sizeof line, "[fbtex] frame %llu new render target 0x%x",
                      static_cast<unsigned long long>(frame_number), address);
        std::cout << line << std::endl;
    }
    return &targets.emplace(address, std::move(t)).first->second;
}

void Impl::record_held_copy(VkCommandBuffer cmd, const Target& from, Target& to, Extent extent) {
    transition(cmd, from.color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    transition(cmd, to.color, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_ASPECT_COLOR_BIT);
    VkImageCopy copy{};
    copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.dstSubresource = copy.srcSubresource;
    copy.extent = {extent.width, extent.height, 1};
    vkCmdCopyImage(cmd, from.color, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, to.color,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    transition(cmd, from.color, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    transition(cmd, to.color, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
}

void Impl::record_resize(VkCommandBuffer cmd, const Target& from, Extent from_extent, Target& to) {
    transition(cmd, from.color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    transition(cmd, to.color, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_ASPECT_COLOR_BIT);
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstSubresource = blit.srcSubresource;
    blit.srcOffsets[1] = {std::int32_t(from_extent.width), std::int32_t(from_extent.height), 1};
    blit.dstOffsets[1] = {std::int32_t(render_extent.width), std::int32_t(render_extent.height), 1};
    vkCmdBlitImage(cmd, from.color, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, to.color,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
    transition(cmd, to.color, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    transition(cmd, to.depth, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, depth_aspect());
    to.layouts_initialized = true;
}

void Impl::record_read_image(VkCommandBuffer cmd, VkImage image, VkBuffer buffer) {
    transition(cmd, image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {render_extent.width, render_extent.height, 1};
    vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &copy);
    transition(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
}

std::vector<std::uint32_t> Impl::read_image(const Target& target) {
    StagingBuffer b;
    std::string ignored;
    const std::size_t pixels = std::size_t(render_extent.width) * render_extent.height;
    if (!create_buffer(pixels * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                       VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                       b, ignored)) {
        destroy_buffer(b);
        return {};
    }
    run_commands([&](VkCommandBuffer cmd) { record_read_image(cmd, target.color, b.buffer); });
    std::vector<std::uint32_t> out(pixels);
    std::memcpy(out.data(), b.mapped, pixels * 4);
    destroy_buffer(b);
    return out;
}

}  // namespace varnel::gpu
