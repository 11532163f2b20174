#pragma once
// PNG files of 32-bit pixels.

#include <cstdint>
#include <string>

namespace varnel::gpu {

// Writes width x height pixels (R, G, B, A bytes; B, G, R, A when `bgr`) as an opaque RGBA PNG.
// False when encoding or writing fails.
bool write_png(const std::string& path, const std::uint32_t* pixels, std::uint32_t width,
               std::uint32_t height, bool bgr);

}  // namespace varnel::gpu
