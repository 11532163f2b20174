#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "gpu/ge/camera_driver.h"
#include "gpu/ge/media_services.h"
#include "gpu/ge/media_state.h"
#include "hle/kernel/fast_loading.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/load_trace.h"
#include "input/bindings.h"
#include "input/camera_turn.h"
#include "platform/log_once.h"
#include "platform/numbers.h"
#include "profile/env.h"
#include "profile/game_profile.h"
#include "runtime/memory/memory.h"
#include "runtime/overlays/overlay_support.h"
#include "runtime/runtime.h"
#include "settings/settings.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kFramesPerSecondBits = 0x426FC29F;  // 59.94006f
constexpr std::uint64_t kVblankWaitGraceUs = 816;

bool in_vram(std::uint32_t address) { return ((address >> 24) & 0x1F) == 4; }

void wait_vblanks(Kernel& k, AllegrexContext& context, std::int32_t count) {
    WaitState wait;
    wait.kind = WaitKind::vblank;
    wait.object = count;
    k.block(context, std::move(wait), 0);
}

std::uint32_t sceDisplaySetMode(DisplayState& display, std::int32_t mode, std::int32_t width,
                                std::int32_t height) {
    display.display_mode = {mode, width, height};
    return 0;
}

constexpr std::uint32_t kDisplayBadAddress = 0x80000103;
constexpr std::uint32_t kDisplayBadWidth = 0x80000104;
constexpr std::uint32_t kDisplayBadMode = 0x80000107;
constexpr std::uint32_t kDisplayBadFormat = 0x80000108;

// The display scans VRAM or the user part of main RAM, through either mirror.
bool displayable(std::uint32_t address) {
    const std::uint32_t a = address & ~0x40000000u;
    return (a >> 24) == 0x04 || (a >= 0x08800000 && a < 0x0A000000);
}

std::uint32_t frame_buffer_check(const DisplayState& display, std::uint32_t top,
                                 std::int32_t buffer_width, std::int32_t pixel_format,
                                 std::int32_t sync) {
    if (sync != 0 && sync != 1) return kDisplayBadMode;
    if (pixel_format < 0 || pixel_format > 3) return kDisplayBadFormat;
    if (buffer_width % 64 != 0 || (buffer_width == 0 && top != 0)) return kDisplayBadWidth;
    if (top != 0 && (top % 16 != 0 || !displayable(top))) return kDisplayBadAddress;
    // Only the address may change between frames; a new layout waits for the vblank.
    const FrameBuffer& last = display.frame_buffer;
    if (sync == 0 && display.frame_buffer_requested &&
        (buffer_width != last.buffer_width || pixel_format != last.pixel_format))
        return kDisplayBadMode;
    return 0;
}

// The address the screen shows now: a latched address replaces the old one at the next vblank.
std::uint32_t shown_address(Kernel& k, const DisplayState& display) {
    if (display.latched_at_vblank && k.vblank_count() <= *display.latched_at_vblank)
        return display.shown_top_address;
    return display.frame_buffer.top_address;
}

std::uint32_t sceDisplaySetFrameBuf(quorvex::Runtime& runtime, Kernel& k, DisplayState& display,
                                    std::uint32_t top, std::int32_t buffer_width,
                                    std::int32_t pixel_format, std::int32_t sync) {
    if (const std::uint32_t refused =
            frame_buffer_check(display, top, buffer_width, pixel_format, sync))
        return refused;
    if (sync == 0) {
        display.shown_top_address = top;
        display.latched_at_vblank.reset();
    } else {
        display.shown_top_address = shown_address(k, display);
        display.latched_at_vblank = k.vblank_count();
    }
    display.frame_buffer = {top, buffer_width, pixel_format};
    display.frame_buffer_requested = true;
    trace_pacing(k, "sceDisplaySetFrameBuf", -1);
    flip_frame(k, runtime);
    return 0;
}

// Mode 1 answers what was last set; mode 0 what the screen shows now.
std::uint32_t sceDisplayGetFrameBuf(Kernel& k, const DisplayState& display,
                                    CheckedPtr<std::uint32_t> top, CheckedPtr<std::uint32_t> width,
                                    CheckedPtr<std::uint32_t> format, std::int32_t mode) {
    const FrameBuffer& fb = display.frame_buffer;
    if (top) top.store(mode == 1 ? fb.top_address : shown_address(k, display));
    if (width) width.store(static_cast<std::uint32_t>(fb.buffer_width));
    if (format) format.store(static_cast<std::uint32_t>(fb.pixel_format));
    return 0;
}

void sceDisplayWaitVblankStart(Kernel& k, AllegrexContext& context) {
    trace_pacing(k, "sceDisplayWaitVblankStart", -1);
    wait_vblanks(k, context, 1);
}

void sceDisplayWaitVblankStartMultiCB(Kernel& k, AllegrexContext& context, std::int32_t count) {
    trace_pacing(k, "sceDisplayWaitVblankStartMultiCB", count);
    wait_vblanks(k, context, count == 0 ? 1 : count);
}

void sceDisplayWaitVblank(Kernel& k, AllegrexContext& context) {
    static const bool returns_at_once = env_set("VBLANK_WAIT_RETURNS");
    trace_pacing(k, "sceDisplayWaitVblank", -1);
    if (returns_at_once || k.now_us() - k.last_vblank_us() < kVblankWaitGraceUs) {
        k.finish(context, 1);
        return;
    }
    wait_vblanks(k, context, 1);
}

void sceDisplayGetFramePerSec(Kernel& k, AllegrexContext& context) {
    context.set_fpr_bits(0, kFramesPerSecondBits);
    k.finish(context, 0);
}

std::uint32_t current_scan_line(Kernel& k) {
    return display::scan_line(k.now_us(), k.last_vblank_us());
}

std::uint32_t sceDisplayGetCurrentHcount(Kernel& k) {
    log_once("display-hcount",
             "[display] sceDisplayGetCurrentHcount (UNVERIFIED: no game traced yet)");
    return current_scan_line(k);
}

std::uint32_t sceDisplayIsVblank(Kernel& k) {
    log_once("display-isvblank", "[display] sceDisplayIsVblank (UNVERIFIED: no game traced yet)");
    return current_scan_line(k) > 271 ? 1 : 0;
}

std::uint32_t sceDisplayGetVcount(Kernel& k) {
    trace_pacing(k, "sceDisplayGetVcount", static_cast<long long>(k.vblank_count()));
    return static_cast<std::uint32_t>(k.vblank_count());
}

bool trace_pad() {
    static const bool on = env_set("TRACE_PAD");
    return on;
}

float turn_speed() {
    const CameraDriver* driver = game().camera_driver;
    if (driver && driver->degrees_per_second) return driver->degrees_per_second();
    return settings::current().camera_speed;
}

void take_screenshot(const DisplayState& s, gpu::RendererHooks& r) {
    if (!s.screenshot_dir || s.screenshot_every == 0 || !r.frames_presented) return;
    const std::uint64_t count = r.frames_presented();
    if (count % s.screenshot_every != 0) return;
    const std::string path = *s.screenshot_dir + "/frame_" + std::to_string(count) + ".bmp";
    if (r.capture_frame && r.capture_frame(path)) {
        std::cout << "[render] frame " << count << " ("
                  << (r.draws_submitted ? r.draws_submitted() : 0) << " draws) -> " << path << '\n';
    } else {
        log_once("capture-failed", "[render] cannot capture the frame to " + path +
                                       "; no further capture is reported");
    }
}

// Turns the renderer's gathered mouse and touch motion into camera turns.
void apply_pointer_camera_motion(gpu::RendererHooks& renderer) {
    const settings::Settings& s = settings::current();
    const float factor = turn_speed() / std::max(1.0f, s.camera_speed);
    if (renderer.take_touch_motion) {
        const auto [x, y] = renderer.take_touch_motion();
        if (x != 0 || y != 0)
            camera::add_motion(camera::Source::touch, factor * s.touch_camera_speed * x,
                               factor * s.touch_camera_speed * y);
    }
    if (!renderer.take_mouse_motion) return;
    const auto [x, y] = renderer.take_mouse_motion();
    if (x == 0 && y == 0) return;
    const input::MouseTurn turn =
        input::mouse_turn(x, y, s.mouse_sensitivity, s.invert_mouse_x, s.invert_mouse_y, factor);
    camera::add_motion(camera::Source::mouse, turn.x, turn.y);
    if (trace_pad())
        std::cout << "[pad] mouse " << x << "," << y << " -> " << turn.x << "," << turn.y
                  << " degrees\n";
}

// The menu and quit requests after the frame was shown; false when the run stops.
void run_menu_requests(quorvex::Runtime& runtime, Kernel& k, gpu::RendererHooks& r) {
    MediaHostHooks& host = media_host_hooks();
    // A window closed while the menu was up ends the run as a closed window, not as its Quit.
    const auto stop_after_menu = [&] {
        runtime.stop(r.pump_events && !r.pump_events() ? "window closed" : "quit from the menu");
    };
    if (host.take_quit_request && host.take_quit_request()) {
        stop_after_menu();
        return;
    }
    if (host.menu_over_game && host.menu_over_game()) return;
    if (!host.menu_requested || !host.menu_requested()) return;
    if (!host.menu_pauses || !host.menu_pauses()) {
        if (host.open_menu_over_game) host.open_menu_over_game();
        return;
    }
    if (r.pause_interpolation) r.pause_interpolation();
    if (host.set_audio_paused) host.set_audio_paused(true);
    const bool keep_playing = host.run_menu ? host.run_menu() : true;
    if (host.set_audio_paused) host.set_audio_paused(false);
    k.resync_real_time();
    if (host.restart_measurement) host.restart_measurement();
    if (!keep_playing) stop_after_menu();
}

}  // namespace

namespace display {

std::uint32_t scan_line(std::uint64_t now_us, std::uint64_t last_vblank_us) {
    return static_cast<std::uint32_t>(((now_us - last_vblank_us) * 286 / kVblankPeriodUs) % 286);
}

std::uint32_t displayed_address(std::uint32_t top_address) {
    return (top_address & 0xFF000000u) != 0 ? top_address : top_address | 0x04000000u;
}

std::uint64_t deadline_base(std::optional<std::uint64_t> previous, std::uint64_t period,
                            std::uint64_t last_vblank) {
    if (!previous || period == 0) return last_vblank;
    const std::uint64_t p = *previous;
    if (last_vblank >= p + period && last_vblank < p + 3 * period)
        return p + period * ((last_vblank - p) / period);
    return last_vblank;
}

const std::uint8_t* cpu_frame_pixels(const quorvex::GuestMemory& memory, std::uint32_t address,
                                     std::int32_t width, std::int32_t height,
                                     std::int32_t buffer_width) {
    if (width <= 0 || height <= 0 || width > buffer_width) return nullptr;
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(height) * static_cast<std::uint64_t>(buffer_width) * 4u;
    return memory.raw_pointer(address, bytes);
}

}  // namespace display

void flip_frame(Kernel& k, quorvex::Runtime& runtime) {
    load_trace::note_flip(k);
    revalidate_overlays(runtime);
    MediaHostHooks& host = media_host_hooks();
    gpu::RendererHooks* r = active_renderer();
    if (r == nullptr) {
        if (host.end_frame) host.end_frame(k.now_us(), true);
        return;
    }
    DisplayState& s = k.parts().get<DisplayState>();
    if (!s.flip_started) {
        s.flip_started = true;
        s.flip_period =
            std::max<std::uint64_t>(1, game().vblanks_per_frame) * display::kVblankPeriodUs;
        s.screenshot_dir = env("SCREENSHOT_DIR");
        if (const std::optional<std::string> every = env("SCREENSHOT_EVERY"))
            s.screenshot_every =
                platform::parse_unsigned(*every, platform::like_strtoul).value_or(0);
    }
    const std::uint32_t address = display::displayed_address(s.frame_buffer.top_address);
    const Clock::time_point start = Clock::now();

    if (!in_vram(address) && s.frame_buffer.pixel_format == 3 && r->upload_frame) {
        const std::uint8_t* pixels =
            display::cpu_frame_pixels(runtime.memory(), address, s.display_mode.width,
                                      s.display_mode.height, s.frame_buffer.buffer_width);
        if (pixels != nullptr) {
            r->upload_frame(address, pixels, s.display_mode.width, s.display_mode.height,
                            s.frame_buffer.buffer_width);
        } else {
            log_once("cpu-frame-range",
                     "[display] a CPU-drawn frame with bad sizes or outside guest memory is not "
                     "shown");
        }
    }
    if (r->set_overlay_framebuffer) r->set_overlay_framebuffer(address);
    if (host.draw_over_game) host.draw_over_game();
    if (r->write_back_frame) r->write_back_frame(runtime.memory());
    if (r->set_fast_forward) r->set_fast_forward(fast_loading::active(k));

    const std::uint64_t base =
        display::deadline_base(s.deadline_base, s.flip_period, k.last_vblank_us());
    s.deadline_base = base;
    const bool presented = r->present ? r->present(address, k.real_time_of(base)) : true;
    if (host.camera_frame)
        host.camera_frame(runtime, k.parts().get<GeListState>().ge.view_matrix_source());

    float dt = 0;
    if (s.has_previous_start) dt = std::chrono::duration<float>(start - s.previous_start).count();
    s.previous_start = start;
    s.has_previous_start = true;

    const gpu::PadState pad = r->pad ? r->pad() : gpu::PadState{};
    camera::set_rate(camera::Source::right_stick, (pad.right_x - 128) / 127.0f,
                     (pad.right_y - 128) / 127.0f);
    const CameraDriver* driver = game().camera_driver;
    if (driver == nullptr)
        camera::discard();
    else if (driver->frame)
        driver->frame(runtime);
    const float aspect = r->game_aspect ? r->game_aspect() : 480.0f / 272.0f;
    if (game().aspect_frame) game().aspect_frame(runtime, aspect);
    camera::advance(dt, turn_speed());

    if (host.add_render_time) host.add_render_time(Clock::now() - start);
    if (host.end_frame) host.end_frame(k.now_us(), presented);
    take_screenshot(s, *r);

    const bool open = r->pump_events ? r->pump_events() : true;
    apply_pointer_camera_motion(*r);
    if (!open) {
        runtime.stop("window closed");
        return;
    }
    run_menu_requests(runtime, k, *r);
}

void show_cpu_picture_in_vram(quorvex::Runtime& runtime, std::uint32_t address, int width,
                              int height, int stride, int pixel_format) {
    static const bool no_upload = env_set("NO_VRAM_UPLOAD");
    gpu::RendererHooks* r = active_renderer();
    if (no_upload || !in_vram(address) || r == nullptr) return;
    if (pixel_format != 3) {
        log_once("vram-upload-format",
                 "[mpeg] a picture decoded into VRAM in a 16-bit format is not shown");
        return;
    }
    const std::uint8_t* pixels =
        display::cpu_frame_pixels(runtime.memory(), address, width, height, stride);
    if (pixels == nullptr) {
        log_once("vram-upload-range",
                 "[mpeg] a picture with bad sizes or outside guest memory is not shown");
        return;
    }
    if (r->upload_frame) r->upload_frame(address | 0x04000000u, pixels, width, height, stride);
}

void register_display_ctrl(HleRegistrar& registrar) {
    // A renderer made now is attached to the run being registered too.
    ensure_renderer();
    attach_renderer_to_run(registrar.target_kernel());
    registrar.add<&sceDisplaySetMode>("sceDisplay", "sceDisplaySetMode");
    registrar.add<&sceDisplaySetFrameBuf>("sceDisplay", "sceDisplaySetFrameBuf");
}

void register_vblank_waits(HleRegistrar& registrar) {
    registrar.add<&sceDisplayWaitVblankStart>("sceDisplay", "sceDisplayWaitVblankStart");
    registrar.add<&sceDisplayWaitVblankStart>("sceDisplay", "sceDisplayWaitVblankStartCB");
    registrar.add<&sceDisplayWaitVblankStartMultiCB>("sceDisplay",
                                                     "sceDisplayWaitVblankStartMultiCB");
    registrar.add<&sceDisplayWaitVblank>("sceDisplay", "sceDisplayWaitVblank");
    registrar.add<&sceDisplayGetFramePerSec>("sceDisplay", "sceDisplayGetFramePerSec");
    registrar.add<&sceDisplayGetFrameBuf>("sceDisplay", "sceDisplayGetFrameBuf");
    registrar.add<&sceDisplayGetCurrentHcount>("sceDisplay", "sceDisplayGetCurrentHcount");
    registrar.add<&sceDisplayIsVblank>("sceDisplay", "sceDisplayIsVblank");
    registrar.add<&sceDisplayGetVcount>("sceDisplay", "sceDisplayGetVcount");
}

}  // namespace varnel
