/*
 * Implements the guest's display calls and the per-frame work that hangs on them. An accepted
 * sceDisplaySetFrameBuf records the buffer in the run's DisplayState and then calls flip_frame, so
 * setting a buffer is what drives presenting, the camera frame, statistics, screenshots and the
 * menu. Within a flip the order is fixed: present, camera, statistics, window events, pointer
 * motion, then quit and menu requests. Handlers that can block take the guest context and end with
 * either Kernel::block or Kernel::finish, while the others simply return their result. The
 * functions in the display namespace are pure arithmetic and range checks on their arguments, kept
 * apart from that state.
 */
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
#include "input/camera_turn_frame.h"
#include "overlay/support/overlay_support.h"
#include "platform/log_once.h"
#include "platform/numbers.h"
#include "profile/env.h"
#include "profile/game_profile.h"
#include "runtime/memory/memory.h"
#include "runtime/runtime.h"
#include "settings/settings.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;
using Clock = std::chrono::steady_clock;

// Kept as a bit pattern because the value goes to the guest through set_fpr_bits without
// conversion.
constexpr std::uint32_t kFramesPerSecondBits = 0x426FC29F;  // 59.94006f
// How long after a vblank sceDisplayWaitVblank still counts as being inside it and returns without
// blocking.
constexpr std::uint64_t kVblankWaitGraceUs = 816;

// The mask drops the top three address bits, so 0x04000000 and 0x44000000 both match. A bare
// offset such as 0x00088000 does not, which is why present_frame passes its address through
// displayed_address first.
bool in_vram(std::uint32_t address) { return ((address >> 24) & 0x1F) == 4; }

void wait_vblanks(Kernel& k, AllegrexContext& context, std::int32_t count) {
    WaitState wait;
    wait.kind = WaitKind::vblank;
    wait.object = count;
    k.block(context, std::move(wait), 0);
}

// Nothing is checked here. Width and height are used later as the size of a CPU-drawn frame, and
// cpu_frame_pixels turns bad values away there.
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
    // Clearing bit 30 folds the two mirrors together: 0x48800000 is tested as 0x08800000. The end
    // of the RAM range, 0x0A000000, is exclusive.
    const std::uint32_t a = address & ~0x40000000u;
    return (a >> 24) == 0x04 || (a >= 0x08800000 && a < 0x0A000000);
}

// Returns 0 when the request is acceptable, otherwise the code of the first check that fails, so
// the order of the checks decides which error the guest sees. It changes no state.
std::uint32_t frame_buffer_check(const DisplayState& display, std::uint32_t top,
                                 std::int32_t buffer_width, std::int32_t pixel_format,
                                 std::int32_t sync) {
    if (sync != 0 && sync != 1) return kDisplayBadMode;
    if (pixel_format < 0 || pixel_format > 3) return kDisplayBadFormat;
    // 512 passes and 480 fails, since 480 leaves a remainder of 32. A width of zero is accepted
    // only together with a null address.
    if (buffer_width % 64 != 0 || (buffer_width == 0 && top != 0)) return kDisplayBadWidth;
    if (top != 0 && (top % 16 != 0 || !displayable(top))) return kDisplayBadAddress;
    // Only the address may change between frames; a new layout waits for the vblank.
    const FrameBuffer& last = display.frame_buffer;
    // The very first request has no layout to compare with, so it may set any layout at once;
    // frame_buffer_requested tells the two cases apart.
    if (sync == 0 && display.frame_buffer_requested &&
        (buffer_width != last.buffer_width || pixel_format != last.pixel_format))
        return kDisplayBadMode;
    return 0;
}

// The address the screen shows now: a latched address replaces the old one at the next vblank.
std::uint32_t shown_address(Kernel& k, const DisplayState& display) {
    // With a buffer latched at vblank count 100, the old address is still reported while the count
    // is 100 and the new one from 101 on.
    if (display.latched_at_vblank && k.vblank_count() <= *display.latched_at_vblank)
        return display.shown_top_address;
    return display.frame_buffer.top_address;
}

std::uint32_t sceDisplaySetFrameBuf(quorvex::Runtime& runtime, Kernel& k, DisplayState& display,
                                    std::uint32_t top, std::int32_t buffer_width,
                                    std::int32_t pixel_format, std::int32_t sync) {
    // A refused request returns before anything is stored, so the previous buffer stays in force
    // and no flip happens.
    if (const std::uint32_t refused =
            frame_buffer_check(display, top, buffer_width, pixel_format, sync))
        return refused;
    if (sync == 0) {
        // An immediate change also drops a pending latch, otherwise shown_address could go on
        // answering from it.
        display.shown_top_address = top;
        display.latched_at_vblank.reset();
    } else {
        // This has to be worked out before the latch and frame_buffer are overwritten. If A is
        // shown and B then C are latched during the same vblank count, A is kept as the shown
        // address; if C comes one count later, B has become the shown one.
        display.shown_top_address = shown_address(k, display);
        display.latched_at_vblank = k.vblank_count();
    }
    // Stored before flip_frame, which presents frame_buffer.top_address. The host therefore
    // presents the new buffer right away even when the guest is told that it is still latched.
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
    // Each output pointer may be null and is then skipped. Only the address depends on the mode:
    // width and format are those last set, even while an older address is still shown.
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
    // A count of zero waits for one vblank; other values are passed on unchanged.
    wait_vblanks(k, context, count == 0 ? 1 : count);
}

void sceDisplayWaitVblank(Kernel& k, AllegrexContext& context) {
    // Read once per process, so changing the variable later has no effect.
    static const bool returns_at_once = env_set("VBLANK_WAIT_RETURNS");
    trace_pacing(k, "sceDisplayWaitVblank", -1);
    // With the last vblank at 1,000,000 us, a call at 1,000,500 finishes at once with 1, while one
    // at 1,000,816 blocks until the next vblank because the comparison is strict.
    if (returns_at_once || k.now_us() - k.last_vblank_us() < kVblankWaitGraceUs) {
        k.finish(context, 1);
        return;
    }
    wait_vblanks(k, context, 1);
}

void sceDisplayGetFramePerSec(Kernel& k, AllegrexContext& context) {
    // The result is a float, so it goes in floating-point register 0; the 0 given to finish is
    // only the integer result.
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
    // Lines run from 0 to 285. The first 272 are the picture, so 272 to 285 count as the vblank.
    return current_scan_line(k) > 271 ? 1 : 0;
}

std::uint32_t sceDisplayGetVcount(Kernel& k) {
    trace_pacing(k, "sceDisplayGetVcount", static_cast<long long>(k.vblank_count()));
    // The guest gets the low 32 bits of the count, which wrap around.
    return static_cast<std::uint32_t>(k.vblank_count());
}

bool trace_pad() {
    static const bool on = env_set("TRACE_PAD");
    return on;
}

// The run's display part; the flip's pacing and the screenshot switches are read at its first
// flip.
DisplayState& flipping_display(Kernel& k) {
    DisplayState& s = k.parts().get<DisplayState>();
    if (s.flip_started) return s;
    s.flip_started = true;
    // At least one vblank per frame, because a period of zero would make deadline_base restart at
    // every flip.
    s.flip_period = std::max<std::uint64_t>(1, game().vblanks_per_frame) * display::kVblankPeriodUs;
    s.screenshot_dir = env("SCREENSHOT_DIR");
    // A missing or unreadable number leaves the interval at zero, which take_screenshot treats as
    // off.
    if (const std::optional<std::string> every = env("SCREENSHOT_EVERY"))
        s.screenshot_every = platform::parse_unsigned(*every, platform::like_strtoul).value_or(0);
    return s;
}

// The real time since the flip before; none at a run's first flip.
float frame_seconds(DisplayState& s, Clock::time_point start) {
    float dt = 0;
    // Measured from flip start to flip start, so the time spent presenting is included.
    if (s.has_previous_start) dt = std::chrono::duration<float>(start - s.previous_start).count();
    s.previous_start = start;
    s.has_previous_start = true;
    return dt;
}

// A 32-bit frame the CPU drew outside VRAM goes to the renderer as pixels.
void upload_cpu_frame(quorvex::Runtime& runtime, const DisplayState& s, gpu::RendererHooks& r,
                      std::uint32_t address) {
    // Only format 3 is taken because cpu_frame_pixels counts four bytes per pixel. Frames in VRAM
    // are left to the renderer; CPU pictures placed there come through show_cpu_picture_in_vram.
    if (in_vram(address) || s.frame_buffer.pixel_format != 3 || !r.upload_frame) return;
    const std::uint8_t* pixels =
        display::cpu_frame_pixels(runtime.memory(), address, s.display_mode.width,
                                  s.display_mode.height, s.frame_buffer.buffer_width);
    if (pixels == nullptr) {
        log_once("cpu-frame-range",
                 "[display] a CPU-drawn frame with bad sizes or outside guest memory is not shown");
        return;
    }
    r.upload_frame(address, pixels, s.display_mode.width, s.display_mode.height,
                   s.frame_buffer.buffer_width);
}

// The frame with the interface drawn over it, presented against its deadline; true when
// presented directly rather than handed to frame interpolation.
bool present_frame(Kernel& k, quorvex::Runtime& runtime, DisplayState& s, gpu::RendererHooks& r) {
    // The order of the steps matters: CPU pixels are uploaded before the interface is drawn, so
    // they cannot cover it, and the overlay's target is set before draw_over_game uses it.
    const std::uint32_t address = display::displayed_address(s.frame_buffer.top_address);
    upload_cpu_frame(runtime, s, r, address);
    if (r.set_overlay_framebuffer) r.set_overlay_framebuffer(address);
    if (const MediaHostHooks& host = media_host_hooks(); host.draw_over_game) host.draw_over_game();
    if (r.write_back_frame) r.write_back_frame(runtime.memory());
    if (r.set_fast_forward) r.set_fast_forward(fast_loading::active(k));
    // The result is kept as the starting point for the next flip, so deadlines advance in whole
    // flip periods instead of following the jitter of each call.
    const std::uint64_t base =
        display::deadline_base(s.deadline_base, s.flip_period, k.last_vblank_us());
    s.deadline_base = base;
    // Without a present hook the frame counts as presented directly.
    return r.present ? r.present(address, k.real_time_of(base)) : true;
}

// The game camera's speed: its driver's, else the set one.
float turn_speed() {
    const CameraDriver* driver = game().camera_driver;
    if (driver && driver->degrees_per_second) return driver->degrees_per_second();
    return settings::current().camera_speed;
}

// The game layer's camera frame over the presented frame: the camera probe reads its view, the
// right stick sets its turning rate before the game's camera code runs, the frame's time is
// integrated after it.
void run_camera_frame(Kernel& k, quorvex::Runtime& runtime, gpu::RendererHooks& r, float dt) {
    if (const MediaHostHooks& host = media_host_hooks(); host.camera_frame)
        host.camera_frame(runtime, k.parts().get<GeListState>().ge.view_matrix_source());
    // current_pad is called without a test, so a renderer has to supply it, as it does window_open
    // and take_pointer_motion.
    const input::PadState pad = r.current_pad();
    camera::set_stick(pad.right_x, pad.right_y);
    const CameraDriver* driver = game().camera_driver;
    if (driver == nullptr)
        camera::discard();
    else if (driver->frame)
        driver->frame(runtime);
    // Without a game_aspect hook the ratio falls back to 480:272, about 1.76.
    const float aspect = r.game_aspect ? r.game_aspect() : 480.0f / 272.0f;
    if (game().aspect_frame) game().aspect_frame(runtime, aspect);
    // At a run's first flip dt is 0, as frame_seconds has no earlier flip to measure from.
    camera::advance(dt, turn_speed());
}

void take_screenshot(const DisplayState& s, gpu::RendererHooks& r) {
    // The test for zero also protects the remainder below from a division by zero.
    if (!s.screenshot_dir || s.screenshot_every == 0 || !r.frames_presented) return;
    const std::uint64_t count = r.frames_presented();
    // With an interval of 60, the counts 60, 120 and 180 are captured and those between are
    // skipped.
    if (count % s.screenshot_every != 0) return;
    // Named apart from an input script's shots ("frame_<frame>.bmp"), which go to the same folder.
    const std::string path = *s.screenshot_dir + "/dump_" + std::to_string(count) + ".bmp";
    if (r.capture_frame && r.capture_frame(path)) {
        std::cout << "[render] frame " << count << " ("
                  << (r.draws_submitted ? r.draws_submitted() : 0) << " draws) -> " << path << '\n';
    } else {
        log_once("capture-failed", "[render] cannot capture the frame to " + path +
                                       "; no further capture is reported");
    }
}

// The frame's statistics, then the periodic screenshot.
void finish_frame(Kernel& k, const DisplayState& s, gpu::RendererHooks& r, Clock::time_point start,
                  bool presented) {
    const MediaHostHooks& host = media_host_hooks();
    // Taken before the screenshot, so the cost of a capture is not counted as render time, while
    // the camera frame is.
    if (host.add_render_time) host.add_render_time(Clock::now() - start);
    if (host.end_frame) host.end_frame(k.now_us(), presented);
    take_screenshot(s, r);
}

// The mouse and touch motion gathered with the window's events, turned into camera turns.
void turn_camera_by_pointer(gpu::RendererHooks& r) {
    // Runs after this flip's camera frame, so motion gathered now comes too late for the driver
    // call that has just been made.
    const camera::PointerFeel feel = camera::pointer_feel(settings::current());
    const float speed = turn_speed();
    const camera::PointerMotion motion = r.take_pointer_motion();
    const input::MouseTurn turn = camera::add_pointer_motion(motion, speed, feel);
    if (trace_pad() && (motion.mouse_x != 0 || motion.mouse_y != 0))
        std::cout << "[pad] mouse " << motion.mouse_x << "," << motion.mouse_y << " -> " << turn.x
                  << "," << turn.y << " degrees\n";
}

// The menu and quit requests after the frame was shown; the run stops on a quit.
void run_menu_requests(quorvex::Runtime& runtime, Kernel& k, gpu::RendererHooks& r) {
    MediaHostHooks& host = media_host_hooks();
    // A window closed while the menu was up ends the run as a closed window, not as its Quit.
    const auto stop_after_menu = [&] {
        // The window is asked again here because it may have been closed since flip_frame last
        // looked.
        runtime.stop(r.window_open() ? "quit from the menu" : "window closed");
    };
    // A quit request comes first and skips the menu checks below.
    if (host.take_quit_request && host.take_quit_request()) {
        stop_after_menu();
        return;
    }
    // A menu already open over the game is left alone, and no second one is started.
    if (host.menu_over_game && host.menu_over_game()) return;
    if (!host.menu_requested || !host.menu_requested()) return;
    // A host without menu_pauses is handled as one whose menu does not pause: the menu opens over
    // the running game and the flip returns.
    if (!host.menu_pauses || !host.menu_pauses()) {
        if (host.open_menu_over_game) host.open_menu_over_game();
        return;
    }
    // The pausing menu runs inside this flip, so the guest stands still until run_menu returns.
    // Interpolation and audio are paused first, since they would otherwise carry on without new
    // frames.
    if (r.pause_interpolation) r.pause_interpolation();
    if (host.set_audio_paused) host.set_audio_paused(true);
    const bool keep_playing = host.run_menu ? host.run_menu() : true;
    if (host.set_audio_paused) host.set_audio_paused(false);
    // Real time went on while the guest stood still. Matching the two again keeps the time spent
    // in the menu from being treated as a delay to catch up with.
    k.resync_real_time();
    if (host.restart_measurement) host.restart_measurement();
    if (!keep_playing) stop_after_menu();
}

}  // namespace

namespace display {

std::uint32_t scan_line(std::uint64_t now_us, std::uint64_t last_vblank_us) {
    return static_cast<std::uint32_t>(((now_us - last_vblank_us) * 286 / kVblankPeriodUs) % 286);
}

// An address with an empty top byte is an offset into VRAM: 0x00088000 becomes 0x04088000. Others,
// such as 0x44088000, are returned unchanged.
std::uint32_t displayed_address(std::uint32_t top_address) {
    return (top_address & 0xFF000000u) != 0 ? top_address : top_address | 0x04000000u;
}

// Keeps deadlines on a steady grid while flips come one or two periods apart and starts a new grid
// otherwise. With a previous base of 100,000 and a period of 33,000, a vblank at 135,000 gives
// 133,000 and one at 170,000 gives 166,000. A vblank before 133,000, or at 199,000 and later,
// becomes the new base itself.
std::uint64_t deadline_base(std::optional<std::uint64_t> previous, std::uint64_t period,
                            std::uint64_t last_vblank) {
    if (!previous || period == 0) return last_vblank;
    const std::uint64_t p = *previous;
    if (last_vblank >= p + period && last_vblank < p + 3 * period)
        return p + period * ((last_vblank - p) / period);
    return last_vblank;
}

// Returns null for sizes that make no sense, and callers must expect null. Whole rows of
// buffer_width are counted, the last one included: 480x272 with a stride of 512 needs 557,056
// bytes. The casts to 64 bits come before the multiplication so that large sizes cannot overflow.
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
    gpu::RendererHooks* r = active_renderer();
    if (r == nullptr) {
        // Without a renderer the host's frame statistics still advance, with the frame reported as
        // presented; pacing, camera and menu are skipped.
        if (const MediaHostHooks& host = media_host_hooks(); host.end_frame)
            host.end_frame(k.now_us(), true);
        return;
    }
    DisplayState& s = flipping_display(k);
    // Taken before presenting, as both the render time and the camera's frame time are measured
    // from here.
    const Clock::time_point start = Clock::now();
    const bool presented = present_frame(k, runtime, s, *r);
    run_camera_frame(k, runtime, *r, frame_seconds(s, start));
    finish_frame(k, s, *r, start, presented);
    // Asked before the pointer motion is taken, because that motion is gathered along with the
    // window's events.
    const bool open = r->window_open();
    turn_camera_by_pointer(*r);
    // A closed window ends the run here, before a menu could be opened for it.
    if (!open) {
        runtime.stop("window closed");
        return;
    }
    run_menu_requests(runtime, k, *r);
}

// Hands a picture the CPU wrote into VRAM to the renderer as pixels, outside any flip. Addresses
// outside VRAM are ignored, since upload_cpu_frame deals with those when they are flipped to.
// Other formats and bad ranges are logged once and dropped.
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
    // Must follow ensure_renderer, so that a renderer created just now is there to be attached.
    attach_renderer_to_run(registrar.target_kernel());
    registrar.add<&sceDisplaySetMode>("sceDisplay", "sceDisplaySetMode");
    registrar.add<&sceDisplaySetFrameBuf>("sceDisplay", "sceDisplaySetFrameBuf");
}

void register_vblank_waits(HleRegistrar& registrar) {
    registrar.add<&sceDisplayWaitVblankStart>("sceDisplay", "sceDisplayWaitVblankStart");
    // The CB name shares the plain handler, so both wait in the same way.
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
