#pragma once
// The folders where the system keeps installed fonts.

#include <optional>
#include <string>
#include <vector>

namespace varnel::platform {

// The system's font folders as UTF-8 paths, in the order they are searched: the shared folders
// and then the user's own ("/usr/share/fonts", "/usr/local/share/fonts", then
// "$XDG_DATA_HOME/fonts", or "~/.local/share/fonts" when XDG_DATA_HOME is unset or empty; the
// user's folder is left out when neither variable gives one), each followed by the folders
// below it, since the system files its fonts in subfolders (symbolic links are not followed).
// A root that does not exist is listed alone; callers skip it.
std::vector<std::string> system_font_folders();

// Replaces the roots for the rest of the process (tests point them at folders of their own);
// an empty optional gives back the system's roots.
void override_system_font_folders(std::optional<std::vector<std::string>> folders);

}  // namespace varnel::platform
