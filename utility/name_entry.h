#pragma once
// The two settings of the keyboard dialog: how names are entered ("input.name_entry") and the
// preset name ("input.name"). Until the settings store serves them, their defaults stand,
// overridden by the environment suffixes OSK_MODE and OSK_TEXT.

#include <string>

namespace varnel {

enum class NameEntry {
    keyboard,  // the interface's text input when one is attached
    fixed,     // always the preset name (or the game's initial text)
};

// "keyboard" by default; OSK_MODE "fixed" or "keyboard" overrides it, any other value is
// ignored.
NameEntry name_entry();

// The game profile's default player name; a non-empty OSK_TEXT overrides it.
std::string preset_name();

}  // namespace varnel
