#pragma once
// The console's "sceJpeg" motion-JPEG decoder: a library initialised and a frame of the
// caller's size created, then each picture decoded into 32-bit pixels of that frame, or into
// planar YCbCr without either.

#include <cstdint>
#include <optional>

namespace quorvex {
class GuestMemory;
}

namespace varnel {
class HleRegistrar;
}

namespace varnel::movie {

void register_jpeg_decoder(HleRegistrar& registrar);

// sceJpegCsc, which needs no library: the answer that refuses its arguments (a NULL output or
// input, a chroma word other than no subsampling, 2x1 or 2x2 in its low 20 bits), or nothing.
std::optional<std::uint32_t> jpeg_csc_refusal(std::uint32_t output, std::uint32_t input,
                                              std::uint32_t chroma);
// YCbCr planes in guest memory (Y, then Cb and Cr at the chroma's subsampling) to 32-bit
// pixels 0x00BBGGRR by full-range BT.601, rows `stride` pixels apart; `size` is
// (width << 16) | height. The rows are converted before the height is looked at, so a height
// of 0 still writes one row and then answers 0xFFFFFFFF.
std::uint32_t jpeg_csc_planes(quorvex::GuestMemory& memory, std::uint32_t output,
                              std::uint32_t input, std::uint32_t size, std::uint32_t stride,
                              std::uint32_t chroma);

}  // namespace varnel::movie
