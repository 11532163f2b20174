#pragma once
// The in-game Mod Manager: a window over the running game that switches the mods which can
// change while it runs and opens the settings that overlay providers draw for themselves.

#include <string>

#include "mods/installed_mods.h"

namespace varnel::tq {

// Overlay, camera and quality-of-life mods that leave the save alone.
bool live_switchable(const mods::InstalledMod& mod);

// Its checkbox can be used: live-switchable, and a mod with a problem only while it is on.
bool can_switch(const mods::InstalledMod& mod);

// The status line after a switch: the error when there is one, else the name and the new state;
// a note from the switch follows after a blank.
std::string switch_status(const std::string& name, bool on, const std::string& error,
                          const std::string& note);

// One interface frame of the manager; `opened` on the first frame after F9 opened it. True
// while the window stays open.
bool game_mods_frame(bool opened);

// The status line as it stands (empty: the default line); for tests.
const std::string& mod_manager_status();

}  // namespace varnel::tq
