#pragma once
// The Network tab of the settings panel: how to play together on a local network, the Play
// together section, the ad hoc settings and, over the running game, the live status of the
// client, the hosted server and LAN discovery with the troubleshooting tools.

#include <string>

#include "ui/menu_shell.h"

namespace varnel::ui::network {

// Reads only `state.before_boot`.
void network_page(MenuState& state);

// The result of the last "Save network log": the file's path or why it failed.
std::string& saved_log_message();

// Puts the page at its tab of the menu and the overlay's drawing over the game.
void install_network_screens();

}  // namespace varnel::ui::network
