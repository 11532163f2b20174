#pragma once
// "launcher.ini" in the data folder: single key=value lines of the launcher pages and the game
// layer's overlays, read and written on request from the file itself, without a cache. The value
// is the rest of the line as it stands; the last line of a key counts. Main thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::tq::launcher_ini {

// The data folder joined with "launcher.ini"; throws when there is no data folder.
std::filesystem::path path();

// Nothing when the key has no line or the file cannot be read.
std::optional<std::string> get(std::string_view key);

// Rewrites the file with the key's line last, through a temporary name of this process's own
// ("launcher.ini.<pid>.part") and a rename, both flushed to the disk, under a lock on
// "launcher.ini.lock" that writers of other processes wait for. False when it could not be
// written (the data folder is not created here), for a key or value holding a line end, which
// would write a line of its own, and for a line longer than a reader takes. Lines longer than
// that in the file are ignored and left out of a rewrite.
bool set(std::string_view key, std::string_view value);

}  // namespace varnel::tq::launcher_ini
