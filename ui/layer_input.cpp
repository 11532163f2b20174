/*
 * Turns SDL events into one-shot requests (Back, menu, panels, dropped file, captured binding) and
 * decides which events go on to the interface. handle_event stores flags as events arrive, and the
 * take_ methods read and clear them later, on the caller's own schedule. Escape is the exception:
 * it is held back for a short window and becomes a request only when take_back or take_menu_toggle
 * asks after that. Whether the layer is interactive decides both the meaning of Escape and whether
 * events are passed on, and a change of it discards what is pending.
 */
#include "ui/layer_input.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace varnel::ui {
namespace {

// 100 ms in nanoseconds: how long an Escape waits, and how near a pad button must be to cancel it.
constexpr std::int64_t kEscapeWindow = 100'000'000;
// The codes for "no binding" differ by device: 0 is SDL's unknown scancode, but it is a real
// button on a pad, so pads use 255.
constexpr std::uint16_t kNothingKey = 0;
constexpr std::uint16_t kNothingPad = 255;
// Mouse buttons share the number space of the keys: button 1 becomes 0x201 and button 5 becomes
// 0x205, above SDL's scancodes, which stay under 512.
constexpr std::uint16_t kMouseBase = 0x200;

bool is_trigger(std::uint8_t axis) {
    return axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
}

}  // namespace

LayerInput::LayerInput(LayerInputHooks hooks) : hooks_(std::move(hooks)) {}

std::int64_t LayerInput::now() const {
    if (hooks_.clock) return hooks_.clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The answer says whether the layer took the event: while interactive that is so even for events
// the interface has no use for, and otherwise the game keeps them.
bool LayerInput::pass_on(const SDL_Event& event) {
    if (!interactive_) return false;
    if (hooks_.to_interface) hooks_.to_interface(event);
    return true;
}

void LayerInput::end_capture(std::uint16_t code, bool by_pad) {
    capturing_ = false;
    captured_ = code;
    // A consumed button never reaches the switch in handle_event, so the device and the button
    // time are noted here. An Escape arriving just after it is then still recognised as belonging
    // to the pad press.
    if (by_pad) {
        input_device_ = InputDevice::gamepad;
        last_pad_button_time_ = now();
    }
}

// `consumed` is false for events the capture does not care about, such as mouse movement or a key
// release; handle_event then treats them as usual.
bool LayerInput::capture_event(const SDL_Event& event, bool& consumed) {
    consumed = true;
    const bool key_down = event.type == SDL_KEYDOWN;
    const bool repeat = key_down && event.key.repeat != 0;
    const bool escape = key_down && event.key.keysym.sym == SDLK_ESCAPE;
    if (capture_pad_) {
        if (key_down) {
            // Keys cannot be bound to a pad action: Escape clears the binding, other keys are
            // swallowed, and a held Escape's repeats do not count.
            if (escape && !repeat) end_capture(kNothingPad, false);
            return true;
        }
        if (event.type == SDL_CONTROLLERBUTTONDOWN) {
            const std::uint8_t button = event.cbutton.button;
            const bool reserved = hooks_.reserved_pad_button && hooks_.reserved_pad_button(button);
            // A reserved button still ends the capture, with no binding, and the flag lets the
            // caller tell this from a deliberate clearing.
            capture_refused_reserved_ = reserved;
            end_capture(reserved ? kNothingPad : button, true);
            return true;
        }
        consumed = false;
        return false;
    }
    if (key_down) {
        // Skips repeats, so the key that opened the capture and is still held does not bind
        // itself.
        if (repeat) return true;
        const auto scancode = static_cast<std::uint16_t>(event.key.keysym.scancode);
        // Escape is exempt from the reserved check, because here it means "no binding" and is not
        // a refusal.
        const bool refused = !escape && hooks_.reserved_key && hooks_.reserved_key(scancode);
        capture_refused_reserved_ = refused;
        end_capture(escape || refused ? kNothingKey : scancode, false);
        return true;
    }
    if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button >= 1 && event.button.button <= 5) {
        end_capture(static_cast<std::uint16_t>(kMouseBase + event.button.button), false);
        return true;
    }
    if (event.type == SDL_CONTROLLERBUTTONDOWN) {
        // A pad button cannot be bound to a key action, so it ends the capture with nothing bound.
        end_capture(kNothingKey, true);
        return true;
    }
    consumed = false;
    return false;
}

bool LayerInput::handle_event(const SDL_Event& event) {
    // A running capture sees events first, so that F7 to F9 and Escape reach it before their usual
    // meanings.
    if (capturing_ && interactive_) {
        bool consumed = false;
        capture_event(event, consumed);
        if (consumed) return true;
    }
    switch (event.type) {
    case SDL_QUIT: window_closed_ = true; return pass_on(event);
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) window_closed_ = true;
        // In a scripted run, focus changes are kept from the interface, so another window taking
        // the focus does not disturb its input state.
        if (scripted_ && (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
                          event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED))
            return interactive_;
        return pass_on(event);
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        const SDL_Keycode key = event.key.keysym.sym;
        const auto scancode = static_cast<std::uint16_t>(event.key.keysym.scancode);
        // Held keys send repeats; only the first press may set a toggle, or holding F9 would ask
        // again and again.
        const bool fresh_down = event.type == SDL_KEYDOWN && event.key.repeat == 0;
        const auto reserved = [&] { return hooks_.reserved_key && hooks_.reserved_key(scancode); };
        if (key == SDLK_F8 && hooks_.tool_panel && reserved()) {
            if (fresh_down) tool_toggle_ = true;
            return true;
        }
        if (key == SDLK_F9 && hooks_.mods_panel) {
            if (fresh_down) mods_toggle_ = true;
            return true;
        }
        if (key == SDLK_F7 && hooks_.wishlist_panel && reserved()) {
            if (fresh_down) wishlist_toggle_ = true;
            return true;
        }
        if (key == SDLK_ESCAPE) {
            if (fresh_down) {
                // Not acted on yet: a pad button may follow within the window, and resolve_escape
                // decides later.
                escape_time_ = now();
                escape_pending_ = true;
            }
            return true;
        }
        if (event.type == SDL_KEYDOWN) input_device_ = InputDevice::keyboard;
        return pass_on(event);
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEWHEEL: input_device_ = InputDevice::keyboard; return pass_on(event);
    case SDL_CONTROLLERAXISMOTION: {
        const float point = hooks_.trigger_point ? hooks_.trigger_point() : 0.25f;
        // Small stick movement must not switch the device shown. A trigger point of 0.25 gives a
        // threshold of 8191 out of 32767, while sticks need more than 16000.
        const int threshold =
            is_trigger(event.caxis.axis) ? static_cast<int>(point * 32767.0f) : 16000;
        if (std::abs(static_cast<int>(event.caxis.value)) > threshold)
            input_device_ = InputDevice::gamepad;
        return pass_on(event);
    }
    case SDL_CONTROLLERBUTTONDOWN: {
        input_device_ = InputDevice::gamepad;
        last_pad_button_time_ = now();
        // A pad button 60 ms after Escape cancels it, so a press that arrives both as a button and
        // as Escape is answered once; after 100 ms it no longer does.
        if (escape_pending_ && last_pad_button_time_ - escape_time_ < kEscapeWindow)
            escape_pending_ = false;
        const std::uint8_t button = event.cbutton.button;
        if ((button == SDL_CONTROLLER_BUTTON_LEFTSTICK ||
             button == SDL_CONTROLLER_BUTTON_RIGHTSTICK) &&
            hooks_.pad_holds) {
            const std::uint8_t other = button == SDL_CONTROLLER_BUTTON_LEFTSTICK
                                           ? SDL_CONTROLLER_BUTTON_RIGHTSTICK
                                           : SDL_CONTROLLER_BUTTON_LEFTSTICK;
            // Both sticks pressed in on the same pad ask for the menu; checking the other one at
            // each press makes the order irrelevant.
            if (hooks_.pad_holds(event.cbutton.which, other)) menu_toggle_ = true;
        }
        return pass_on(event);
    }
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        // Passed on even when not interactive, so the interface's back end stays informed about
        // pads, and left unconsumed for the renderer's own handling.
        if (hooks_.to_interface) hooks_.to_interface(event);
        return false;
    case SDL_DROPFILE:
        if (event.drop.file != nullptr) {
            const char* background = std::getenv("SKRQ_BACKGROUND_WINDOW");
            if ((background == nullptr || background[0] != '1') && hooks_.raise_window)
                hooks_.raise_window();
            // SDL gives the name as UTF-8. It is copied into a path here because
            // Layer::handle_event frees the string right afterwards; a later drop replaces one not
            // yet taken.
            dropped_file_ = std::filesystem::u8path(event.drop.file);
        }
        return true;
    default: return pass_on(event);
    }
}

void LayerInput::resolve_escape() {
    if (!escape_pending_) return;
    // Too early to decide, so the Escape stays pending: pressed at 1,000 ms, it is still held back
    // at 1,050 and can be answered from 1,100 on.
    if (now() - escape_time_ < kEscapeWindow) return;
    escape_pending_ = false;
    // Covers the other order, with the pad button shortly before the Escape.
    if (escape_time_ - last_pad_button_time_ < kEscapeWindow) return;
    // The mode at the time of asking counts: Escape means Back on a page and opens the menu over
    // the game.
    if (interactive_) {
        back_requested_ = true;
    } else {
        menu_toggle_ = true;
    }
}

bool LayerInput::take_back() {
    resolve_escape();
    return std::exchange(back_requested_, false);
}

bool LayerInput::take_menu_toggle() {
    resolve_escape();
    return std::exchange(menu_toggle_, false);
}

bool LayerInput::take_mods_toggle() { return std::exchange(mods_toggle_, false); }
bool LayerInput::take_tool_toggle() { return std::exchange(tool_toggle_, false); }
bool LayerInput::take_wishlist_toggle() { return std::exchange(wishlist_toggle_, false); }

// Starts clean, so neither an old result nor an Escape pressed just before can show up during the
// new capture.
void LayerInput::begin_binding_capture(bool pad) {
    capturing_ = true;
    capture_pad_ = pad;
    capture_refused_reserved_ = false;
    captured_.reset();
    escape_pending_ = false;
}

std::optional<std::uint16_t> LayerInput::take_captured_binding() {
    return std::exchange(captured_, std::nullopt);
}

std::optional<std::filesystem::path> LayerInput::take_dropped_file() {
    return std::exchange(dropped_file_, std::nullopt);
}

void LayerInput::set_interactive(bool interactive) {
    if (interactive == interactive_) return;
    interactive_ = interactive;
    // Requests made in one mode must not act in the other, for example a menu toggle from the game
    // firing once a page is open. A running capture ends without a result.
    menu_toggle_ = mods_toggle_ = tool_toggle_ = wishlist_toggle_ = back_requested_ = false;
    capturing_ = false;
    captured_.reset();
    escape_pending_ = false;
    gamepad_armed_ = false;
}

// Arming is one-way here: once set, only set_interactive clears it. The caller passes the state of
// the current frame, so this is meant to be called each frame until armed.
void LayerInput::update_arming(bool any_face_or_start_held) {
    if (!gamepad_armed_ && !any_face_or_start_held) gamepad_armed_ = true;
}

}  // namespace varnel::ui
