#pragma once
// What a mod ZIP would install, judged before anything is unpacked.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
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
// The most a mod's files may take unpacked, all together; a larger archive is refused.
inline constexpr std::uint64_t max_unpacked_bytes = std::uint64_t{4} << 30;
// Room an install leaves free on the disk beyond the mod's files.
inline constexpr std::uint64_t unpack_headroom = std::uint64_t{64} << 20;

// Why an archive that unpacks to `bytes` cannot go into the mods folder (over the limit, or more
// than its disk has free); empty when it fits. An unknown folder or free space checks the limit
// alone.
std::string unpacked_size_problem(std::uint64_t bytes, const std::filesystem::path& mods_folder);
// The refusal of an archive holding a symbolic link, which could point anywhere once unpacked.
std::string link_entry_problem(std::string_view name);
// The refusal of an archive whose entry does not unpack to what the archive records for it.
std::string damaged_entry_problem(std::string_view name);
// Where the install puts an entry, relative to the mod's folder, given the folder of the archive
// that holds mod.json; nothing for an entry it leaves out.
std::optional<std::string> unpacked_name(std::string_view entry_name, std::string_view prefix);
// Test seam: the free space of the disk holding a folder (nothing: unknown); empty for the
// system's answer.
void set_free_space_probe(
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> probe);

ModPreview inspect(const std::filesystem::path& path);
// The same with the mods folder given (where the installed copy is looked for).
ModPreview inspect_in(const std::filesystem::path& path, const std::filesystem::path& mods_folder);
void find_manifest_in_zip(const ZipArchive& archive, std::string& prefix, std::string& text);
bool safe_archive_path(std::string_view name);
std::string sanitize_id(std::string_view text);

}  // namespace varnel::tq::mods
