#pragma once
// Rendered RGBA pixels (red in bits 0-7) to the guest's 16-bit framebuffer formats: the top bits
// of each channel, 5-6-5 (format 0), 5-5-5-1 (1) or 4-4-4-4 (2).

#include <cstddef>
#include <cstdint>

namespace varnel::gpu {

constexpr std::uint16_t pack_pixel(std::uint32_t format, std::uint32_t p) {
    const std::uint32_t r = p & 0xFF, g = (p >> 8) & 0xFF, b = (p >> 16) & 0xFF, a = p >> 24;
    switch (format) {
    case 0: return std::uint16_t((r >> 3) | (g >> 2) << 5 | (b >> 3) << 11);
    case 1: return std::uint16_t((r >> 3) | (g >> 3) << 5 | (b >> 3) << 10 | (a >> 7) << 15);
    default: return std::uint16_t((r >> 4) | (g >> 4) << 4 | (b >> 4) << 8 | (a >> 4) << 12);
    }
}

// Eight pixels at a time with the format chosen once per row; `count` is a multiple of 8.
void pack_row(std::uint32_t format, const std::uint32_t* pixels, std::uint16_t* out,
              std::size_t count);

}  // namespace varnel::gpu
