#pragma once
// PNG reading and writing for texture packs: 8-bit RGBA in both directions.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace varnel::gpu {

// Largest width and height of a replacement image, and of the canvas built from it.
inline constexpr std::uint32_t max_replacement_size = 8192;

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width × height × 4, rows from the top
};

// Decodes PNG bytes into 8-bit RGBA (16-bit channels reduced, missing alpha opaque). The size in
// the header is checked before any texel memory is taken: outside 1 to 8192 gives "too large".
// Other failures give the decoder's short reason ("unknown image type" for anything not a PNG).
// Never throws; an allocation failure is a failure with the reason "out of memory".
bool decode_png(std::span<const std::uint8_t> bytes, DecodedImage& image, std::string& reason);

// Encodes width × height RGBA texels (rows of width × 4 bytes) as a PNG; empty on failure.
std::vector<std::uint8_t> encode_png(const std::uint8_t* rgba, std::uint32_t width,
                                     std::uint32_t height);

}  // namespace varnel::gpu
