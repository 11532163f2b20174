#pragma once
// The three dialogs of the utility module, each registering its own functions and resetting
// its process-wide state.

namespace varnel {

class HleRegistrar;

void register_osk_dialog(HleRegistrar& registrar);
void register_msg_dialog(HleRegistrar& registrar);
void register_gamedata_dialog(HleRegistrar& registrar);

// The console's answer to a dialog that is not done yet.
inline constexpr unsigned kUtilityNotActive = 0x80110001;

}  // namespace varnel
