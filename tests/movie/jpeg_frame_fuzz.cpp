// Reads the frame header of arbitrary bytes and decodes those whose picture is small, into RGB
// and then planar YCbCr, as the picture service does with a guest's data.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "movie/jpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const auto frame = varnel::movie::read_jpeg_frame(bytes);
    if (!frame || frame->width > 1024 || frame->height > 1024) return 0;
    const auto rgb = varnel::movie::decode_jpeg_rgb(bytes, *frame);
    if (!rgb) return 0;
    std::vector<std::uint8_t> planes(varnel::movie::jpeg_ycbcr_size(*frame));
    varnel::movie::jpeg_rgb_to_ycbcr(*rgb, *frame, planes.data());
    return 0;
}
