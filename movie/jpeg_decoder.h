#pragma once
// Baseline and progressive JPEG pictures for the "sceJpeg" service: the frame header read on its
// own (size and chroma subsampling, before anything is decoded) and the picture decoded into
// 8-bit RGB or into planar YCbCr 4:2:0.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnel::movie {

struct JpegFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Three components, both chroma components sampled at half the luma's rate each way.
    bool chroma_2x2 = false;
};

// The frame header of the JPEG file `bytes` starts with; none when the bytes do not start with a
// JPEG's start marker or end before a frame header.
std::optional<JpegFrame> read_jpeg_frame(std::span<const std::uint8_t> bytes);

// The picture as width x height RGB triples; none when the data does not decode.
std::optional<std::vector<std::uint8_t>> decode_jpeg_rgb(std::span<const std::uint8_t> bytes,
                                                         const JpegFrame& frame);

// The bytes of the planar 4:2:0 form of a frame: the luma plane and two chroma planes of half
// the width and height (rounded up).
std::uint64_t jpeg_ycbcr_size(const JpegFrame& frame);

// The RGB picture as full-range YCbCr planes (luma, then Cb, then Cr, each chroma sample the
// mean of its 2x2 block) into `out`, which holds jpeg_ycbcr_size bytes.
void jpeg_rgb_to_ycbcr(const std::vector<std::uint8_t>& rgb, const JpegFrame& frame,
                       std::uint8_t* out);

}  // namespace varnel::movie
