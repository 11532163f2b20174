// The performance overlay's image: made at start-up, drawn on the CPU into its picture, copied
// through one of its staging buffers and stamped into a captured frame.
#include "gpu/vulkan/overlay_image.h"

#include <cstring>

#include "gpu/vulkan/device_context.h"
#include "gpu/vulkan/perf.h"

namespace varnel::gpu {

// Keeps the overlay picture in CPU memory, from which it is either copied to a mapped staging
// buffer for the GPU or scaled into a CPU frame. Creation comes first and stops at the first
// failure, leaving what was already made for destroy.
bool OverlayImage::create(DeviceContext& core, std::string& error) {
    if (!core.create_image(perf::overlay_width, perf::overlay_height, VK_FORMAT_R8G8B8A8_UNORM,
                           VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                           image_, memory_, view_, VK_IMAGE_ASPECT_COLOR_BIT, error))
        return false;
    pixels_.assign(std::size_t(perf::overlay_width) * perf::overlay_height, 0);
    for (StagingBuffer& b : staging_)
        if (!core.create_buffer(
                pixels_.size() * 4, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, b,
                error))
            return false;
    return true;
}

void OverlayImage::destroy(DeviceContext& core) {
    for (StagingBuffer& b : staging_) core.destroy_buffer(b);
    core.destroy_image(image_, memory_, view_);
}

VkBuffer OverlayImage::draw_into_staging(std::uint32_t index) {
    // The index wraps around the buffers. The copy below does not wait for the GPU, so the caller
    // must pick a buffer whose earlier transfer has finished.
    StagingBuffer& staging = staging_[index % overlay_staging_count];
    if (!staging.mapped) return VK_NULL_HANDLE;
    perf::draw_overlay(pixels_.data());
    // The memory is host-coherent, so the write needs no explicit flush.
    std::memcpy(staging.mapped, pixels_.data(), pixels_.size() * 4);
    return staging.buffer;
}

void OverlayImage::stamp(std::uint32_t* frame, std::uint32_t width, std::uint32_t height) const {
    if (!shown_ || pixels_.size() != std::size_t(perf::overlay_width) * perf::overlay_height)
        return;
    const std::uint32_t s = std::uint32_t(perf::overlay_scale(int(height)));
    // The picture of 196 x 72 plus a margin of 4 at the left and top needs 200 x 76, times the
    // scale; at scale 2 the frame must be at least 400 x 152.
    if (s == 0 || width < 200 * s || height < 76 * s) return;
    for (std::uint32_t y = 0; y < perf::overlay_height * s; ++y)
        for (std::uint32_t x = 0; x < perf::overlay_width * s; ++x)
            frame[std::size_t(4 * s + y) * width + 4 * s + x] =
                pixels_[std::size_t(y / s) * perf::overlay_width + x / s];
}

void OverlayImage::fill(std::uint32_t colour) {
    pixels_.assign(std::size_t(perf::overlay_width) * perf::overlay_height, colour);
}

}  // namespace varnel::gpu
