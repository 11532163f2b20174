// Frame begin, render passes into emulated framebuffers, vertex regions, GPU timestamps and the
// recognition of textures that read a rendered framebuffer.
#include <chrono>
#include <cstdio>
#include <iostream>

#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/renderer_impl.h"
#include "profile/env.h"
#include "runtime/memory/memory.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;

std::uint64_t elapsed_ns(std::chrono::steady_clock::time_point since) {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - since)
                             .count());
}

}  // namespace

void VulkanRenderer::begin_frame() { impl_->begin_frame(); }

void VulkanRenderer::begin_display_list() {
    if (!impl_) return;
    impl_->texcache.list_textures.clear();
    impl_->texcache.last_list_entry = nullptr;
}

void Impl::collect_gpu_time(std::uint32_t slot_index) {
    FrameSlot& s = frames_ring.slots[slot_index];
    if (!frames_ring.query_pool || s.queries_written == 0) return;
    const std::uint32_t written = s.queries_written;
    s.queries_written = 0;
    if (written < 2) return;
    std::uint64_t values[queries_per_slot * 2] = {};
    const VkResult r = vkGetQueryPoolResults(
        core.device, frames_ring.query_pool, slot_index * queries_per_slot, written, sizeof values,
        values, 16, VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
    if (r != VK_SUCCESS && r != VK_NOT_READY) return;
    std::uint64_t sum = 0;
    bool counted = false;
    for (std::uint32_t q = 0; q + 1 < written; q += 2) {
        if (!values[2 * q + 1] || !values[2 * q + 3]) continue;
        sum += (values[2 * q + 2] - values[2 * q]) & core.timestamp_mask;
        counted = true;
    }
    if (counted) perf::add_gpu_time(double(sum) * core.timestamp_period / 1e6);
}

void Impl::begin_frame() {
    if (!available || frames_ring.in_frame) return;
    frames_ring.slot = (frames_ring.slot + 1) % frames_ring.frames_in_flight;
    FrameSlot& s = frames_ring.slots[frames_ring.slot];
    frames_ring.commands = s.commands;
    frames_ring.fence = s.fence;
    auto start = std::chrono::steady_clock::now();
    wait_fence(s.fence, "the wait for a frame two back");
    perf::add_wait_time(elapsed_ns(start), perf::Stall::fence);
    vkResetFences(core.device, 1, &s.fence);
    release_frame_uploads(frames_ring.slot);
    collect_gpu_time(frames_ring.slot);
    compare_gpu_decode(frames_ring.slot);
    collect_writeback(frames_ring.slot, false);
    report_pipelines(false);
    apply_texture_pack();
    if (texcache.loaded_pack) prune_waiting_replacements();
    texcache.replacements.begin_frame(frames_ring.frame_number);
    report_replaced_draws();

    vkResetCommandBuffer(frames_ring.commands, 0);
    auto begin = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(frames_ring.commands, &begin);
    breadcrumb(frames_ring.commands, "frame begins");
    if (frames_ring.query_pool) {
        vkCmdResetQueryPool(frames_ring.commands, frames_ring.query_pool, gpu_timer_base(),
                            queries_per_slot);
        frames_ring.next_query = 0;
        frames_ring.segment_open = false;
        vkCmdWriteTimestamp(frames_ring.commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                            frames_ring.query_pool, gpu_timer_base());
        frames_ring.segment_open = true;
    }
    // A recorded frame keeps its vertices in its own region until two more frames are done.
    interp_part.set_recording(interpolation_wanted());
    const std::uint32_t frame_region =
        interp_part.recording() ? bufs.next_region : frames_ring.slot;
    for (std::uint32_t i = 0; i < frames_ring.slots.size(); ++i) {
        if (i == frames_ring.slot || frames_ring.slots[i].region != frame_region ||
            !frames_ring.slots[i].fence)
            continue;
        if (vkGetFenceStatus(core.device, frames_ring.slots[i].fence) == VK_SUCCESS) continue;
        start = std::chrono::steady_clock::now();
        wait_fence(frames_ring.slots[i].fence, "the wait for the frame before");
        perf::add_wait_time(elapsed_ns(start), perf::Stall::fence);
    }
    for (std::uint32_t i = 0; i < 2; ++i) {
        if (!interp_part.blend_reads(i, frame_region) || !present_state.between_fence(i)) continue;
        start = std::chrono::steady_clock::now();
        wait_fence(present_state.between_fence(i), "the wait for a present");
        perf::add_wait_time(elapsed_ns(start), perf::Stall::fence);
        interp_part.release_regions(i);
    }
    s.region = frame_region;
    enter_region(frame_region);
    if (interp_part.recording()) start_frame_record();
    // Each frame writes its uniform blocks again into its own region.
    draw_rec.raw_written = false;
    draw_rec.object_written = false;
    draw_rec.environment_generation = 0;
    draw_rec.bound_pipeline = VK_NULL_HANDLE;
    draw_rec.bound_texture_set = VK_NULL_HANDLE;
    draw_rec.bound_offsets = {};
    draw_rec.state_bound = false;
    forget_bindings();
    frames_ring.in_pass = false;
    fbs.pass_address = 0;
    frames_ring.in_frame = true;
}

void Impl::begin_pass(std::uint32_t address, std::uint32_t clear_bits) {
    std::string error;
    Target* t = target_for(address, error);
    if (!t) return;
    initialize_layouts(frames_ring.commands, *t);
    const std::uint32_t bits = clear_bits & 3;
    VkRenderPass pass = bufs.pass_variants[bits] ? bufs.pass_variants[bits] : bufs.main_pass;
    auto info = vk_struct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    info.renderPass = pass;
    info.framebuffer = t->framebuffer;
    info.renderArea = {{0, 0}, {fbs.render_extent.width, fbs.render_extent.height}};
    if (core.breadcrumbs.write_marker) {
        char label[64];
        std::snprintf(label, sizeof label, "render pass into 0x%08x%s", address,
                      bits ? " (cleared)" : "");
        breadcrumb(frames_ring.commands, label);
    }
    vkCmdBeginRenderPass(frames_ring.commands, &info, VK_SUBPASS_CONTENTS_INLINE);
    perf::count_render_pass();
    if (bits) perf::count_cleared_pass();
    draw_rec.bound_pipeline = VK_NULL_HANDLE;
    draw_rec.state_bound = false;
    fbs.pass_address = address;
    fbs.last_target_address = address;
    frames_ring.in_pass = true;
}

void Impl::end_pass() {
    if (!frames_ring.in_pass) return;
    flush_group();
    vkCmdEndRenderPass(frames_ring.commands);
    frames_ring.in_pass = false;
}

void Impl::enter_region(std::uint32_t new_region) {
    perf::note_frame_space(bufs.vertex_offset - VkDeviceSize(bufs.region) * vertex_region_size,
                           bufs.index_offset - VkDeviceSize(bufs.region) * index_region_size);
    bufs.region = new_region;
    bufs.vertex_offset = VkDeviceSize(new_region) * vertex_region_size;
    bufs.vertex_limit = bufs.vertex_offset + vertex_region_size;
    bufs.index_offset = VkDeviceSize(new_region) * index_region_size;
    bufs.index_limit = bufs.index_offset + index_region_size;
}

void Impl::begin_gpu_segment(VkCommandBuffer cmd) {
    if (!frames_ring.query_pool || frames_ring.segment_open ||
        frames_ring.next_query + 2 > queries_per_slot)
        return;
    vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, frames_ring.query_pool,
                        gpu_timer_base() + frames_ring.next_query);
    frames_ring.segment_open = true;
}

void Impl::end_gpu_segment(VkCommandBuffer cmd) {
    if (!frames_ring.segment_open) return;
    vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, frames_ring.query_pool,
                        gpu_timer_base() + frames_ring.next_query + 1);
    frames_ring.next_query += 2;
    frames_ring.slots[frames_ring.slot].queries_written = frames_ring.next_query;
    frames_ring.segment_open = false;
}

Impl::FramebufferTexture Impl::find_framebuffer_texture(const quorvex::GuestMemory& memory,
                                                        const TextureState& texture) {
    if (texture.swizzled || texture.format > 3 || texture.width == 0 || texture.height == 0)
        return {};
    const std::uint32_t address = texture.address & 0x1FFFFFFF;
    const std::uint32_t bpp = texture.format == 3 ? 4 : 2;
    Target* best = nullptr;
    std::uint32_t best_base = 0;
    for (auto& [key, t] : fbs.targets) {
        if (!t.layouts_initialized || t.snapshot.empty()) continue;
        const std::uint32_t target_bpp = t.format == 3 ? 4 : 2;
        if (target_bpp != bpp) continue;
        const std::uint32_t base = key & 0x1FFFFFFF;
        if (base > address) continue;
        const std::uint64_t diff = address - base;
        if (diff >= std::uint64_t(t.stride) * bpp * 272) continue;
        if (t.stride != texture.buffer_width || diff % bpp != 0) continue;
        if (!best || t.content_version > best->content_version) {
            best = &t;
            best_base = base;
        }
    }
    if (!best) return {};
    const std::uint64_t end =
        std::uint64_t(address) + std::uint64_t(bpp) * texture.height * texture.buffer_width;
    for (std::size_t i = 0; i < best->snapshot.size(); ++i) {
        const std::uint64_t word_address = std::uint64_t(best_base) + 256 * i;
        if (word_address < address || word_address >= end) continue;
        if (!memory.contains(std::uint32_t(word_address), 4) ||
            memory.load32(std::uint32_t(word_address)) != best->snapshot[i])
            return {};
    }
    const std::uint32_t offset = (address - best_base) / bpp;
    const std::uint32_t x = offset % best->stride, y = offset / best->stride;
    if (x > 479 || y > 271) return {};
    return {best, x, y};
}

// ---- start-up ----

bool FrameRing::create(const DeviceContext& core, std::string& error) {
    frames_in_flight = gpu::frames_in_flight(env("FRAMES_IN_FLIGHT"));
    std::cout << "[render] " << frames_in_flight
              << (frames_in_flight == 1 ? " frame in flight" : " frames in flight") << std::endl;
    auto alloc =
        vk_struct<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    alloc.commandPool = core.command_pool;
    alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    alloc.commandBufferCount = 1;
    auto finfo = vk_struct<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    finfo.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    for (FrameSlot& s : slots) {
        if (!vk_check(vkAllocateCommandBuffers(core.device, &alloc, &s.commands),
                      "vkAllocateCommandBuffers", error) ||
            !vk_check(vkAllocateCommandBuffers(core.device, &alloc, &s.upload_commands),
                      "vkAllocateCommandBuffers", error) ||
            !vk_check(vkCreateFence(core.device, &finfo, nullptr, &s.fence), "vkCreateFence",
                      error))
            return false;
    }
    commands = slots[0].commands;
    fence = slots[0].fence;
    return true;
}

void FrameRing::create_timers(DeviceContext& core, VkQueryPool& between_pool) {
    const std::uint32_t bits = core.timestamp_bits;
    core.timestamp_period = core.properties.limits.timestampPeriod;
    core.timestamp_mask = bits >= 64 ? ~0ull : (1ull << bits) - 1;
    const char* no_time = nullptr;
    if (env_set("NO_GPU_TIMESTAMPS"))
        no_time = "turned off (SKRQ_NO_GPU_TIMESTAMPS)";
    else if (bits == 0)
        no_time = "the graphics queue has no timestamps";
    else if (!(core.timestamp_period > 0))
        no_time = "the device reports no timestamp period";
    if (!no_time) {
        auto qpinfo = vk_struct<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
        qpinfo.queryType = VK_QUERY_TYPE_TIMESTAMP;
        qpinfo.queryCount = 2 * queries_per_slot;
        if (vkCreateQueryPool(core.device, &qpinfo, nullptr, &query_pool) != VK_SUCCESS) {
            query_pool = VK_NULL_HANDLE;
            no_time = "vkCreateQueryPool failed";
        } else {
            std::cout << "[perf] GPU timestamps: " << bits << " bits, " << core.timestamp_period
                      << " ns per tick" << std::endl;
            qpinfo.queryCount = 4;
            if (vkCreateQueryPool(core.device, &qpinfo, nullptr, &between_pool) != VK_SUCCESS)
                between_pool = VK_NULL_HANDLE;
        }
    }
    if (no_time) {
        perf::set_gpu_time_unavailable();
        std::cout << "[perf] no GPU time: " << no_time << std::endl;
    }
}

}  // namespace varnel::gpu
