#pragma once
// The settings panel shared by the pausing menu, the menu over the running game and the
// settings before boot: title, tab bar, the active page, the footer and when it closes, with
// the confirmation popup that guards quitting and setting the game data up again.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/hints.h"

namespace varnel::ui {

enum class ConfirmKind : std::uint32_t { none = 0, quit = 1, set_up_again = 2 };

struct MenuState {
    bool paused = false;
    bool before_boot = false;
    std::int32_t tab = 0;  // 0 Video, 1 Audio, 2 Controls, 3 Network, 4 System, 5 Cheats
    bool focus_first_row = true;
    bool close_requested = false;
    bool quit_requested = false;
    bool item_was_active = false;
    bool back_pressed = false;
    ConfirmKind confirm = ConfirmKind::none;
    bool confirm_shown = false;
    std::uint8_t capture_action = 0;
    bool capturing = false;
    bool capturing_pad = false;
    std::string binding_note;
    bool open_over_game = false;
};

// The pages by tab: Video, Audio, Controls, Network, System. An empty page draws nothing.
using MenuPage = std::function<void(MenuState&)>;
std::array<MenuPage, 5>& menu_pages();

// The footer's hints: before boot without Resume, on the System tab without Change. On the
// keyboard in game Esc both goes back and resumes, so it is shown once, with what it does now:
// Back while a sub-screen (font list, saves) is open, else Resume.
std::vector<Hint> menu_footer_hints(const MenuState& state, bool gamepad, bool sub_screen);

// One frame of the panel: true while it stays open.
bool menu_frame(MenuState& state);
// The popup of `state.confirm`: false in the frame its destructive button was pressed.
bool confirm_popup(MenuState& state);

}  // namespace varnel::ui
