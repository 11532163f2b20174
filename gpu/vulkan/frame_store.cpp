// The row packer of the frame store: one loop per format so that the compiler can vectorise
// the eight pixels of each step.
#include "gpu/vulkan/frame_store.h"

namespace varnel::gpu {
namespace {

template <std::uint32_t Format>
void pack_eights(const std::uint32_t* pixels, std::uint16_t* out, std::size_t count) {
    for (std::size_t i = 0; i + 8 <= count; i += 8)
        for (std::size_t j = 0; j < 8; ++j) out[i + j] = pack_pixel(Format, pixels[i + j]);
}

}  // namespace

void pack_row(std::uint32_t format, const std::uint32_t* pixels, std::uint16_t* out,
              std::size_t count) {
    if (format == 0)
        pack_eights<0>(pixels, out, count);
    else if (format == 1)
        pack_eights<1>(pixels, out, count);
    else
        pack_eights<2>(pixels, out, count);
}

}  // namespace varnel::gpu
