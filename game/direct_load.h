#pragma once
// Direct load of a save slot: the launcher remembers the slot the user chose; when the game
// starts, generated button presses walk the game's own title menus to that slot and confirm it
// while the sound is muted and a loading screen covers the picture. On the way the save the game
// reads must be the chosen one, and at the end the character in play must be its character. Any
// button, a menu request, 90 s without arriving, an unexpected screen or another save stops it
// with a message, and the player goes on by hand. Main thread only.

#include <cstdint>
#include <functional>

#include "game/save_preview.h"

namespace quorvex {
class Runtime;
}

namespace varnel::input {
struct PadState;
}

namespace varnel::tq::direct_load {

// Console buttons the navigation presses.
inline constexpr std::uint32_t button_start = 0x0008;
inline constexpr std::uint32_t button_up = 0x0010;
inline constexpr std::uint32_t button_down = 0x0040;
inline constexpr std::uint32_t button_left = 0x0080;
inline constexpr std::uint32_t button_cross = 0x4000;

// What one frame shows of the game's menus.
struct MenuState {
    // 0 waiting or another screen, 1 title screen, 2 slot selector, 3 confirmation (menu state
    // 4), 4 menu state 5, 5 loading the chosen slot (menu state 6), 6 menu state 7 or more.
    std::uint32_t screen = 0;
    std::uint32_t cursor = 3;  // 3: no slot read
    bool flag = false;         // on screen 3: the menu's mode byte is 1

    bool operator==(const MenuState&) const = default;
};

// Tells the slot selector (and the screens after it) apart from what comes before it.
struct SelectorObserver {
    bool seen = false;
    MenuState step(std::uint32_t menu_state, std::uint32_t cursor, bool mode_is_1,
                   bool preview_valid);
};

// The button presses that lead from the title screen to the target slot's loading.
class Navigation {
public:
    explicit Navigation(std::uint32_t target) : slot(target) {}
    // The buttons to hold this frame.
    std::uint32_t step(MenuState state);
    // After each step: a press held to its end is followed by 20 frames without buttons.
    void finish_frame();

    std::uint32_t slot;
    std::uint32_t wait = 12;
    std::uint32_t hold = 0;
    bool done = false;
    bool failed = false;
    bool pressed = false;
    bool selector_seen = false;
    std::uint32_t buttons = 0;
    MenuState last{};
};

// False when SKRQ_DISABLE_DIRECT_LOAD begins with '1' (read on each call), and when the installed
// executable is the build's fixture edition (the built-in sample or a test program), which has
// none of the game's menus to walk.
bool enabled();
// Both present, the first's name not empty and its key 64 characters, names and keys equal.
bool same_drovan(const DrovanSummary& a, const DrovanSummary& b);

// Remembers the slot for the next start; ignored when disabled or for an unusable summary.
void request(std::uint32_t slot, const DrovanSummary& summary);
void reset_request();
// The home screen's start: true once after a request (the game starts as if Play was pressed).
bool take_start();
// One step per presented game frame.
void frame(quorvex::Runtime& runtime);
// Replaces the sampled pad while a run is active.
void filter_pad(input::PadState& pad);
// The save the game read or wrote.
void save_seen(const SavePreview& preview);
// The menu-request filter a run needs: true (swallowed) while a run is active, which stops it.
bool veto_menu_request();
// Ends the run with the text of `text_id` shown for 8 s.
void fail(const char* text_id);

bool visible();
// The loading screen while a run is active, else the last message until its deadline.
void draw();

// Whether a run is active and whether a request waits (for the save panel and tests).
bool active();
bool pending();

// Seams: the monotonic clock in nanoseconds and the game's audio mute. Empty functions restore
// the steady clock and the audio sink.
void set_clock(std::function<std::int64_t()> clock);
void set_mute(std::function<void(bool)> mute);

}  // namespace varnel::tq::direct_load
