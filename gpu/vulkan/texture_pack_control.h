#pragma once
// The renderer's texture-pack switches as the status line shows them, and the process-wide source
// of font-pack folders.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace varnel::gpu {

struct TexturePackSwitches {
    bool wanted = false;
    bool applied = false;
    bool on_hold = false;
    bool reload = false;
    bool loaded = false;
};

// "Updating" on hold, "Loading" or "Off" while a change waits for the next frame, else the label
// with the resident images of a loaded pack.
std::string texture_pack_status_text(const TexturePackSwitches& switches, const std::string& label,
                                     std::uint64_t resident_count, std::uint64_t resident_bytes);

// The folder the pack would be opened from exists and is a directory (links followed); every
// filesystem error counts as not installed.
bool texture_pack_folder_installed();

using FontPackSource = std::function<std::vector<std::filesystem::path>()>;

// The installed source (empty until one is installed); main thread after start-up.
const FontPackSource& font_pack_source();

}  // namespace varnel::gpu
