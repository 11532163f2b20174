#pragma once
// Writes that reach the disk: flushing files and folders, and swapping two folders in one step.
// Callers build crash-safe replacements from these; a plain write or rename alone may be lost
// or reordered by a power cut.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

namespace varnel::platform {

// Creates or truncates the file, writes the bytes and flushes them to the disk before closing.
std::error_code write_file_synced(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes);
// Flushes an existing file's data, or a folder's entries, to the disk.
std::error_code sync_path(const std::filesystem::path& path);

// A temporary name beside `file` that no other process uses: the file's name, a dot, this
// process's id and `suffix`. Two processes replacing one file never share a temporary file.
std::filesystem::path own_temporary(const std::filesystem::path& file, std::string_view suffix);
// The temporary names of `file` with `suffix` whose process no longer runs: what killed writers
// left. Never this process's own or one of a process that is still there.
std::vector<std::filesystem::path> abandoned_temporaries(const std::filesystem::path& file,
                                                         std::string_view suffix);

// An exclusive advisory lock on a file or folder that other processes see (and other open
// descriptions in this one); it goes with the object or with the process, never to a program
// the process starts.
class PathLock {
public:
    PathLock() = default;
    PathLock(PathLock&& other) noexcept;
    PathLock& operator=(PathLock&& other) noexcept;
    PathLock(const PathLock&) = delete;
    PathLock& operator=(const PathLock&) = delete;
    ~PathLock();

    // Locks `path`, a folder or a file (a missing file is created). With `wait` it blocks until
    // the lock is free; without, a held lock fails at once with `resource_unavailable_try_again`.
    std::error_code lock(const std::filesystem::path& path, bool wait);
    void unlock();
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Test seam: called with the path of every flush that reached the disk (write_file_synced and
// sync_path), so that tests can see that a writer flushed before it reported done. Set it
// before the code under test runs; an empty function switches it off.
void set_sync_observer(std::function<void(const std::filesystem::path&)> observer);

enum class ExchangeResult { exchanged, unsupported, failed };

// Swaps two existing entries of one file system in one atomic step: afterwards each path names
// what the other named. `unsupported` when the system or the file system cannot do that (the
// caller then falls back to two renames); `failed` with the reason in `error` otherwise.
ExchangeResult exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b,
                              std::error_code& error);

}  // namespace varnel::platform
