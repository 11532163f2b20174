#pragma once
// Whole-file reads and writes of the save side.

#include <filesystem>
#include <optional>

#include "savedata/bytes.h"

namespace varnel::savedata {

// The file's bytes; nothing when it cannot be opened or read (a folder, say).
std::optional<Bytes> read_file_bytes(const std::filesystem::path& path);
// Creates or truncates the file and writes the bytes; false when any step fails.
bool write_file_bytes(const std::filesystem::path& path, const Bytes& bytes);

}  // namespace varnel::savedata
