#pragma once
// The save store: find, size, load, write and delete save folders in the console's layout under
// <memory-stick root>/PSP/SAVEDATA. It knows nothing of guest memory; the save-data service and
// the launcher's save pages fill these records.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "savedata/bytes.h"

namespace varnel::savedata {

struct SaveFiles {
    std::string game_name;  // the game's save prefix
    std::string save_name;  // may be empty
    std::string file_name;  // the data file inside the folder
    std::optional<Block16> game_key;
};

struct SaveContents {
    Bytes data;  // plain
    std::string title;
    std::string savedata_title;
    std::string detail;
    std::uint32_t parental_level = 0;
    Bytes icon0;  // "ICON0.PNG"
    Bytes icon1;  // "ICON1.PMF"
    Bytes pic1;   // "PIC1.PNG"
    Bytes snd0;   // "SND0.AT3"
};

struct LoadResult {
    static constexpr std::int32_t loaded = 0;
    static constexpr std::int32_t no_data = 1;
    static constexpr std::int32_t broken = 2;

    std::int32_t status = no_data;
    SaveContents contents;  // the media fields stay empty
    std::string error;      // why the save is broken
};

// The rule every save's folder and file names follow: one plain path component (no separator,
// drive colon or NUL, not "." or "..").
bool is_plain_file_name(std::string_view name);

std::filesystem::path savedata_root(const std::filesystem::path& ms_root);
std::filesystem::path save_folder(const std::filesystem::path& ms_root, const SaveFiles& files);

// A save whose folder name (game name + save name) or data file name is not one plain path
// component, or whose folder name is hidden (starts with "."), is treated as absent by all of
// these; the first three look at the folder only and also take an empty data file name. Each
// first puts the save's folder in order after a write that was stopped part way.
bool save_exists(const std::filesystem::path& ms_root, const SaveFiles& files);
std::uint64_t save_size(const std::filesystem::path& ms_root, const SaveFiles& files);
bool delete_save(const std::filesystem::path& ms_root, const SaveFiles& files);
LoadResult load_save(const std::filesystem::path& ms_root, const SaveFiles& files);
// All or nothing for the whole folder: the new save (its files, each through a ".tmp" name, and
// the old save's files it does not replace) is built and flushed in a hidden sibling folder and
// then swapped in at once, so a failed or killed write leaves the old save as it was. On failure
// `error` says why.
bool write_save(const std::filesystem::path& ms_root, const SaveFiles& files,
                const SaveContents& contents, std::string& error);
// The same for a save of PARAM.SFO (and the media) without a data file; files.file_name is not
// used.
bool write_save_without_data(const std::filesystem::path& ms_root, const SaveFiles& files,
                             const SaveContents& contents, std::string& error);

}  // namespace varnel::savedata
