/*
 * Runs the profile's per-frame steps from the frame function of the camera driver it hands out.
 * Besides calling the other features, it watches the title menu's slot selector: once the cursor
 * has rested on a saved slot for 45 counted frames, it takes the portrait and arms a model
 * capture, which records draws until the next frame call. Slot contents come from
 * portrait_save_seen, so nothing is captured before a save has been reported. The icon capture and
 * the model capture share one draw observer, which fixes the order of the steps.
 */
#include "game/frame_hub.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "game/direct_load.h"
#include "game/equipment.h"
#include "game/guest_layout.h"
#include "game/guest_reads.h"
#include "game/hooks/modern_camera.h"
#include "game/model.h"
#include "game/native_prompts.h"
#include "game/portraits.h"
#include "game/weapon_tree.h"
#include "game/wishlist.h"
#include "gpu/vulkan/renderer.h"
#include "runtime/runtime.h"
#include "ui/layer.h"

namespace varnel::tq {

namespace {

// Also the number of slots, so valid cursors are 0 to 2.
constexpr std::uint32_t no_slot = 3;
constexpr std::uint32_t selector_state = 3;
constexpr std::uint32_t stable_frames = 45;

struct Hub {
    SavePreview remembered;  // unavailable until the first save is seen
    std::uint32_t cursor = no_slot;
    std::uint32_t menu_state = 0;
    std::uint32_t stable = 0;
    std::uint32_t trace_count = 0;
    PortraitCapture portrait;
    std::function<void(HubObserver, bool)> install;
    // The model capture armed on the 45th frame and ended by the next call.
    bool model_pending = false;
    std::uint32_t model_slot = no_slot;
    std::filesystem::path model_path;
};

Hub& hub() {
    // Process-wide: the hub is installed once, for the one run a process plays.
    static Hub h;
    return h;
}

bool has_renderer() {
    return static_cast<bool>(hub().install) || ui::Layer::get().renderer() != nullptr;
}

bool renderer_ready() {
    const PortraitCapture& p = hub().portrait;
    if (p.ready) return p.ready();
    return ui::Layer::get().renderer() != nullptr;
}

// Sets the renderer's draw observer, or hands it to the installer that set_observer_installer put
// in place; an empty observer turns observing off.
void install_observer(HubObserver observer, bool cpu_textures) {
    if (hub().install) {
        hub().install(std::move(observer), cpu_textures);
        return;
    }
    if (gpu::VulkanRenderer* renderer = ui::Layer::get().renderer())
        renderer->set_draw_observer(std::move(observer), cpu_textures);
}

bool take_portrait(std::uint32_t slot, const DrovanSummary& summary,
                   const std::filesystem::path& path) {
    const PortraitCapture& p = hub().portrait;
    if (p.capture) return p.capture(slot, summary);
    return capture_portrait(path);
}

// Ends an armed model capture: the draws of the frame since are written when the menu still
// shows the captured slot.
void finish_model_capture(const quorvex::GuestMemory& memory) {
    Hub& h = hub();
    if (!h.model_pending) return;
    // Observing stops before the menu is checked, so it ends even if the menu is gone.
    install_observer({}, true);
    h.model_pending = false;
    if (const std::optional<std::uint32_t> menu = guest::title_menu(memory)) {
        const std::uint32_t cursor = memory.load32(*menu + layout::title_menu_cursor);
        const std::uint32_t menu_state = memory.load32(*menu + layout::title_menu_state);
        // The draws were recorded after the last check of the menu; a cursor that moved since
        // could mean another character's model, so nothing is written then.
        if (cursor == h.model_slot && menu_state == selector_state &&
            model::write(h.model_path, capture_scene())) {
            std::printf("[model] saved slot=%u meshes=%zu\n", h.model_slot + 1,
                        capture_scene().meshes.size());
            std::fflush(stdout);
        }
    }
    clear_model_capture();
}

void choose_observer() {
    if (!has_renderer()) return;
    if (equipment::needs_icons())
        install_observer(equipment::observe, false);
    else
        install_observer({}, true);
}

void watch_portraits(const quorvex::GuestMemory& memory) {
    Hub& h = hub();
    if (!guest::loaded(memory, layout::title_menu_overlay)) {
        h.cursor = no_slot;
        h.stable = 0;
        return;
    }
    const std::optional<std::uint32_t> menu = guest::title_menu(memory);
    if (!menu) return;
    const std::uint8_t mode = memory.load8(*menu + layout::title_menu_mode);
    const std::uint32_t cursor = memory.load32(*menu + layout::title_menu_cursor);
    const std::uint32_t menu_state = memory.load32(*menu + layout::title_menu_state);
    const std::uint32_t preview = memory.load32(*menu + layout::title_menu_preview);
    // Prints on the 1st, 16th, 31st counted call and so on.
    if (std::getenv("SKRQ_PORTRAIT_TRACE") != nullptr && ++h.trace_count % 15 == 1) {
        std::printf("[portrait] menu=%08X index=%u state=%u model=%08X mode=%u\n", *menu, cursor,
                    menu_state, preview, mode);
        std::fflush(stdout);
    }
    if (cursor != h.cursor || menu_state != h.menu_state) {
        h.stable = 0;
        h.cursor = cursor;
        h.menu_state = menu_state;
    }
    if (menu_state != selector_state || mode != 1 || preview == 0) {
        h.stable = 0;
        return;
    }
    // The cursor is tested first because it indexes the slots. Returning here keeps the count,
    // unlike the resets above.
    if (cursor >= no_slot || h.remembered.state != SavePreview::ready ||
        !h.remembered.slots[cursor].present || !renderer_ready())
        return;
    wishlist::select_slot(cursor);
    // Equality makes the rest run once per stay on a slot: later frames count past 45, and a new
    // capture needs a reset.
    if (++h.stable != stable_frames) return;
    const DrovanSummary& summary = h.remembered.slots[cursor];
    const std::filesystem::path path = portrait_path(cursor, summary.appearance);
    if (path.empty()) return;
    if (take_portrait(cursor, summary, path)) {
        std::printf("[portrait] captured slot=%u state=%u\n", cursor + 1, selector_state);
        std::fflush(stdout);
    }
    // Reached whether or not the portrait succeeded.
    if (!model_preview_enabled()) return;
    clear_model_capture();
    h.model_slot = cursor;
    h.model_path = path;
    h.model_path.replace_extension(".tqm");
    h.model_pending = true;
    install_observer(model_capture_observer, true);
}

// With a renderer, choose_observer replaces the observer on each call. It must therefore follow
// finish_model_capture, which ends the previous capture, and precede watch_portraits; run last, it
// would remove a newly armed model observer before the coming draws reached it.
void frame(quorvex::Runtime& runtime) {
    controller_prompts::begin_native_frame();
    direct_load::frame(runtime);
    wishlist::frame(runtime.memory().aot_fast_view());
    weapon_tree::frame(runtime.memory().aot_fast_view());
    modern_camera::frame(runtime);
    finish_model_capture(runtime.memory());
    choose_observer();
    watch_portraits(runtime.memory());
}

bool no_mouse_aim(float*, float*) { return false; }

}  // namespace

const CameraDriver* portrait_camera_driver() {
    static const CameraDriver driver = [] {
        CameraDriver d;
        d.frame = frame;
        d.driving = modern_camera::driving;
        d.degrees_per_second = modern_camera::degrees_per_second;
        d.mouse_aim = no_mouse_aim;
        d.triggers = camera_driver_triggers;
        return d;
    }();
    return &driver;
}

// `|` calls both features, where `||` could skip the second; the 3 keeps the two lowest bits set
// whatever they return.
unsigned camera_driver_triggers(bool left, bool right, bool active) {
    return wishlist::triggers(left, right, active) | modern_camera::triggers(left, right, active) |
           3u;
}

void portrait_save_seen(const SavePreview& preview) {
    Hub& h = hub();
    h.remembered.state = preview.state;
    h.remembered.slots = preview.slots;
}

// On unless the value is exactly "0": unset, empty or "00" leaves it on.
bool model_preview_enabled() {
    const char* value = std::getenv("SKRQ_MODEL_PREVIEW");
    return value == nullptr || std::strcmp(value, "0") != 0;
}

void set_portrait_capture(PortraitCapture capture) { hub().portrait = std::move(capture); }

// An empty function gives observers back to the renderer.
void set_observer_installer(std::function<void(HubObserver, bool)> install) {
    hub().install = std::move(install);
}

}  // namespace varnel::tq
