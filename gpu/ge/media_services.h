#pragma once
// The guest's display and GE system calls, registered by module in the order of the system
// installation, and the helpers that the flip is built from.

#include <cstdint>
#include <optional>

#include "gpu/ge/ge_state.h"
#include "gpu/ge/renderer_hooks.h"

namespace quorvex {
class GuestMemory;
class Runtime;
}  // namespace quorvex

namespace varnel {

class HleRegistrar;
class Kernel;

// The renderer first, then "sceDisplaySetMode" and "sceDisplaySetFrameBuf"; the controller's
// calls follow (controller/).
void register_display_ctrl(HleRegistrar& registrar);
void register_vblank_waits(HleRegistrar& registrar);
void register_ge(HleRegistrar& registrar);

// Runs the frame flip of "sceDisplaySetFrameBuf" with the values already stored in `kernel`'s
// run, in this order: the frame presented, the game layer's camera frame, the frame's statistics
// and screenshot, the window's events, the pointer's camera turns, then the run's stop when the
// window was closed or else the menu's requests.
void flip_frame(Kernel& kernel, quorvex::Runtime& runtime);
// Shows a picture the movie services wrote with the CPU into VRAM.
void show_cpu_picture_in_vram(quorvex::Runtime& runtime, std::uint32_t address, int width,
                              int height, int stride, int pixel_format);

namespace display {

inline constexpr std::uint64_t kVblankPeriodUs = 16683;

// The scan line (0 to 285; 272 and up is the vertical blank) at `now`.
std::uint32_t scan_line(std::uint64_t now_us, std::uint64_t last_vblank_us);
// A plain offset is taken as VRAM.
std::uint32_t displayed_address(std::uint32_t top_address);
// The deadline base of a flip whose last vblank lies at `last_vblank`: snapped down to a whole
// number of periods after the previous base when it lies one or two periods late.
std::uint64_t deadline_base(std::optional<std::uint64_t> previous, std::uint64_t period,
                            std::uint64_t last_vblank);
// The CPU frame's bytes at `address` when the sizes make sense and the range is one mapped
// piece of guest memory; null otherwise.
const std::uint8_t* cpu_frame_pixels(const quorvex::GuestMemory& memory, std::uint32_t address,
                                     std::int32_t width, std::int32_t height,
                                     std::int32_t buffer_width);

}  // namespace display

namespace ge {
// Copies a block transfer's rows in guest memory; stops (reported once) at the first row that
// does not lie in one mapped piece.
void perform_block_transfer(quorvex::GuestMemory& memory, const gpu::BlockTransfer& transfer);
}  // namespace ge

}  // namespace varnel
