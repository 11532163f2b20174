// Images, render targets, textures, buffers, the swapchain and the image copy recordings.
#include <SDL_vulkan.h>
#include <imgui_impl_vulkan.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/renderer_impl.h"
#include "profile/env.h"

namespace varnel::gpu {

// Only VK_SUCCESS passes, so positive codes such as VK_INCOMPLETE count as failures too. On
// success error is left as it was, so callers must go by the returned bool and not by whether the
// text is empty. A result of -2 from vkCreateFramebuffer gives "vkCreateFramebuffer failed with
// VkResult -2".
bool vk_check(VkResult result, const char* call, std::string& error) {
    if (result == VK_SUCCESS) return true;
    error = std::string(call) + " failed with VkResult " + std::to_string(int(result));
    return false;
}

using Impl = VulkanRenderer::Impl;

// Builds colour image, depth image and framebuffer in that order and stops at the first failure,
// leaving the parts already made in t. The caller has to pass t to destroy_target then, as
// target_for does. The depth image gets no transfer usage, which is why the copy recordings below
// carry only colour across.
bool FramebufferTargets::create_target(DeviceContext& core, const GpuResources& bufs,
                                       TargetImage& t, std::string& error) const {
    if (!core.create_image(render_extent_.width, render_extent_.height, VK_FORMAT_R8G8B8A8_UNORM,
                           VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                               VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                           t.color, t.color_memory, t.color_view, VK_IMAGE_ASPECT_COLOR_BIT, error))
        return false;
    if (!core.create_image(render_extent_.width, render_extent_.height, core.depth_format(),
                           VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, t.depth, t.depth_memory,
                           t.depth_view, core.depth_aspect(), error))
        return false;
    // The position in this array is the attachment index in the main pass: colour is 0 and depth
    // is 1.
    VkImageView views[2] = {t.color_view, t.depth_view};
    auto info = vk_struct<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    info.renderPass = bufs.main_pass();
    info.attachmentCount = 2;
    info.pAttachments = views;
    info.width = render_extent_.width;
    info.height = render_extent_.height;
    info.layers = 1;
    return vk_check(vkCreateFramebuffer(core.device(), &info, nullptr, &t.framebuffer),
                    "vkCreateFramebuffer", error);
}

// Also takes half-built targets, so each handle freed directly here is tested first. Sets go
// before the views they refer to, and the framebuffer before its attachments. Nothing here waits,
// so the GPU must be done with the target. The final reset leaves null handles, so a later call
// cannot free them again.
void FramebufferTargets::destroy_target(DeviceContext& core, const GpuResources& bufs,
                                        TargetImage& t) const {
    for (VkDescriptorSet& set : t.sampled_sets)
        if (set) vkFreeDescriptorSets(core.device(), bufs.descriptor_pool(), 1, &set);
    if (t.sampled_opaque_view) vkDestroyImageView(core.device(), t.sampled_opaque_view, nullptr);
    core.destroy_image(t.sampled, t.sampled_memory, t.sampled_view);
    if (t.framebuffer) vkDestroyFramebuffer(core.device(), t.framebuffer, nullptr);
    core.destroy_image(t.depth, t.depth_memory, t.depth_view);
    core.destroy_image(t.color, t.color_memory, t.color_view);
    t = TargetImage{};
}

// There are two kinds of failure. Without an image the result is an empty GpuTexture; without a
// descriptor set the image is still returned, with an id but a null set. Callers therefore test
// set, not image, before drawing with it or filling it.
GpuTexture RendererTextureImages::create_image(std::uint32_t width, std::uint32_t height) {
    GpuTexture t;
    std::string ignored;
    if (!core_.create_image(width, height, VK_FORMAT_R8G8B8A8_UNORM,
                            VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, t.image,
                            t.memory, t.view, VK_IMAGE_ASPECT_COLOR_BIT, ignored)) {
        // A failed creation may have made some of the three handles already, so they are released
        // before the empty texture is returned.
        core_.destroy_image(t.image, t.memory, t.view);
        return GpuTexture{};
    }
    auto alloc =
        vk_struct<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
    alloc.descriptorPool = bufs_.descriptor_pool();
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &bufs_.texture_layout();
    if (vkAllocateDescriptorSets(core_.device(), &alloc, &t.set) == VK_SUCCESS) {
        core_.write_image_descriptor(t.set, t.view, cache_.sampler(bufs_));
    } else {
        // A null set is the mark that create and destroy check, so it is written explicitly after
        // a failed allocation.
        t.set = VK_NULL_HANDLE;
    }
    t.id = cache_.issue_texture_id();
    return t;
}

// Null texels give a texture whose contents are undefined until something is uploaded. The upload
// is also skipped when no set could be allocated, since no draw could sample the image.
GpuTexture RendererTextureImages::create(std::uint32_t width, std::uint32_t height,
                                         const std::uint32_t* texels) {
    GpuTexture t = create_image(width, height);
    if (t.set && texels) upload(t.image, width, height, texels);
    return t;
}

void RendererTextureImages::destroy(GpuTexture& t) {
    if (t.set) vkFreeDescriptorSets(core_.device(), bufs_.descriptor_pool(), 1, &t.set);
    core_.destroy_image(t.image, t.memory, t.view);
    t = GpuTexture{};
}

// Switches the texture filtering at once between frames, or notes the wish in texcache while a
// frame is open. A switch has to reach both the cache's own sets and those through which render
// targets are sampled, because the sampler is written into each descriptor.
void set_sharp_textures(TextureCache& texcache, const FramebufferTargets& fbs,
                        const DeviceContext& core, const GpuResources& bufs,
                        const FrameRing& frames_ring, bool sharp) {
    // The open frame's draws have their sets already; rewriting them now would change what the
    // GPU samples under them.
    if (frames_ring.in_frame()) {
        texcache.want_sharp(sharp);
        return;
    }
    // Dropped before the early return on purpose: if sharp was requested during a frame and smooth
    // is requested after it while smooth is still active, nothing needs rewriting, but the older
    // wish must not take effect later.
    texcache.want_sharp(std::nullopt);
    if (sharp == texcache.sharp_textures()) return;
    // No frame being open does not mean that the submitted ones have finished, and a descriptor
    // set must not be rewritten while pending commands use it.
    vkDeviceWaitIdle(core.device());
    // Comes before the loop because framebuffer_sampler is given texcache to choose the sampler,
    // so the cache must hold the new setting by then.
    texcache.set_sharp(core, bufs, sharp);
    for (auto& [address, t] : fbs.targets()) {
        const VkImageView views[2] = {t.sampled_view, t.sampled_opaque_view};
        // Set 0 belongs to the ordinary sampled view and set 1 to the opaque one. Either may be
        // null for a target that has not been sampled that way, and such a pair is skipped.
        for (int i = 0; i < 2; ++i)
            if (t.sampled_sets[i] && views[i])
                core.write_image_descriptor(t.sampled_sets[i], views[i],
                                            framebuffer_sampler(bufs, texcache));
    }
}

void VulkanRenderer::set_sharp_textures(bool sharp) {
    Impl& r = *impl_;
    if (r.available)
        gpu::set_sharp_textures(r.texcache, r.fbs, r.core, r.bufs, r.frames_ring, sharp);
}

// Makes one image shared by all frames and a host-visible buffer for each frame slot, so the CPU
// can fill one slot's buffer while the GPU still reads another's. The previous set is destroyed
// first, so this also serves to change the size. upload_extent_ is set only at the end and stays
// empty after a failure.
bool FramebufferTargets::create_upload(DeviceContext& core, FrameRing& ring, std::uint32_t width,
                                       std::uint32_t height, std::string& error) {
    destroy_upload(core, ring);
    if (!core.create_image(width, height, VK_FORMAT_R8G8B8A8_UNORM,
                           VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                           upload_image_, upload_memory_, upload_view_, VK_IMAGE_ASPECT_COLOR_BIT,
                           error))
        return false;
    for (FrameSlot& s : ring.slots())
        if (!core.create_buffer(
                VkDeviceSize(width) * height * 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                s.upload, error))
            return false;
    upload_extent_ = {width, height};
    return true;
}

// Does not wait for the GPU, so no pending frame may still use the buffers or the image.
void FramebufferTargets::destroy_upload(DeviceContext& core, FrameRing& ring) {
    for (FrameSlot& s : ring.slots()) core.destroy_buffer(s.upload);
    core.destroy_image(upload_image_, upload_memory_, upload_view_);
    upload_extent_ = {};
}

// Creates the fixed-size image and one mapped buffer per slot through which finished frames return
// to the CPU. The size is writeback_width by writeback_height whatever the render extent is. The
// buffers are made by hand, not with core.create_buffer, so that a host-cached memory type can be
// preferred. A failure leaves earlier slots in place for destroy_writeback.
bool FramebufferTargets::create_writeback(DeviceContext& core, FrameRing& ring,
                                          std::string& error) {
    if (!core.create_image(writeback_width, writeback_height, VK_FORMAT_R8G8B8A8_UNORM,
                           VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                           writeback_image_, writeback_memory_, writeback_view_,
                           VK_IMAGE_ASPECT_COLOR_BIT, error))
        return false;
    // Static, so the environment is read on the first call only and later changes have no effect.
    static const bool no_cached = env_set("NO_CACHED_READBACK");
    const VkDeviceSize size = VkDeviceSize(writeback_width) * writeback_height * 4;
    for (std::size_t i = 0; i < ring.slots().size(); ++i) {
        FrameSlot& s = ring.slot(i);
        auto info = vk_struct<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
        info.size = size;
        info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
        if (!vk_check(vkCreateBuffer(core.device(), &info, nullptr, &s.writeback.buffer),
                      "vkCreateBuffer", error))
            return false;
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(core.device(), s.writeback.buffer, &req);
        const VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        const VkMemoryPropertyFlags coherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        const VkMemoryPropertyFlags cached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        std::uint32_t type = core.find_memory_type(req.memoryTypeBits, visible | coherent);
        // These two flags are shared by all slots although they are set per buffer. That holds
        // because buffers created with the same usage and flags report the same memoryTypeBits, so
        // every slot ends up with the same type.
        writeback_cached_ = false;
        writeback_coherent_ = true;
        if (!no_cached) {
            // Returns the lowest memory type that the buffer allows and that has all wanted flags,
            // or -1. With memoryTypeBits 0b1010 only types 1 and 3 are looked at; if type 1 lacks
            // the cached flag, the answer is 3.
            auto has = [&](VkMemoryPropertyFlags want) {
                for (std::uint32_t t = 0; t < core.memory_properties().memoryTypeCount; ++t)
                    if ((req.memoryTypeBits & (1u << t)) &&
                        (core.memory_properties().memoryTypes[t].propertyFlags & want) == want)
                        return int(t);
                return -1;
            };
            // CPU reads from uncached memory are very slow, so cached memory is tried first,
            // preferably coherent. The second choice is cached but not coherent, which obliges
            // collect to invalidate the range. If neither exists, the plain visible and coherent
            // type chosen above stays.
            int found = has(visible | coherent | cached);
            if (found < 0) found = has(visible | cached);
            if (found >= 0) {
                type = std::uint32_t(found);
                writeback_cached_ = true;
                writeback_coherent_ =
                    (core.memory_properties().memoryTypes[type].propertyFlags & coherent) != 0;
            }
        }
        if (i == 0)
            std::cout << "[render] frame write-back in memory type " << type
                      << (writeback_cached_ ? " (host cached" : " (host uncached")
                      << (writeback_coherent_ ? ", coherent)" : ", not coherent)") << std::endl;
        auto alloc = vk_struct<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
        // The requirement's size is used because it can exceed the buffer's own size through
        // alignment.
        alloc.allocationSize = req.size;
        alloc.memoryTypeIndex = type;
        if (!vk_check(vkAllocateMemory(core.device(), &alloc, nullptr, &s.writeback.memory),
                      "vkAllocateMemory", error))
            return false;
        vkBindBufferMemory(core.device(), s.writeback.buffer, s.writeback.memory, 0);
        // Stays mapped for the buffer's whole life; collect reads through this pointer without
        // mapping again.
        if (!vk_check(vkMapMemory(core.device(), s.writeback.memory, 0, VK_WHOLE_SIZE, 0,
                                  &s.writeback.mapped),
                      "vkMapMemory", error))
            return false;
    }
    return true;
}

// Clearing writeback_pending keeps collect_writeback from reading a mapping that no longer exists.
// A frame that was collected but not yet taken is dropped as well.
void FramebufferTargets::destroy_writeback(DeviceContext& core, FrameRing& ring) {
    for (FrameSlot& s : ring.slots()) {
        core.destroy_buffer(s.writeback);
        s.writeback_pending = false;
    }
    core.destroy_image(writeback_image_, writeback_memory_, writeback_view_);
    collected_waiting_ = false;
}

// Copies a slot's pixels out of mapped memory so that the slot can be reused. The slot's fence
// must have signalled before, since nothing is checked here. A frame still waiting from an earlier
// call is overwritten, so only the latest one is kept.
void FramebufferTargets::collect(const DeviceContext& core, const FrameSlot& s) {
    collected_pixels_.resize(std::size_t(writeback_width) * writeback_height);
    // Without coherence the CPU cache may hold old bytes, and the copy would mix them into the
    // frame. Offset 0 with VK_WHOLE_SIZE covers the whole allocation and avoids the alignment
    // rules for partial ranges.
    if (!writeback_coherent_) {
        auto range = vk_struct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
        range.memory = s.writeback.memory;
        range.size = VK_WHOLE_SIZE;
        vkInvalidateMappedMemoryRanges(core.device(), 1, &range);
    }
    std::memcpy(collected_pixels_.data(), s.writeback.mapped, collected_pixels_.size() * 4);
    collected_frame_ = s.writeback_frame;
    collected_waiting_ = true;
}

// Takes the slot's frame at most once, as the pending flag is cleared after the copy. With wait
// false the caller must already know that the slot's fence has signalled; with wait true this
// blocks without a time limit.
void FramebufferTargets::collect_writeback(DeviceContext& core, FrameRing& ring,
                                           std::uint32_t slot_index, bool wait) {
    FrameSlot& s = ring.slot(slot_index);
    if (!s.writeback_pending) return;
    if (wait) {
        const auto start = std::chrono::steady_clock::now();
        if (vkWaitForFences(core.device(), 1, &s.fence, VK_TRUE, UINT64_MAX) ==
            VK_ERROR_DEVICE_LOST)
            core.device_lost("the write-back of a frame");
        perf::add_wait_time(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count(),
                            perf::Stall::fence);
    }
    // A new start time, so that the fence wait and the memory copy are counted as separate stalls.
    const auto start = std::chrono::steady_clock::now();
    collect(core, s);
    s.writeback_pending = false;
    perf::note_stall(perf::Stall::copy, std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::steady_clock::now() - start)
                                            .count());
}

namespace {

Extent drawable_size(SDL_Window* window) {
    int w = 0, h = 0;
    if (window) SDL_Vulkan_GetDrawableSize(window, &w, &h);
    // Negative sizes are raised to 0 first, because -1 converted to unsigned would become
    // 4294967295. A null window gives 0 x 0.
    return {std::uint32_t(std::max(w, 0)), std::uint32_t(std::max(h, 0))};
}

}  // namespace

// Gives a usable size even without a surface. The null test comes first so that the query is never
// made on a null surface. In the fallback, a drawable with either side 0, such as 1280 x 0, is
// replaced by the render extent.
Extent surface_extent(const DeviceContext& core, SDL_Window* window, Extent render) {
    VkSurfaceCapabilitiesKHR caps;
    if (core.surface() == VK_NULL_HANDLE ||
        vkGetPhysicalDeviceSurfaceCapabilitiesKHR(core.physical(), core.surface(), &caps) !=
            VK_SUCCESS) {
        const Extent drawn = drawable_size(window);
        return drawn.width == 0 || drawn.height == 0 ? render : drawn;
    }
    return gpu::swapchain_extent(caps, drawable_size(window), render);
}

// The interface framebuffers wrap the swapchain's views, so they are made after it, and only if
// the interface pass exists already. The presenter is told of the recreation only once both have
// succeeded.
bool create_swapchain(Presenter& present_state, InterfacePass& gui, const DeviceContext& core,
                      SDL_Window* window, Extent render, std::string& error) {
    VkSurfaceCapabilitiesKHR caps;
    if (!vk_check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(core.physical(), core.surface(), &caps),
                  "vkGetPhysicalDeviceSurfaceCapabilitiesKHR", error))
        return false;
    const Extent extent = gpu::swapchain_extent(caps, drawable_size(window), render);
    if (!present_state.create_swapchain(core, caps, extent, error)) return false;
    if (gui.pass() && !gui.create_framebuffers(core.device(), present_state.swapchain_views(),
                                               present_state.swapchain_extent(), error))
        return false;
    present_state.recreated();
    present_state.update_display_info(window);
    std::cout << "[render] swapchain " << extent.width << "x" << extent.height << ", "
              << present_state.image_count() << " images, "
              << present_mode_name(present_state.present_mode()) << std::endl;
    return true;
}

void recreate_swapchain(Presenter& present_state, InterfacePass& gui, WindowPart& win,
                        const DeviceContext& core, Extent render) {
    int w = 0, h = 0;
    if (win.window()) SDL_Vulkan_GetDrawableSize(win.window(), &w, &h);
    // A minimised window can report 0 x 0, for which no swapchain can be made. The old one is left
    // untouched, and a later call can try again.
    if (w < 1 || h < 1) return;
    // Pending frames may still use the framebuffers and views destroyed next. The framebuffers go
    // first because they refer to the views.
    vkDeviceWaitIdle(core.device());
    gui.destroy_framebuffers(core.device());
    present_state.destroy_views(core.device());
    // Read before create_swapchain replaces the count, for the comparison at the end.
    const std::uint32_t before = present_state.image_count();
    std::string error;
    if (!create_swapchain(present_state, gui, core, win.window(), render, error)) {
        std::cout << "[render] cannot recreate the swapchain: " << error << std::endl;
        return;
    }
    win.set_content({}, present_state.swapchain_extent());
    // The interface back end keeps buffers per swapchain image, so it is told only when the number
    // really changed, say from 3 to 4.
    if (gui.ready() && present_state.image_count() != before)
        ImGui_ImplVulkan_SetMinImageCount(present_state.image_count());
}

// Looks up the render target of a guest address and creates it on first use at the current render
// extent. On failure it returns null with the reason in error and stores nothing, so the next
// request for the address tries again.
TargetImage* FramebufferTargets::target_for(DeviceContext& core, const GpuResources& bufs,
                                            std::uint64_t frame, std::uint32_t address,
                                            std::string& error) {
    auto found = targets_.find(address);
    if (found != targets_.end()) return &found->second;
    TargetImage t;
    if (!create_target(core, bufs, t, error)) {
        destroy_target(core, bufs, t);
        return nullptr;
    }
    static const bool trace = env_set("TRACE_FB_TEXTURES");
    if (trace) {
        char line[96];
        std::snprintf(line, sizeof line, "[fbtex] frame %llu new render target 0x%x",
                      static_cast<unsigned long long>(frame), address);
        std::cout << line << std::endl;
    }
    return &targets_.emplace(address, std::move(t)).first->second;
}

// Records a one-to-one copy of the colour image, so extent must fit inside both targets. from must
// be in the colour attachment layout on entry, and both images are in it afterwards. Depth and the
// layouts_initialized flag are not touched.
void record_held_copy(VkCommandBuffer cmd, const TargetImage& from, TargetImage& to,
                      Extent extent) {
    transition(cmd, from.color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    // The undefined old layout discards what to held, which is fine for pixels about to be
    // overwritten and also works for an image that was never used.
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

// Scales the old colour image into a target of the current render extent, so a change of
// resolution keeps the picture. from_extent is passed separately because render_extent_ describes
// only the destination. Unlike record_held_copy, this leaves from in the transfer source layout,
// so it needs another transition before it can be drawn to again.
void FramebufferTargets::record_resize(const DeviceContext& core, VkCommandBuffer cmd,
                                       const TargetImage& from, Extent from_extent,
                                       TargetImage& to) const {
    transition(cmd, from.color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    transition(cmd, to.color, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_ASPECT_COLOR_BIT);
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstSubresource = blit.srcSubresource;
    // The first corner stays at zero, so the whole image is stretched: from 640 x 480 to 1280 x
    // 960, each source pixel covers four, smoothed by the linear filter.
    blit.srcOffsets[1] = {std::int32_t(from_extent.width), std::int32_t(from_extent.height), 1};
    blit.dstOffsets[1] = {std::int32_t(render_extent_.width), std::int32_t(render_extent_.height),
                          1};
    vkCmdBlitImage(cmd, from.color, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, to.color,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
    transition(cmd, to.color, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    // Depth is not carried over; its image only gets a usable layout, and its contents are
    // undefined until cleared or written.
    transition(cmd, to.depth, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, core.depth_aspect());
    // Both images now have their attachment layouts, so a first-use transition from undefined,
    // which could discard the scaled picture, is not needed.
    to.layouts_initialized = true;
}

// The image must be in the colour attachment layout and is returned to it, so drawing can go on
// afterwards. It must also be at least as large as the render extent.
void FramebufferTargets::record_read_image(VkCommandBuffer cmd, VkImage image,
                                           VkBuffer buffer) const {
    transition(cmd, image, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    // Row length and image height stay 0, which means tightly packed rows. The buffer must hold
    // width x height x 4 bytes, for example 1228800 for 640 x 480.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {render_extent_.width, render_extent_.height, 1};
    vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &copy);
    transition(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
}

// Reads a target's colour back in one blocking step, through a temporary buffer made for each
// call. An empty vector means that the buffer could not be created; the error text is dropped.
std::vector<std::uint32_t> FramebufferTargets::read_image(DeviceContext& core,
                                                          const TargetImage& target) const {
    StagingBuffer b;
    std::string ignored;
    const std::size_t pixels = std::size_t(render_extent_.width) * render_extent_.height;
    if (!core.create_buffer(
            pixels * 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
            VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, b,
            ignored)) {
        core.destroy_buffer(b);
        return {};
    }
    // The copy below relies on the commands having finished when run_commands returns. The memory
    // is coherent, so no invalidation is needed before reading it.
    core.run_commands([&](VkCommandBuffer cmd) { record_read_image(cmd, target.color, b.buffer); });
    std::vector<std::uint32_t> out(pixels);
    std::memcpy(out.data(), b.mapped, pixels * 4);
    core.destroy_buffer(b);
    return out;
}

}  // namespace varnel::gpu
