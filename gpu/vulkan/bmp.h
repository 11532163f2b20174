#pragma once
// 24-bit BMP files of RGBA pixels (red in the lowest byte).

#include <cstdint>
#include <string>

namespace varnel::gpu {

// A 54-byte header, rows padded to 4 bytes and stored bottom-up in blue, green, red order;
// `swap_red_blue` for BGRA sources. True when the whole file was written.
bool write_bmp(const std::string& path, const std::uint32_t* pixels, std::uint32_t width,
               std::uint32_t height, bool swap_red_blue);

}  // namespace varnel::gpu
