#pragma once
// The save preview file ("TQPREVIEW 1"): what the game layer learnt of the save the last time the
// running game read or wrote it, kept beside the memory-stick root so that the launcher can show
// the slots before the game runs. It counts only while its stamp matches the save file's time.

#include <cstdint>
#include <filesystem>
#include <istream>
#include <span>
#include <string>

#include "game/save_preview.h"

namespace varnel::tq {

// "save-preview/QDKX58273.txt" in the folder that holds the memory-stick root.
std::filesystem::path preview_file(const std::filesystem::path& memory_stick_root);

// Writes the preview of the main save's bytes, replacing the old file only when everything
// succeeded; does nothing for any other save or when the save cannot be read.
void record_save_preview(const SaveTable& table, const std::filesystem::path& memory_stick_root,
                         const std::string& save_folder, const std::string& file_name,
                         std::span<const std::uint8_t> bytes);

// What the launcher shows: `no_save`, `pending` (no preview yet, or one of another version of the
// save), `unavailable`, or `ready` with the slots.
SavePreview read_save_preview(const std::filesystem::path& memory_stick_root);

// Any preview file, its stamp not compared (the copies kept with backups): `ready` or
// `unavailable`.
SavePreview read_preview_file(const std::filesystem::path& path);

// The lines after the stamp line: `ready` or `unavailable`.
SavePreview read_slots(std::istream& in);

}  // namespace varnel::tq
