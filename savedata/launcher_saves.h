#pragma once
// What the launcher's save screens share with the running game: the memory-stick root and the
// game's own save key once the game has used it, a check that tells whether a folder holds a save
// of this game that the game can load, the search for save folders below a picked folder, a
// folder's summary, and the display label of a save folder name.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "savedata/bytes.h"

namespace varnel::savedata {

void set_memory_stick(const std::filesystem::path& root);
std::filesystem::path memory_stick();

// Keeps the key for this run only (never on disk), and only when the request names this game's
// save folder and the key is not all zero; a later key replaces an earlier one.
void remember_game_key(std::string_view game_name, const Block16& key);
std::optional<Block16> game_key();

// The game's save prefix ("save folder" of the profile).
std::string_view game_name();
bool is_game_save_name(std::string_view name);
// The label of one of the game's save folders; any other name is its own label.
std::string save_label(std::string_view folder_name);
// Local time, whole minutes shown: "YYYY-MM-DD HH:MM".
std::string timestamp_for_display(std::chrono::system_clock::time_point time);

struct SaveCheck {
    std::filesystem::path folder;
    std::string name;   // the folder's name, then PARAM.SFO's SAVEDATA_DIRECTORY once read
    std::string error;  // a display text; empty when the save is fine
    bool other_game = false;

    bool ok() const { return error.empty(); }
};

struct FolderSummary {
    bool present = false;
    std::uint64_t bytes = 0;
    std::chrono::system_clock::time_point newest{};
};

// Never throws: every problem becomes the check's error text.
SaveCheck check_save_folder(const std::filesystem::path& folder, const std::optional<Block16>& key);
// The folder itself when it is a save; otherwise the saves directly in the first of folder,
// folder/SAVEDATA and folder/PSP/SAVEDATA that has any, by path. Hidden folders are never saves.
std::vector<SaveCheck> find_saves(const std::filesystem::path& folder,
                                  const std::optional<Block16>& key);
// The regular files directly in the folder: their total size and newest last-write time.
FolderSummary summarize_folder(const std::filesystem::path& folder);

bool is_save_folder(const std::filesystem::path& folder);
std::optional<Bytes> read_whole_file(const std::filesystem::path& path);
std::string path_utf8(const std::filesystem::path& path);

}  // namespace varnel::savedata
