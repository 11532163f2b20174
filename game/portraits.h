#pragma once
// Save portraits: pictures of each save slot's character, cropped from the game's title menu (or
// a model file captured at the same moment), named after the slot and the character's
// appearance key, and drawn by the save panel with a model viewer for model files.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "game/save_preview.h"

namespace varnel::tq {

namespace portrait_file {

// Exactly 64 characters from "0123456789abcdef".
bool valid_key(std::string_view key);

// The file to show for the slot: the exact model file (when admitted), the exact portrait,
// else the newest well-formed file of the slot; empty for none.
std::filesystem::path choose(const std::filesystem::path& folder, std::uint32_t slot,
                             std::string_view key, bool models);

}  // namespace portrait_file

// "portraits" beside the save-preview file of the memory stick in use.
std::filesystem::path portrait_folder();

// "slot-<s + 1>-<key>.png" in the portrait folder; empty for a slot above 2 or no valid key.
std::filesystem::path portrait_path(std::uint32_t slot, std::string_view key);

// Crops the frame just presented into the portrait at `path` (through "<path>.capture.bmp" and
// "<path>.tmp", neither left behind); false when anything fails.
bool capture_portrait(const std::filesystem::path& path);

// Draws the slot's portrait or model viewer (or a placeholder) into the rectangle.
void draw_save_portrait(std::uint32_t slot, const DrovanSummary& summary, float x, float y,
                        float width, float height);

// The whole file; empty when it cannot be read or is larger than 128 MiB.
std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path);

// Seams for tests: the frame capture (the renderer's `capture_frame` by default), a look at every
// model rendering of the viewer, and the id of a registered texture (the renderer's by default).
// An empty record restores the defaults.
struct PortraitSeams {
    std::function<bool(const std::string& path)> capture_frame;
    std::function<void(std::uint32_t slot, std::uint32_t width, std::uint32_t height, float yaw,
                       const std::vector<std::uint32_t>& pixels)>
        rendered;
    std::function<void*(std::uint64_t texture)> texture_id;
};
void set_portrait_seams(PortraitSeams seams);

}  // namespace varnel::tq
