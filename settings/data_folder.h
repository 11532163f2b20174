#pragma once
// The per-user data folder, the "settings.ini" file in it, and the setup's view of that file:
// the disc image it plays from and whether a folder holds an installed game.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace varnel::install {

// Key text to value text, in byte order of the keys.
using SettingsMap = std::map<std::string, std::string>;

inline constexpr const char* settings_file_name = "settings.ini";

// SKRQ_DATA_DIR when it is set and not empty (not created here), else the platform's per-user
// preference folder for the game profile's names (created when missing). Computed on every call.
// Throws when neither exists.
std::filesystem::path user_data_directory();

// Paths are byte strings on this platform: both pass the text through.
std::filesystem::path path_from_utf8(std::string_view text);
std::string path_to_utf8(const std::filesystem::path& path);

// A missing or unreadable file is an empty map.
SettingsMap read_settings_file(const std::filesystem::path& folder);
// Replaces folder / "settings.ini" through "settings.ini.part" and a rename; throws on failure.
// A key holding a line end is left out and a value is cut at its first line end, so that no
// entry can write a line of its own.
void write_settings_file(const std::filesystem::path& folder, const SettingsMap& values);

// Held by every read-modify-write of "settings.ini" in this process, so that the writers (the
// settings store and the setup's task) take turns and never share the temporary file.
std::recursive_mutex& settings_file_mutex();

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
