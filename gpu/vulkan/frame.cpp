// Frame begin, render passes into emulated framebuffers, vertex regions, GPU timestamps and the
// recognition of textures that read a rendered framebuffer.
#include <chrono>
#include <cstdio>

#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/renderer_impl.h"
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
    impl_->list_textures.clear();
    impl_->last_list_entry = nullptr;
}

void Impl::collect_gpu_time(std::uint32_t slot_index) {
    FrameSlot& s = slots[slot_index];
    if (!query_pool || s.queries_written == 0) return;
    const std::uint32_t written = s.queries_written;
    s.queries_written = 0;
    if (written < 2) return;
    std::uint64_t values[queries_per_slot * 2] = {};
    const VkResult r = vkGetQueryPoolResults(
        device, query_pool, slot_index * queries_per_slot, written, sizeof values, values, 16,
        VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
    if (r != VK_SUCCESS && r != VK_NOT_READY) return;
    std::uint64_t sum = 0;
    bool counted = false;
    for (std::uint32_t q = 0; q + 1 < written; q += 2) {
        if (!values[2 * q + 1] || !values[2 * q + 3]) continue;
        sum += (values[2 * q + 2] - values[2 * q]) & timestamp_mask;
        counted = true;
    }
    if (counted) perf::add_gpu_time(double(sum) * timestamp_period / 1e6);
}

void Impl::begin_frame() {
    if (!available || in_frame) return;
    slot = (slot + 1) % frames_in_flight;
    FrameSlot& s = slots[slot];
    commands = s.commands;
    fence = s.fence;
    auto start = std::chrono::steady_clock::now();
    wait_fence(s.fence, "the wait for a frame two back");
    perf::add_wait_time(elapsed_ns(start), perf::Stall::fence);
    vkResetFences(device, 1, &s.fence);
    release_frame_uploads(slot);
    collect_gpu_time(slot);
    compare_gpu_decode(slot);
    collect_writeback(slot, false);
    report_pipelines(false);
    apply_texture_pack();
    if (loaded_pack) prune_waiting_replacements();
    replacements.begin_frame(frame_number);
    report_replaced_draws();

    vkResetCommandBuffer(commands, 0);
    auto begin = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(commands, &begin);
    breadcrumb(commands, "frame begins");
    if (query_pool) {
        vkCmdResetQueryPool(commands, query_pool, gpu_timer_base(), queries_per_slot);
        next_query = 0;
        segment_open = false;
        vkCmdWriteTimestamp(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, query_pool,
                            gpu_timer_base());
        segment_open = true;
    }
    // A recorded frame keeps its vertices in its own region until two more frames are done.
    record_this_frame = interpolation_wanted();
    const std::uint32_t frame_region = record_this_frame ? next_region : slot;
    for (std::uint32_t i = 0; i < slots.size(); ++i) {
        if (i == slot || slots[i].region != frame_region || !slots[i].fence) continue;
        if (vkGetFenceStatus(device, slots[i].fence) == VK_SUCCESS) continue;
        start = std::chrono::steady_clock::now();
        wait_fence(slots[i].fence, "the wait for the frame before");
        perf::add_wait_time(elapsed_ns(start), perf::Stall::fence);
    }
    for (std::uint32_t i = 0; i < 2; ++i) {
        if (!(between_regions[i] & (1u << frame_region)) || !between_fences[i]) continue;
        start = std::chrono::steady_clock::now();
        wait_fence(between_fences[i], "the wait for a present");
        perf::add_wait_time(elapsed_ns(start), perf::Stall::fence);
        between_regions[i] = 0;
    }
    s.region = frame_region;
    enter_region(frame_region);
    if (record_this_frame) start_frame_record();
    // Each frame writes its uniform blocks again into its own region.
    raw_written = false;
    object_written = false;
    environment_generation = 0;
    bound_pipeline = VK_NULL_HANDLE;
    bound_texture_set = VK_NULL_HANDLE;
    bound_offsets = {};
    state_bound = false;
    forget_bindings();
    in_pass = false;
    pass_address = 0;
    in_frame = true;
}

void Impl::begin_pass(std::uint32_t address, std::uint32_t clear_bits) {
    std::string error;
    Target* t = target_for(address, error);
    if (!t) return;
    initialize_layouts(commands, *t);
    const std::uint32_t bits = clear_bits & 3;
    VkRenderPass pass = pass_variants[bits] ? pass_variants[bits] : main_pass;
    auto info = vk_struct<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    info.renderPass = pass;
    info.framebuffer = t->framebuffer;
    info.renderArea = {{0, 0}, {render_extent.width, render_extent.height}};
    if (breadcrumbs.write_marker) {
        char label[64];
        std::snprintf(label, sizeof label, "render pass into 0x%08x%s", address,
                      bits ? " (cleared)" : "");
        breadcrumb(commands, label);
    }
    vkCmdBeginRenderPass(commands, &info, VK_SUBPASS_CONTENTS_INLINE);
    perf::count_render_pass();
    if (bits) perf::count_cleared_pass();
    bound_pipeline = VK_NULL_HANDLE;
    state_bound = false;
    pass_address = address;
    last_target_address = address;
    in_pass = true;
}

void Impl::end_pass() {
    if (!in_pass) return;
    flush_group();
    vkCmdEndRenderPass(commands);
    in_pass = false;
}

void Impl::enter_region(std::uint32_t new_region) {
    perf::note_frame_space(vertex_offset - VkDeviceSize(region) * vertex_region_size,
                           index_offset - VkDeviceSize(region) * index_region_size);
    region = new_region;
    vertex_offset = VkDeviceSize(new_region) * vertex_region_size;
    vertex_limit = vertex_offset + vertex_region_size;
    index_offset = VkDeviceSize(new_region) * index_region_size;
    index_limit = index_offset + index_region_size;
}

void Impl::begin_gpu_segment(VkCommandBuffer cmd) {
    if (!query_pool || segment_open || next_query + 2 > queries_per_slot) return;
    vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, query_pool,
                        gpu_timer_base() + next_query);
    segment_open = true;
}

void Impl::end_gpu_segment(VkCommandBuffer cmd) {
    if (!segment_open) return;
    vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, query_pool,
                        gpu_timer_base() + next_query + 1);
    next_query += 2;
    slots[slot].queries_written = next_query;
    segment_open = false;
}

Impl::FramebufferTexture Impl::find_framebuffer_texture(const quorvex::GuestMemory& memory,
                                                        const TextureState& texture) {
    if (texture.swizzled || texture.format > 3 || texture.width == 0 || texture.height == 0)
        return {};
    const std::uint32_t address = texture.address & 0x1FFFFFFF;
    const std::uint32_t bpp = texture.format == 3 ? 4 : 2;
    Target* best = nullptr;
    std::uint32_t best_base = 0;
    for (auto& [key, t] : targets) {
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

}  // namespace varnel::gpu
