// The renderer's window input: the event queue drained once a presented frame, the window's own
// events, and the calls of the renderer's input interface handed to the input object.
#include <iostream>

#include "gpu/vulkan/renderer_impl.h"
#include "gpu/vulkan/screenshots.h"
#include "gpu/vulkan/texture_pack_control.h"
#include "settings/settings.h"

namespace varnel::gpu {

using Impl = VulkanRenderer::Impl;

namespace {

// Quit, close, a display change and a resize: the renderer's, before the input object's turn.
void handle_window_event(Impl& r, const SDL_Event& e) {
    // Quit requests are only noted here; pump_events reports them once the queue is empty. It
    // passes the same event on to the input object whatever this switch did with it.
    switch (e.type) {
    case SDL_QUIT: r.win.request_quit(); break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) r.win.request_quit();
        if (e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED)
            r.present_state.update_display_info(r.win.window());
        // SDL reports the size it asked for and then the one the window system gave: only a
        // surface that no longer matches the swapchain makes it again.
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED &&
            !(surface_extent(r.core, r.win.window(), r.fbs.render_extent()) ==
              r.present_state.swapchain_extent()))
            r.present_state.ask_recreate();
        break;
    default: break;
    }
}

// Does nothing while no pack folder is installed, so neither the setting nor the cache can ask for
// a missing pack. Otherwise the cache's wish is flipped, and the new value goes to the settings
// and the cache alike before the settings are saved, which keeps the stored choice equal to the
// one in use.
void toggle_texture_pack(Impl& r) {
    if (!texture_pack_folder_installed()) return;
    const bool on = !r.texcache.pack_wanted();
    settings::current().texture_pack = on;
    r.texcache.want_pack(on);
    settings::save();
    std::cout << "[texturepack] F10: " << (on ? "on" : "off") << std::endl;
}

// One capture at a time: a key press during a waiting capture returns before a new path is picked,
// so the pending path is not replaced.
void save_screenshot(Impl& r) {
    if (r.capture_state.waiting()) return;
    const std::string path = next_screenshot_path();
    if (path.empty()) {
        std::cout << "[screenshot] no folder to save to" << std::endl;
        return;
    }
    if (r.available) r.capture_state.request_window(r.present_state, path);
    // Named even when no capture could be made: the notice then never shows.
    set_pending_screenshot(path);
}

MouseMotion mouse_motion(input::Motion m) { return {m.dx, m.dy}; }

}  // namespace

SDL_Window* RendererInputHost::window() const { return r_.win.window(); }

input::WindowHost::Surface RendererInputHost::surface() const {
    return {r_.present_state.swapchain_extent(), r_.win.content_offset(), r_.win.content_extent()};
}

std::uint64_t RendererInputHost::frames_presented() const {
    return r_.present_state.frames_presented();
}

// The input object calls back through this host when it recognises a hotkey, so these actions run
// inside pump_events' event loop when the key came from an event.
void RendererInputHost::hotkey(input::Hotkey key) {
    switch (key) {
    case input::Hotkey::texture_pack: toggle_texture_pack(r_); return;
    case input::Hotkey::overlay: r_.hud_image.toggle(); return;
    case input::Hotkey::screenshot: save_screenshot(r_); return;
    }
}

// Returns false when there is no window or once a quit was requested. The pointer and the pad are
// sampled once per call, after the queue is drained, so they see the state the events left.
bool VulkanRenderer::pump_events() {
    if (!impl_ || !impl_->win.window()) return false;
    Impl& r = *impl_;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        handle_window_event(r, e);
        r.input_part.handle_event(e);
    }
    // Read after the loop, so a focus change among the events just drained already counts for the
    // pointer and the pad.
    const bool focused = (SDL_GetWindowFlags(r.win.window()) & SDL_WINDOW_INPUT_FOCUS) != 0;
    r.input_part.update_pointer(focused);
    r.input_part.sample_pad(focused);
    // Asked last: events queued behind a quit are still handled in this call.
    return !r.win.quit_requested();
}

void VulkanRenderer::sample_pad() {
    if (!impl_ || !impl_->win.window()) return;
    // Refreshes SDL's device state without taking events off the queue, so window and key events
    // still wait for the next pump_events.
    SDL_PumpEvents();
    const bool focused = (SDL_GetWindowFlags(impl_->win.window()) & SDL_WINDOW_INPUT_FOCUS) != 0;
    impl_->input_part.sample_pad(focused);
}

input::PadState VulkanRenderer::pad() const {
    return impl_ ? impl_->input_part.pad() : input::PadState{};
}

_SDL_GameController* VulkanRenderer::gamepad() const {
    return impl_ ? impl_->input_part.gamepad() : nullptr;
}

bool VulkanRenderer::mouse_captured() const { return impl_ && impl_->input_part.mouse_captured(); }

MouseMotion VulkanRenderer::take_mouse_motion() {
    // Without an implementation a default value is returned, as in the other getters that test
    // `impl_`, so callers may ask before start-up.
    return impl_ ? mouse_motion(impl_->input_part.take_mouse_motion()) : MouseMotion{};
}

MouseMotion VulkanRenderer::take_touch_motion() {
    return impl_ ? mouse_motion(impl_->input_part.take_touch_motion()) : MouseMotion{};
}

bool VulkanRenderer::take_touch_menu() { return impl_ && impl_->input_part.take_touch_menu(); }

const input::touch::Controls& VulkanRenderer::touch_controls() {
    return impl_->input_part.touch_controls();
}

bool VulkanRenderer::touch_controls_visible() const {
    return impl_ && impl_->input_part.touch_controls_visible();
}

void VulkanRenderer::set_game_input(bool on) {
    if (impl_) impl_->input_part.set_game_input(on);
}

void VulkanRenderer::set_scripted_input(bool on) {
    if (impl_) impl_->input_part.set_scripted_input(on);
}

void VulkanRenderer::set_pointer_free(bool free) {
    if (impl_) impl_->input_part.set_pointer_free(free);
}

void VulkanRenderer::set_scripted_key(std::uint32_t code, bool down) {
    if (impl_) impl_->input_part.set_scripted_key(code, down);
}

void VulkanRenderer::set_event_hook(std::function<bool(const SDL_Event&)> hook) {
    if (impl_) impl_->input_part.set_event_hook(std::move(hook));
}

void VulkanRenderer::set_fast_forward(bool on) {
    // Only a change reaches the presenter; setting the same value every frame costs nothing more
    // than this test.
    if (!impl_ || impl_->present_state.fast_forward() == on) return;
    impl_->present_state.set_fast_forward(on);
}

}  // namespace varnel::gpu
