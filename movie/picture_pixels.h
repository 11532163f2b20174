#pragma once
// Colour conversion of decoded pictures into the console's pixel formats in guest memory
// (BT.601 in 16.16 fixed point), shared by the movie services.

#include <cstdint>
#include <span>

#include "movie/picture.h"
#include "runtime/memory/memory.h"

namespace varnel::movie {

// Converts the first `count` pixels of row `row` into R, G, B, A bytes (4 x count bytes of
// `destination`). Pixels and rows the picture does not have are not written.
void convert_picture_row(const Picture& picture, std::int32_t row, std::size_t count,
                         std::span<std::uint8_t> destination);

// The row conversions this build has, with the same results to the bit: `automatic` is the
// fastest the processor runs (what the functions without a kernel use), `portable` runs
// everywhere. Naming one lets tests and benchmarks hold them against each other.
enum class RowKernel : std::uint8_t { automatic, portable, avx2, avx512 };
bool row_kernel_supported(RowKernel kernel);
// convert_picture_row with the given kernel; an unsupported one converts with `portable`.
void convert_picture_row(const Picture& picture, std::int32_t row, std::size_t count,
                         std::span<std::uint8_t> destination, RowKernel kernel);

// Writes the picture row by row to `address`, `stride` pixels a row, in pixel mode 0 (5-6-5),
// 1 (5-5-5-1), 2 (4-4-4-4) or 3 (8-8-8-8), red in the low bits and alpha opaque; any other mode
// is packed as 5-6-5. Every row is checked: an unmapped row throws quorvex::Error (after the
// rows before it were written). A mode-3 row within one region's backing bytes is converted in
// place (code lines it touches are reported as by a copy); the others go through the copy.
void write_picture_pixels(quorvex::GuestMemory& memory, std::uint32_t address, std::uint32_t stride,
                          std::uint32_t mode, const Picture& picture);

}  // namespace varnel::movie
