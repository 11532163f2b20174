#pragma once
// The per-user data folder, the "settings.ini" file in it, and the setup's view of that file:
// the disc image it plays from and whether a folder holds an installed game.

#include <cstddef>
#include <filesystem>
#include <istream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_sync.h"

namespace varnel::install {

// Key text to value text, in byte order of the keys.
using SettingsMap = std::map<std::string, std::string>;

inline constexpr const char* settings_file_name = "settings.ini";

// The longest line "settings.ini" and "launcher.ini" take, line end excluded. A longer line is
// refused whole (no value is that long), so a damaged file cannot fill the memory or the log.
inline constexpr std::size_t longest_ini_line = 64 * 1024;

// Reads the next line without its "\n" into `line`; false at the end of the stream. A line
// longer than `longest_ini_line` is skipped without being kept, `line` is left empty and
// `too_long` is set.
bool read_ini_line(std::istream& in, std::string& line, bool& too_long);

// SKRQ_DATA_DIR when it is set and not empty (not created here), else the platform's per-user
// preference folder for the game profile's names (created when missing). Computed on every call.
// Throws when neither exists.
std::filesystem::path user_data_directory();

// Paths are byte strings on this platform: both pass the text through.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// A missing or unreadable file is an empty map. Keys and values are trimmed of blanks; a value
// that the writer put between double quotes (one with blanks at either end) loses the quotes
// and keeps its blanks, while any other quoted value keeps its quotes as older files meant. A line
// longer than `longest_ini_line` is left out, with a message on standard error that does not repeat
// it.
SettingsMap read_settings_file(const std::filesystem::path& folder);

// What reading "settings.ini" found: no file, a file of settings, or one that is no settings file
// at all (it cannot be read, or holds bytes that no settings text has, such as NUL, or bytes that
// are no UTF-8 text).
enum class SettingsFileState { missing, read, unreadable };
// As above, and says which; an unreadable file gives an empty map.
SettingsMap read_settings_file(const std::filesystem::path& folder, SettingsFileState& state);
// Replaces folder / "settings.ini" through a temporary name of this process's own
// ("settings.ini.<pid>.part"), flushed to the disk, and a rename whose folder entry is flushed
// too; throws on failure. A key holding a line end is left out and a value is cut at its first
// line end, so that no entry can write a line of its own; an entry too long for a reader to take
// is left out with a message.
void write_settings_file(const std::filesystem::path& folder, const SettingsMap& values);

// Held by every read-modify-write of "settings.ini": the writers of this process (the settings
// store and the setup's task) take turns under one mutex, and the writers of all processes on
// the data folder under a lock on "settings.ini.lock" beside the file. A thread may take it again
// while it holds it (the outer hold keeps the folder it named).
class SettingsFileLock {
public:
    explicit SettingsFileLock(const std::filesystem::path& folder);
    ~SettingsFileLock();
    SettingsFileLock(const SettingsFileLock&) = delete;
    SettingsFileLock& operator=(const SettingsFileLock&) = delete;

private:
    std::unique_lock<std::recursive_mutex> hold_;
};

// Removes the temporary files that killed writers of "settings.ini" and "launcher.ini" left in
// the folder; never one of a writer that still runs.
void remove_abandoned_writes(const std::filesystem::path& folder);

// Claims the data folder for one running instance of the program: an exclusive lock on the
// folder itself that ends with the process. False, with a message for the user, when another
// instance holds it; a folder that does not exist (yet) or cannot be locked is not refused. Once
// claimed, the abandoned writes go.
bool claim_data_folder(const std::filesystem::path& folder, platform::PathLock& claim,
                       std::string& message);

struct UserSettings {
    std::filesystem::path disc_image = "disc.iso";  // relative: inside the data folder
};

UserSettings load_settings(const std::filesystem::path& folder);
// Sets "disc_image" and keeps every other key of the file.
void save_settings(const std::filesystem::path& folder, const UserSettings& settings);

struct Installation {
    std::filesystem::path executable;
    std::filesystem::path disc_image;
    bool image_is_copy = false;
};

// An installation is a folder whose "EBOOT.ELF" is a regular file.
std::optional<Installation> find_installation(const std::filesystem::path& folder);

}  // namespace varnel::install
