#pragma once
// One decoded movie picture: planar 8-bit YCbCr 4:2:0, rows packed without padding.

#include <cstdint>
#include <vector>

namespace varnel::movie {

struct Picture {
    std::int32_t width = 0;       // luma pixels
    std::int32_t height = 0;      // luma rows
    bool full_range = false;      // 0..255 samples (JPEG range) instead of the studio range 16..235
    std::vector<std::uint8_t> y;  // width x height
    std::vector<std::uint8_t> cb;  // ((width + 1) >> 1) x ((height + 1) >> 1)
    std::vector<std::uint8_t> cr;  // same size as cb
};

}  // namespace varnel::movie
