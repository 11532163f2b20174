#pragma once
// The save screens as the pages see them: the Saves rows, the full-page steps (picker, review,
// confirmation, result) that take over the caller's page once an action starts, and the restart
// request an import leaves for the menu. The screens sit above the save store, so they hand
// their functions in at start-up (`varnel::ui::saves::install_save_screen`); until then the rows
// draw nothing and no screen is open.

#include <functional>

namespace varnel::ui {

// The Saves rows; `pre_boot` on the home screen, `focus_first` on the frame its page opens.
void save_rows(bool pre_boot, bool focus_first);
// Draws the current step in place of the caller's page; `back` is the caller's Back of this
// frame. False when no action runs (the caller draws its own page with the rows), also in the
// frame a picker was cancelled and the screen closed.
bool save_screen(bool back);
// True while an action runs: Back belongs to the save screen then.
bool save_screen_open();
// The restart an import asked for, once.
bool take_restart_request();

struct SaveScreenHooks {
    std::function<void(bool pre_boot, bool focus_first)> rows;
    std::function<bool(bool back)> screen;
    std::function<bool()> open;
    std::function<bool()> take_restart_request;
};
// Main thread only.
SaveScreenHooks& save_screen_hooks();

}  // namespace varnel::ui
