#pragma once
// The state of an open pack, shared by the files that read, open and search it.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gpu/texpack/texture_pack.h"

namespace varnel::gpu {

using TexturePackEntries = std::unordered_map<TexturePackKey, std::string, TexturePackKeyHash>;
using TexturePackFilters =
    std::unordered_map<TexturePackKey, ReplacementFilter, TexturePackKeyHash>;

struct TexturePack::Impl {
    std::filesystem::path folder;
    TexturePackOptions options;
    std::vector<std::string> games;
    TexturePackEntries entries;  // an empty name keeps the game's texture
    TexturePackFilters filters;
    std::unordered_map<std::string, std::shared_ptr<Replacement>> by_name;

    std::unordered_map<std::string, std::filesystem::path> file_index;  // lower-cased relative path
    bool file_index_built = false;
    std::mutex file_index_mutex;
};

// Calls on_line with each line of a file (LF-terminated, the LF removed) until it returns false.
// False when the file cannot be opened or read.
bool read_lines(const std::filesystem::path& file,
                const std::function<bool(std::string_view)>& on_line);

// The lines of the [games] section as (key, value) pairs, both trimmed, in file order.
struct GamesLine {
    std::string key;
    std::string value;
};
bool read_games_section(const std::filesystem::path& ini, std::vector<GamesLine>& lines);

}  // namespace varnel::gpu
