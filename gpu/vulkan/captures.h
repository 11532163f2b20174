#pragma once
// Captures: the window capture waiting for the next present, its read-back, and the writer that
// turns finished read-backs into files.

#include "gpu/vulkan/capture_writer.h"
#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

class DeviceContext;
class FramebufferTargets;
class OverlayImage;
class Presenter;

class Captures {
public:
    using MapMemory = CaptureWriter::MapMemory;

    // The file the waiting window capture goes to; empty when none waits.
    const std::string& path() const { return path_; }
    bool waiting() const { return !path_.empty(); }
    void request(const std::string& path) { path_ = path; }
    // A capture of the window at the next present, when the swapchain can be read back (else
    // reported, and none waits).
    void request_window(const Presenter& present_state, const std::string& path);
    // A capture waits and the next present has not copied the window for it yet.
    bool wants_copy() const { return !path_.empty() && !read_back_.buffer; }

    // Makes the read-back of a window of `extent`, mapped only when it is written; on failure
    // nothing is held and `error` says why.
    bool create_read_back(DeviceContext& core, Extent extent, std::string& error);
    // Records the copy of the swapchain image `image` (of `extent`, in transfer-destination
    // layout, left so) into a read-back made for it; nothing recorded when none can be made.
    void record_window_copy(DeviceContext& core, VkCommandBuffer cmd, VkImage image, Extent extent);
    // The window copy's buffer and size, set by `create_read_back`.
    VkBuffer read_back_buffer() const { return read_back_.buffer; }
    VkDeviceMemory read_back_memory() const { return read_back_.memory; }
    Extent extent() const { return extent_; }
    // Gives the read-back to the writer, which writes the file once `copied` signals (at once
    // when it is null) and then destroys the read-back and the fence; the capture no longer
    // waits.
    void hand_over(VkDevice device, VkFence copied, bool bgr);
    // Hands the read-back over as above, its pixels in the order of a swapchain of
    // `surface_format`: PNG for a path ending in ".png", else BMP. When `copied` is not null the
    // writer owns it.
    void write_capture(VkDevice device, VkFence copied, VkFormat surface_format);
    // A new fence that signals once the work submitted so far is done; null when none can be
    // made, after waiting for `done` here instead.
    static VkFence copy_fence(DeviceContext& core, VkFence done);
    // Returns once every capture handed over so far is written or has failed.
    void finish_writes() { writer_.finish(); }
    // Frees the read-back only (shutdown).
    void free_read_back(DeviceContext& core);

    // Tests replace the map of the read-back to make it fail.
    void set_map_memory(MapMemory map) { map_memory_ = std::move(map); }

private:
    std::string path_;
    StagingBuffer read_back_;
    Extent extent_;
    MapMemory map_memory_;
    CaptureWriter writer_;
};

// The last presented game frame at the render extent, with the overlay's stamp, as a BMP file at
// `path` (the device idle first); false when none was presented or a step fails.
bool capture_frame(DeviceContext& core, const Presenter& present_state,
                   const FramebufferTargets& fbs, const OverlayImage& hud_image,
                   const std::string& path);

}  // namespace varnel::gpu
