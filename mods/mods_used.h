#pragma once
// "mods-used.txt": the mods that were on when the game's save was last written or loaded, so that
// a later start with another set of save-changing mods can warn first.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::tq::mods_used {

struct Mod {
    std::string id;
    std::string version;
    std::string name;
    bool affects_save = false;
};

struct Difference {
    std::vector<std::string> added;
    std::vector<std::string> removed;
    bool any() const { return !added.empty() || !removed.empty(); }
};

inline constexpr std::uintmax_t max_record_bytes = 262144;

std::string format(const std::vector<Mod>& mods);
std::optional<std::vector<Mod>> parse(std::string_view text);
std::optional<std::vector<Mod>> read(const std::filesystem::path& file);
bool write(const std::filesystem::path& file, const std::vector<Mod>& mods);
// The record beside the memory-stick root folder passed in.
std::filesystem::path file_for(const std::filesystem::path& memory_stick_root);
Difference compare(const std::optional<std::vector<Mod>>& recorded, const std::vector<Mod>& now);

}  // namespace varnel::tq::mods_used
