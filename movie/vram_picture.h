#pragma once
// The hand-off of a movie picture that the CPU wrote into guest memory to the display service,
// so that a picture decoded into video memory reaches the screen. A hook, when one is set (tests
// that record the calls), takes the pictures instead.

#include <cstdint>
#include <functional>

namespace quorvex {
class Runtime;
}

namespace varnel::movie {

// runtime, guest address, picture width, picture height, row length in pixels, pixel mode
using VramPictureHook = std::function<void(quorvex::Runtime&, std::uint32_t, std::uint32_t,
                                           std::uint32_t, std::uint32_t, std::uint32_t)>;

// Empty: the display service shows the pictures.
void set_vram_picture_hook(VramPictureHook hook);
// Hands a 32-bit picture in video memory to the hook; a picture elsewhere is not handed over,
// and one in a 16-bit mode is reported once and not shown.
void show_picture_in_vram(quorvex::Runtime& runtime, std::uint32_t address, std::uint32_t width,
                          std::uint32_t height, std::uint32_t row_length, std::uint32_t mode);

}  // namespace varnel::movie
