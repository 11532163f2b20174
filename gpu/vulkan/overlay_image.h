#pragma once
// The performance overlay's image, drawn over the game picture, and its staging buffers.

#include "gpu/vulkan/render_types.h"

namespace varnel::gpu {

class DeviceContext;

class OverlayImage {
public:
    // Start-up: the image and its staging buffers; what was made is left for `destroy`.
    bool create(DeviceContext& core, std::string& error);
    void destroy(DeviceContext& core);
    // The overlay can be shown from now on, shown at once when `shown`.
    void make_available(bool shown) {
        available_ = true;
        shown_ = shown;
    }

    bool available() const { return available_; }
    bool shown() const { return shown_; }
    void show(bool shown) { shown_ = shown && available_; }
    void toggle() {
        if (available_) shown_ = !shown_;
    }

    // The image the overlay is copied into; null until it is made.
    VkImage image() const { return image_; }
    bool ready() const { return image_ && !pixels_.empty(); }
    // Draws the overlay into its picture and that into staging buffer `index` (of
    // overlay_staging_count); the buffer, or null when it is not mapped.
    VkBuffer draw_into_staging(std::uint32_t index);
    // Puts the overlay's last picture into a CPU frame of `width` × `height` as a present shows it
    // at that height: nothing when it is hidden or the frame has no room.
    void stamp(std::uint32_t* frame, std::uint32_t width, std::uint32_t height) const;
    // Paints the whole picture one colour (tests).
    void fill(std::uint32_t colour);

private:
    bool shown_ = false;
    bool available_ = false;
    VkImage image_ = VK_NULL_HANDLE;
    VkDeviceMemory memory_ = VK_NULL_HANDLE;
    VkImageView view_ = VK_NULL_HANDLE;
    std::array<StagingBuffer, overlay_staging_count> staging_{};
    std::vector<std::uint32_t> pixels_;
};

}  // namespace varnel::gpu
