/*
 * Examines a mod zip before installation and reports its metadata, size, installed state and the
 * reason for a refusal, if there is one. The manifest nearest the top fixes a prefix, the folder
 * inside the zip that becomes the mod's root; names are then judged relative to it. Cheap checks
 * on names and declared sizes come first, then a trial read of the files that would be unpacked,
 * and finally the rules for the mod's type. The first problem found is kept, since later steps run
 * or write only while the problem text is empty.
 */
#include "mods/mod_preview.h"

#include <algorithm>
#include <cstdint>
#include <system_error>
#include <utility>

#include "gpu/texpack/texture_pack_copy.h"
#include "mods/installed_mods.h"
#include "mods/zip_archive.h"
#include "settings/data_folder.h"

namespace varnel::tq::mods {

namespace fs = std::filesystem;

namespace {

// A name that ends in a slash gives an empty part, so folder entries never match a file name.
std::string last_part(std::string_view name) {
    std::size_t slash = name.rfind('/');
    return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

bool starts_with(std::string_view text, std::string_view start) {
    return text.substr(0, start.size()) == start;
}

using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const fs::path&)>;

// An empty probe means that the real disk query is used.
FreeSpaceProbe& free_space_probe() {
    // A test seam, set before any preview or install runs.
    static FreeSpaceProbe probe;
    return probe;
}

// Rounded to the nearest unit; small archives in KB, so that none shows as 0 MB.
std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kb = 1 << 10, mb = 1 << 20;
    // Adding half a unit before dividing rounds to nearest: 1536 bytes give (1536 + 512) / 1024 =
    // 2 KB.
    if (bytes < mb) return std::to_string((bytes + kb / 2) / kb) + " KB";
    // The remainder decides the rounding here, so no sum can overflow, even for a total close to
    // the 64-bit limit.
    return std::to_string(bytes / mb + (bytes % mb >= mb / 2)) + " MB";
}

// The name from its last dot; a leading dot alone is no extension.
std::string extension_of(const std::string& name) {
    std::size_t dot = name.rfind('.');
    // A file named just ".zip" therefore has no extension, and inspect_in refuses it.
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot);
}

}  // namespace

void set_free_space_probe(FreeSpaceProbe probe) { free_space_probe() = std::move(probe); }

// The fixed limit is tested before the disk, so an oversized archive is refused even when no mods
// folder is known.
std::string unpacked_size_problem(std::uint64_t bytes, const fs::path& mods_folder) {
    const std::string unpacked = "This zip would unpack to " + size_text(bytes) + ", ";
    if (bytes > max_unpacked_bytes)
        return unpacked + "more than the " + size_text(max_unpacked_bytes) +
               " a mod may take, so it was refused.";
    if (mods_folder.empty()) return {};
    const std::optional<std::uint64_t> free = free_space_probe()
                                                  ? free_space_probe()(mods_folder)
                                                  : gpu::texture_pack_free_space(mods_folder);
    // When the free space can't be determined, the check is skipped instead of refusing the mod.
    if (free && *free < bytes + unpack_headroom)
        return unpacked + "but the disk of the mods folder has " + size_text(*free) +
               " free, so it was refused. Free up space and try again.";
    return {};
}

std::string link_entry_problem(std::string_view name) {
    return "This zip holds a symbolic link (" + std::string(name) +
           "), which a mod may not contain, so it was refused.";
}

std::string damaged_entry_problem(std::string_view name) {
    return "This zip is damaged: " + std::string(name) +
           " does not unpack to what the zip records for it, so it was refused.";
}

// Gives the path below the mod's root: with the prefix "Pack/", "Pack/text/host.txt" becomes
// "text/host.txt". Entries outside the prefix, and the prefix folder itself, give nothing.
std::optional<std::string> unpacked_name(std::string_view entry_name, std::string_view prefix) {
    if (!safe_archive_path(entry_name) || !starts_with(entry_name, prefix)) return std::nullopt;
    entry_name.remove_prefix(prefix.size());
    if (entry_name.empty()) return std::nullopt;
    return std::string(entry_name);
}

bool safe_archive_path(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
    // A colon is refused anywhere in the name, which covers drive letters such as "C:".
    if (name.find(':') != std::string_view::npos) return false;
    std::size_t start = 0;
    // Compares whole path parts, split at either kind of slash: "a/../b" is refused but "a..b"
    // passes. The <= lets a trailing slash end in one empty part, where substr at the very end is
    // still valid.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

// Makes an id that can serve as a folder name: "..My  Mod!" becomes "my-mod". Letters are
// lower-cased, a run of blanks gives one hyphen, and other characters are dropped, so a name made
// up of those alone yields an empty id, which callers must handle.
std::string sanitize_id(std::string_view text) {
    std::string id;
    for (unsigned char c : text) {
        bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_';
        if (word)
            id += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
        else if (c == ' ' && !id.empty() && id.back() != '-')
            id += '-';
    }
    while (!id.empty() && (id.back() == '-' || id.back() == '.')) id.pop_back();
    std::size_t lead = 0;
    while (lead < id.size() && id[lead] == '.') ++lead;
    // Leading dots go, so an id of "." or ".." can't name the mods folder or its parent.
    id.erase(0, lead);
    if (id.size() > 64) id.resize(64);
    return id;
}

void find_manifest_in_zip(const ZipArchive& archive, std::string& prefix, std::string& text) {
    bool taken = false;
    const std::uint64_t n = archive.count();
    for (std::uint64_t i = 0; i < n; ++i) {
        ZipEntry entry;
        if (!archive.entry(i, entry)) continue;
        const std::string last = last_part(entry.name);
        if (ascii_lower(last) != "mod.json") continue;
        std::string folder = entry.name.substr(0, entry.name.size() - last.size());
        // The shortest folder text wins and a tie keeps the earlier entry: "a/mod.json" replaces
        // "a/b/mod.json", but not the other way round.
        if (taken && folder.size() >= prefix.size()) continue;
        taken = true;
        prefix = std::move(folder);
        std::string body;
        if (archive.read(i, max_manifest_bytes, body)) text = std::move(body);
    }
}

ModPreview inspect(const fs::path& path) {
    fs::path mods;
    // If the mods folder can't be determined, the path stays empty and the inspection goes on
    // without the disk-space and installed checks.
    try {
        mods = mods_root();
    } catch (...) {}
    return inspect_in(path, mods);
}

ModPreview inspect_in(const fs::path& path, const fs::path& mods_folder) {
    ModPreview preview;
    preview.zip = path;
    const std::string name = install::path_to_utf8(path.filename());
    // The error_code overloads report a failure as false instead of throwing.
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        preview.problem =
            name + " is a folder. Mods install from a .zip file: zip the folder and drop the .zip.";
        return preview;
    }
    // Compared in lower case, so "Pack.ZIP" is accepted.
    if (ascii_lower(extension_of(name)) != ".zip") {
        preview.problem = name + " is not a .zip file. Mods install from a .zip file.";
        return preview;
    }
    ZipArchive archive;
    if (!archive.open(path)) {
        preview.problem =
            name + " could not be opened as a zip. It may be damaged or still downloading.";
        return preview;
    }
    std::string prefix, text;
    find_manifest_in_zip(archive, prefix, text);
    ModInfo& info = preview.info;
    // Without manifest text the info keeps its defaults, and the zip's file name supplies the name
    // and id below.
    if (!text.empty()) parse_manifest(text, info);
    const std::string ext = extension_of(name);
    const std::string stem = name.substr(0, name.size() - ext.size());
    if (info.name.empty()) info.name = stem;
    // Cleaned even when the manifest gives the id, because it becomes a folder name under the mods
    // folder further down.
    info.id = sanitize_id(info.id.empty() ? stem : info.id);

    bool pack = false, text_files = false, font_files = false;
    const std::uint64_t n = archive.count();
    for (std::uint64_t i = 0; i < n; ++i) {
        ZipEntry entry;
        if (!archive.entry(i, entry)) continue;
        // Checked for every readable entry, even outside the prefix, and before links and folders
        // are sorted out. A refusal here returns at once, with the counts incomplete and the
        // installed state unset.
        if (!safe_archive_path(entry.name)) {
            preview.problem = "This zip has a file that would land outside the mod's folder (" +
                              entry.name + "), so it was refused.";
            return preview;
        }
        if (entry.link) {
            preview.problem = link_entry_problem(entry.name);
            return preview;
        }
        if (entry.folder) continue;
        ++preview.file_count;
        // Declared sizes bound what each entry yields; a forged one must not wrap the sum.
        preview.total_bytes += std::min(entry.size, UINT64_MAX - preview.total_bytes);
        // Matches at any depth of the zip, whereas the text and font folders count only directly
        // below the prefix.
        if (ascii_lower(last_part(entry.name)) == "textures.ini") pack = true;
        if (starts_with(entry.name, prefix)) {
            const std::string rest =
                ascii_lower(std::string_view(entry.name).substr(prefix.size()));
            // Five is the length of "text/", so at least one character must follow it.
            if (starts_with(rest, "text/") && rest.size() > 5) text_files = true;
            if (starts_with(rest, "font/")) font_files = true;
        }
    }
    // Only fills a gap: a type declared in the manifest stands, even if the zip also holds a
    // textures.ini.
    if (info.type.empty() && pack) info.type = "texture";

    const std::string game = profile_game_id();
    std::string& problem = preview.problem;
    // An archive too large to unpack is refused first: what it holds matters no more.
    problem = unpacked_size_problem(preview.total_bytes, mods_folder);
    // Every file the install unpacks is read through as the install reads it, so that a damaged
    // one is refused here and not half way through the install.
    for (std::uint64_t i = 0; problem.empty() && i < n; ++i) {
        ZipEntry entry;
        if (!archive.entry(i, entry) || entry.folder || !unpacked_name(entry.name, prefix))
            continue;
        // The callback discards the data and asks for more; only the result of the extraction
        // matters.
        if (!archive.extract(i, [](const char*, std::size_t) { return true; }))
            problem = damaged_entry_problem(entry.name);
    }
    if (problem.empty()) {
        if (info.id.empty()) {
            problem = "This mod has no usable id or file name.";
        } else if (preview.file_count == 0) {
            // Entries that are folders aren't counted, so a zip holding nothing else also ends up
            // here.
            problem = "This zip is empty.";
        } else if (!info.game_id.empty() && !equals_ignoring_case(info.game_id, game)) {
            problem = "This mod is made for " + info.game_id + ", not " + game + ".";
        } else if (!info.type.empty()) {
            // The general rules come first; the checks on the zip's contents below run only when
            // those pass.
            problem = validate(info);
            if (problem.empty() && info.type == "texture" && !pack)
                problem = "This texture mod has no textures.ini inside.";
            else if (problem.empty() && info.type == "text" && !text_files)
                problem =
                    font_files
                        ? "This text mod only has a font\\ folder. Text mods need a text\\ "
                          "folder with at least one file next to their mod.json (a "
                          "text\\host.txt on its own is enough)."
                        : "This text mod has no files in a text\\ folder next to its mod.json.";
        } else {
            problem =
                "This zip has no mod.json and no textures.ini, so the launcher can't tell what "
                "kind of mod it is.";
        }
    }
    // Runs even when a problem was found above, so a refused zip can still show which version is
    // installed.
    if (!info.id.empty() && !mods_folder.empty()) {
        const fs::path copy = mods_folder / install::path_from_utf8(info.id);
        if (fs::is_directory(copy, ec)) {
            preview.installed = true;
            preview.installed_version = read_manifest(copy).version;
        } else if (fs::exists(copy, ec) && problem.empty()) {
            // An id naming a file of the mods folder (the enabled list itself) would have the
            // install replace that file.
            problem = "This mod has no usable id or file name.";
        }
    }
    return preview;
}

}  // namespace varnel::tq::mods
