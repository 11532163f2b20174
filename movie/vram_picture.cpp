#include "movie/vram_picture.h"

#include <utility>

#include "gpu/ge/media_services.h"
#include "platform/log_once.h"

namespace varnel::movie {
namespace {

constexpr std::uint32_t kMode8888 = 3;

VramPictureHook& installed_hook() {
    // Set only by tests before a run, the same for the whole run.
    static VramPictureHook hook;
    return hook;
}

bool in_vram(std::uint32_t address) { return ((address >> 24) & 0x1F) == 4; }

}  // namespace

void set_vram_picture_hook(VramPictureHook hook) { installed_hook() = std::move(hook); }

// Only 32-bit pictures in video memory are frames the display can take as drawn there.
void show_picture_in_vram(quorvex::Runtime& runtime, std::uint32_t address, std::uint32_t width,
                          std::uint32_t height, std::uint32_t row_length, std::uint32_t mode) {
    if (!in_vram(address)) return;
    if (mode != kMode8888) {
        log_once("vram-upload-format",
                 "[mpeg] a picture decoded into VRAM in a 16-bit format is not shown");
        return;
    }
    if (const VramPictureHook& hook = installed_hook()) {
        hook(runtime, address, width, height, row_length, mode);
        return;
    }
    show_cpu_picture_in_vram(runtime, address, static_cast<int>(width), static_cast<int>(height),
                             static_cast<int>(row_length), static_cast<int>(mode));
}

}  // namespace varnel::movie
