#pragma once
// The game's camera driver and its per-frame hub: once per presented game frame the hub steps
// the direct load of a save slot and the modern camera, and watches the title menu's slot selector,
// where a slot that stays highlighted for 45 frames gets its portrait taken.

#include <cstdint>
#include <functional>

#include "game/save_preview.h"
#include "profile/camera_driver.h"

namespace quorvex {
class GuestMemory;
}

namespace varnel::gpu {
struct DrawCall;
}

namespace varnel::tq {

// The one driver record, built on the first call (thread-safe) and the same pointer ever after.
const CameraDriver* portrait_camera_driver();

// The driver's trigger slot: the modern camera's intake sees them first; both are always
// reported taken, so that the analog triggers never reach the game as the buttons bound to them.
unsigned camera_driver_triggers(bool left, bool right, bool active);

// Remembers the save the game last read or wrote, for the portrait watch.
void portrait_save_seen(const SavePreview& preview);

// False only when SKRQ_MODEL_PREVIEW is exactly "0" (read on each call).
bool model_preview_enabled();

// Taking a slot's portrait, for the portrait watch: `ready` answers whether a renderer can take
// one now; `capture` takes the slot's portrait and answers whether it was written. Empty members
// take the interface layer's renderer: the watch then counts only while there is one.
struct PortraitCapture {
    std::function<bool()> ready;
    std::function<bool(std::uint32_t slot, const DrovanSummary& summary)> capture;
};
void set_portrait_capture(PortraitCapture capture);

// Installing the renderer's draw observer (with its CPU-texture flag) for the icon and model
// captures; an empty function takes the interface layer's renderer, when it has one.
using HubObserver = std::function<void(const gpu::DrawCall&, const quorvex::GuestMemory&)>;
void set_observer_installer(std::function<void(HubObserver, bool cpu_textures)> install);

}  // namespace varnel::tq
