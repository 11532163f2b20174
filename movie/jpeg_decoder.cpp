// The one file of the movie services that compiles the image decoder, with only JPEG enabled
// and every symbol kept inside this file.
#include "movie/jpeg_decoder.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION

// Both compilers take these pragmas; the decoder's own code is not ours to warn about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace varnel::movie {
namespace {

struct StbFree {
    void operator()(unsigned char* p) const { stbi_image_free(p); }
};

// Start-of-frame markers: 0xC0 to 0xCF except the table and arithmetic-coding markers.
bool is_frame_marker(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }

std::uint8_t clamp_byte(int value) {
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Whether every Huffman table segment of the file holds whole tables of at most 256 symbols
// each. The packaged decoder builds its tables without that check and writes past them, so a
// file that breaks it never reaches the decoder. Entropy-coded data after each scan header is
// skipped to the next marker.
bool huffman_tables_fit(std::span<const std::uint8_t> bytes) {
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) return false;
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += marker == 0xFF ? 1 : 2;
            continue;
        }
        if (marker == 0xD9) return true;
        const std::size_t length = be16(bytes.data() + at + 2);
        if (length < 2 || at + 2 + length > bytes.size()) return false;
        if (marker == 0xC4) {
            std::size_t table = at + 4;
            const std::size_t end = at + 2 + length;
            // The decoder reads whole tables until the segment is used up, past its end when
            // the last one does not fit: the tables must fill the segment exactly.
            while (table < end) {
                if (table + 17 > end) return false;
                std::size_t symbols = 0;
                for (std::size_t i = 1; i <= 16; ++i) symbols += bytes[table + i];
                if (symbols > 256) return false;
                table += 17 + symbols;
            }
            if (table != end) return false;
        }
        at += 2 + length;
        if (marker != 0xDA) continue;
        // Past the scan's coded data: a 0xFF followed by 0 or a restart marker belongs to it.
        while (at + 1 < bytes.size() && !(bytes[at] == 0xFF && bytes[at + 1] != 0 &&
                                          !(bytes[at + 1] >= 0xD0 && bytes[at + 1] <= 0xD7)))
            ++at;
    }
    return true;
}

}  // namespace

std::optional<JpegFrame> read_jpeg_frame(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 4 || bytes[0] != 0xFF || bytes[1] != 0xD8) return std::nullopt;
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (bytes[at] != 0xFF) return std::nullopt;
        const std::uint8_t marker = bytes[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // scan before any frame
        const std::size_t length = be16(bytes.data() + at + 2);
        if (length < 2 || at + 2 + length > bytes.size()) return std::nullopt;
        if (is_frame_marker(marker)) {
            const std::uint8_t* p = bytes.data() + at + 4;
            if (length < 8) return std::nullopt;
            const std::uint32_t components = p[5];
            if (length < 8 + 3 * std::size_t{components}) return std::nullopt;
            JpegFrame frame;
            frame.height = be16(p + 1);
            frame.width = be16(p + 3);
            // Each component's sampling factors: horizontal in the high nibble, vertical low.
            const auto factors = [p](int c) { return p[7 + 3 * c]; };
            frame.chroma_2x2 = components == 3 && factors(1) == factors(2) &&
                               (factors(0) >> 4) == 2 * (factors(1) >> 4) &&
                               (factors(0) & 15) == 2 * (factors(1) & 15);
            return frame;
        }
        at += 2 + length;
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> decode_jpeg_rgb(std::span<const std::uint8_t> bytes,
                                                         const JpegFrame& frame) {
    if (bytes.size() > static_cast<std::size_t>(INT_MAX) || !huffman_tables_fit(bytes))
        return std::nullopt;
    int width = 0;
    int height = 0;
    int channels = 0;
    const std::unique_ptr<unsigned char, StbFree> pixels(stbi_load_from_memory(
        bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 3));
    if (!pixels || static_cast<std::uint32_t>(width) != frame.width ||
        static_cast<std::uint32_t>(height) != frame.height)
        return std::nullopt;
    const std::size_t size = std::size_t{frame.width} * frame.height * 3;
    return std::vector<std::uint8_t>(pixels.get(), pixels.get() + size);
}

std::uint64_t jpeg_ycbcr_size(const JpegFrame& frame) {
    const std::uint64_t chroma =
        std::uint64_t{(frame.width + 1) / 2} * std::uint64_t{(frame.height + 1) / 2};
    return std::uint64_t{frame.width} * frame.height + 2 * chroma;
}

void jpeg_rgb_to_ycbcr(const std::vector<std::uint8_t>& rgb, const JpegFrame& frame,
                       std::uint8_t* out) {
    const std::size_t w = frame.width;
    const std::size_t h = frame.height;
    const std::size_t cw = (w + 1) / 2;
    const std::size_t ch = (h + 1) / 2;
    std::uint8_t* luma = out;
    std::uint8_t* cb = out + w * h;
    std::uint8_t* cr = cb + cw * ch;
    // Full-range (JFIF) coefficients, in 1/65536.
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t* p = rgb.data() + 3 * (y * w + x);
            luma[y * w + x] = clamp_byte((19595 * p[0] + 38470 * p[1] + 7471 * p[2] + 32768) >> 16);
        }
    for (std::size_t cy = 0; cy < ch; ++cy)
        for (std::size_t cx = 0; cx < cw; ++cx) {
            int sums[3] = {0, 0, 0};
            int count = 0;
            for (std::size_t y = 2 * cy; y < std::min(2 * cy + 2, h); ++y)
                for (std::size_t x = 2 * cx; x < std::min(2 * cx + 2, w); ++x) {
                    const std::uint8_t* p = rgb.data() + 3 * (y * w + x);
                    for (int c = 0; c < 3; ++c) sums[c] += p[c];
                    ++count;
                }
            const int r = sums[0] / count;
            const int g = sums[1] / count;
            const int b = sums[2] / count;
            cb[cy * cw + cx] =
                clamp_byte(128 + ((-11059 * r - 21709 * g + 32768 * b + 32768) >> 16));
            cr[cy * cw + cx] = clamp_byte(128 + ((32768 * r - 27439 * g - 5329 * b + 32768) >> 16));
        }
}

}  // namespace varnel::movie
