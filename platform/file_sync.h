#pragma once
// Writes that reach the disk: flushing files and folders, and swapping two folders in one step.
// Callers build crash-safe replacements from these; a plain write or rename alone may be lost
// or reordered by a power cut.

#include <cstdint>
#include <filesystem>
#include <span>
#include <system_error>

namespace varnel::platform {

// Creates or truncates the file, writes the bytes and flushes them to the disk before closing.
std::error_code write_file_synced(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes);
// Flushes an existing file's data, or a folder's entries, to the disk.
std::error_code sync_path(const std::filesystem::path& path);

enum class ExchangeResult { exchanged, unsupported, failed };

// Swaps two existing entries of one file system in one atomic step: afterwards each path names
// what the other named. `unsupported` when the system or the file system cannot do that (the
// caller then falls back to two renames); `failed` with the reason in `error` otherwise.
ExchangeResult exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b,
                              std::error_code& error);

}  // namespace varnel::platform
