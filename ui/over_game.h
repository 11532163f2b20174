#pragma once
// The interface while the game runs: what is drawn over each game frame (hints, the screenshot
// toast, the game layer's overlays and panels, the system dialog and text input, the menu over
// the running game), whether the player asked for the menu, the pausing menu, the settings
// before boot and the quit request that the display service takes. What it keeps over a run's
// frames is the run's and ends with it (ui/run_scoped.h). Main thread only.

#include <functional>

namespace varnel::gpu {
class VulkanRenderer;
}

namespace varnel::ui {

// Attaches the layer to the renderer and the dialogs to the layer; false: no interface.
bool attach(gpu::VulkanRenderer& renderer);

void draw_over_game();
bool menu_requested();
bool menu_pauses();
void open_menu_over_game();
bool menu_over_game();
// The pausing menu to its end; false when the game is to end.
bool run_menu();
// False when the window was closed.
bool run_settings_before_boot();
bool take_quit_request();
// While the filter answers true, menu requests are dropped; none clears it.
void set_menu_request_filter(std::function<bool()> filter);
void set_status_overlay(std::function<bool()> visible, std::function<void()> draw);

// Makes the display service's frame flip reach the functions above and pause the audio device
// around the pausing menu.
void install_display_hooks();

// Forgets the state over the frames of the run going on, or the interface's own without a run
// (tests).
void reset_over_game();

}  // namespace varnel::ui
