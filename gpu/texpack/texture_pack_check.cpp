// Pack location and the pack check: the folder in use, finding a pack inside a chosen folder,
// the verdict sentences and the listing of a pack's files.

#include "gpu/texpack/texture_pack_check.h"

#include <algorithm>
#include <array>
#include <set>
#include <system_error>

#include "gpu/texpack/texture_pack.h"
#include "gpu/texpack/texture_pack_text.h"
#include "platform/file_ops.h"
#include "profile/env.h"
#include "settings/data_folder.h"

namespace fs = std::filesystem;
using varnel::install::path_from_utf8;
using varnel::install::path_to_utf8;

namespace varnel::gpu {
namespace {

// Folders that may not be read are passed over as if empty instead of ending the walk with an
// error.
constexpr auto walk_options = fs::directory_options::skip_permission_denied;

// Compares ranges directly, so the result does not depend on the locale.
bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// An error while asking counts as no: a file whose status cannot be read is treated like a missing
// one.
bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool is_folder(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.is_directory(ec);
}

// Direct subfolders holding a textures.ini, sorted by path.
std::vector<fs::path> pack_subfolders(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(folder, walk_options, ec);
    // increment(ec) reports an error where ++ would throw. A failed step ends the walk and keeps
    // what was found so far.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (is_folder(*it) && is_regular(it->path() / "textures.ini")) found.push_back(it->path());
    }
    // Directory order is unspecified; sorting makes locate_texture_pack pick the same folder each
    // time when several list the game.
    std::sort(found.begin(), found.end());
    return found;
}

// Goes down one name at a time, ignoring case. A step that finds nothing gives an empty path,
// which find_child_folder passes through, so the result is empty unless the whole chain exists.
fs::path child_path(const fs::path& folder, std::initializer_list<std::string_view> names) {
    fs::path at = folder;
    for (const std::string_view name : names) at = find_child_folder(at, name);
    return at;
}

}  // namespace

// Four ASCII letters of either case and then five digits, such as ABCD12345. The length test must
// come first, because the ranges below start at offset 4.
bool looks_like_disc_id(std::string_view text) {
    if (text.size() != 9) return false;
    return std::all_of(text.begin(), text.begin() + 4, is_ascii_letter) &&
           std::all_of(text.begin() + 4, text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool contains_ignoring_case(const std::vector<std::string>& list, std::string_view text) {
    const std::string wanted = lowercase(text);
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& item) { return lowercase(item) == wanted; });
}

bool is_skipped_pack_name(std::string_view name) {
    // The empty test guards front(), which needs at least one character.
    if (name.empty() || name.front() == '.') return true;
    const std::string lower = lowercase(name);
    return lower == "thumbs.db" || lower == "desktop.ini";
}

// Judges by the extension alone, ignoring case: "A.PNG" counts, and the contents are not read.
bool is_texture_image_file(const fs::path& file) {
    static constexpr std::array<std::string_view, 6> extensions = {".png", ".dds", ".ktx2",
                                                                   ".zim", ".jpg", ".jpeg"};
    const std::string extension = lowercase(path_to_utf8(file.extension()));
    return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

// The number returned with the path tells where it came from: 2 for the environment, 1 for the
// setting, 0 for the default folder named by the game id under base.
TexturePackLocation texture_pack_location(const fs::path& base, std::string_view game_id,
                                          std::string_view folder_setting) {
    static constexpr std::array<std::string_view, 8> switch_words = {"0",   "1",  "on",   "off",
                                                                     "yes", "no", "true", "false"};
    if (const auto value = env("TEXTURE_PACK"); value && !value->empty()) {
        const std::string lower = lowercase(*value);
        // A switch word is not taken as a path, so "1" or "off" falls through to the setting and
        // then the default. A folder really named "on" has to be given as a longer path such as
        // "./on".
        if (std::find(switch_words.begin(), switch_words.end(), lower) == switch_words.end())
            return {path_from_utf8(*value), 2};
    }
    if (!folder_setting.empty()) return {path_from_utf8(folder_setting), 1};
    return {base / path_from_utf8(game_id), 0};
}

// An exact match returns at once; otherwise the first entry that differs only in letter case is
// used. On a case-sensitive file system "textures" therefore wins over "TEXTURES" when both exist,
// in whatever order they are listed.
fs::path find_child_folder(const fs::path& folder, std::string_view name) {
    if (folder.empty()) return {};
    const std::string lower = lowercase(name);
    fs::path by_case;
    std::error_code ec;
    fs::directory_iterator it(folder, walk_options, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (!is_folder(*it)) continue;
        const std::string entry_name = path_to_utf8(it->path().filename());
        if (entry_name == name) return it->path();
        if (by_case.empty() && lowercase(entry_name) == lower) by_case = it->path();
    }
    // After a read error even a match by case is given up, since an exact match may lie among the
    // entries not reached.
    if (ec) return {};
    return by_case;
}

// textures.zip counts too, so that a zipped pack is located and then gets its own explanation
// instead of "not found".
bool is_texture_pack_folder(const fs::path& folder) {
    if (folder.empty()) return false;
    return is_regular(folder / "textures.ini") || is_regular(folder / "textures.zip");
}

// Tries the folder itself, then the three usual places for the game id, and last any subfolder
// whose textures.ini lists the game; the first hit wins. An empty result leaves found_how and
// pack_disc_id as the caller passed them.
fs::path locate_texture_pack(const fs::path& folder, std::string_view game_id,
                             std::string& found_how, std::string& pack_disc_id) {
    if (is_texture_pack_folder(folder)) {
        found_how = "The folder holds textures.ini.";
        return folder;
    }
    const std::array<std::pair<fs::path, const char*>, 3> places = {{
        {child_path(folder, {"textures", game_id}), "Found in its textures folder."},
        {child_path(folder, {game_id}), "Found in the folder."},
        {child_path(folder, {"PSP", "TEXTURES", game_id}),
         "Found in an emulator's PSP/TEXTURES folder."},
    }};
    for (const auto& [place, how] : places) {
        if (is_texture_pack_folder(place)) {
            found_how = how;
            return place;
        }
    }
    // Only direct subfolders of these roots are looked at. A root that does not exist is an empty
    // path and is skipped below.
    const std::array<fs::path, 3> scanned = {folder, child_path(folder, {"textures"}),
                                             child_path(folder, {"PSP", "TEXTURES"})};
    for (const fs::path& root : scanned) {
        if (root.empty()) continue;
        for (const fs::path& sub : pack_subfolders(root)) {
            if (!contains_ignoring_case(texture_pack_games(sub / "textures.ini"), game_id))
                continue;
            const std::string name = path_to_utf8(sub.filename());
            found_how =
                "Found as " + name + ", whose textures.ini lists " + std::string(game_id) + ".";
            // Set only when the folder name has the form of a disc id: for game ABCD12345, a
            // folder WXYZ67890 that lists it gives WXYZ67890, while a folder "my-pack" leaves the
            // value alone.
            if (looks_like_disc_id(name)) pack_disc_id = name;
            return sub;
        }
    }
    return {};
}

std::string texture_pack_problem_text(std::string_view inspect_error) {
    // The cases are told apart by words in the message from TexturePack::inspect. If that wording
    // changes, they fall through to the general sentence at the end.
    if (lowercase(inspect_error).find("hash = quick") != std::string::npos) {
        return "The pack uses the old \"quick\" hash, which is not supported. Only packs that "
               "use xxh64 or xxh32 work.";
    }
    if (inspect_error.find("zipped") != std::string_view::npos) {
        return "The pack is zipped (textures.zip). Unpack it first, then choose the unpacked "
               "folder.";
    }
    return "textures.ini cannot be used: " + std::string(inspect_error);
}

// Error is written only when the walk fails, so callers pass it in empty and test it afterwards;
// the files gathered up to the failure are still returned.
std::vector<TexturePackFile> list_texture_pack_files(const fs::path& folder, std::string& error) {
    std::vector<TexturePackFile> files;
    std::error_code ec;
    const fs::path root = fs::weakly_canonical(folder, ec);
    // Saved now because the iterator below reuses ec.
    const bool root_known = !ec;
    fs::recursive_directory_iterator it(folder, walk_options, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_to_utf8(it->path().filename());
        if (is_skipped_pack_name(name)) {
            // Without this the walk would still go down into a skipped folder such as ".git" and
            // list its contents.
            if (is_folder(*it)) it.disable_recursion_pending();
            continue;
        }
        std::error_code status_ec;
        if (!it->is_regular_file(status_ec)) continue;
        TexturePackFile file;
        file.path = it->path();
        std::error_code file_ec;
        // Both sides are made canonical, so links or ".." in the chosen folder do not end up in
        // the relative name. If either step fails, relative stays empty but the file is still
        // listed.
        const fs::path canonical = fs::weakly_canonical(it->path(), file_ec);
        if (root_known && !file_ec) {
            file.relative = path_to_utf8(canonical.lexically_relative(root).generic_string());
            std::replace(file.relative.begin(), file.relative.end(), '\\', '/');
        }
        std::error_code size_ec;
        const std::uintmax_t size = platform::file_ops().file_size(it->path(), size_ec);
        // A file whose size cannot be read stays in the list with a marker value.
        file.size = size_ec ? TexturePackFile::unknown_size : size;
        files.push_back(std::move(file));
    }
    if (ec) error = "cannot read " + path_to_utf8(folder) + ": " + ec.message();
    std::sort(files.begin(), files.end(),
              [](const auto& a, const auto& b) { return a.relative < b.relative; });
    return files;
}

// Locates the pack, confirms that it is meant for the game, opens it for a summary and compares
// the images it names with the files present. Each step that fails sets problem and returns at
// once, so the counts are complete only when problem is empty.
TexturePackCheck check_texture_pack(const fs::path& folder, std::string_view game_id) {
    TexturePackCheck check;
    check.folder = folder;
    const std::string id(game_id);
    check.pack = locate_texture_pack(folder, game_id, check.found_how, check.pack_disc_id);
    if (check.pack.empty()) {
        bool zip_seen = false;
        std::error_code ec;
        fs::directory_iterator it(folder, walk_options, ec);
        for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
            // Looked for only to add a hint to the message; any .zip in the chosen folder is
            // enough.
            if (lowercase(path_to_utf8(it->path().extension())) == ".zip") zip_seen = true;
        }
        check.problem = "No texture pack for " + id +
                        " was found here. Choose the folder that holds textures.ini, or one that "
                        "holds it in textures/" +
                        id + ", " + id + " or PSP/TEXTURES/" + id + ".";
        if (zip_seen) check.problem += " A .zip file is not read: unpack it first.";
        return check;
    }

    const std::string pack_name = path_to_utf8(check.pack.filename());
    const std::vector<std::string> games = texture_pack_games(check.pack / "textures.ini");
    const bool named_for_game = lowercase(pack_name) == lowercase(game_id);
    // Either the folder name or the [games] list may vouch for the game. If neither does, a name
    // that is another disc id or a non-empty list is a refusal, while a pack with a free name and
    // no list is accepted.
    if (!named_for_game && !contains_ignoring_case(games, game_id)) {
        if (looks_like_disc_id(pack_name)) {
            check.problem = "This pack is for " + pack_name +
                            ", and its textures.ini does not list " + id +
                            " under [games], so its textures would not match this release.";
            return check;
        }
        if (!games.empty()) {
            check.problem = "This pack's textures.ini lists other games under [games] (" +
                            games.front() + (games.size() > 1 ? ", \u2026" : "") + ") but not " +
                            id + ".";
            return check;
        }
    } else if (!named_for_game && looks_like_disc_id(pack_name)) {
        // Covers a pack folder chosen directly, for which locate_texture_pack returns before it
        // looks at the name.
        check.pack_disc_id = pack_name;
    }

    TexturePackInfo info;
    std::string error;
    if (!TexturePack::inspect(check.pack, game_id, info, error)) {
        check.problem = texture_pack_problem_text(error);
        return check;
    }
    check.xxh64 = info.options.xxh64;
    check.ignore_address = info.options.ignore_address;
    check.entries = info.entries;
    // Reuses error, which the test below expects to be empty after a successful inspect.
    const std::vector<TexturePackFile> files = list_texture_pack_files(check.pack, error);
    if (!error.empty()) {
        check.problem = "The folder cannot be read completely: " + error;
        return check;
    }
    std::set<std::string> present;
    for (const TexturePackFile& file : files) {
        ++check.files;
        // size may hold the unknown_size marker, so the sum goes through counted_size.
        check.bytes += file.counted_size();
        if (is_texture_image_file(file.path)) ++check.images;
        // Lowercased here and in the lookup below, so an image listed as "UI/Font.png" is found as
        // "ui/font.png".
        present.insert(lowercase(file.relative));
    }
    for (const std::string& name : info.referenced) {
        if (present.count(lowercase(name)) != 0) continue;
        ++check.missing;
        // missing counts them all, but only the first three names are kept: five absent images
        // give a count of 5 and three examples, in the sorted order of referenced.
        if (check.missing_examples.size() < 3) check.missing_examples.push_back(name);
    }
    return check;
}

}  // namespace varnel::gpu
