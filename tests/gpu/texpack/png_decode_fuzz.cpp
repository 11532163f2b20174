// Fuzzes PNG decoding: any bytes either decode to an image of the checked size or fail with a
// reason, without reading outside the input or taking memory for sizes it only declares.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "gpu/texpack/png_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    varnel::gpu::DecodedImage image;
    std::string reason;
    if (varnel::gpu::decode_png({data, size}, image, reason)) {
        if (image.width < 1 || image.width > varnel::gpu::max_replacement_size ||
            image.height < 1 || image.height > varnel::gpu::max_replacement_size ||
            image.rgba.size() != std::size_t(image.width) * image.height * 4) {
            std::abort();
        }
    } else if (reason.empty()) {
        std::abort();
    }
    return 0;
}
