#pragma once
// The two settings of the keyboard dialog: how names are entered ("input.name_entry", with its
// OSK_MODE override) and the preset name ("input.name", with OSK_TEXT), as the settings store
// holds them.

#include <string>

namespace varnel {

enum class NameEntry {
    keyboard,  // the interface's text input when one is attached
    fixed,     // always the preset name (or the game's initial text)
};

NameEntry name_entry();

// "input.name"; when that is empty, the game profile's default player name.
std::string preset_name();

}  // namespace varnel
