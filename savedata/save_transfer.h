#pragma once
// The launcher's copies of the game's saves: a back-up into a folder the player chooses, an
// export laid out like a console memory stick, and the import of one save folder in place of the
// live one. Failures come back as interface texts in the results, never as exceptions (except an
// export's rewrite that cannot read the folder it just copied).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "savedata/launcher_saves.h"

namespace varnel::savedata {

struct BackupResult {
    bool ok = false;
    std::string error;
    std::filesystem::path folder;
    std::vector<std::string> saved;  // in order, also when a later save failed
};

struct ExportResult {
    bool ok = false;
    std::string error;
    std::filesystem::path folder;  // empty when none was created
    std::vector<std::string> exported;
    std::vector<std::string> encrypted;  // rewritten with the game key
};

struct ImportResult {
    bool ok = false;
    std::string error;
    std::filesystem::path target;
    std::filesystem::path moved_aside;  // empty when there was no old save or it went back
};

using TimePoint = std::chrono::system_clock::time_point;

// The profile's save folders that hold a PARAM.SFO under the memory stick, in profile order.
std::vector<std::string> saves_to_back_up(const std::filesystem::path& memory_stick_root);
std::vector<std::string> backup_conflicts(const std::filesystem::path& memory_stick_root,
                                          const std::filesystem::path& destination);
BackupResult back_up_saves(const std::filesystem::path& memory_stick_root,
                           const std::filesystem::path& destination, bool replace);

// Paths only; nothing is created.
std::string timestamp_for_path(TimePoint time);
std::filesystem::path unique_folder(const std::filesystem::path& root, std::string_view name);
std::filesystem::path backup_directory(const std::filesystem::path& root, TimePoint time);
std::filesystem::path backup_folder(const std::filesystem::path& root,
                                    std::optional<TimePoint> time);

ExportResult export_saves(const std::filesystem::path& memory_stick_root,
                          const std::filesystem::path& parent, TimePoint time);
ImportResult import_save(const SaveCheck& check, const std::filesystem::path& memory_stick_root,
                         const std::filesystem::path& aside_folder);

// The source's regular files (not its sub-folders) into the destination, keeping their times.
bool copy_save_files(const std::filesystem::path& source, const std::filesystem::path& destination,
                     std::string& error);
// Rewrites an exported save that is kept unprotected so that it is protected with the game key
// remembered in this run; false without a text when it does not apply.
bool protect_exported_save(const std::filesystem::path& folder, const std::string& id,
                           const std::filesystem::path& export_root, std::string& error);
bool same_existing_folder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace varnel::savedata
