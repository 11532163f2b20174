#pragma once
// What a mod ZIP would install, judged before anything is unpacked.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "mods/mod_manifest.h"

namespace varnel::tq::mods {

class ZipArchive;

struct ModPreview {
    std::filesystem::path zip;
    ModInfo info;
    std::uint64_t file_count = 0;
    std::uint64_t total_bytes = 0;
    std::string installed_version;
    bool installed = false;
    std::string problem;

    bool ok() const { return problem.empty(); }
};

// A larger mod.json counts as one that could not be extracted.
inline constexpr std::size_t max_manifest_bytes = 1 << 20;

ModPreview inspect(const std::filesystem::path& path);
// The same with the mods folder given (where the installed copy is looked for).
ModPreview inspect_in(const std::filesystem::path& path, const std::filesystem::path& mods_folder);
void find_manifest_in_zip(const ZipArchive& archive, std::string& prefix, std::string& text);
bool safe_archive_path(std::string_view name);
std::string sanitize_id(std::string_view text);

}  // namespace varnel::tq::mods
