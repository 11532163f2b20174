#pragma once
// Automatic backups of the game's live save folder: time-stamped full copies, together with the
// save preview file, in "SaveBackups" beside the memory-stick root. Made before the game runs
// and before the launcher replaces a save; any of them can be put back in place of the live save.
// Every writer builds in a fresh folder and moves it into place, so an interrupted one leaves the
// live save and the earlier backups as they were.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::savedata::auto_backup {

struct Config {
    std::filesystem::path save_dir;      // memory-stick root / PSP / SAVEDATA / save folder name
    std::filesystem::path summary_file;  // kept with every backup; empty for none
    std::filesystem::path backup_root;   // the memory-stick root's parent / SaveBackups
    std::uint64_t keep = 5;
};

struct Entry {
    std::filesystem::path folder;  // directly under backup_root
    std::string stamp;             // the folder's name

    std::filesystem::path save(const Config& config) const;
    // Empty when the configuration keeps no summary file.
    std::filesystem::path summary(const Config& config) const;
};

struct Result {
    bool ok = false;
    bool skipped = false;  // nothing needed doing
    std::filesystem::path folder;
    std::vector<std::filesystem::path> removed;  // by rotation, newest first
    std::string error;
};

using Clock = std::chrono::system_clock;

// `summary_relative` is relative to the memory-stick root's parent and may be empty.
Config make_config(const std::filesystem::path& memory_stick_root, std::string_view save_folder,
                   std::string_view summary_relative, std::uint64_t keep);

Result back_up(const Config& config, Clock::time_point time, const std::filesystem::path& spared);
Result back_up_if_changed(const Config& config, Clock::time_point time);
bool changed_since_last_backup(const Config& config);
// Newest first as of the present time; then the ones stamped more than a day ahead of it (made
// while the clock was set wrong), then folders whose name is no real local time.
std::vector<Entry> list(const Config& config, Clock::time_point present);
// As of the system clock's time.
std::vector<Entry> list(const Config& config);
// Keeps the `keep` newest, the spared folder and every backup stamped more than a day ahead.
std::vector<std::filesystem::path> rotate(const Config& config,
                                          const std::filesystem::path& spared);
// As `rotate` as of `present`, and `made` (the backup just made) is never removed and takes one
// kept place.
std::vector<std::filesystem::path> rotate_keeping(const Config& config,
                                                  const std::filesystem::path& spared,
                                                  const std::filesystem::path& made,
                                                  Clock::time_point present);
Result restore(const Config& config, const Entry& entry, Clock::time_point time);
// Finishes or undoes a restore that was stopped part way (a kill, a power cut), so that the live
// save is whole and no sibling of it is left; every operation here calls it first, and start-up
// calls it before the game can read the save.
void recover(const Config& config);

// Same relative file paths with the same bytes; folders without files and times play no part.
bool same_contents(const std::filesystem::path& a, const std::filesystem::path& b);

bool is_stamp_name(std::string_view name);
// The local time as "%Y%m%d-%H%M%S".
std::string stamp_name(Clock::time_point time);
// "YYYY-MM-DD HH:MM:SS" for a stamp name; any other text as it is.
std::string stamp_for_display(std::string_view name);

}  // namespace varnel::savedata::auto_backup
