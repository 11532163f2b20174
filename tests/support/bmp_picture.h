#pragma once
// The 24-bit BMP pictures the program writes (captures, screenshots), read for the tests that
// check what a played guest showed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace varnel::testing_support {

struct Bmp {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;
    // Red, green and blue at a point given in parts of the picture's size.
    std::array<int, 3> at(double fx, double fy) const {
        const int x = int(fx * width), y = int(fy * height);
        const std::size_t row = (std::size_t(width) * 3 + 3) & ~std::size_t(3);
        const std::size_t o = 54 + std::size_t(height - 1 - y) * row + std::size_t(x) * 3;
        return {bytes[o + 2], bytes[o + 1], bytes[o]};
    }
};

// The picture at `path`; empty (width 0) when it is missing or no BMP.
inline Bmp read_bmp(const std::filesystem::path& path) {
    Bmp b;
    std::ifstream in(path, std::ios::binary);
    b.bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (b.bytes.size() < 54 || b.bytes[0] != 'B' || b.bytes[1] != 'M') return {};
    auto i32 = [&](std::size_t o) {
        return int(b.bytes[o] | b.bytes[o + 1] << 8 | b.bytes[o + 2] << 16 | b.bytes[o + 3] << 24);
    };
    b.width = i32(18);
    b.height = i32(22);
    return b;
}

}  // namespace varnel::testing_support
