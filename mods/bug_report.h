#pragma once
// Bug-report archives: one ZIP in the data folder's "BugReports" with a system description, the
// settings, the mod lists and the newest launcher and game logs, every text filtered first.
// Saves, backups, previews, keys, game files, texture dumps and caches never go in.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace varnel::tq {

struct BugReportResult {
    bool ok = false;
    std::filesystem::path path;  // chosen before writing, so also set on failure
    std::string error;           // empty when ok
    int files = 0;               // archive members attempted
};

// One log file for the archive: its member name (UTF-8, forward slashes) and where it lies.
struct ReportFile {
    std::string member;
    std::filesystem::path source;
};

inline constexpr std::size_t report_log_limit = 4'194'304;

// Writes the archive; runs on a worker thread and touches only files. Never throws: every
// failure is the result's error.
BugReportResult create_bug_report();

// The launcher's three newest sessions' files, then the six newest flat logs of both folders.
std::vector<ReportFile> collect_log_files(const std::filesystem::path& launcher_folder,
                                          const std::filesystem::path& game_log_folder);

// True for a path under a save, backup, texture-dump, memory-stick or data-install folder, and
// for a ".backup" file.
bool excluded_path(const std::filesystem::path& path);

// The launcher's default log folder; empty when it is unknown.
std::filesystem::path launcher_log_folder();

// The local time as "%Y%m%d-%H%M%S".
std::string report_stamp();

// The last `limit` bytes of the file (everything with 0); empty when it cannot be opened.
std::string read_file_tail(const std::filesystem::path& path, std::size_t limit);

// The four lines of "system.txt".
std::string system_description(const std::string& stamp);

}  // namespace varnel::tq
