#pragma once
// The mods folder: the installed mods with their state, problems and notices, and the list of
// the ids that are on ("enabled.txt", one id a line, in load order).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/texpack/texture_pack_check.h"
#include "mods/mod_manifest.h"

namespace varnel::tq::mods {

struct InstalledMod : ModInfo {
    std::filesystem::path folder;
    std::filesystem::path content_folder;
    bool enabled = false;
    std::int32_t position = -1;
    std::string problem;
    std::vector<std::string> notices;
};

std::filesystem::path mods_root();
std::vector<InstalledMod> installed();
// The same scan over a given mods folder.
std::vector<InstalledMod> installed_in(const std::filesystem::path& root);

gpu::TexturePackCheck resolve_texture_pack(const std::filesystem::path& folder);
std::string check_text_folder(const std::filesystem::path& folder);

std::filesystem::path enabled_list_path();
std::vector<std::string> read_enabled_list();
bool write_enabled_list(const std::vector<std::string>& ids);
std::vector<std::string> read_enabled_list_from(const std::filesystem::path& file);
bool write_enabled_list_to(const std::filesystem::path& file, const std::vector<std::string>& ids);
std::vector<std::string> parse_enabled_list(std::string_view text);

}  // namespace varnel::tq::mods
