// Texel uploads: within a frame through the slot's 8 MiB staging buffer into the frame's upload
// command buffer, otherwise through a kept staging buffer submitted and waited for at once; the
// slot's extra buffers and retired textures go when the slot comes round again.
#include <chrono>
#include <cstring>

#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/renderer_impl.h"
#include "gpu/vulkan/texture_decode_pool.h"
#include "profile/env.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;

constexpr VkDeviceSize frame_staging_size = 0x800000;
// The smallest size asked for on the synchronous path; sync_staging_size() doubles upwards from
// here.
constexpr VkDeviceSize first_sync_staging = 1u << 20;

std::uint64_t elapsed_ns(std::chrono::steady_clock::time_point since) {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now() - since)
                             .count());
}

// Records into a command buffer that is already begun, and leaves beginning, ending and submitting
// it to the caller. The buffer must stay alive until the copy has run.
void record_texture_copy(VkCommandBuffer cmd, VkImage image, std::uint32_t width,
                         std::uint32_t height, VkBuffer buffer, VkDeviceSize offset) {
    // UNDEFINED lets the driver drop the image's old contents, so the same code serves a new image
    // and one being updated; the copy must therefore rewrite the whole image.
    transition(cmd, image, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_ASPECT_COLOR_BIT);
    VkBufferImageCopy copy{};
    // The row length and image height stay 0, which Vulkan reads as tightly packed rows.
    copy.bufferOffset = offset;
    copy.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    copy.imageExtent = {width, height, 1};
    vkCmdCopyBufferToImage(cmd, buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    transition(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
               VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
}

// Rounds up to a power of two of at least 1 MiB, so uploads of similar length ask for the same
// size: 3 MiB gives 4 MiB, and 100 bytes give 1 MiB.
VkDeviceSize sync_staging_size(VkDeviceSize length) {
    VkDeviceSize size = first_sync_staging;
    while (size < length) size <<= 1;
    return size;
}

}  // namespace

// The environment is read once, while alternate_off() is asked on each call, so the answer can
// differ between two calls.
bool reuse_upload_buffers() {
    static const bool off = env_set("NO_BUFFER_REUSE");
    return !off && !perf::alternate_off(perf::NewPath::reuse);
}

bool async_texture_uploads() {
    static const bool sync = env_set("SYNC_UPLOADS");
    return !sync && !perf::alternate_off(perf::NewPath::uploads);
}

// On success `buffer` and `offset` tell where the bytes lie; the ring keeps ownership of the
// buffer. False means that nothing was staged, and upload() then takes its synchronous path.
bool FrameRing::stage_upload(DeviceContext& core, const void* bytes, VkDeviceSize length,
                             VkBuffer& buffer, VkDeviceSize& offset) {
    FrameSlot& s = current();
    if (!s.upload_commands || length == 0) return false;
    if (!s.staging.buffer) {
        if (!core.create_staging_buffer(frame_staging_size, s.staging)) return false;
        s.staging_size = frame_staging_size;
        s.staging_used = 0;
    }
    // Rounds the start up to a multiple of 16: with 100 bytes used, the next texels start at 112.
    const VkDeviceSize at = (s.staging_used + 15) & ~VkDeviceSize(15);
    // `at` is tested first because the subtraction is unsigned and would wrap if `at` lay past the
    // end. Two uploads of 4 MiB fill the buffer exactly; a third one finds 0 bytes left and gets a
    // buffer of its own.
    if (at <= s.staging_size && length <= s.staging_size - at) {
        std::memcpy(static_cast<std::uint8_t*>(s.staging.mapped) + at, bytes, length);
        s.staging_used = at + length;
        buffer = s.staging.buffer;
        offset = at;
        return true;
    }
    StagingBuffer extra;
    if (!core.create_staging_buffer(length, extra)) return false;
    std::memcpy(extra.mapped, bytes, length);
    vkUnmapMemory(core.device(), extra.memory);
    // The recorded copy still reads this buffer when the frame is submitted, so
    // release_frame_uploads() destroys it later, not the caller.
    s.retired_buffers.emplace_back(extra.buffer, extra.memory);
    buffer = extra.buffer;
    offset = 0;
    return true;
}

void RendererTextureImages::upload(VkImage image, std::uint32_t width, std::uint32_t height,
                                   const std::uint32_t* texels) {
    const VkDeviceSize length = VkDeviceSize(width) * height * 4;
    if (length == 0 || !image) return;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    // stage_upload() stands last in the condition because it uses up staging space; it must not
    // run when the upload cannot go into the frame.
    if (ring_.in_frame() && async_texture_uploads() &&
        ring_.stage_upload(core_, texels, length, buffer, offset)) {
        VkCommandBuffer cmd = ring_.current().upload_commands;
        // Begun for the first upload only; later ones append to the same recording until
        // frame_batch() ends it.
        if (cache_.open_uploads()) {
            vkResetCommandBuffer(cmd, 0);
            auto begin =
                vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
            begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
            vkBeginCommandBuffer(cmd, &begin);
        }
        record_texture_copy(cmd, image, width, height, buffer, offset);
        cache_.count_upload();
        return;
    }

    // Kept in a local, since the clean-up at the end must match the choice made here even if the
    // switch changes meanwhile.
    const bool reuse = reuse_upload_buffers();
    StagingBuffer temporary;
    StagingBuffer* staging = &temporary;
    if (reuse) {
        staging = bufs_.texture_staging(core_, length, sync_staging_size(length));
        if (!staging) return;
    } else if (!core_.create_staging_buffer(length, temporary)) {
        return;
    }
    std::memcpy(staging->mapped, texels, length);
    VkCommandBuffer cmd = reuse ? cache_.sync_upload_command() : VK_NULL_HANDLE;
    if (cmd) {
        // Resetting is allowed here because the previous use was waited for before upload()
        // returned.
        vkResetCommandBuffer(cmd, 0);
    } else {
        if (core_.allocate_commands(cmd) != VK_SUCCESS) {
            core_.destroy_buffer(temporary);
            return;
        }
        if (reuse) cache_.sync_upload_command() = cmd;
    }
    auto begin = vk_struct<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &begin);
    record_texture_copy(cmd, image, width, height, staging->buffer, 0);
    vkEndCommandBuffer(cmd);
    auto submit = vk_struct<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    const auto start = std::chrono::steady_clock::now();
    vkQueueSubmit(core_.queue(), 1, &submit, VK_NULL_HANDLE);
    // After this wait the GPU no longer reads the staging buffer or the commands, so they can be
    // freed below or used again by the next upload.
    vkQueueWaitIdle(core_.queue());
    perf::note_stall(perf::Stall::upload, elapsed_ns(start));
    if (!reuse) {
        vkFreeCommandBuffers(core_.device(), core_.command_pool(), 1, &cmd);
        core_.destroy_buffer(temporary);
    }
}

// The retired buffers are destroyed without a fence check, so the slot's own commands must have
// finished before this is called.
void release_frame_uploads(TextureCache& texcache, TextureParts parts, FramebufferTargets& fbs,
                           const Presenter& present_state, std::uint32_t slot_index) {
    const DeviceContext& core = parts.core;
    FrameRing& frames_ring = parts.frames;
    FrameSlot& s = frames_ring.slot(slot_index);
    // Only the current slot's staging buffer is rewound; the next stage_upload() then writes from
    // offset 0 over the older texels.
    if (slot_index == frames_ring.slot_index()) {
        s.staging_used = 0;
        texcache.restart_uploads();
        fbs.release_cpu_frame();
    }
    for (auto& [buffer, memory] : s.retired_buffers) {
        vkDestroyBuffer(core.device(), buffer, nullptr);
        vkFreeMemory(core.device(), memory, nullptr);
    }
    s.retired_buffers.clear();
    if (s.retired_textures.empty()) return;
    // An in-between present may still draw the older frame with them; in the middle of a frame
    // (a read-back) so may the other slot's frame, which nothing has waited for yet.
    for (VkFence f : present_state.between_fences())
        if (f && vkGetFenceStatus(core.device(), f) != VK_SUCCESS) return;
    if (frames_ring.in_frame())
        for (std::uint32_t i = 0; i < frames_ring.frames_in_flight(); ++i)
            if (i != slot_index && frames_ring.slot(i).fence &&
                vkGetFenceStatus(core.device(), frames_ring.slot(i).fence) != VK_SUCCESS)
                return;
    // Reached only once the fences checked above have signalled. An early return leaves the whole
    // list in place for a later call.
    for (GpuTexture& t : s.retired_textures) parts.images.destroy(t);
    s.retired_textures.clear();
}

// Fills `out` in submission order and returns how many entries count. The uploads come first, so
// the frame's draws find their textures copied and in the shader-read layout.
std::uint32_t TextureCache::frame_batch(DeviceContext& core, TextureParts parts,
                                        VkCommandBuffer cmd, std::array<VkCommandBuffer, 2>& out) {
    const FrameRing& frames_ring = parts.frames;
    const bool frame_commands = cmd == frames_ring.commands();
    // Must run before upload_open() is asked, since it may itself record the first upload of the
    // frame.
    if (frame_commands) finish_pending(parts);
    if (frame_commands && upload_open()) {
        VkCommandBuffer uploads = frames_ring.current().upload_commands;
        core.breadcrumb(uploads, "texture uploads (" + std::to_string(upload_count()) + ")",
                        frames_ring.frame_number());
        vkEndCommandBuffer(uploads);
        close_uploads();
        out = {uploads, cmd};
        return 2;
    }
    out = {cmd, VK_NULL_HANDLE};
    return 1;
}

// Blocks until each outstanding decode is done, then uploads the results in the order they were
// queued.
void TextureCache::finish_pending(TextureParts parts) {
    if (pending_textures_.empty()) return;
    perf::SplitScope timed(perf::Split::texture);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::uint32_t> black;
    for (PendingTexture& p : pending_textures_) {
        decode_pool_->wait(p.job);
        const std::size_t count = std::size_t(p.width) * p.height;
        const std::uint32_t* texels = p.job->texels.data();
        // A failed or short decode is replaced by zero texels, so that the image still gets
        // defined contents and its shader-read layout, and the copy never reads past the end of
        // the vector.
        if (!p.job->ok || p.job->texels.size() < count) {
            black.assign(count, 0);
            texels = black.data();
        }
        parts.images.upload(p.image, p.width, p.height, texels);
    }
    pending_textures_.clear();
    perf::note_stall(perf::Stall::decode, elapsed_ns(start));
}

}  // namespace varnel::gpu
