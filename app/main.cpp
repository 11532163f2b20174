// SkyreachNative: the main program.

#include "app/interface_slots.h"
#include "app/restart.h"
#include "app/run_sequence.h"
#include "gpu/vulkan/renderer_attachment.h"
#include "mods/game_layer.h"
#include "ui/interface_host.h"
#include "ui/network/network_page.h"
#include "ui/over_game.h"
#include "ui/saves/save_screen_install.h"

int main(int argc, char** argv) {
    // Before anything asks the game profile for its slots or starts a thread.
    varnel::tq::install_game_layer();
    // Before anything asks for a window: the home screen may, the media services will.
    varnel::gpu::install_renderer_factory();
    // The interface over the game: the flip's menu, dialogs and hints once a renderer starts.
    varnel::ui::install_display_hooks();
    varnel::install_interface_slots();
    // The save screens of the menu and the home screen, and the restart an import asks for.
    varnel::ui::saves::install_save_screen();
    varnel::ui::interface_host().request_restart_on_exit = varnel::install::request_restart_on_exit;
    varnel::ui::interface_host().request_setup_on_exit = varnel::install::request_setup_on_exit;
    // The Network tab and the network overlay, which sit above the ad hoc services.
    varnel::ui::network::install_network_screens();
    return varnel::run_program(argc, argv);
}
