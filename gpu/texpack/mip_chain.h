#pragma once
// The mip chain of a decoded replacement, built by the loader that decoded it so that the upload
// on the main thread only copies.

#include <cstdint>
#include <vector>

namespace varnel::gpu {

// The number of levels of a full chain for width x height: floor(log2(max(w, h))) + 1.
std::uint32_t mip_level_count(std::uint32_t width, std::uint32_t height);

// Levels 1 and up of RGBA `texels` (width x height, rows from the top), one after the other,
// each half the size of the one before (rounded down, at least 1), each texel the rounded mean
// of the 2 x 2 texels above it (of the 2 x 1 or 1 x 2 once a side is 1). Empty for 1 x 1.
std::vector<std::uint8_t> build_mip_chain(const std::uint8_t* texels, std::uint32_t width,
                                          std::uint32_t height);

}  // namespace varnel::gpu
