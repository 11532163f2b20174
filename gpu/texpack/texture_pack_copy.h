#pragma once
// Putting a checked pack in place without ever leaving a half-copied one there: a copy into a
// staging folder on a thread of its own, then an install that keeps the old pack as a backup.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "gpu/texpack/texture_pack_check.h"

namespace varnel::gpu {

class TexturePackCopy {
public:
    struct Progress {
        std::uint64_t bytes_done = 0;
        std::uint64_t bytes_total = 0;
        std::uint64_t files_done = 0;
        std::uint64_t files_total = 0;
        std::string current;  // relative path of the file being copied
    };

    enum class State : std::int32_t {
        not_started = 0,
        copying = 1,
        copied = 2,
        failed = 3,
        cancelled = 4
    };

    TexturePackCopy() = default;
    ~TexturePackCopy();
    TexturePackCopy(const TexturePackCopy&) = delete;
    TexturePackCopy& operator=(const TexturePackCopy&) = delete;

    // Copies the check's pack folder into a new ".incomplete-" folder of the destination parent,
    // first removing the unfinished copies left there. Throws when no thread can be created.
    void start(const TexturePackCheck& check, const std::filesystem::path& destination_parent);
    Progress progress() const;
    std::string error() const;
    void cancel();
    void join();
    // The staging folder of the latest start.
    std::filesystem::path staging_folder() const { return staging_; }

    std::atomic<State> state{State::not_started};

private:
    void run(std::filesystem::path source);

    std::thread worker_;
    std::atomic<bool> cancel_requested_{false};
    mutable std::mutex mutex_;
    Progress counters_;
    std::string failure_;
    std::filesystem::path staging_;
};

struct InstalledTexturePack {
    bool present = false;
    std::uint64_t entries = 0;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::string error;
};

// Moves an installed parent/pack_name into the backup folder and the staged folder into its
// place, putting the old pack back when that fails.
bool install_staged_texture_pack(const std::filesystem::path& staged,
                                 const std::filesystem::path& parent, std::string_view pack_name,
                                 const std::filesystem::path& backup_folder,
                                 std::filesystem::path& backed_up, std::string& error);
// Removes a staged copy; anything not named ".incomplete-…" is left alone.
void discard_staged_texture_pack(const std::filesystem::path& staged);
InstalledTexturePack summarize_texture_pack(const std::filesystem::path& folder,
                                            std::string_view game_id);
std::filesystem::path texture_pack_backup_directory(const std::filesystem::path& folder,
                                                    std::chrono::system_clock::time_point time);
std::optional<std::uint64_t> texture_pack_free_space(const std::filesystem::path& folder);

std::string local_timestamp(std::chrono::system_clock::time_point time);
std::filesystem::path unique_child_path(const std::filesystem::path& folder, std::string_view name);

}  // namespace varnel::gpu
