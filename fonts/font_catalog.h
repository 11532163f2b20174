#pragma once
// The catalogue of installed fonts that the font menu offers: the player's own font folder and
// the system's font folders, scanned once per run on a background thread.

#include <cstdint>
#include <string>
#include <vector>

namespace varnel::fonts {

struct FontChoice {
    std::string value;  // what "text.font" takes: the path, with "#" and the face when not 0
    std::string name;   // display name
    std::string path;   // UTF-8
    std::int32_t face = 0;
    bool japanese = false;  // has every character of the Japanese test set
    bool user = false;      // lies in the player's font folder
};

// Starts the scan once; later calls do nothing.
void start_catalog();
// The list, empty until the scan has ended; `complete` tells whether it has.
std::vector<FontChoice> catalog(bool& complete);
// The "fonts" folder in the per-user data folder; empty when that cannot be worked out.
std::string user_font_folder();

// The scan itself, on the calling thread: the user folder first (its fonts marked as the
// player's), then the system folders, sorted as the menu shows them.
std::vector<FontChoice> scan_font_folders(const std::string& user_folder,
                                          const std::vector<std::string>& system_folders);

}  // namespace varnel::fonts
