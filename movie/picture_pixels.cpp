#include "movie/picture_pixels.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/base/error.h"

namespace varnel::movie {
namespace {

constexpr std::uint32_t kPixelMode8888 = 3;

std::uint32_t clamp_channel(std::int32_t value) {
    return static_cast<std::uint32_t>(std::min(std::max(value, 0), 255));
}

std::uint16_t pack_565(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[2] >> 3) << 11 | (p[1] >> 2) << 5 | (p[0] >> 3));
}
std::uint16_t pack_5551(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(0x8000 | (p[2] >> 3) << 10 | (p[1] >> 3) << 5 | (p[0] >> 3));
}
std::uint16_t pack_4444(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(0xF000 | (p[2] >> 4) << 8 | (p[1] >> 4) << 4 | (p[0] >> 4));
}

using Pack16 = std::uint16_t (*)(const std::uint8_t*);
constexpr Pack16 kPack16[] = {&pack_565, &pack_5551, &pack_4444};

// Packs `count` R, G, B, A pixels into 16-bit little-endian ones, in place (the packed bytes
// never overtake the ones still to be read).
void pack_row(std::uint8_t* pixels, std::size_t count, Pack16 pack) {
    for (std::size_t x = 0; x < count; ++x) {
        const std::uint16_t value = pack(pixels + 4 * x);
        pixels[2 * x] = static_cast<std::uint8_t>(value);
        pixels[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
    }
}

// The picture has every sample its size promises.
bool planes_complete(const Picture& picture) {
    if (picture.width <= 0 || picture.height <= 0) return false;
    const auto width = static_cast<std::size_t>(picture.width);
    const auto height = static_cast<std::size_t>(picture.height);
    const std::size_t chroma = ((width + 1) >> 1) * ((height + 1) >> 1);
    return picture.y.size() >= width * height && picture.cb.size() >= chroma &&
           picture.cr.size() >= chroma;
}

// Whole-vector integer minimum, maximum and multiply come with AVX2; the baseline x86-64
// instruction set has to emulate them, at several times the cost.
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define MOVIE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef MOVIE_VECTOR_CLONES
#define MOVIE_VECTOR_CLONES
#endif

// Converts `count` pixels of one row. In blocks: first each pixel's chroma terms (two
// neighbours share their samples), then the pixels in one straight loop that vectorises.
MOVIE_VECTOR_CLONES
void convert_pixels(const std::uint8_t* luma, const std::uint8_t* blue, const std::uint8_t* red,
                    std::size_t count, std::int32_t scale, std::int32_t offset, std::uint8_t* out) {
    constexpr std::size_t kBlock = 256;
    std::int32_t red_term[kBlock];
    std::int32_t green_term[kBlock];
    std::int32_t blue_term[kBlock];
    for (std::size_t begin = 0; begin < count; begin += kBlock) {
        const std::size_t n = std::min(kBlock, count - begin);
        const std::uint8_t* block_blue = blue + begin / 2;
        const std::uint8_t* block_red = red + begin / 2;
        for (std::size_t j = 0; j < (n + 1) / 2; ++j) {
            const std::int32_t cb = block_blue[j] - 128;
            const std::int32_t cr = block_red[j] - 128;
            red_term[2 * j] = red_term[2 * j + 1] = 91881 * cr;
            green_term[2 * j] = green_term[2 * j + 1] = -22554 * cb - 46802 * cr;
            blue_term[2 * j] = blue_term[2 * j + 1] = 116130 * cb;
        }
        const std::uint8_t* block_luma = luma + begin;
        std::uint8_t* block_out = out + 4 * begin;
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t l = block_luma[i] * scale - offset;
            const std::uint32_t pixel = clamp_channel((l + red_term[i]) >> 16) |
                                        clamp_channel((l + green_term[i]) >> 16) << 8 |
                                        clamp_channel((l + blue_term[i]) >> 16) << 16 | 0xFF000000u;
            std::memcpy(block_out + 4 * i, &pixel, 4);
        }
    }
}

}  // namespace

void convert_picture_row(const Picture& picture, std::int32_t row, std::size_t count,
                         std::span<std::uint8_t> destination) {
    if (row < 0 || row >= picture.height || !planes_complete(picture)) return;
    const auto width = static_cast<std::size_t>(picture.width);
    count = std::min({count, width, destination.size() / 4});
    const std::size_t chroma_row = ((width + 1) >> 1) * static_cast<std::size_t>(row >> 1);
    // (Y - 16) x 76309 for the studio range, Y x 65536 for the full one.
    convert_pixels(picture.y.data() + static_cast<std::size_t>(row) * width,
                   picture.cb.data() + chroma_row, picture.cr.data() + chroma_row, count,
                   picture.full_range ? 65536 : 76309, picture.full_range ? 0 : 16 * 76309,
                   destination.data());
}

void write_picture_pixels(quorvex::GuestMemory& memory, std::uint32_t address, std::uint32_t stride,
                          std::uint32_t mode, const Picture& picture) {
    if (!planes_complete(picture)) return;
    const std::size_t count =
        std::min<std::size_t>(static_cast<std::size_t>(picture.width), stride);
    const std::uint64_t bytes_per_pixel = mode == kPixelMode8888 ? 4 : 2;
    const Pack16 pack = mode < std::size(kPack16) ? kPack16[mode] : kPack16[0];
    std::vector<std::uint8_t> pixels(4 * count);
    const std::span<const std::uint8_t> row_bytes(pixels.data(), count * bytes_per_pixel);
    for (std::int32_t row = 0; row < picture.height; ++row) {
        const std::uint64_t target =
            address + std::uint64_t(static_cast<std::uint32_t>(row)) * stride * bytes_per_pixel;
        // A row past the 32-bit address space is no guest memory; it must not wrap round.
        if (target > 0xFFFFFFFFull)
            throw quorvex::Error("Guest memory access outside PSP RAM/EDRAM: picture row " +
                                 std::to_string(row) + " lies past the 32-bit address space");
        convert_picture_row(picture, row, count, pixels);
        if (mode != kPixelMode8888) pack_row(pixels.data(), count, pack);
        memory.copy_in(static_cast<std::uint32_t>(target), row_bytes);
    }
}

}  // namespace varnel::movie
