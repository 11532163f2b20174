// PNG screenshots through the texture packs' encoder (the one place stb_image_write is built).
#include "gpu/vulkan/png_file.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "gpu/texpack/png_codec.h"

namespace varnel::gpu {

// Repacks each pixel into R, G, B, A bytes by shifts, encodes them in memory and only then opens
// the file, so a failed encoding leaves an existing file alone. With `bgr`, 0xFF112233 becomes 11
// 22 33 FF; without it, 33 22 11 FF. Source alpha is dropped. Null pixels or a zero side return
// false.
bool write_png(const std::string& path, const std::uint32_t* pixels, std::uint32_t width,
               std::uint32_t height, bool bgr) {
    if (!pixels || width == 0 || height == 0) return false;
    const std::size_t count = std::size_t(width) * height;
    std::vector<std::uint8_t> rgba(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t p = pixels[i];
        const std::uint8_t low = std::uint8_t(p), high = std::uint8_t(p >> 16);
        rgba[4 * i] = bgr ? high : low;
        rgba[4 * i + 1] = std::uint8_t(p >> 8);
        rgba[4 * i + 2] = bgr ? low : high;
        rgba[4 * i + 3] = 255;
    }
    const std::vector<std::uint8_t> png = encode_png(rgba.data(), width, height);
    if (png.empty()) return false;
    std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    // A failed open or write leaves the stream in a failed state, so this one test covers them
    // all.
    return bool(out.flush());
}

}  // namespace varnel::gpu
