// Window events: the event queue drained once a presented frame, gamepad hot-plug, touch, the
// captured pointer and the hotkeys, and the switches the interface flips on game input.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "gpu/vulkan/input_support.h"
#include "gpu/vulkan/renderer_impl.h"
#include "gpu/vulkan/screenshots.h"
#include "gpu/vulkan/texture_pack_control.h"
#include "input/camera_turn.h"
#include "settings/settings.h"

namespace varnel::gpu {

using Impl = VulkanRenderer::Impl;

namespace {

constexpr Uint32 script_mouse_id = 0xFFFFFF00u;

bool is_touch_event(Uint32 type) {
    return type == SDL_FINGERDOWN || type == SDL_FINGERUP || type == SDL_FINGERMOTION;
}

// A key, button or large axis motion of another device than the touch screen.
bool other_device_used(const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_CONTROLLERBUTTONDOWN: return true;
    case SDL_MOUSEBUTTONDOWN: return e.button.which != SDL_TOUCH_MOUSEID;
    case SDL_CONTROLLERAXISMOTION: return std::abs(int(e.caxis.value)) > 16000;
    default: return false;
    }
}

bool window_points(SDL_Window* window, int& w, int& h) {
    if (!window) return false;
    SDL_GetWindowSize(window, &w, &h);
    return w > 0 && h > 0;
}

}  // namespace

void Impl::handle_event(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT: quit = true; break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) quit = true;
        if (e.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) update_display_info();
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            present_state.recreate_swapchain_flag = true;
        break;
    case SDL_CONTROLLERDEVICEADDED: open_gamepad(e.cdevice.which); break;
    case SDL_CONTROLLERDEVICEREMOVED: close_gamepad(SDL_JoystickID(e.cdevice.which)); break;
    default: break;
    }

    if (input_part.touch_active && other_device_used(e)) {
        input_part.touch_active = false;
        input_part.touch.release_all();
    }
    if (is_touch_event(e.type)) handle_touch(e);

    if (e.type == SDL_MOUSEMOTION) {
        if (input_part.mouse_captured && e.motion.which != SDL_TOUCH_MOUSEID &&
            (!input_part.scripted_input || e.motion.which == script_mouse_id)) {
            input_part.mouse_motion[0] += float(e.motion.xrel);
            input_part.mouse_motion[1] += float(e.motion.yrel);
        }
    } else if (e.type == SDL_MOUSEBUTTONDOWN) {
        if (input_part.mouse_captured && e.button.which != SDL_TOUCH_MOUSEID &&
            (!input_part.scripted_input || e.button.which == script_mouse_id) &&
            e.button.button < 32)
            input_part.mouse_buttons |= 1u << e.button.button;
    } else if (e.type == SDL_MOUSEBUTTONUP) {
        if (e.button.button < 32) input_part.mouse_buttons &= ~(1u << e.button.button);
    }
}

void Impl::handle_touch(const SDL_Event& e) {
    int w = 0, h = 0;
    if (!settings::current().touch_controls || !input_part.game_input ||
        !window_points(win.window, w, h)) {
        input_part.touch.release_all();
        return;
    }
    update_touch_layout();
    const input::touch::Point p{e.tfinger.x * float(w), e.tfinger.y * float(h)};
    const auto id = std::uint64_t(e.tfinger.fingerId);
    if (e.type == SDL_FINGERDOWN) {
        input_part.touch_active = true;
        input_part.touch.finger_down(id, p);
    } else if (e.type == SDL_FINGERMOTION) {
        input_part.touch.finger_move(id, p);
    } else {
        input_part.touch.finger_up(id);
    }
    const input::touch::Point drag = input_part.touch.take_camera_drag();
    input_part.touch_motion[0] += drag.x / float(h);
    input_part.touch_motion[1] += drag.y / float(h);
}

void Impl::update_touch_layout() {
    int w = 0, h = 0;
    if (!window_points(win.window, w, h)) return;
    const settings::Settings& s = settings::current();
    const float inputs[4] = {float(w), float(h), s.touch_size, s.touch_dpad ? 1.0f : 0.0f};
    if (input_part.touch_layout_made &&
        std::equal(inputs, inputs + 4, input_part.touch_layout_inputs) &&
        input_part.touch_layout_offset == win.content_offset &&
        input_part.touch_layout_extent == win.content_extent)
        return;
    std::copy(inputs, inputs + 4, input_part.touch_layout_inputs);
    input_part.touch_layout_offset = win.content_offset;
    input_part.touch_layout_extent = win.content_extent;
    input_part.touch_layout_made = true;

    input::touch::Insets insets;
    const Extent sc = present_state.swapchain_extent;
    if (sc.width != 0 && sc.height != 0) {
        const float sx = float(w) / float(sc.width), sy = float(h) / float(sc.height);
        insets.left = float(win.content_offset.width) * sx;
        insets.top = float(win.content_offset.height) * sy;
        insets.right = sx * (float(sc.width) - float(win.content_extent.width) -
                             float(win.content_offset.width));
        insets.bottom = sy * (float(sc.height) - float(win.content_extent.height) -
                              float(win.content_offset.height));
    }
    const float margin = float(std::min(w, h)) * 0.02f;
    insets.left += margin;
    insets.top += margin;
    insets.right += margin;
    insets.bottom += margin;
    input_part.touch.layout =
        input::touch::make_layout(float(w), float(h), insets, s.touch_size, s.touch_dpad);
}

void Impl::update_pointer(bool focused) {
    const bool minimized =
        win.window && (SDL_GetWindowFlags(win.window) & SDL_WINDOW_MINIMIZED) != 0;
    const bool captured = settings::current().mouse && input_part.game_input &&
                          !input_part.pointer_free && !minimized &&
                          (focused || input_part.scripted_input);
    if (captured == input_part.mouse_captured) return;
    input_part.mouse_captured = captured;
    if (!input_part.scripted_input) SDL_SetRelativeMouseMode(captured ? SDL_TRUE : SDL_FALSE);
    if (pad_trace_enabled())
        std::cout << (captured ? "[pad] pointer captured" : "[pad] pointer free") << std::endl;
    input_part.mouse_buttons = 0;
    input_part.mouse_motion[0] = input_part.mouse_motion[1] = 0;
    if (captured) arm_hold();
}

void Impl::handle_hotkey(const SDL_Event& e) {
    if (e.type != SDL_KEYDOWN || e.key.repeat) return;
    switch (e.key.keysym.scancode) {
    case SDL_SCANCODE_F10: {
        if (!input_part.game_input || !texture_pack_folder_installed()) return;
        const bool on = !texcache.pack_wanted();
        settings::current().texture_pack = on;
        texcache.want_pack(on);
        settings::save();
        std::cout << "[texturepack] F10: " << (on ? "on" : "off") << std::endl;
        return;
    }
    case SDL_SCANCODE_F3:
        if (hud_image.overlay_available) hud_image.overlay_shown = !hud_image.overlay_shown;
        return;
    case SDL_SCANCODE_F12: {
        if (!capture_state.window_capture_path.empty()) return;
        const std::string path = next_screenshot_path();
        if (path.empty()) {
            std::cout << "[screenshot] no folder to save to" << std::endl;
            return;
        }
        capture_window(path);
        // Named even when no capture could be made: the notice then never shows.
        set_pending_screenshot(path);
        return;
    }
    default: return;
    }
}

bool VulkanRenderer::pump_events() {
    if (!impl_ || !impl_->win.window) return false;
    Impl& r = *impl_;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        r.handle_event(e);
        if (r.input_part.event_hook && r.input_part.event_hook(e)) continue;
        r.handle_hotkey(e);
    }
    const bool focused = (SDL_GetWindowFlags(r.win.window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    r.update_pointer(focused);
    r.sample_pad(focused);
    return !r.quit;
}

bool VulkanRenderer::mouse_captured() const { return impl_ && impl_->input_part.mouse_captured; }

MouseMotion VulkanRenderer::take_mouse_motion() {
    if (!impl_) return {};
    const MouseMotion m{impl_->input_part.mouse_motion[0], impl_->input_part.mouse_motion[1]};
    impl_->input_part.mouse_motion[0] = impl_->input_part.mouse_motion[1] = 0;
    return m;
}

MouseMotion VulkanRenderer::take_touch_motion() {
    if (!impl_) return {};
    const MouseMotion m{impl_->input_part.touch_motion[0], impl_->input_part.touch_motion[1]};
    impl_->input_part.touch_motion[0] = impl_->input_part.touch_motion[1] = 0;
    return m;
}

bool VulkanRenderer::take_touch_menu() { return impl_ && impl_->input_part.touch.take_menu(); }

const input::touch::Controls& VulkanRenderer::touch_controls() {
    impl_->update_touch_layout();
    return impl_->input_part.touch;
}

bool VulkanRenderer::touch_controls_visible() const {
    return impl_ && impl_->input_part.touch_active && impl_->input_part.game_input &&
           settings::current().touch_controls;
}

void VulkanRenderer::set_game_input(bool on) {
    if (!impl_) return;
    Impl& r = *impl_;
    if (!on) {
        r.input_part.touch.release_all();
        camera::reset();
    } else if (!r.input_part.game_input) {
        r.arm_hold();
    }
    r.input_part.game_input = on;
}

void VulkanRenderer::set_scripted_input(bool on) {
    if (impl_) impl_->input_part.scripted_input = on;
}

void VulkanRenderer::set_pointer_free(bool free) {
    if (impl_) impl_->input_part.pointer_free = free;
}

void VulkanRenderer::set_scripted_key(std::uint32_t code, bool down) {
    if (impl_ && code >= 1 && code <= 511) impl_->input_part.scripted_keys[code] = down ? 1 : 0;
}

void VulkanRenderer::set_event_hook(std::function<bool(const SDL_Event&)> hook) {
    if (impl_) impl_->input_part.event_hook = std::move(hook);
}

void VulkanRenderer::set_fast_forward(bool on) {
    if (!impl_ || impl_->present_state.fast_forward == on) return;
    impl_->present_state.fast_forward = on;
    impl_->present_state.last_fast_forward = 0;
}

}  // namespace varnel::gpu
