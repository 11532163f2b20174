// Framebuffer emulation: the fingerprint of a framebuffer in guest memory, sampled copies of
// render targets, write-back of rendered frames into guest memory in the guest's pixel format,
// frames the CPU drew, and the internal resolution of all targets.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "gpu/vulkan/frame_store.h"
#include "gpu/vulkan/interpolation_frames.h"
#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/renderer_impl.h"
#include "profile/env.h"
#include "runtime/memory/memory.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;

// Row count used for a framebuffer's size in guest memory, whatever height was really drawn.
constexpr std::uint32_t guest_rows = 272;

// The steady clock does not run backwards, so the cast to unsigned cannot wrap.
std::uint64_t elapsed_ns(std::chrono::steady_clock::time_point since) {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - since)
                             .count());
}

// Format 3 is the one case with four-byte pixels; any other value, known or not, counts as two
// bytes.
std::uint32_t bytes_per_pixel(std::uint32_t format) { return format == 3 ? 4 : 2; }

// The bytes a framebuffer of this stride and format covers in guest memory.
std::uint64_t framebuffer_bytes(std::uint32_t stride, std::uint32_t format) {
    // The stride is widened to 64 bits before the product, so a huge stride cannot wrap and pass a
    // range check. Stride 512 gives 512 * 272 * 4 = 557056 bytes in format 3 and 278528 in the
    // others.
    return std::uint64_t(stride) * guest_rows * bytes_per_pixel(format);
}

// The environment is read at the first call and the answer kept, so a later change of the variable
// has no effect.
bool fb_trace() {
    static const bool on = env_set("TRACE_FB_TEXTURES");
    return on;
}

// A command buffer that has just begun has no pipeline or descriptor sets bound. The recorder's
// memory of what it bound last has to go as well, or the next draw could skip a bind it needs.
void forget_recorded_state(Impl& r) {
    r.draw_rec.forget_pipeline();
    r.draw_rec.forget_bindings();
}

// Submits the frame recorded so far, its texture uploads first, with the slot's fence.
void submit_recorded(Impl& r) {
    // Recording ends here, so a caller that wants to go on with the same command buffer has to
    // wait for the fence, reset the buffer and begin it again, as read_back_framebuffer does.
    vkEndCommandBuffer(r.frames_ring.commands());
    std::array<VkCommandBuffer, 2> batch{};
    auto submit = vk_struct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    // The batch has room for two command buffers; the returned count says how many of them were
    // filled in.
    submit.commandBufferCount =
        r.texcache.frame_batch(r.core, r.tex_images.parts(), r.frames_ring.commands(), batch);
    submit.pCommandBuffers = batch.data();
    vkQueueSubmit(r.core.queue(), 1, &submit, r.frames_ring.fence());
}

// Records a scaled copy with linear filtering from the source's top left corner up to from_end
// into the rectangle to_start..to_end. The source must already be in the transfer source layout,
// the destination in the transfer destination layout, and no render pass may be open.
void record_blit(VkCommandBuffer cmd, VkImage from, VkOffset3D from_end, VkImage to,
                 VkOffset3D to_start, VkOffset3D to_end) {
    VkImageBlit blit{};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    blit.dstSubresource = blit.srcSubresource;
    // srcOffsets[0] keeps its zero from the initializer, so the source rectangle starts at the
    // origin.
    blit.srcOffsets[1] = from_end;
    blit.dstOffsets[0] = to_start;
    blit.dstOffsets[1] = to_end;
    vkCmdBlitImage(cmd, from, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, to,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);
}

}  // namespace

// Memory that is not host coherent may leave old bytes in the CPU's caches. The call belongs after
// the wait for the fence and before the mapped pixels are read; for coherent memory or a null
// handle there is nothing to do.
void FramebufferTargets::invalidate_writeback(const DeviceContext& core,
                                              VkDeviceMemory memory) const {
    if (writeback_coherent_ || !memory) return;
    auto range = vk_struct<VkMappedMemoryRange>(VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE);
    range.memory = memory;
    // The whole allocation is named, which avoids rounding a smaller range to the device's atom
    // size.
    range.size = VK_WHOLE_SIZE;
    vkInvalidateMappedMemoryRanges(core.device(), 1, &range);
}

// Builds the fingerprint by reading one 32-bit word at every 256th byte of the framebuffer. A
// format 3 frame of stride 512 has 557056 bytes and gives 2176 words. A write that falls between
// the sampled words leaves the fingerprint as it was. If the range is not in guest memory the
// snapshot stays empty, and target_holding and record_writeback then pass over the target.
void snapshot_guest_words(const quorvex::GuestMemory& memory, std::uint32_t address,
                          TargetImage& target) {
    target.snapshot.clear();
    const std::uint64_t n = framebuffer_bytes(target.stride, target.format);
    if (!memory.contains(address, n)) return;
    target.snapshot.reserve(std::size_t(n / 256 + 1));
    // The + 4 keeps the last load inside the framebuffer when its size is not a multiple of 256.
    for (std::uint64_t k = 0; 256 * k + 4 <= n; ++k)
        target.snapshot.push_back(memory.load32(std::uint32_t(address + 256 * k)));
}

VkSampler framebuffer_sampler(const GpuResources& bufs, const TextureCache& textures) {
    return bufs.clamp_sampler(textures.sharp_textures());
}

// Gives draws a copy of the target to sample, because the target itself may be the attachment
// being drawn to. The copy, its two views and two sets are made at first use, and the pixels are
// copied again when content_version has moved. The return value is VK_NULL_HANDLE if any of these
// objects is lacking.
VkDescriptorSet FramebufferTargets::framebuffer_descriptor(
    DeviceContext& core, FrameRing& frames_ring, DrawRecording& draw_rec, const GpuResources& bufs,
    const TextureCache& textures, TargetImage& t, bool opaque) {
    perf::SplitScope timed(perf::Split::texture);
    if (!t.sampled) {
        std::string error;
        if (!core.create_image(
                render_extent_.width, render_extent_.height, VK_FORMAT_R8G8B8A8_UNORM,
                VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, t.sampled,
                t.sampled_memory, t.sampled_view, VK_IMAGE_ASPECT_COLOR_BIT, error)) {
            std::cout << "[render] cannot sample a render target: " << error << std::endl;
            core.destroy_image(t.sampled, t.sampled_memory, t.sampled_view);
            return VK_NULL_HANDLE;
        }
        auto vinfo = vk_struct<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        vinfo.image = t.sampled;
        vinfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        vinfo.format = VK_FORMAT_R8G8B8A8_UNORM;
        // The second view reads the same image with alpha forced to one, so opaque sampling needs
        // no second copy of the pixels.
        vinfo.components.a = VK_COMPONENT_SWIZZLE_ONE;
        vinfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        if (vkCreateImageView(core.device(), &vinfo, nullptr, &t.sampled_opaque_view) !=
            VK_SUCCESS) {
            t.sampled_opaque_view = VK_NULL_HANDLE;
            return VK_NULL_HANDLE;
        }
        // Set 0 keeps the stored alpha and set 1 uses the opaque view; the return at the end picks
        // by the same index.
        for (int i = 0; i < 2; ++i) {
            auto alloc = vk_struct<VkDescriptorSetAllocateInfo>(
                VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
            alloc.descriptorPool = bufs.descriptor_pool();
            alloc.descriptorSetCount = 1;
            alloc.pSetLayouts = &bufs.texture_layout();
            if (vkAllocateDescriptorSets(core.device(), &alloc, &t.sampled_sets[i]) != VK_SUCCESS) {
                t.sampled_sets[i] = VK_NULL_HANDLE;
                return VK_NULL_HANDLE;
            }
            core.write_image_descriptor(t.sampled_sets[i],
                                        i == 0 ? t.sampled_view : t.sampled_opaque_view,
                                        framebuffer_sampler(bufs, textures));
        }
        t.sampled_valid = false;
    }
    // An earlier call may have made the image and then failed on the view or a set. The image is
    // no longer null in that case, so creation is skipped and this test catches the incomplete
    // target.
    if (!t.sampled_opaque_view || !t.sampled_sets[0] || !t.sampled_sets[1]) return VK_NULL_HANDLE;
    // If the copy was taken at version 7 and the target is still at 7, the set is returned without
    // recording anything and the open render pass goes on.
    if (!t.sampled_valid || t.content_version != t.sampled_version) {
        // Image copies and these layout changes are not allowed inside a render pass, so the pass
        // is closed first.
        end_pass(frames_ring, draw_rec, bufs);
        transition(frames_ring.commands(), t.color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                   VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
        // The first copy starts from the undefined layout, which discards the old contents; that
        // costs nothing because the copy below covers the full image.
        transition(
            frames_ring.commands(), t.sampled,
            t.sampled_valid ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : VK_IMAGE_LAYOUT_UNDEFINED,
            VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
        VkImageCopy copy{};
        copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.dstSubresource = copy.srcSubresource;
        // Both images have the render extent, so a plain copy without scaling is enough.
        copy.extent = {render_extent_.width, render_extent_.height, 1};
        vkCmdCopyImage(frames_ring.commands(), t.color, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                       t.sampled, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
        perf::count_target_copy();
        transition(frames_ring.commands(), t.sampled, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
        // The target goes back to the layout that the game pass names as its initial one, so
        // drawing can resume on it.
        transition(frames_ring.commands(), t.color, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                   VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
        // Ties the copy to the version it shows; further draws that raise content_version make it
        // stale.
        t.sampled_version = t.content_version;
        t.sampled_valid = true;
    }
    return t.sampled_sets[opaque ? 1 : 0];
}

// Records the commands that bring a target into the slot's host-readable buffer: scale to the
// write-back size, then copy to the buffer. Nothing reaches guest memory here. The pixels can be
// read once the slot's fence has signalled, and writeback_pending tells the collecting side that
// they are on the way. The caller closes the render pass beforehand.
void FramebufferTargets::record_writeback(DeviceContext& core, FrameRing& frames_ring,
                                          std::uint32_t address) {
    auto found = targets_.find(address);
    // The mask ignores the top three address bits: 0x44088000 gives 0x04000000 and passes, while
    // 0x08800000 gives 0x08000000 and is refused. The lookup itself needs the exact key of the
    // target.
    if (found == targets_.end() || (address & 0x1F000000) != 0x04000000 || !frames_ring.in_frame())
        return;
    TargetImage& t = found->second;
    // Without initialized layouts the target holds no picture, an empty snapshot marks one that
    // does not mirror guest memory, and a stride below 480 has no room for a full row.
    if (!t.layouts_initialized || t.snapshot.empty() || t.stride < 480) return;
    // The scaling image is made when the first frame is written back. If that fails, whatever was
    // built is torn down and this frame is left out.
    if (!writeback_image_) {
        std::string error;
        if (!create_writeback(core, frames_ring, error)) {
            std::cout << "[render] cannot write frames back to guest memory: " << error
                      << std::endl;
            destroy_writeback(core, frames_ring);
            return;
        }
    }
    FrameSlot& s = frames_ring.current();
    VkCommandBuffer cmd = frames_ring.commands();
    transition(cmd, t.color, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    // The blit overwrites the whole image, so its previous contents can be dropped each time.
    transition(cmd, writeback_image_, VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    // A copy from image to buffer cannot scale, which is why the target passes through this
    // intermediate image on its way from the internal resolution to the guest's.
    record_blit(cmd, t.color,
                {std::int32_t(render_extent_.width), std::int32_t(render_extent_.height), 1},
                writeback_image_, {0, 0, 0},
                {std::int32_t(writeback_width), std::int32_t(writeback_height), 1});
    perf::count_target_copy();
    transition(cmd, writeback_image_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    // The row length stays zero, which means tightly packed rows; store_frame relies on that when
    // it steps writeback_width pixels per row.
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {writeback_width, writeback_height, 1};
    vkCmdCopyImageToBuffer(cmd, writeback_image_, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           s.writeback.buffer, 1, &copy);
    if (writeback_cached_) {
        auto barrier = vk_struct<VkBufferMemoryBarrier>(VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER);
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.buffer = s.writeback.buffer;
        barrier.size = VK_WHOLE_SIZE;
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0,
                             nullptr, 1, &barrier, 0, nullptr);
    }
    transition(cmd, t.color, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    // Address, stride and format are saved with the pixels, since the target may have been given
    // other values by the time the frame is stored.
    s.writeback_frame = {address, t.stride, t.format};
    s.writeback_pending = true;
}

// Finds the target whose guest range contains the address, with the top three bits of both
// ignored. A base of 0x04088000 with stride 512 and format 3 covers 0x88000 bytes, so 0x44090000
// lies 0x8000 into it and matches. The result is the target's key, not the address asked for; if
// ranges overlap, the first match in the container's order wins.
std::optional<std::uint32_t> FramebufferTargets::target_holding(std::uint32_t address) const {
    const std::uint32_t wanted = address & 0x1FFFFFFF;
    for (const auto& [at, t] : targets_) {
        if (!t.layouts_initialized || t.snapshot.empty()) continue;
        const std::uint32_t base = at & 0x1FFFFFFF;
        // The first comparison guards the second: for an address below the base, the unsigned
        // difference would wrap to a large number.
        if (base <= wanted && wanted - base < framebuffer_bytes(t.stride, t.format)) return at;
    }
    return std::nullopt;
}

// Brings guest memory up to date in the middle of a frame. What has been recorded so far is
// submitted and waited for, the pixels are stored, and recording goes on in the same slot with a
// fresh command buffer. The CPU stands still until the GPU is done, so each successful call is
// costly.
void Impl::read_back_framebuffer(std::uint32_t address, quorvex::GuestMemory& memory) {
    static const bool no_fb = env_set("NO_FB_TEXTURES");
    if (!available || no_fb) return;
    const std::optional<std::uint32_t> found = fbs.target_holding(address);
    if (!found) return;
    const std::uint32_t key = *found;
    if (!frames_ring.in_frame()) begin_frame();
    end_pass(frames_ring, draw_rec, bufs);
    fbs.record_writeback(core, frames_ring, key);
    FrameSlot& s = frames_ring.current();
    // Nothing was recorded (the target cannot be written back): there is nothing to store.
    if (!s.writeback_pending) return;
    frames_ring.end_segment(frames_ring.commands());
    submit_recorded(*this);
    // Frames still under way in the other slots are older than this one, so they are collected
    // before its pixels are stored.
    for (std::uint32_t i = 0; i < frames_ring.frames_in_flight(); ++i)
        if (i != frames_ring.slot_index()) fbs.collect_writeback(core, frames_ring, i, true);
    auto start = std::chrono::steady_clock::now();
    // Until the fence signals, the mapped pixels are incomplete and the command buffer may not be
    // reset.
    core.wait_fence(frames_ring.fence(), "a framebuffer read back");
    perf::add_wait_time(elapsed_ns(start), perf::Stall::readback);
    const VkFence fence = frames_ring.fence();
    // The same fence serves the rest of this frame, and a fence must be unsignalled when it is
    // submitted again.
    vkResetFences(core.device(), 1, &fence);
    // The GPU has finished with this slot's uploads, so they can be released although the frame
    // goes on.
    release_frame_uploads(texcache, tex_images.parts(), fbs, present_state,
                          frames_ring.slot_index());
    vkResetCommandBuffer(frames_ring.commands(), 0);
    auto begin = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(frames_ring.commands(), &begin);
    core.breadcrumb(frames_ring.commands(), "frame goes on after a read-back",
                    frames_ring.frame_number());
    frames_ring.begin_segment(frames_ring.commands());
    // Entering the region it is already in rewinds the vertex and index offsets to the region's
    // start. That is possible because the draws that read the old data have completed.
    bufs.enter_region(bufs.region());
    forget_recorded_state(*this);
    // The pixels are stored below, so the slot must not offer them for collection a second time.
    s.writeback_pending = false;

    start = std::chrono::steady_clock::now();
    const std::size_t pixels = std::size_t(writeback_width) * writeback_height;
    std::vector<std::uint32_t> temporary;
    // The shared scratch vector saves an allocation per read-back; the local one takes its place
    // when reuse is switched off.
    std::vector<std::uint32_t>& copy = reuse_upload_buffers() ? fbs.readback_scratch() : temporary;
    copy.resize(pixels);
    fbs.invalidate_writeback(core, s.writeback.memory);
    // The mapped memory may be uncached and slow to read pixel by pixel, so it is copied in one go
    // and converted from ordinary memory.
    std::memcpy(copy.data(), s.writeback.mapped, pixels * 4);
    perf::note_stall(perf::Stall::copy, elapsed_ns(start));
    start = std::chrono::steady_clock::now();
    fbs.store_frame(memory, s.writeback_frame, copy.data());
    perf::note_stall(perf::Stall::store, elapsed_ns(start));
    // A frame collected earlier for this target is older than the one just stored;
    // write_back_frame would otherwise put it over the newer pixels.
    fbs.drop_collected(key);
    if (fb_trace()) {
        char line[128];
        std::snprintf(line, sizeof line,
                      "[fbtex] frame %llu read framebuffer 0x%x back for a block transfer",
                      static_cast<unsigned long long>(frames_ring.frame_number()), key);
        std::cout << line << std::endl;
    }
}

// Stores the frame of the slot before the current one, so the write-back runs behind the drawing
// and the frame being recorded need not be waited for. With a single frame in flight there is no
// other slot, and whatever has been collected already is stored.
void FramebufferTargets::write_back_frame(DeviceContext& core, FrameRing& frames_ring,
                                          quorvex::GuestMemory& memory) {
    if (frames_ring.frames_in_flight() > 1) {
        // Adding the slot count before subtracting one keeps the unsigned value from wrapping:
        // with three slots, slot 0 gives (0 + 3 - 1) % 3 = 2 and slot 2 gives 1.
        const std::uint32_t previous =
            (frames_ring.slot_index() + frames_ring.frames_in_flight() - 1) %
            frames_ring.frames_in_flight();
        if (previous != frames_ring.slot_index())
            collect_writeback(core, frames_ring, previous, true);
    }
    const WritebackFrame* collected = take_collected();
    if (!collected) return;
    perf::SplitScope timed(perf::Split::writeback);
    const auto start = std::chrono::steady_clock::now();
    store_frame(memory, *collected, collected_pixels());
    perf::note_stall(perf::Stall::store, elapsed_ns(start));
}

// Writes a frame into guest memory row by row in the guest's pixel format. Rows are a stride apart
// but receive writeback_width pixels, so the bytes between the picture's right edge and the stride
// keep their values.
void FramebufferTargets::store_frame(quorvex::GuestMemory& memory, const WritebackFrame& frame,
                                     const std::uint32_t* pixels) {
    const std::uint64_t n = framebuffer_bytes(frame.stride, frame.format);
    // The whole range is checked before the first row, so a frame that does not fit leaves guest
    // memory untouched instead of half written.
    if (!pixels || frame.stride < writeback_width || !memory.contains(frame.address, n)) return;
    static const bool no_fast = env_set("NO_FAST_STORE");
    const bool fast = !slow_store_ && !no_fast && !perf::alternate_off(perf::NewPath::store);
    const std::uint32_t bpp = bytes_per_pixel(frame.format);
    std::uint16_t row_buffer[writeback_width];
    for (std::uint32_t k = 0; k < writeback_height; ++k) {
        // With stride 512 and four bytes per pixel, row 2 starts 2 * 512 * 4 = 4096 bytes after
        // the frame's address.
        const std::uint32_t row =
            std::uint32_t(frame.address + std::uint64_t(k) * frame.stride * bpp);
        const std::uint32_t* source = pixels + std::size_t(k) * writeback_width;
        // A null pointer sends this row through the single stores below; the choice is made anew
        // for each row.
        std::uint8_t* direct = fast ? memory.raw_pointer(row, writeback_width * bpp) : nullptr;
        if (frame.format == 3) {
            if (direct) {
                // Format 3 has the same 32-bit pixels as the source, so the row needs no
                // conversion.
                std::memcpy(direct, source, writeback_width * 4);
            } else {
                for (std::uint32_t x = 0; x < writeback_width; ++x)
                    memory.store32(row + 4 * x, source[x]);
            }
        } else if (direct) {
            // The row is packed into a local buffer and reaches guest memory in one copy of
            // writeback_width * 2 bytes.
            pack_row(frame.format, source, row_buffer, writeback_width);
            std::memcpy(direct, row_buffer, sizeof row_buffer);
        } else {
            for (std::uint32_t x = 0; x < writeback_width; ++x)
                memory.store16(row + 2 * x, pack_pixel(frame.format, source[x]));
        }
    }
    // The store has changed the words the fingerprint was taken from. It is taken again, or the
    // renderer's own write would look like one made by the game.
    auto found = targets_.find(frame.address);
    if (found != targets_.end()) snapshot_guest_words(memory, frame.address, found->second);
}

// The stride counts pixels, not bytes, and must be at least the width. The render pass is closed
// because the upload records transfers.
void Impl::upload_frame(std::uint32_t address, const std::uint32_t* pixels, std::uint32_t width,
                        std::uint32_t height, std::uint32_t stride) {
    if (!available || !pixels || width == 0 || height == 0 || stride < width) return;
    if (!frames_ring.in_frame()) begin_frame();
    end_pass(frames_ring, draw_rec, bufs);
    fbs.upload_frame(core, bufs, frames_ring, win.aspect(), address, pixels, width, height, stride);
}

// Replaces a target's picture with one the CPU drew: the pixels go to staging memory, from there
// to the upload image at their own size, and a blit scales them to the target. The caller has
// begun a frame and closed the render pass.
void FramebufferTargets::upload_frame(DeviceContext& core, const GpuResources& bufs,
                                      FrameRing& ring, settings::Aspect aspect,
                                      std::uint32_t address, const std::uint32_t* pixels,
                                      std::uint32_t width, std::uint32_t height,
                                      std::uint32_t stride) {
    std::string error;
    if (width != upload_extent_.width || height != upload_extent_.height) {
        const auto start = std::chrono::steady_clock::now();
        // Submitted frames may still read the old upload image and buffers, so the device is idle
        // before they are replaced.
        vkDeviceWaitIdle(core.device());
        perf::note_stall(perf::Stall::idle, elapsed_ns(start));
        const std::uint32_t limit = core.properties().limits.maxImageDimension2D;
        if (width > limit || height > limit)
            error = "a frame of " + std::to_string(width) + "x" + std::to_string(height) +
                    " is larger than the device's image limit of " + std::to_string(limit);
        // A size above the limit has already set the error, and the short circuit then skips
        // creation.
        if (!error.empty() || !create_upload(core, ring, width, height, error)) {
            std::cerr << "Renderer: cannot upload frames (" << error << ")" << std::endl;
            destroy_upload(core, ring);
            return;
        }
    }
    TargetImage* t = target_for(core, bufs, ring.frame_number(), address, error);
    if (!t) return;
    FrameSlot& s = ring.current();
    const std::size_t row_bytes = std::size_t(width) * 4;
    VkBuffer source = s.upload.buffer;
    VkDeviceSize source_offset = 0;
    if (!cpu_frame_staged_) {
        auto* staging = static_cast<std::uint8_t*>(s.upload.mapped);
        // The staging rows are packed without the stride's padding, as the copy below expects. For
        // width 480 and stride 512, row 2 is read from pixel 1024 and written at byte 2 * 1920 =
        // 3840.
        for (std::uint32_t y = 0; y < height; ++y)
            std::memcpy(staging + std::size_t(y) * row_bytes, pixels + std::size_t(y) * stride,
                        row_bytes);
        stage_cpu_frame();
    } else {
        // A second frame in one frame: the slot's buffer still holds the first one for the
        // commands recorded so far, so this one goes through the texture staging memory.
        std::vector<std::uint32_t> rows(std::size_t(width) * height);
        for (std::uint32_t y = 0; y < height; ++y)
            std::memcpy(rows.data() + std::size_t(y) * width, pixels + std::size_t(y) * stride,
                        row_bytes);
        if (!ring.stage_upload(core, rows.data(), rows.size() * 4, source, source_offset)) return;
    }
    VkCommandBuffer cmd = ring.commands();
    transition(cmd, upload_image_, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_ASPECT_COLOR_BIT);
    VkBufferImageCopy copy{};
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.bufferOffset = source_offset;
    copy.imageExtent = {width, height, 1};
    vkCmdCopyBufferToImage(cmd, source, upload_image_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                           &copy);
    transition(cmd, upload_image_, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    // A target that has not been drawn to yet has no layout to come from; its contents are
    // undefined and the transfers below fill all of the colour image.
    transition(cmd, t->color,
               t->layouts_initialized ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL
                                      : VK_IMAGE_LAYOUT_UNDEFINED,
               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    // layouts_initialized speaks for colour and depth together, so the depth image gets its layout
    // here although the upload writes no depth.
    if (!t->layouts_initialized) {
        transition(cmd, t->depth, VK_IMAGE_LAYOUT_UNDEFINED,
                   VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, core.depth_aspect());
        t->layouts_initialized = true;
    }
    const auto w = std::int32_t(render_extent_.width), h = std::int32_t(render_extent_.height);
    VkOffset3D from{0, 0, 0}, to{w, h, 1};
    // In fill mode the target may have another shape than 480x272, and the picture is centred with
    // black bars. For 1280x544, ax is 2.67, ay is 2 and m is 2; m / ax = 0.75, so gx = 0.25 * 0.5
    // * 1280 = 160, and the picture covers x from 160 to 1120, which is 960 = 480 * 2 pixels.
    if (aspect == settings::Aspect::fill) {
        const double ax = w / 480.0, ay = h / 272.0, m = std::min(ax, ay);
        // The tolerance keeps tiny differences in shape from producing bars.
        if (m / ax < 0.999 || m / ay < 0.999) {
            VkClearColorValue black{};
            black.float32[3] = 1.0f;
            VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            // The blit leaves the bars alone, so the old picture would show there without the
            // clear.
            vkCmdClearColorImage(cmd, t->color, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &black, 1,
                                 &range);
            // The layout stays the same; the barrier is there to order the clear before the blit,
            // as both write the image.
            transition(cmd, t->color, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
            const auto gx = std::int32_t(std::lround((1 - m / ax) * 0.5 * w));
            const auto gy = std::int32_t(std::lround((1 - m / ay) * 0.5 * h));
            from = {gx, gy, 0};
            to = {w - gx, h - gy, 1};
        }
    }
    record_blit(cmd, upload_image_, {std::int32_t(width), std::int32_t(height), 1}, t->color, from,
                to);
    transition(cmd, t->color, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    note_upload(address);
    // The new version makes framebuffer_descriptor refresh its sampled copy.
    ++t->content_version;
    // With no fingerprint the target is not read back or written back, so the CPU's own picture is
    // not stored over guest memory.
    t->snapshot.clear();
}

// The limit of 8 is applied before the conversion to int, so a huge value cannot turn negative.
// The window is then followed at once, which lets the new scale take effect.
void Impl::set_internal_scale(std::uint32_t scale) {
    fbs.set_internal_scale(int(std::min<std::uint32_t>(scale, 8)));
    win.force_follow();
    follow_window();
}

// Rebuilds the targets at a new extent and keeps their pictures. The old ones are moved out, fresh
// ones are made under the same addresses, the contents are scaled across in one batch of commands,
// and the old images go last because that batch reads them.
void FramebufferTargets::resize(DeviceContext& core, const GpuResources& bufs, std::uint64_t frame,
                                Extent extent) {
    // Saved before take_targets receives the new extent, as record_resize needs the old size for
    // its source.
    const Extent old_extent = render_extent_;
    Targets old = take_targets(extent);
    std::vector<std::pair<TargetImage*, TargetImage*>> pairs;
    for (auto& [address, from] : old) {
        std::string error;
        TargetImage* fresh = target_for(core, bufs, frame, address, error);
        // A target that cannot be made again is dropped with its picture; the others still get
        // resized.
        if (!fresh) {
            std::cout << "[render] cannot resize a render target: " << error << std::endl;
            continue;
        }
        // The guest's view of the framebuffer does not depend on the resolution, so stride,
        // format, version and fingerprint carry over.
        fresh->stride = from.stride;
        fresh->format = from.format;
        fresh->snapshot_frame = from.snapshot_frame;
        fresh->content_version = from.content_version;
        fresh->snapshot = from.snapshot;
        // A target without initialized layouts has no picture to scale.
        if (from.layouts_initialized) pairs.emplace_back(&from, fresh);
    }
    if (!pairs.empty())
        core.run_commands([&](VkCommandBuffer cmd) {
            for (auto& [from, to] : pairs) record_resize(core, cmd, *from, old_extent, *to);
        });
    for (auto& [address, t] : old) destroy_target(core, bufs, t);
}

// Before there is a device, the extent is just noted for the targets made later. During a frame
// the request is dropped, since the commands recorded so far refer to the present targets; an
// unchanged size is dropped too.
void Impl::resize_targets(Extent extent) {
    if (!core.device()) {
        fbs.set_render_extent(extent);
        return;
    }
    if (!available || frames_ring.in_frame() ||
        (extent.width == fbs.render_extent().width && extent.height == fbs.render_extent().height))
        return;
    // Frames already submitted may still use the images that are about to be destroyed.
    vkDeviceWaitIdle(core.device());
    // The held picture has the old size and stands for targets that are about to go.
    if (present_state.frame_held()) gpu::hold_frame(present_state, fbs, core, bufs, false);
    fbs.resize(core, bufs, frames_ring.frame_number(), extent);
    // The interpolation targets were made for the old size, so they go together with the state
    // that refers to them.
    destroy_interpolation_targets(interp_part, core, fbs, bufs);
    reset_interpolation(interp_part, present_state);
    std::cout << "[render] internal resolution " << extent.width << "x" << extent.height
              << std::endl;
}

void VulkanRenderer::read_back_framebuffer(std::uint32_t address, quorvex::GuestMemory& memory) {
    impl_->read_back_framebuffer(address, memory);
}

void VulkanRenderer::upload_frame(std::uint32_t address, const std::uint32_t* pixels,
                                  std::uint32_t width, std::uint32_t height, std::uint32_t stride) {
    impl_->upload_frame(address, pixels, width, height, stride);
}

void VulkanRenderer::write_back_frame(quorvex::GuestMemory& memory) {
    if (impl_->available) impl_->fbs.write_back_frame(impl_->core, impl_->frames_ring, memory);
}

void VulkanRenderer::set_internal_scale(std::uint32_t scale) { impl_->set_internal_scale(scale); }

// Falls back to 480x272 when there is no usable renderer, so callers get a size other than zero in
// any case.
std::pair<std::uint32_t, std::uint32_t> VulkanRenderer::target_size() const {
    if (!impl_ || !impl_->available) return {480, 272};
    return {impl_->fbs.render_extent().width, impl_->fbs.render_extent().height};
}

}  // namespace varnel::gpu
