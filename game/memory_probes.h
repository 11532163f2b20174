#pragma once
// Guest-memory probes: diagnostics for finding the game's own variables in guest RAM. Forced
// floats (SKRQ_POKE_FLOAT), the float and integer finders with their pokes (SKRQ_FIND_FLOAT,
// SKRQ_POKE_FOUND, SKRQ_FIND_INT32, SKRQ_FIND_INT16_WIDE, SKRQ_POKE_INT32, SKRQ_POKE_WHICH) and
// the step finder (SKRQ_FIND_STEP), which looks for half-words that move while the camera
// turns, and the camera searches (SKRQ_FIND_CAMERA, SKRQ_FIND_CAMERA_OUT): words holding the
// camera matrix's own numbers, and words that follow the camera's yaw or pitch. Off unless their
// variables are set; they run from the display flip on the main thread and never stop the game.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "gpu/vulkan/renderer.h"

namespace quorvex {
class Runtime;
}

namespace varnel::probe {

// One frame of every probe; the display service calls it right after presenting.
void camera_frame(quorvex::Runtime& runtime, std::uint32_t view_source);

void poke_floats(quorvex::Runtime& runtime);
void find_and_poke_copies(quorvex::Runtime& runtime);
void find_and_poke_int32(quorvex::Runtime& runtime);
void find_step_field(quorvex::Runtime& runtime, float yaw_change);

// Which of the found places a poke writes, per SKRQ_POKE_WHICH; `what` names the value.
std::vector<std::uint32_t> chosen_places(const std::vector<std::uint32_t>& places,
                                         std::string_view what);

// The camera reading the probes compare with (valid flag, pitch, yaw change, view matrix). By
// default the renderer attached to the window answers, when it is available; tests put in their
// own.
using CameraSource = std::function<gpu::CameraReading()>;
void set_camera_source(CameraSource source);

// For tests: forgets every probe's state and reads the variables again on the next frame.
void reset_probes();

}  // namespace varnel::probe
