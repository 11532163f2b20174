#pragma once
// The guest's controller calls ("sceCtrl"): buffered reads that wait for the vblank, peeks and
// the latch of presses and releases, over the renderer's pad and the game's camera driver.

#include <cstdint>

#include "input/pad_state.h"

namespace quorvex {
class GuestMemory;
}

namespace varnel {

class HleRegistrar;
class Kernel;

namespace controller {

// The 8 bytes of buttons and sticks that every read reports; whether a button is held is noted
// in the run of `k` (fast loading).
input::PadState current_sample(Kernel& k);
// Writes the latch record at `address` (0: none) and answers the vblanks since the last latch
// read; the first call of a run starts the per-vblank latch on `k`.
std::uint32_t read_latch(Kernel& k, quorvex::GuestMemory& memory, std::uint32_t address);
// Registers the "sceCtrl" calls.
void register_functions(HleRegistrar& registrar);

}  // namespace controller
}  // namespace varnel
