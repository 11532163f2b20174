#pragma once
// Texture fixtures: states by format, the swizzled layout written by the test itself, and random
// non-block states for comparing decoders.

#include <cstdint>
#include <random>
#include <vector>

#include "gpu/ge/draw_call.h"
#include "tests/gpu/ge/ge_builder.h"

namespace ge_test {

constexpr std::uint32_t kTextureAt = 0x08400000;
constexpr std::uint32_t kClutAt = 0x08500000;

inline varnel::gpu::TextureState texture_state(std::uint32_t format, std::uint16_t width,
                                               std::uint16_t height,
                                               std::uint32_t buffer_width = 0) {
    varnel::gpu::TextureState s;
    s.address = kTextureAt;
    s.format = static_cast<std::uint8_t>(format);
    s.width = width;
    s.height = height;
    s.buffer_width = buffer_width;
    s.clut_address = kClutAt;
    s.clut_format = 3;
    s.clut_mask = 0xFF;
    return s;
}

// Rows of R bytes as blocks of 16 bytes × 8 lines, blocks in row-major order.
inline std::vector<std::uint8_t> swizzle(const std::vector<std::uint8_t>& plain,
                                         std::uint32_t row_bytes, std::uint32_t height) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t by = 0; by < height / 8; ++by)
        for (std::uint32_t bx = 0; bx < row_bytes / 16; ++bx)
            for (std::uint32_t k = 0; k < 8; ++k) {
                const auto* line = plain.data() + (by * 8 + k) * row_bytes + bx * 16;
                out.insert(out.end(), line, line + 16);
            }
    return out;
}

// A random decodable non-block state over random texel and CLUT bytes already in memory.
inline varnel::gpu::TextureState random_state(std::mt19937& rng) {
    const std::uint32_t format = rng() % 8;
    // At least 2 wide, so that even CLUT4 rows hold a byte.
    const auto width = static_cast<std::uint16_t>(2u << (rng() % 8));
    const auto height = static_cast<std::uint16_t>(1u << (rng() % 8));
    // Sometimes narrower than the texture, so that rows overlap and the last rows run short.
    const std::uint32_t buffer_width = rng() % 3 == 0 ? 0 : (rng() % 4 + 1) * width / 2 + rng() % 3;
    varnel::gpu::TextureState s = texture_state(format, width, height, buffer_width);
    s.swizzled = rng() % 2 == 0;
    s.clut_format = rng() % 4;
    s.clut_shift = rng() % 32;
    s.clut_mask = rng() % 256;
    s.clut_offset = rng() % 32;
    return s;
}

inline void fill_random(quorvex::GuestMemory& memory, std::uint32_t at, std::uint32_t bytes,
                        std::mt19937& rng) {
    std::uint8_t* p = memory.raw_pointer(at, bytes);
    for (std::uint32_t i = 0; i < bytes; ++i) p[i] = static_cast<std::uint8_t>(rng());
}

}  // namespace ge_test
