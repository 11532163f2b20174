#pragma once
// Where the texture pack in use lives, and whether a folder somebody points at holds a usable
// pack for the running game, both answered without opening a pack.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::gpu {

struct TexturePackLocation {
    std::filesystem::path folder;
    std::int32_t source = 0;  // 0 the default folder, 1 the folder setting, 2 the environment
};

struct TexturePackCheck {
    std::filesystem::path folder;  // what was checked
    std::filesystem::path pack;    // the pack found inside it; empty when none
    std::string found_how;         // where it was found
    std::string pack_disc_id;      // the pack folder's disc-id name when it is another release's
    std::string problem;           // the verdict; empty when the pack can be used
    bool xxh64 = true;
    bool ignore_address = false;
    std::uint64_t entries = 0;
    std::uint64_t images = 0;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::uint64_t missing = 0;
    std::vector<std::string> missing_examples;  // the first three, as the pack writes them

    bool found() const { return !pack.empty(); }
    bool ok() const { return !pack.empty() && problem.empty(); }
};

struct TexturePackFile {
    std::filesystem::path path;
    std::string relative;               // "/" separators; empty when it cannot be worked out
    std::uint64_t size = unknown_size;  // unknown_size when it cannot be read

    static constexpr std::uint64_t unknown_size = ~std::uint64_t{0};
    // What the file adds to a total: an unknown size adds nothing instead of wrapping it.
    std::uint64_t counted_size() const { return size == unknown_size ? 0 : size; }
};

// base: the data folder's "textures"; folder_setting: "video.texture_pack_folder".
TexturePackLocation texture_pack_location(const std::filesystem::path& base,
                                          std::string_view game_id,
                                          std::string_view folder_setting);
TexturePackCheck check_texture_pack(const std::filesystem::path& folder, std::string_view game_id);

std::filesystem::path locate_texture_pack(const std::filesystem::path& folder,
                                          std::string_view game_id, std::string& found_how,
                                          std::string& pack_disc_id);
// A direct subfolder by name: the exact name first, else the first that matches ignoring case.
std::filesystem::path find_child_folder(const std::filesystem::path& folder, std::string_view name);
bool is_texture_pack_folder(const std::filesystem::path& folder);
std::string texture_pack_problem_text(std::string_view inspect_error);
// Every file of the pack folder, recursively, without hidden and system files, sorted by
// relative path. The error text is left untouched on success.
std::vector<TexturePackFile> list_texture_pack_files(const std::filesystem::path& folder,
                                                     std::string& error);

bool is_texture_image_file(const std::filesystem::path& file);
bool is_skipped_pack_name(std::string_view name);
bool contains_ignoring_case(const std::vector<std::string>& list, std::string_view text);
bool looks_like_disc_id(std::string_view text);

}  // namespace varnel::gpu
