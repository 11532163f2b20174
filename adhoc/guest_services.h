#pragma once
// The console's ad hoc networking as the guest sees it: the control library (sceNetAdhocctl),
// the data library (sceNetAdhoc), the small sceNet, sceWlanDrv and sceNetAdhocDiscover answers
// and the network-configuration dialog, all over the one ad hoc client; and the few questions
// the rest of the program asks about ad hoc play. Main thread only, except
// adhoc_player_name, which any thread may call.

#include <string>

namespace varnel {

class HleRegistrar;
class Kernel;

// Binds every guest ad hoc function and starts the guest side of ad hoc play from nothing.
void register_adhoc(HleRegistrar& registrar);

void register_net(HleRegistrar& registrar);
void register_adhocctl(HleRegistrar& registrar);
void register_pdp(HleRegistrar& registrar);
void register_ptp(HleRegistrar& registrar);
void register_discover(HleRegistrar& registrar);
void register_netconf(HleRegistrar& registrar);

// Restarts the client after the network settings changed; force restarts it even while it is
// connecting to or logged in at a server. Nothing before the game started the control library.
void adhoc_apply_settings(bool force);
// The game has started the control or the data library in the run of `run`.
bool adhoc_networking_on(const Kernel& run);
// Hosting, in a group, joining one, or waiting to rejoin after a lost server.
bool adhoc_session_active();
// "network.nickname", else "input.name", else the display name; at most 127 bytes. Safe from
// any thread: other threads get the copy taken on the main thread's last look.
std::string adhoc_player_name();

}  // namespace varnel
