#pragma once
// Framebuffer emulation: the render targets by guest address, the CPU-frame upload image, the
// write-back image and the frame collected from it.

#include <optional>

#include "gpu/vulkan/render_types.h"

namespace quorvex {
class GuestMemory;
}

namespace varnel::gpu {

struct DrawCall;
struct TextureState;
class DeviceContext;
class DrawRecording;
class FrameRing;
class GpuResources;
class TextureCache;

class FramebufferTargets {
public:
    using Targets = std::map<std::uint32_t, TargetImage>;

    // The render targets by guest address.
    Targets& targets() { return targets_; }
    const Targets& targets() const { return targets_; }
    TargetImage* find(std::uint32_t address) {
        const auto found = targets_.find(address);
        return found == targets_.end() ? nullptr : &found->second;
    }
    // Every target is handed over, for remaking at `extent`.
    Targets take_targets(Extent extent) {
        Targets old = std::move(targets_);
        targets_.clear();
        render_extent_ = extent;
        return old;
    }

    // A render target of the render extent: colour, depth and the framebuffer of the game pass.
    // Reports the first failing call through `error` and leaves what it made for destroy_target.
    bool create_target(DeviceContext& core, const GpuResources& bufs, TargetImage& t,
                       std::string& error) const;
    // Destroys what a target holds, its sampled copy and sets too, and empties it.
    void destroy_target(DeviceContext& core, const GpuResources& bufs, TargetImage& t) const;
    // The target of `address`, made on first use (`frame` for the trace); null when it cannot be.
    TargetImage* target_for(DeviceContext& core, const GpuResources& bufs, std::uint64_t frame,
                            std::uint32_t address, std::string& error);
    // Every target made again at `extent` with its guest-side state, its picture scaled into the
    // new one, and the old ones freed (`frame` for the trace); a target that cannot be made is
    // reported and dropped. The device is idle.
    void resize(DeviceContext& core, const GpuResources& bufs, std::uint64_t frame, Extent extent);
    // Scales `from` (of `from_extent`) into `to`, of the render extent, whose depth starts over.
    void record_resize(const DeviceContext& core, VkCommandBuffer cmd, const TargetImage& from,
                       Extent from_extent, TargetImage& to) const;
    // Copies a colour image of the render extent into `buffer`.
    void record_read_image(VkCommandBuffer cmd, VkImage image, VkBuffer buffer) const;
    // The colour pixels of a target, RGBA, render extent; empty on failure.
    std::vector<std::uint32_t> read_image(DeviceContext& core, const TargetImage& target) const;

    // The targets' size and the scale of the guest screen it follows (0: the window's).
    Extent render_extent() const { return render_extent_; }
    void set_render_extent(Extent extent) { render_extent_ = extent; }
    int internal_scale() const { return internal_scale_; }
    void set_internal_scale(int scale) { internal_scale_ = scale; }

    // The open pass's target (0 without a pass) and the last target drawn or uploaded to.
    std::uint32_t pass_address() const { return pass_address_; }
    std::uint32_t last_target_address() const { return last_target_address_; }
    void enter_pass(std::uint32_t address) {
        pass_address_ = address;
        last_target_address_ = address;
    }
    void leave_pass() { pass_address_ = 0; }
    void note_upload(std::uint32_t address) { last_target_address_ = address; }
    // A new content version for a target drawn into.
    std::uint64_t next_draw_version() { return ++draw_version_; }

    // The CPU-frame upload image (its staging buffers are the frame slots').
    bool create_upload(DeviceContext& core, FrameRing& ring, std::uint32_t width,
                       std::uint32_t height, std::string& error);
    void destroy_upload(DeviceContext& core, FrameRing& ring);
    // Records the copy of a CPU frame (`width` x `height` RGBA pixels, rows `stride` apart) into
    // the target of `address` on the open frame's commands, outside a pass: scaled to the target,
    // kept in the 480x272 shape with black bars under the fill `aspect`.
    void upload_frame(DeviceContext& core, const GpuResources& bufs, FrameRing& ring,
                      settings::Aspect aspect, std::uint32_t address, const std::uint32_t* pixels,
                      std::uint32_t width, std::uint32_t height, std::uint32_t stride);
    VkImage upload_image() const { return upload_image_; }
    Extent upload_extent() const { return upload_extent_; }
    // The slot's CPU-frame staging buffer holds a frame this frame's commands still copy.
    bool cpu_frame_staged() const { return cpu_frame_staged_; }
    void stage_cpu_frame() { cpu_frame_staged_ = true; }
    void release_cpu_frame() { cpu_frame_staged_ = false; }

    // The write-back image and the slots' read-back buffers.
    bool create_writeback(DeviceContext& core, FrameRing& ring, std::string& error);
    void destroy_writeback(DeviceContext& core, FrameRing& ring);
    VkImage writeback_image() const { return writeback_image_; }
    bool writeback_cached() const { return writeback_cached_; }
    // Makes the host see a read-back buffer's `memory` when it is not coherent.
    void invalidate_writeback(const DeviceContext& core, VkDeviceMemory memory) const;
    // Records the copy of the target of `address` (a video-memory target at least 480 wide
    // whose guest words are snapshot) into the open frame slot's read-back buffer through the
    // write-back image, made on first use; outside a pass. Nothing without such a target.
    void record_writeback(DeviceContext& core, FrameRing& frames_ring, std::uint32_t address);
    // Copies the finished write-back of slot `s` out of its buffer, to store with the frame.
    void collect(const DeviceContext& core, const FrameSlot& s);
    // Collects the write-back ring slot `slot_index` holds, if any; waits for the slot's fence
    // first when `wait` (else it has signalled).
    void collect_writeback(DeviceContext& core, FrameRing& ring, std::uint32_t slot_index,
                           bool wait);
    // Stores the newest finished write-back into guest memory: the slot before the open one
    // collected first (waiting for its fence), then the collected frame, if any, stored.
    void write_back_frame(DeviceContext& core, FrameRing& frames_ring,
                          quorvex::GuestMemory& memory);
    // The collected frame, once: null when none waits; its pixels stay until the next collect.
    const WritebackFrame* take_collected() {
        if (!collected_waiting_) return nullptr;
        collected_waiting_ = false;
        return &collected_frame_;
    }
    const std::uint32_t* collected_pixels() const { return collected_pixels_.data(); }
    // A frame of `address` stored meanwhile makes the collected one of it stale.
    void drop_collected(std::uint32_t address) {
        if (collected_waiting_ && collected_frame_.address == address) collected_waiting_ = false;
    }
    std::vector<std::uint32_t>& readback_scratch() { return readback_scratch_; }
    // Traces (once each, up to a limit) a draw's large or VRAM-copied texture and a texture that
    // lies in a target's framebuffer, in frame `frame`.
    void trace_framebuffer_texture(std::uint64_t frame, const DrawCall& draw) const;
    // Stores a written-back frame's pixels (RGBA, 480x272) into guest memory in the frame's
    // format and snapshots the stored target's words anew; nothing when the memory does not
    // hold the frame.
    void store_frame(quorvex::GuestMemory& memory, const WritebackFrame& frame,
                     const std::uint32_t* pixels);

    // The set that samples target `t` (its alpha as one when `opaque`): its sampled copy and sets
    // made on first use, with the sampler `textures`' filter asks for, and the copy brought up
    // to date on the open frame's commands (the pass ended first) when the target changed since.
    // Null when they cannot be made.
    VkDescriptorSet framebuffer_descriptor(DeviceContext& core, FrameRing& frames_ring,
                                           DrawRecording& draw_rec, const GpuResources& bufs,
                                           const TextureCache& textures, TargetImage& t,
                                           bool opaque);
    // The address of the drawn target, with its guest words snapshot, whose guest framebuffer
    // holds `address`; none when no such target does.
    std::optional<std::uint32_t> target_holding(std::uint32_t address) const;
    // The target whose guest framebuffer `texture` reads, and where in its 480x272 picture:
    // same pixel size and stride, and the words the CPU could have written still as snapshot.
    // No target when none fits.
    FramebufferTexture find_texture(const quorvex::GuestMemory& memory,
                                    const TextureState& texture);

    // Frame store without the eight-pixel row buffer, new textures decoded at once: also set by
    // SKRQ_NO_FAST_STORE and SKRQ_SYNC_TEXTURE_DECODE.
    bool slow_store() const { return slow_store_; }
    void set_slow_store(bool slow) { slow_store_ = slow; }

private:
    int internal_scale_ = 2;
    VkImage upload_image_ = VK_NULL_HANDLE;
    VkDeviceMemory upload_memory_ = VK_NULL_HANDLE;
    VkImageView upload_view_ = VK_NULL_HANDLE;
    Extent upload_extent_;
    VkImage writeback_image_ = VK_NULL_HANDLE;
    VkDeviceMemory writeback_memory_ = VK_NULL_HANDLE;
    VkImageView writeback_view_ = VK_NULL_HANDLE;
    bool writeback_cached_ = false;
    bool writeback_coherent_ = true;
    WritebackFrame collected_frame_;
    bool collected_waiting_ = false;
    std::vector<std::uint32_t> collected_pixels_;
    std::uint64_t draw_version_ = 0;
    std::uint32_t pass_address_ = 0;
    std::uint32_t last_target_address_ = 0;
    Targets targets_;
    Extent render_extent_;
    bool cpu_frame_staged_ = false;
    bool slow_store_ = false;
    std::vector<std::uint32_t> readback_scratch_;
};

// A word of every 256 bytes of the guest framebuffer at `address`, to tell later whether the
// CPU wrote over it; empty when the memory does not hold it all.
void snapshot_guest_words(const quorvex::GuestMemory& memory, std::uint32_t address,
                          TargetImage& target);
// The sampler of render targets read as textures, following the texture filter.
VkSampler framebuffer_sampler(const GpuResources& bufs, const TextureCache& textures);

// Copies `extent` of `from`'s colour into `to` (the held frame), both left for drawing.
void record_held_copy(VkCommandBuffer cmd, const TargetImage& from, TargetImage& to, Extent extent);

}  // namespace varnel::gpu
