#pragma once
// The console's utility module ("sceUtility"): the message dialog, the on-screen keyboard and
// the game-data install dialog.

#include <filesystem>

namespace varnel {

class HleRegistrar;

// Registers the keyboard, message and game-data functions, in that order, and starts each
// dialog from nothing (a new run knows no block of an earlier one); then the save-data service
// on the memory-stick folder.
void register_utility(HleRegistrar& registrar, const std::filesystem::path& memory_stick_root);

}  // namespace varnel
