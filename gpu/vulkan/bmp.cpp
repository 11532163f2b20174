/*
 * Builds a complete BMP image in memory, header first and then the pixel rows, and writes it to
 * disk in one go. The two put helpers append numbers lowest byte first, whatever the byte order of
 * the machine.
 */
#include "gpu/vulkan/bmp.h"

#include <fstream>
#include <vector>

namespace varnel::gpu {
namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

}  // namespace

bool write_bmp(const std::string& path, const std::uint32_t* pixels, std::uint32_t width,
               std::uint32_t height, bool swap_red_blue) {
    if (!pixels || width == 0 || height == 0 || width > 65536 || height > 65536) return false;
    // Rounds up to a multiple of 4: width 5 has 15 bytes of pixels and a row of 16.
    const std::uint64_t row = (std::uint64_t(width) * 3 + 3) & ~std::uint64_t(3);
    const std::uint64_t image = row * height;
    // The size field has 32 bits, so a larger image is refused before memory is reserved.
    if (54 + image > 0xFFFFFFFFull) return false;
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(54 + image));
    out.push_back('B');
    out.push_back('M');
    put32(out, std::uint32_t(54 + image));
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, width);
    put32(out, height);
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);
    put32(out, std::uint32_t(image));
    put32(out, 2835);
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    for (std::uint32_t y = height; y-- > 0;) {
        const std::uint32_t* line = pixels + std::size_t(y) * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t p = line[x];
            const std::uint8_t r = std::uint8_t(p), g = std::uint8_t(p >> 8),
                               b = std::uint8_t(p >> 16);
            // For BGRA sources the lowest byte, named r here, is really blue and so goes first.
            out.push_back(swap_red_blue ? r : b);
            out.push_back(g);
            out.push_back(swap_red_blue ? b : r);
        }
        for (std::uint64_t pad = std::uint64_t(width) * 3; pad < row; ++pad) out.push_back(0);
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    // Closing flushes, so a late write error still shows in the result.
    file.close();
    return bool(file);
}

}  // namespace varnel::gpu
