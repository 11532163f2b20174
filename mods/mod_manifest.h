#pragma once
// What a mod's "mod.json" says, read by a key locator over the raw text (not a JSON parser:
// every key is found on its own, first occurrence anywhere), and whether this build can use it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::tq::mods {

struct ModInfo {
    std::string id;
    std::string name;
    std::string version;
    std::string author;
    std::string description;
    std::string type;
    std::string game_id;
    std::string language;
    std::vector<std::string> requires_list;  // "requires" (a reserved word in C++20)
    std::vector<std::string> conflicts;
    std::int32_t api_version = 1;
    bool has_api_version = false;
    bool affects_save = false;
    std::int32_t load_order = 0;
    bool manifest_read = false;
};

inline constexpr std::int32_t mod_api_version = 1;

// Position of the first character of the key's value; empty when the key is absent.
std::optional<std::size_t> find_json_value(std::string_view text, std::string_view key);
// pos is at the opening quote; on return it is just past the closing one. An unterminated
// string reads as empty.
std::string read_json_string(std::string_view text, std::size_t& pos);

void parse_manifest(std::string_view text, ModInfo& info);
ModInfo read_manifest(const std::filesystem::path& folder);

bool uses_native_provider(std::string_view type);
std::string type_label(const std::string& type);
int type_rank(std::string_view type);
// The problem text; empty when the mod is usable (or has no type: callers say that themselves).
std::string validate(const ModInfo& info);

// The game profile's game id; empty when it has none.
std::string profile_game_id();
std::string ascii_lower(std::string_view text);
bool equals_ignoring_case(std::string_view a, std::string_view b);

}  // namespace varnel::tq::mods
