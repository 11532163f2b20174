#pragma once
// The state of an open pack, shared by the files that read, open and search it.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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

    // Background decoding. queue_mutex guards queue, decoded_bytes and stopping; the condition
    // variables are used with it. The queue does not own: by_name keeps every replacement alive.
    std::mutex queue_mutex;
    std::condition_variable work_cv;
    std::condition_variable budget_cv;
    std::condition_variable decoded_cv;
    std::deque<Replacement*> queue;
    std::vector<std::thread> loaders;
    bool stopping = false;
    std::uint64_t decoded_bytes = 0;

    // The scene cache; only the owner thread touches it.
    std::unordered_map<std::uint64_t, std::vector<TexturePack::SceneImage>> scenes;
    std::filesystem::path scene_cache_file;
    std::uint64_t current_scene = 0;
    std::uint64_t remembered = 0;
    bool scenes_dirty = false;
};

// A new replacement for an image name of the pack.
std::shared_ptr<Replacement> make_replacement(const std::filesystem::path& folder,
                                              const std::string& name);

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
