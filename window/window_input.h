#pragma once
// Window input: SDL events in; the pad state, the pointer, mouse and touch state, scripted keys
// and the game controller out. What it needs of the window it serves comes through WindowHost,
// which the renderer implements. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "input/pad_state.h"
#include "input/touch_controls.h"
#include "platform/extent.h"

struct SDL_Window;
struct _SDL_GameController;
union SDL_Event;

namespace varnel::input {

using platform::Extent;

// The keys whose actions belong to the window's owner rather than to the game.
enum class Hotkey : std::uint8_t {
    texture_pack,  // F10, only while the game has input
    overlay,       // F3
    screenshot,    // F12
};

// What window input reads of the window and asks of its owner.
class WindowHost {
public:
    // The swapchain's size and the game picture's rectangle in it, in pixels.
    struct Surface {
        Extent swapchain, content_offset, content_extent;
    };

    // Null before the window is open.
    virtual SDL_Window* window() const = 0;
    virtual Surface surface() const = 0;
    // The presented frames so far, which the automatic confirm follows.
    virtual std::uint64_t frames_presented() const = 0;
    virtual void hotkey(Hotkey key) = 0;

protected:
    ~WindowHost() = default;
};

// Relative motion since the last take: the mouse's in pixels, a touch drag's in window heights.
struct Motion {
    float dx = 0, dy = 0;
};

class WindowInput {
public:
    explicit WindowInput(WindowHost& host);
    ~WindowInput();
    WindowInput(const WindowInput&) = delete;
    WindowInput& operator=(const WindowInput&) = delete;

    // One event of the queue: gamepad hot-plug, touch, the captured pointer's motion and
    // buttons, then the event hook, then the hotkeys of what the hook left.
    void handle_event(const SDL_Event& event);
    // After the queue is drained: captures or frees the pointer, then samples the pad.
    void update_pointer(bool focused);
    // Every input device turned into the pad state that `pad` keeps.
    void sample_pad(bool focused);
    // Opens the first gamepad SDL has a mapping for, naming the joysticks it has none for.
    void scan_gamepads();
    // Shutdown: closes the open gamepad without a word.
    void release_gamepad();

    const input::PadState& pad() const;
    _SDL_GameController* gamepad() const;
    bool mouse_captured() const;
    // The mouse buttons gathered while the pointer is captured, bit n for button n.
    std::uint32_t mouse_buttons() const;
    Motion take_mouse_motion();
    Motion take_touch_motion();
    bool take_touch_menu();
    // Laid out for the window's current size first.
    const touch::Controls& touch_controls();
    bool touch_controls_visible() const;

    // Game input off hands every device to the interface; back on, held buttons wait for release.
    void set_game_input(bool on);
    void set_scripted_input(bool on);
    void set_pointer_free(bool free);
    // Codes 1..511; others are ignored.
    void set_scripted_key(std::uint32_t code, bool down);
    // Sees every event before the hotkeys; true consumes it.
    void set_event_hook(std::function<bool(const SDL_Event&)> hook);

    struct Impl;

private:
    std::unique_ptr<Impl> m_;
};

}  // namespace varnel::input
