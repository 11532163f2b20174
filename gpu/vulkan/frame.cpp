// Frame begin, render passes into emulated framebuffers, vertex regions, GPU timestamps and the
// recognition of textures that read a rendered framebuffer.
#include <chrono>
#include <cstdio>
#include <iostream>

#include "gpu/vulkan/interpolation_frames.h"
#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/renderer_impl.h"
#include "profile/env.h"
#include "runtime/memory/memory.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;

// The steady clock never runs backwards, so the difference is not negative and the cast to
// unsigned keeps its value.
std::uint64_t elapsed_ns(std::chrono::steady_clock::time_point since) {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - since)
                             .count());
}

}  // namespace

void VulkanRenderer::begin_frame() { impl_->begin_frame(); }

void VulkanRenderer::begin_display_list() {
    if (!impl_) return;
    impl_->texcache.forget_list_textures();
}

// begin_frame calls this once the slot's fence has signalled and before start_timers resets the
// same queries; after that reset the old results are gone. The count is zeroed at once, so one set
// of timestamps enters the statistics a single time.
void FrameRing::collect_gpu_time(const DeviceContext& core, std::uint32_t slot_index) {
    FrameSlot& s = slots_[slot_index];
    if (!query_pool_ || s.queries_written == 0) return;
    const std::uint32_t written = s.queries_written;
    s.queries_written = 0;
    if (written < 2) return;
    std::uint64_t values[queries_per_slot * 2] = {};
    // Each query yields two 64-bit words, its timestamp and then its availability, hence the
    // 16-byte step. Query q therefore lies at values[2 * q] and its availability at values[2 * q +
    // 1].
    const VkResult r = vkGetQueryPoolResults(
        core.device(), query_pool_, slot_index * queries_per_slot, written, sizeof values, values,
        16, VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
    // VK_NOT_READY still leaves usable results, because the availability words tell which queries
    // were written.
    if (r != VK_SUCCESS && r != VK_NOT_READY) return;
    std::uint64_t sum = 0;
    bool counted = false;
    // Queries go in pairs, a segment's start and its end. A pair with either half unavailable is
    // left out of the sum.
    for (std::uint32_t q = 0; q + 1 < written; q += 2) {
        if (!values[2 * q + 1] || !values[2 * q + 3]) continue;
        // The mask keeps the difference right when the counter wraps between the two. With a mask
        // of 0xFF, a start of 250 and an end of 4 give 10.
        sum += (values[2 * q + 2] - values[2 * q]) & core.timestamp_mask();
        counted = true;
    }
    // Ticks times nanoseconds per tick, over a million, is milliseconds: 2,000,000 ticks of 1 ns
    // add 2 ms. Nothing is added when no pair was complete, so a frame without results does not
    // count as zero time.
    if (counted) perf::add_gpu_time(double(sum) * core.timestamp_period() / 1e6);
}

// With two frames in flight the slots alternate 0, 1, 0; with one, (0 + 1) % 1 stays at slot 0.
// The copies in commands_ and fence_ must follow the slot, since the rest of the frame records
// through them.
FrameSlot& FrameRing::advance() {
    slot_ = (slot_ + 1) % frames_in_flight_;
    FrameSlot& s = slots_[slot_];
    commands_ = s.commands;
    fence_ = s.fence;
    return s;
}

// Must be recorded outside a render pass, where Vulkan allows a query pool reset. Only this slot's
// range is reset, as the other slot's queries may still belong to a running frame. The first
// segment is opened here, so the next call needed is end_segment.
void FrameRing::start_timers(VkCommandBuffer cmd) {
    if (!query_pool_) return;
    vkCmdResetQueryPool(cmd, query_pool_, timer_base(), queries_per_slot);
    next_query_ = 0;
    segment_open_ = false;
    vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, query_pool_, timer_base());
    segment_open_ = true;
}

// Does nothing while a frame is open, so callers may ask for a frame repeatedly. The order
// matters: the slot's fence is waited for first, then what its last frame left is collected and
// released, and only then is its command buffer recorded again.
void Impl::begin_frame() {
    if (!available || frames_ring.in_frame()) return;
    if (const std::optional<bool> sharp = texcache.wanted_sharp())
        gpu::set_sharp_textures(texcache, fbs, core, bufs, frames_ring, *sharp);
    FrameSlot& s = frames_ring.advance();
    auto start = std::chrono::steady_clock::now();
    core.wait_fence(s.fence, "the wait for a frame two back");
    perf::add_wait_time(elapsed_ns(start), perf::Stall::fence);
    // From here the fence stays unsignalled until this frame is submitted, so nothing below may
    // wait for this slot's own fence.
    vkResetFences(core.device(), 1, &s.fence);
    release_frame_uploads(texcache, tex_images.parts(), fbs, present_state,
                          frames_ring.slot_index());
    frames_ring.collect_gpu_time(core, frames_ring.slot_index());
    draw_rec.compare_gpu_decode(bufs, frames_ring.current(), frames_ring.frame_number());
    // No wait is asked for: the slot's work has finished, and its fence has just been reset.
    fbs.collect_writeback(core, frames_ring, frames_ring.slot_index(), false);
    pipes.report(core.device(), false);
    texcache.apply_pack(tex_images.parts());
    if (texcache.loaded_pack()) texcache.prune_waiting_replacements();
    texcache.replacements().begin_frame(frames_ring.frame_number());
    texcache.report_replaced_draws(frames_ring.frame_number());

    // Resetting is allowed only when the GPU is done with the command buffer, which the fence wait
    // above ensures.
    vkResetCommandBuffer(frames_ring.commands(), 0);
    auto begin = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(frames_ring.commands(), &begin);
    core.breadcrumb(frames_ring.commands(), "frame begins", frames_ring.frame_number());
    frames_ring.start_timers(frames_ring.commands());
    // A recorded frame keeps its vertices in its own region until two more frames are done.
    interp_part.set_recording(interpolation_wanted(present_state));
    // While recording, regions are handed out separately from slots, so the region chosen may be
    // the one another slot's frame still reads. Otherwise slot and region have the same index.
    const std::uint32_t frame_region =
        interp_part.recording() ? bufs.next_region() : frames_ring.slot_index();
    // Waits for any other slot that last used this region before its vertices are overwritten. A
    // fence that has already signalled is passed over without counting a stall.
    for (std::uint32_t i = 0; i < frames_ring.slots().size(); ++i) {
        if (i == frames_ring.slot_index() || frames_ring.slot(i).region != frame_region ||
            !frames_ring.slot(i).fence)
            continue;
        if (vkGetFenceStatus(core.device(), frames_ring.slot(i).fence) == VK_SUCCESS) continue;
        start = std::chrono::steady_clock::now();
        core.wait_fence(frames_ring.slot(i).fence, "the wait for the frame before");
        perf::add_wait_time(elapsed_ns(start), perf::Stall::fence);
    }
    // The in-between presents can also read a recorded region, and they have fences of their own.
    // Once such a present is done, its hold on the regions is released.
    for (std::uint32_t i = 0; i < 2; ++i) {
        if (!interp_part.blend_reads(i, frame_region) || !present_state.between_fence(i)) continue;
        start = std::chrono::steady_clock::now();
        core.wait_fence(present_state.between_fence(i), "the wait for a present");
        perf::add_wait_time(elapsed_ns(start), perf::Stall::fence);
        interp_part.release_regions(i);
    }
    // Remembered in the slot so that the loop above can find, in a later frame, who used the
    // region.
    s.region = frame_region;
    bufs.enter_region(frame_region);
    if (interp_part.recording()) start_frame_record(interp_part, texcache);
    // Each frame writes its uniform blocks again into its own region.
    draw_rec.forget_pipeline();
    // A command buffer begun anew has no state bound, so what was bound in the last frame must not
    // be taken as still in place.
    draw_rec.forget_bindings();
    fbs.leave_pass();
    // Comes last: it marks the frame as open, which turns further begin_frame calls into no-ops
    // until end_frame.
    frames_ring.start_frame();
}

// The caller must have a frame open and no pass open. When the target cannot be made, in_pass()
// stays false and a later end_pass returns at once.
void begin_pass(FrameRing& frames_ring, FramebufferTargets& fbs, DrawRecording& draw_rec,
                DeviceContext& core, const GpuResources& bufs, std::uint32_t address,
                std::uint32_t clear_bits) {
    std::string error;
    TargetImage* t = fbs.target_for(core, bufs, frames_ring.frame_number(), address, error);
    if (!t) return;
    core.initialize_layouts(frames_ring.commands(), *t);
    // Bits above the low two are ignored: 7 becomes 3, and 4 becomes 0, a pass that clears
    // nothing.
    const std::uint32_t bits = clear_bits & 3;
    VkRenderPass pass = bufs.pass_for(bits);
    auto info = vk_struct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    info.renderPass = pass;
    info.framebuffer = t->framebuffer;
    info.renderArea = {{0, 0}, {fbs.render_extent().width, fbs.render_extent().height}};
    if (core.breadcrumbs_on()) {
        char label[64];
        std::snprintf(label, sizeof label, "render pass into 0x%08x%s", address,
                      bits ? " (cleared)" : "");
        core.breadcrumb(frames_ring.commands(), label, frames_ring.frame_number());
    }
    vkCmdBeginRenderPass(frames_ring.commands(), &info, VK_SUBPASS_CONTENTS_INLINE);
    perf::count_render_pass();
    if (bits) perf::count_cleared_pass();
    draw_rec.forget_pipeline();
    fbs.enter_pass(address);
    frames_ring.open_pass();
}

void end_pass(FrameRing& frames_ring, DrawRecording& draw_rec, const GpuResources& bufs) {
    if (!frames_ring.in_pass()) return;
    // The merged draws still held back belong to this pass and must be recorded before it ends.
    draw_rec.flush_group(frames_ring.commands(), bufs);
    vkCmdEndRenderPass(frames_ring.commands());
    frames_ring.close_pass();
}

// When the slot has no room for another pair, no segment opens and the matching end_segment does
// nothing; the GPU time of those commands goes uncounted. A call while a segment is open keeps the
// earlier start.
void FrameRing::begin_segment(VkCommandBuffer cmd) {
    if (!query_pool_ || segment_open_ || next_query_ + 2 > queries_per_slot) return;
    vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, query_pool_,
                        timer_base() + next_query_);
    segment_open_ = true;
}

void FrameRing::end_segment(VkCommandBuffer cmd) {
    if (!segment_open_) return;
    vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, query_pool_,
                        timer_base() + next_query_ + 1);
    next_query_ += 2;
    // Published only after both halves are recorded, so a segment left open is never read back.
    slots_[slot_].queries_written = next_query_;
    segment_open_ = false;
}

FramebufferTexture FramebufferTargets::find_texture(const quorvex::GuestMemory& memory,
                                                    const TextureState& texture) {
    // Only unswizzled textures of the direct colour formats 0 to 3 can match.
    if (texture.swizzled || texture.format > 3 || texture.width == 0 || texture.height == 0)
        return {};
    // Dropping the top three bits makes mirrored addresses compare equal: 0x44000000 and
    // 0x04000000 both become 0x04000000.
    const std::uint32_t address = texture.address & 0x1FFFFFFF;
    const std::uint32_t bpp = texture.format == 3 ? 4 : 2;
    TargetImage* best = nullptr;
    std::uint32_t best_base = 0;
    for (auto& [key, t] : targets_) {
        if (!t.layouts_initialized || t.snapshot.empty()) continue;
        const std::uint32_t target_bpp = t.format == 3 ? 4 : 2;
        // Only the pixel size has to agree, so a format 0 texture can match a format 2 target.
        if (target_bpp != bpp) continue;
        const std::uint32_t base = key & 0x1FFFFFFF;
        if (base > address) continue;
        const std::uint64_t diff = address - base;
        // The framebuffer spans 272 rows of its stride: at stride 512 and 4 bytes a pixel, 557056
        // bytes.
        if (diff >= std::uint64_t(t.stride) * bpp * 272) continue;
        if (t.stride != texture.buffer_width || diff % bpp != 0) continue;
        // Where several framebuffers hold the address, the one with the newest content wins.
        if (!best || t.content_version > best->content_version) {
            best = &t;
            best_base = base;
        }
    }
    if (!best) return {};
    const std::uint64_t end =
        std::uint64_t(address) + std::uint64_t(bpp) * texture.height * texture.buffer_width;
    // Snapshot word i was taken 256 * i bytes into the framebuffer. Only words inside the texture
    // are compared, so CPU writes elsewhere in the framebuffer do not spoil the match; one changed
    // word inside it does, and no other target is tried.
    for (std::size_t i = 0; i < best->snapshot.size(); ++i) {
        const std::uint64_t word_address = std::uint64_t(best_base) + 256 * i;
        if (word_address < address || word_address >= end) continue;
        if (!memory.contains(std::uint32_t(word_address), 4) ||
            memory.load32(std::uint32_t(word_address)) != best->snapshot[i])
            return {};
    }
    // At stride 512 and 4 bytes a pixel, a texture 4160 bytes in has offset 1040, which is x 16, y
    // 2.
    const std::uint32_t offset = (address - best_base) / bpp;
    const std::uint32_t x = offset % best->stride, y = offset / best->stride;
    // Columns from 480 up to the stride lie beside the visible picture.
    if (x > 479 || y > 271) return {};
    return {best, x, y};
}

// ---- start-up ----

bool FrameRing::create(const DeviceContext& core, std::string& error) {
    frames_in_flight_ = gpu::frames_in_flight(env("FRAMES_IN_FLIGHT"));
    std::cout << "[render] " << frames_in_flight_
              << (frames_in_flight_ == 1 ? " frame in flight" : " frames in flight") << std::endl;
    // Both slots are filled even with one frame in flight. The fences start signalled because
    // begin_frame waits for a slot's fence before anything was ever submitted with it.
    for (FrameSlot& s : slots_) {
        if (!vk_check(core.allocate_commands(s.commands), "vkAllocateCommandBuffers", error) ||
            !vk_check(core.allocate_commands(s.upload_commands), "vkAllocateCommandBuffers",
                      error) ||
            !vk_check(core.create_signalled_fence(s.fence), "vkCreateFence", error))
            return false;
    }
    commands_ = slots_[0].commands;
    fence_ = slots_[0].fence;
    return true;
}

// Failure here is not fatal: query_pool_ stays null, start_timers and begin_segment then return
// early, and the statistics are told that there is no GPU time.
void FrameRing::create_timers(DeviceContext& core, VkQueryPool& between_pool) {
    const std::uint32_t bits = core.timestamp_bits();
    core.read_timestamps();
    const char* no_time = nullptr;
    if (env_set("NO_GPU_TIMESTAMPS"))
        no_time = "turned off (SKRQ_NO_GPU_TIMESTAMPS)";
    else if (bits == 0)
        no_time = "the graphics queue has no timestamps";
    else if (!(core.timestamp_period() > 0))
        no_time = "the device reports no timestamp period";
    if (!no_time) {
        auto qpinfo = vk_struct<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
        qpinfo.queryType = VK_QUERY_TYPE_TIMESTAMP;
        // One range for each of the two slots, matching timer_base().
        qpinfo.queryCount = 2 * queries_per_slot;
        if (vkCreateQueryPool(core.device(), &qpinfo, nullptr, &query_pool_) != VK_SUCCESS) {
            query_pool_ = VK_NULL_HANDLE;
            no_time = "vkCreateQueryPool failed";
        } else {
            std::cout << "[perf] GPU timestamps: " << bits << " bits, " << core.timestamp_period()
                      << " ns per tick" << std::endl;
            qpinfo.queryCount = 4;
            // Without this pool the frames' own timestamps still work, so no_time is left unset.
            if (vkCreateQueryPool(core.device(), &qpinfo, nullptr, &between_pool) != VK_SUCCESS)
                between_pool = VK_NULL_HANDLE;
        }
    }
    if (no_time) {
        perf::set_gpu_time_unavailable();
        std::cout << "[perf] no GPU time: " << no_time << std::endl;
    }
}

// The handles are nulled, so a second call finds nothing to destroy.
void FrameRing::destroy_timers(VkDevice device, VkQueryPool& between_pool) {
    if (between_pool) vkDestroyQueryPool(device, between_pool, nullptr);
    between_pool = VK_NULL_HANDLE;
    if (query_pool_) vkDestroyQueryPool(device, query_pool_, nullptr);
    query_pool_ = VK_NULL_HANDLE;
}

void FrameRing::destroy(VkDevice device) {
    for (FrameSlot& s : slots_) {
        if (s.fence) vkDestroyFence(device, s.fence, nullptr);
        s.fence = VK_NULL_HANDLE;
    }
    // This is a copy of a slot's handle, which no longer exists.
    fence_ = VK_NULL_HANDLE;
}

}  // namespace varnel::gpu
