#pragma once
// A width and height in whole pixels: a window's, a swapchain's or a rectangle's in them. Below
// the renderer so that window input can measure the game picture without its headers.

#include <cstdint>

namespace varnel::platform {

struct Extent {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Extent&) const = default;
};

}  // namespace varnel::platform
