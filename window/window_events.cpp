// Window events: gamepad hot-plug, touch, the captured pointer and the hotkeys, and the switches
// the interface flips on game input.
#include <algorithm>
#include <cmath>
#include <iostream>

#include "input/camera_turn.h"
#include "settings/settings.h"
#include "window/pad_rules.h"
#include "window/window_input_impl.h"

namespace varnel::input {

using Impl = WindowInput::Impl;

namespace {

// While input is scripted, only mouse motion and presses with this id are accepted, which keeps
// the real mouse out.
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
    // The threshold is about half of the axis range, so small stick movements do not end touch
    // mode. Widening to int lets abs take -32768.
    case SDL_CONTROLLERAXISMOTION: return std::abs(int(e.caxis.value)) > 16000;
    default: return false;
    }
}

// True only when both sizes are positive, which callers rely on when they divide by them.
bool window_points(SDL_Window* window, int& w, int& h) {
    if (!window) return false;
    SDL_GetWindowSize(window, &w, &h);
    return w > 0 && h > 0;
}

// Motion adds up over events until it is taken; a second take before new motion gives zero.
Motion take(float (&motion)[2]) {
    const Motion m{motion[0], motion[1]};
    motion[0] = motion[1] = 0;
    return m;
}

}  // namespace

// Keeps the gamepad, touch and mouse state up to date. handle_event runs it before the event hook,
// so the state follows the devices even when the hook claims the event.
void Impl::handle_device_event(const SDL_Event& e) {
    switch (e.type) {
    // For an added device SDL gives the device index, for a removed one the instance id, so the
    // two numbers cannot be interchanged.
    case SDL_CONTROLLERDEVICEADDED: open_gamepad(e.cdevice.which); break;
    case SDL_CONTROLLERDEVICEREMOVED: close_gamepad(SDL_JoystickID(e.cdevice.which)); break;
    default: break;
    }

    if (touch_active && other_device_used(e)) {
        touch_active = false;
        // Without this, a control still under a finger would remain pressed after the player moves
        // to another device.
        touch.release_all();
    }
    if (is_touch_event(e.type)) handle_touch(e);

    if (e.type == SDL_MOUSEMOTION) {
        // SDL can also report touches as mouse events under SDL_TOUCH_MOUSEID. They are dropped,
        // since handle_touch already deals with the fingers.
        if (mouse_captured && e.motion.which != SDL_TOUCH_MOUSEID &&
            (!scripted_input || e.motion.which == script_mouse_id)) {
            mouse_motion[0] += float(e.motion.xrel);
            mouse_motion[1] += float(e.motion.yrel);
        }
    } else if (e.type == SDL_MOUSEBUTTONDOWN) {
        if (mouse_captured && e.button.which != SDL_TOUCH_MOUSEID &&
            (!scripted_input || e.button.which == script_mouse_id) && e.button.button < 32)
            mouse_buttons |= 1u << e.button.button;
    } else if (e.type == SDL_MOUSEBUTTONUP) {
        // A release counts from any mouse and without capture, so a button cannot stay down
        // because the pointer was freed in between. The bound keeps the shift within 32 bits.
        if (e.button.button < 32) mouse_buttons &= ~(1u << e.button.button);
    }
}

void Impl::handle_touch(const SDL_Event& e) {
    int w = 0, h = 0;
    if (!settings::current().touch_controls || !game_input || !window_points(host.window(), w, h)) {
        // Fingers already down are let go when touch controls or game input are off, or when the
        // window has no size.
        touch.release_all();
        return;
    }
    // The layout must match the window before a finger is tested against it.
    update_touch_layout();
    // SDL gives finger positions as fractions of the window; the controls work in window points.
    const touch::Point p{e.tfinger.x * float(w), e.tfinger.y * float(h)};
    const auto id = std::uint64_t(e.tfinger.fingerId);
    if (e.type == SDL_FINGERDOWN) {
        touch_active = true;
        touch.finger_down(id, p);
    } else if (e.type == SDL_FINGERMOTION) {
        touch.finger_move(id, p);
    } else {
        touch.finger_up(id);
    }
    const touch::Point drag = touch.take_camera_drag();
    // Both axes are divided by the height, so equal drags turn equally in either direction: 108
    // points in a window 1080 high give 0.1.
    touch_motion[0] += drag.x / float(h);
    touch_motion[1] += drag.y / float(h);
}

void Impl::update_touch_layout() {
    int w = 0, h = 0;
    if (!window_points(host.window(), w, h)) return;
    const settings::Settings& s = settings::current();
    const WindowHost::Surface surface = host.surface();
    const float inputs[4] = {float(w), float(h), s.touch_size, s.touch_dpad ? 1.0f : 0.0f};
    // The layout is rebuilt only when the window size, the touch settings or the content area
    // differ from the last build. A new input to the layout must join this comparison, or its
    // changes will not show.
    if (touch_layout_made && std::equal(inputs, inputs + 4, touch_layout_inputs) &&
        touch_layout_offset == surface.content_offset &&
        touch_layout_extent == surface.content_extent)
        return;
    std::copy(inputs, inputs + 4, touch_layout_inputs);
    touch_layout_offset = surface.content_offset;
    touch_layout_extent = surface.content_extent;
    touch_layout_made = true;

    touch::Insets insets;
    const Extent sc = surface.swapchain;
    // Converts the borders around the game picture from swapchain pixels to window points. With a
    // swapchain 1920 wide, content 1440 wide at offset 240 and a window 960 wide, the scale is 0.5
    // and both side insets are 120. Without a swapchain size only the margin applies.
    if (sc.width != 0 && sc.height != 0) {
        const float sx = float(w) / float(sc.width), sy = float(h) / float(sc.height);
        insets.left = float(surface.content_offset.width) * sx;
        insets.top = float(surface.content_offset.height) * sy;
        insets.right = sx * (float(sc.width) - float(surface.content_extent.width) -
                             float(surface.content_offset.width));
        insets.bottom = sy * (float(sc.height) - float(surface.content_extent.height) -
                              float(surface.content_offset.height));
    }
    // Two percent of the shorter side: 21.6 points for 1920 by 1080.
    const float margin = float(std::min(w, h)) * 0.02f;
    insets.left += margin;
    insets.top += margin;
    insets.right += margin;
    insets.bottom += margin;
    touch.layout = touch::make_layout(float(w), float(h), insets, s.touch_size, s.touch_dpad);
}

void Impl::handle_hotkey(const SDL_Event& e) {
    // Key repeats are skipped, so holding a hotkey triggers it once.
    if (e.type != SDL_KEYDOWN || e.key.repeat) return;
    switch (e.key.keysym.scancode) {
    case SDL_SCANCODE_F10:
        if (game_input) host.hotkey(Hotkey::texture_pack);
        return;
    case SDL_SCANCODE_F3: host.hotkey(Hotkey::overlay); return;
    case SDL_SCANCODE_F12: host.hotkey(Hotkey::screenshot); return;
    default: return;
    }
}

WindowInput::WindowInput(WindowHost& host) : m_(std::make_unique<Impl>(host)) {}

WindowInput::~WindowInput() = default;

void WindowInput::handle_event(const SDL_Event& e) {
    m_->handle_device_event(e);
    // A hook that returns true keeps the event from the hotkeys only.
    if (m_->event_hook && m_->event_hook(e)) return;
    m_->handle_hotkey(e);
}

void WindowInput::update_pointer(bool focused) {
    Impl& m = *m_;
    SDL_Window* window = m.host.window();
    const bool minimized = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0;
    // Scripted input stands in for focus, so a script can use the pointer in a background window.
    const bool captured = settings::current().mouse && m.game_input && !m.pointer_free &&
                          !minimized && (focused || m.scripted_input);
    // Everything below happens only on a change, so calling this repeatedly does not wipe
    // collected motion.
    if (captured == m.mouse_captured) return;
    m.mouse_captured = captured;
    // Under scripted input the capture is only recorded, and the real pointer stays free.
    if (!m.scripted_input) SDL_SetRelativeMouseMode(captured ? SDL_TRUE : SDL_FALSE);
    if (pad_trace_enabled())
        std::cout << (captured ? "[pad] pointer captured" : "[pad] pointer free") << std::endl;
    // Buttons and motion from before the change must not act in the new state.
    m.mouse_buttons = 0;
    m.mouse_motion[0] = m.mouse_motion[1] = 0;
    if (captured) m.arm_hold();
}

bool WindowInput::mouse_captured() const { return m_->mouse_captured; }

std::uint32_t WindowInput::mouse_buttons() const { return m_->mouse_buttons; }

Motion WindowInput::take_mouse_motion() { return take(m_->mouse_motion); }

Motion WindowInput::take_touch_motion() { return take(m_->touch_motion); }

bool WindowInput::take_touch_menu() { return m_->touch.take_menu(); }

const touch::Controls& WindowInput::touch_controls() {
    // Refreshes the layout here too, so it is current even before the first touch.
    m_->update_touch_layout();
    return m_->touch;
}

bool WindowInput::touch_controls_visible() const {
    return m_->touch_active && m_->game_input && settings::current().touch_controls;
}

void WindowInput::set_game_input(bool on) {
    if (!on) {
        m_->touch.release_all();
        camera::reset();
    } else if (!m_->game_input) {
        m_->arm_hold();
    }
    m_->game_input = on;
}

void WindowInput::set_scripted_input(bool on) { m_->scripted_input = on; }

void WindowInput::set_pointer_free(bool free) { m_->pointer_free = free; }

void WindowInput::set_scripted_key(std::uint32_t code, bool down) {
    // Accepts the same code range as key_held; other codes are ignored.
    if (code >= 1 && code <= 511) m_->scripted_keys[code] = down ? 1 : 0;
}

void WindowInput::set_event_hook(std::function<bool(const SDL_Event&)> hook) {
    m_->event_hook = std::move(hook);
}

}  // namespace varnel::input
