/*
 * Connects the renderer to the rest of the program through tables of callbacks. The installed
 * factory creates and initialises a renderer, then wraps it in hooks that forward each call to it
 * and share its ownership. A weak pointer on the side remembers the renderer hooked up last, so
 * that it can be found without being kept alive. The measurement callbacks are set apart from
 * this, on the media host, and need no renderer.
 */
#include "gpu/vulkan/renderer_attachment.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "gpu/ge/media_state.h"
#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/renderer.h"

namespace varnel::gpu {
namespace {

// Every hook holds the renderer; the last one destroyed shuts it down.
using Shared = std::shared_ptr<VulkanRenderer>;

// Made on first use and overwritten by each make_renderer_hooks call, so with several renderers
// only the latest can be found here.
std::weak_ptr<VulkanRenderer>& last_attached() {
    static std::weak_ptr<VulkanRenderer> renderer;
    return renderer;
}

std::pair<float, float> as_pair(MouseMotion m) { return {m.dx, m.dy}; }

// The lambdas capture the shared pointer by value; a reference would dangle, since it names a
// local of make_renderer_hooks.
void fill_frame_hooks(RendererHooks& h, const Shared& r) {
    h.available = [r] { return r->available(); };
    h.submit = [r](const DrawCall& draw, const quorvex::GuestMemory& memory) {
        r->submit(draw, memory);
    };
    h.begin_display_list = [r] { r->begin_display_list(); };
    h.gpu_decode = [r] { return r->gpu_decode(); };
    h.check_gpu_decode = [r] { return r->check_gpu_decode(); };
    h.read_back_framebuffer = [r](std::uint32_t address, quorvex::GuestMemory& memory) {
        r->read_back_framebuffer(address, memory);
    };
    // The display service has checked the sizes and that the bytes are one mapped range.
    h.upload_frame = [r](std::uint32_t address, const std::uint8_t* pixels, int width, int height,
                         int stride) {
        // Drops bad sizes before the casts below, where a width of -1 would become 4294967295. The
        // stride counts pixels: 480 with a stride of 512 passes, 480 with 400 does not.
        if (width <= 0 || height <= 0 || stride < width) return;
        r->upload_frame(address, reinterpret_cast<const std::uint32_t*>(pixels),
                        static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                        static_cast<std::uint32_t>(stride));
    };
    h.set_overlay_framebuffer = [r](std::uint32_t address) { r->set_overlay_framebuffer(address); };
    h.write_back_frame = [r](quorvex::GuestMemory& memory) { r->write_back_frame(memory); };
    h.set_fast_forward = [r](bool on) { r->set_fast_forward(on); };
    h.present = [r](std::uint32_t address, std::optional<RendererHooks::Clock::time_point> due) {
        return r->present(address, due);
    };
    h.present_until = [r](RendererHooks::Clock::time_point deadline) {
        r->present_until(deadline);
    };
    h.present_due = [r] { r->present_due(); };
    h.pause_interpolation = [r] { r->pause_interpolation(); };
    h.game_aspect = [r] { return r->game_aspect(); };
    h.frames_presented = [r] { return r->frames_presented(); };
    h.draws_submitted = [r] { return r->draws_submitted(); };
    h.capture_frame = [r](const std::string& path) { return r->capture_frame(path); };
}

void fill_input_hooks(RendererHooks& h, const Shared& r) {
    h.pump_events = [r] { return r->pump_events(); };
    h.sample_pad = [r] { r->sample_pad(); };
    h.pad = [r] { return r->pad(); };
    h.take_touch_motion = [r] { return as_pair(r->take_touch_motion()); };
    h.take_mouse_motion = [r] { return as_pair(r->take_mouse_motion()); };
}

std::unique_ptr<RendererHooks> start_renderer(const std::string& title, std::string& error) {
    auto renderer = std::make_unique<VulkanRenderer>();
    RendererConfig config;
    config.title = title;
    // On failure the null result goes with the text left in error, and the unique pointer destroys
    // the partly started renderer.
    if (!renderer->initialize(config, error)) return nullptr;
    return make_renderer_hooks(std::move(renderer));
}

}  // namespace

// The renderer must not be null, because the hooks dereference it unchecked. The local shared
// pointer goes away on return, which leaves the hooks' copies as the owners.
std::unique_ptr<RendererHooks> make_renderer_hooks(std::unique_ptr<VulkanRenderer> renderer) {
    const Shared shared(std::move(renderer));
    last_attached() = shared;
    auto hooks = std::make_unique<RendererHooks>();
    fill_frame_hooks(*hooks, shared);
    fill_input_hooks(*hooks, shared);
    return hooks;
}

// Null before the first attachment and after the last owner is gone. The result holds no
// ownership, so it is valid only while hooks still exist.
VulkanRenderer* attached_renderer() { return last_attached().lock().get(); }

void install_renderer_factory() {
    set_renderer_factory(&start_renderer);
    MediaHostHooks& host = media_host_hooks();
    host.end_frame = [](std::uint64_t virtual_us, bool presented) {
        perf::end_frame(virtual_us, presented);
    };
    // Durations arrive in clock ticks and are passed on as whole nanoseconds, 1.5 ms as 1500000;
    // they must not be negative, as the count becomes unsigned.
    host.add_render_time = [](std::chrono::steady_clock::duration d) {
        perf::add_render_time(static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()));
    };
    host.add_pacing_time = [](std::chrono::steady_clock::duration d) {
        perf::add_pacing_time(static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()));
    };
    host.count_display_list = [] { perf::count_display_list(); };
    host.restart_measurement = [] { perf::restart_measurement(); };
}

}  // namespace varnel::gpu
