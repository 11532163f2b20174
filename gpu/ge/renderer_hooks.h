#pragma once
// The narrow face of the renderer that the display, GE and controller services see. The renderer
// lives in a higher layer; it fills these function objects when it starts, and a service calls
// only what is set. A record whose `available` is empty or answers false counts as no renderer.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "input/camera_turn_frame.h"
#include "input/pad_state.h"

namespace quorvex {
class GuestMemory;
}

namespace varnel::gpu {

struct DrawCall;

struct RendererHooks {
    using Clock = std::chrono::steady_clock;

    std::function<bool()> available;
    std::function<void(const DrawCall&, const quorvex::GuestMemory&)> submit;
    std::function<void()> begin_display_list;
    std::function<bool()> gpu_decode;
    std::function<bool()> check_gpu_decode;
    std::function<void(std::uint32_t, quorvex::GuestMemory&)> read_back_framebuffer;
    std::function<void(std::uint32_t address, const std::uint8_t* pixels, int width, int height,
                       int stride)>
        upload_frame;
    std::function<void(std::uint32_t)> set_overlay_framebuffer;
    std::function<void(quorvex::GuestMemory&)> write_back_frame;
    std::function<void(bool)> set_fast_forward;
    // True when presented directly rather than handed to frame interpolation.
    std::function<bool(std::uint32_t, std::optional<Clock::time_point>)> present;
    std::function<void(Clock::time_point)> present_until;
    std::function<void()> present_due;
    std::function<void()> sample_pad;
    std::function<input::PadState()> pad;
    std::function<float()> game_aspect;
    std::function<std::uint64_t()> frames_presented;
    std::function<std::uint64_t()> draws_submitted;
    std::function<bool(const std::string&)> capture_frame;
    // False once the window was closed.
    std::function<bool()> pump_events;
    std::function<std::pair<float, float>()> take_touch_motion;
    std::function<std::pair<float, float>()> take_mouse_motion;
    std::function<void()> pause_interpolation;

    // The window's entries as a frame reads them; an unset one answers as a window without
    // events, input or motion would.
    // Drains the window's events; false once the window was closed.
    bool window_open() const { return !pump_events || pump_events(); }
    input::PadState current_pad() const { return pad ? pad() : input::PadState{}; }
    // The touch drag's motion taken first, then the mouse's.
    camera::PointerMotion take_pointer_motion() const {
        camera::PointerMotion m;
        if (take_touch_motion) std::tie(m.touch_x, m.touch_y) = take_touch_motion();
        if (take_mouse_motion) std::tie(m.mouse_x, m.mouse_y) = take_mouse_motion();
        return m;
    }
};

// Builds and starts the renderer with a window title; null with `error` set when it cannot.
using RendererFactory =
    std::function<std::unique_ptr<RendererHooks>(const std::string& title, std::string& error)>;

// Installed by the renderer's layer before start-up; none means every run is headless.
void set_renderer_factory(RendererFactory factory);

}  // namespace varnel::gpu
