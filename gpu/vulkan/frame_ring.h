#pragma once
// The frames in flight: their slots, the open frame's command buffer and fence, and the GPU
// timestamps of its segments.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

class DeviceContext;
class DrawRecording;
class FramebufferTargets;
class GpuResources;

class FrameRing {
public:
    // Start-up: the slots' command buffers and fences, then the timestamp pools (the in-between
    // presents' one into `between_pool`), or the reason there is no GPU time.
    bool create(const DeviceContext& core, std::string& error);
    void create_timers(DeviceContext& core, VkQueryPool& between_pool);
    // Shutdown, each the reverse of its start-up step: the timestamp pools (`between_pool` too),
    // then the slots' fences. Their command buffers go with the command pool.
    void destroy_timers(VkDevice device, VkQueryPool& between_pool);
    void destroy(VkDevice device);

    // The open frame's command buffer and fence.
    VkCommandBuffer commands() const { return commands_; }
    VkFence fence() const { return fence_; }
    std::uint32_t slot_index() const { return slot_; }
    std::uint32_t frames_in_flight() const { return frames_in_flight_; }
    std::uint64_t frame_number() const { return frame_number_; }
    bool in_frame() const { return in_frame_; }
    bool in_pass() const { return in_pass_; }

    // The slots: the open frame's and any by index. (Each slot is a record of its own.)
    FrameSlot& current() { return slots_[slot_]; }
    const FrameSlot& current() const { return slots_[slot_]; }
    FrameSlot& slot(std::uint32_t index) { return slots_[index]; }
    const FrameSlot& slot(std::uint32_t index) const { return slots_[index]; }
    std::array<FrameSlot, 2>& slots() { return slots_; }

    // Frame begin: the next slot becomes the open frame's; its slot.
    FrameSlot& advance();
    // The frame is being recorded (no pass open yet) / it was submitted.
    void start_frame() {
        in_pass_ = false;
        in_frame_ = true;
    }
    void end_frame() { in_frame_ = false; }
    void open_pass() { in_pass_ = true; }
    void close_pass() { in_pass_ = false; }
    void count_frame() { ++frame_number_; }

    // Copies `length` bytes into the open frame's staging buffer (or a buffer of their own, kept
    // until the slot's uploads are released) for a copy recorded this frame: the buffer and
    // offset to copy from. False when the slot has no upload commands or nothing can be made.
    bool stage_upload(DeviceContext& core, const void* bytes, VkDeviceSize length, VkBuffer& buffer,
                      VkDeviceSize& offset);

    // GPU timestamps: frame begin resets the slot's queries on `cmd` and opens a segment; a
    // segment brackets commands whose GPU time counts.
    void start_timers(VkCommandBuffer cmd);
    void begin_segment(VkCommandBuffer cmd);
    void end_segment(VkCommandBuffer cmd);
    // Adds the finished GPU time of slot `slot_index` to the statistics.
    void collect_gpu_time(const DeviceContext& core, std::uint32_t slot_index);

private:
    std::uint32_t timer_base() const { return slot_ * queries_per_slot; }

    VkCommandBuffer commands_ = VK_NULL_HANDLE;
    VkFence fence_ = VK_NULL_HANDLE;
    VkQueryPool query_pool_ = VK_NULL_HANDLE;
    std::uint32_t next_query_ = 0;
    bool segment_open_ = false;
    std::array<FrameSlot, 2> slots_;
    std::uint32_t frames_in_flight_ = 2;
    std::uint32_t slot_ = 0;
    bool in_frame_ = false;
    bool in_pass_ = false;
    std::uint64_t frame_number_ = 0;
};

// Opens the render pass into the target of `address` (made on first use) on the open frame's
// commands, clearing what the low two bits of `clear_bits` ask for; nothing when the target
// cannot be made (frame.cpp).
void begin_pass(FrameRing& frames_ring, FramebufferTargets& fbs, DrawRecording& draw_rec,
                DeviceContext& core, const GpuResources& bufs, std::uint32_t address,
                std::uint32_t clear_bits);
// Ends the open frame's render pass, if one is open, after recording its merged group (frame.cpp).
void end_pass(FrameRing& frames_ring, DrawRecording& draw_rec, const GpuResources& bufs);

}  // namespace varnel::gpu
