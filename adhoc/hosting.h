#pragma once
// Hosting and joining a session: the one server this program can host, announced on the local
// network while it runs, and the player's choice of server, written into the settings. Every
// change ends with the guest services restarting the client against adhoc_server_address.

#include <string>

#include "adhoc/server.h"

namespace varnel {

// True when the hosted server runs afterwards; false with the reason in adhoc_host_error.
bool adhoc_host_start();
void adhoc_host_stop();
adhoc::ServerStatus adhoc_host_status();
std::string adhoc_host_error();
bool adhoc_hosting();
// Hosts no more, records the address (unchanged) and restarts the client with it.
void adhoc_join(const std::string& address);
// The local server while hosting, else "network.server" as stored.
std::string adhoc_server_address();
// Stops discovery, the hosted server and the client; safe when nothing was started.
void adhoc_shutdown();

}  // namespace varnel
