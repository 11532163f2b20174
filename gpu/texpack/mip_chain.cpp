/*
 * Builds every level below the base image in one buffer by repeated halving: a first pass adds up
 * the level sizes, a second fills each level from the one before it, starting at the caller's
 * texels.
 */
#include "gpu/texpack/mip_chain.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace varnel::gpu {

std::uint32_t mip_level_count(std::uint32_t width, std::uint32_t height) {
    // The 1u makes a zero size count as one level; 256 x 64 gives bit_width(256) = 9.
    return static_cast<std::uint32_t>(std::bit_width(std::max({width, height, 1u})));
}

std::vector<std::uint8_t> build_mip_chain(const std::uint8_t* texels, std::uint32_t width,
                                          std::uint32_t height) {
    std::size_t total = 0;
    // Sized in full beforehand because the second pass reads from and writes to pointers into the
    // same vector, which must not reallocate. For 4 x 2 the levels 2 x 1 and 1 x 1 take 8 + 4 = 12
    // bytes.
    for (std::uint32_t w = width, h = height; w > 1 || h > 1;) {
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
        total += std::size_t(w) * h * 4;
    }
    std::vector<std::uint8_t> chain(total);
    const std::uint8_t* from = texels;
    std::uint8_t* to = chain.data();
    for (std::uint32_t w = width, h = height; w > 1 || h > 1;) {
        const std::uint32_t nw = std::max(w / 2, 1u), nh = std::max(h / 2, 1u);
        for (std::uint32_t y = 0; y < nh; ++y) {
            // With a source height of 1 both rows clamp to row 0, so each texel counts twice and
            // the divisor 4 still gives the mean.
            const std::uint8_t* row0 = from + std::size_t(std::min(2 * y, h - 1)) * w * 4;
            const std::uint8_t* row1 = from + std::size_t(std::min(2 * y + 1, h - 1)) * w * 4;
            std::uint8_t* out = to + std::size_t(y) * nw * 4;
            for (std::uint32_t x = 0; x < nw; ++x) {
                const std::size_t a = std::size_t(std::min(2 * x, w - 1)) * 4;
                const std::size_t b = std::size_t(std::min(2 * x + 1, w - 1)) * 4;
                // The sum is computed as int, so four bytes cannot overflow, and + 2 rounds to
                // nearest: 1, 2, 2, 2 gives 9 / 4 = 2.
                for (int c = 0; c < 4; ++c)
                    out[x * 4 + c] = static_cast<std::uint8_t>(
                        (row0[a + c] + row0[b + c] + row1[a + c] + row1[b + c] + 2) / 4);
            }
        }
        from = to;
        to += std::size_t(nw) * nh * 4;
        w = nw;
        h = nh;
    }
    return chain;
}

}  // namespace varnel::gpu
