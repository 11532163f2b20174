#pragma once
// The controller state that the renderer gathers from every input device, as the controller
// service reads it. The renderer's own header takes this definition rather than repeating it.

#include <cstdint>

namespace varnel::input {

// The console pad as the controller service reads it; sticks centred at 0x80.
struct PadState {
    std::uint32_t buttons = 0;
    std::uint8_t left_x = 0x80, left_y = 0x80, right_x = 0x80, right_y = 0x80;
};

}  // namespace varnel::input
