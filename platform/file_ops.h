#pragma once
// File operations that callers reach through one replaceable table, so that tests can make a
// single rename, copy, write or size query fail even when they run with every permission.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

namespace varnel::platform {

struct FileOps {
    // Creates or truncates the file and writes the bytes.
    std::function<std::error_code(const std::filesystem::path&, std::span<const std::uint8_t>)>
        write_file;
    std::function<std::error_code(const std::filesystem::path& from,
                                  const std::filesystem::path& to)>
        rename;
    // Copies a regular file over any existing one.
    std::function<std::error_code(const std::filesystem::path& from,
                                  const std::filesystem::path& to)>
        copy_file;
    // The size of a regular file; the error is set when it cannot be read.
    std::function<std::uintmax_t(const std::filesystem::path&, std::error_code&)> file_size;
};

// The operating system's operations.
FileOps system_file_ops();
// The table in use; tests replace entries before starting the code under test and put the
// system's back afterwards.
FileOps& file_ops();

// Writes the bytes to a temporary name beside the file and renames it into place, so that a
// failed write never leaves a truncated file under the final name.
std::error_code replace_file(const std::filesystem::path& file,
                             std::span<const std::uint8_t> bytes);

// The whole regular file; nothing when it is missing, unreadable or larger than `limit` bytes
// (checked before reading, so an oversized file is never loaded).
std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& file,
                                                         std::uint64_t limit);

}  // namespace varnel::platform
