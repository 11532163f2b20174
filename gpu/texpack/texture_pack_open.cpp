// Opening a pack folder: the folder checks, textures.ini and the running game's extra file, the
// hash-named images, and the case-insensitive index of the pack's files.

#include <algorithm>
#include <exception>
#include <system_error>

#include "gpu/texpack/texture_pack_state.h"
#include "gpu/texpack/texture_pack_text.h"

namespace fs = std::filesystem;

namespace varnel::gpu {
namespace {

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// 24 hex digits, optionally followed by "_" and a one- or two-digit level.
bool is_hash_name(std::string_view stem) {
    // The length test comes first, so that index 24 exists when it is read. The characters after
    // "_" are not checked here; parse_texture_pack_key judges them in the scan.
    if (stem.size() != 24 && stem.size() != 26 && stem.size() != 27) return false;
    if (stem.size() > 24 && stem[24] != '_') return false;
    return std::all_of(stem.begin(), stem.begin() + 24, is_hex_digit);
}

// Uses the overload that does not throw; a path that cannot be examined counts as missing.
bool exists_here(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

}  // namespace

// Only stores the folder. The checks and the reading belong to parse.
TexturePack::TexturePack(fs::path folder) : impl_(std::make_unique<Impl>()) {
    impl_->folder = std::move(folder);
}

TexturePack::~TexturePack() {
    // The records are saved before the loaders go, and the loaders are joined before the
    // replacements they may still be decoding are freed.
    try {
        // An exception leaving a destructor would end the process, and it would also skip
        // stop_loaders.
        save_scenes();
    } catch (...) {}
    // Also reached for packs whose loaders were never started, such as those from inspect or a
    // failed parse, so it has to cope with that.
    stop_loaders();
}

std::uint64_t TexturePack::entry_count() const { return impl_->entries.size(); }

const TexturePackOptions& TexturePack::options() const { return impl_->options; }

// Parsing plus the loaders. If starting them throws, the pack is destroyed on return, and its
// destructor stops whatever had been started.
std::unique_ptr<TexturePack> TexturePack::open(const fs::path& folder, std::string_view game_id,
                                               std::string& error) {
    std::unique_ptr<TexturePack> pack = parse(folder, game_id, error);
    if (!pack) return nullptr;
    try {
        pack->start_loaders();
    } catch (const std::exception& e) {
        error = std::string("cannot start the texture loaders: ") + e.what();
        return nullptr;
    }
    return pack;
}

// The order sets the precedence: "textures.ini" first, then the game's file, which may override
// it, and the hash-named images last, which only fill gaps. On failure the result is null and the
// half-read pack is destroyed.
std::unique_ptr<TexturePack> TexturePack::parse(const fs::path& folder, std::string_view game_id,
                                                std::string& error) {
    // A pack is outside input: whatever goes wrong while reading it is its error text, so that
    // the renderer and the pack checks can report it instead of dying.
    try {
        std::unique_ptr<TexturePack> pack(new TexturePack(folder));
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            error = "no texture pack folder at " + folder.string();
            return nullptr;
        }
        const fs::path ini = folder / "textures.ini";
        const bool has_ini = exists_here(ini);
        // An archive is an error only when there is no "textures.ini" beside it; otherwise it is
        // ignored.
        if (!has_ini && exists_here(folder / "textures.zip")) {
            error =
                "zipped packs (textures.zip) are not supported; unpack it into " + folder.string();
            return nullptr;
        }
        // A folder without "textures.ini" is still a pack: the options keep their defaults and the
        // hash-named images supply the entries.
        if (has_ini) {
            if (!pack->load_ini(ini, false, error)) return nullptr;
            if (!pack->load_game_files(game_id, error)) return nullptr;
        }
        if (!pack->scan_hash_named_files(error)) return nullptr;
        if (pack->impl_->entries.empty()) {
            error = "no textures.ini and no hash-named images in " + folder.string();
            return nullptr;
        }
        return pack;
    } catch (const std::exception& e) {
        error = "cannot read " + folder.string() + ": " + e.what();
    } catch (...) {
        error = "cannot read " + folder.string();
    }
    return nullptr;
}

// Reads "textures.ini" a second time, now for the games section alone. If the running game has
// several lines, their files are loaded in order and the later ones win.
bool TexturePack::load_game_files(std::string_view game_id, std::string& error) {
    const fs::path ini = impl_->folder / "textures.ini";
    std::vector<GamesLine> lines;
    if (!read_games_section(ini, lines)) {
        error = "cannot read " + ini.string();
        return false;
    }
    for (GamesLine& line : lines) {
        // Recorded before the comparison, so the list holds the ids of the other games too. The
        // comparison itself is case-sensitive.
        impl_->games.push_back(line.key);
        if (line.key != game_id) continue;
        const std::string& value = line.value;
        // These values name no extra file; the main file has already been read by the time this
        // runs.
        if (value.empty() || value == "true" || value == "textures.ini") continue;
        // This ends the opening with an error, whereas a hash entry that points outside the pack
        // is only skipped with a warning.
        if (names_outside_pack(value)) {
            error = "textures.ini: [games] names a file outside the pack: " + value;
            return false;
        }
        // Packs are written on systems whose separator is a backslash.
        std::string relative = value;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        if (!load_ini(impl_->folder / relative, true, error)) return false;
    }
    return true;
}

// Looks at the top level of the folder only; images in subfolders need an entry in an ini file.
bool TexturePack::scan_hash_named_files(std::string& error) {
    // An unreadable folder must not open as a pack that silently lacks its images.
    auto failed = [&](const std::error_code& ec) {
        error = "cannot read " + impl_->folder.string() + ": " + ec.message();
        return false;
    };
    std::error_code ec;
    fs::directory_iterator it(impl_->folder, ec);
    if (ec) return failed(ec);
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return failed(ec);
        // A separate error code, so that one entry whose status cannot be read is skipped without
        // ending the scan.
        std::error_code status_ec;
        if (!it->is_regular_file(status_ec)) continue;
        const fs::path& path = it->path();
        if (lowercase(path.extension().string()) != ".png") continue;
        const std::string stem = path.stem().string();
        if (!is_hash_name(stem)) continue;
        TexturePackKey key;
        std::uint32_t mip = 0;
        if (!parse_texture_pack_key(stem, key, mip) || mip != 0) continue;
        // Leaves an existing key alone, so an ini entry wins over the image's file name, even an
        // entry with an empty name. The name is stored as spelled on disk.
        impl_->entries.try_emplace(key, path.filename().string());
    }
    // A failed increment turns the iterator into the end iterator, which leaves the loop without
    // passing the check inside it. This one catches that case.
    if (ec) return failed(ec);
    return true;
}

// Finds the file on disk for a pack name written in any case, or returns an empty path. The index
// is built on the first call, so files added to the folder later are not found.
fs::path TexturePack::resolve(std::string_view name) {
    Impl& pack = *impl_;
    if (!pack.file_index_built) {
        // Set before the walk, so a walk that fails is not repeated on every call.
        pack.file_index_built = true;
        std::error_code ec;
        const fs::path root = fs::weakly_canonical(pack.folder, ec);
        const bool root_known = !ec;
        fs::recursive_directory_iterator it(pack.folder, fs::directory_options::none, ec);
        // An error from opening or advancing ends the walk, and the files indexed so far remain
        // usable.
        for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
            std::error_code status_ec;
            if (!it->is_regular_file(status_ec)) continue;
            std::error_code file_ec;
            // Both sides are made canonical so that the relative path is the plain one from the
            // pack's root. "Hero/Face.PNG" is indexed as "hero/face.png", while the stored value
            // keeps the path as walked.
            const fs::path file = fs::weakly_canonical(it->path(), file_ec);
            const fs::path relative =
                root_known && !file_ec ? file.lexically_relative(root) : fs::path();
            // When two paths differ only in case the first one met is kept, and the order of the
            // walk is not specified.
            pack.file_index.try_emplace(lowercase(relative.generic_string()), it->path());
        }
    }
    const auto found = pack.file_index.find(lowercase(name));
    return found == pack.file_index.end() ? fs::path() : found->second;
}

// Reads a pack for a report without starting the loaders. The info is cleared first and filled
// only at the end, so a failure leaves it empty rather than half set.
bool TexturePack::inspect(const fs::path& folder, std::string_view game_id, TexturePackInfo& info,
                          std::string& error) {
    info = TexturePackInfo{};
    try {
        const std::unique_ptr<TexturePack> pack = parse(folder, game_id, error);
        if (!pack) return false;
        TexturePackInfo summary;
        summary.options = pack->impl_->options;
        summary.entries = pack->impl_->entries.size();
        summary.games = pack->impl_->games;
        for (const auto& [key, name] : pack->impl_->entries) {
            // Entries that keep the game's texture are in the entry count but name no file to
            // report.
            if (!name.empty()) summary.referenced.push_back(name);
        }
        std::sort(summary.referenced.begin(), summary.referenced.end());
        // Only neighbouring duplicates are removed, hence the sort before it: three entries naming
        // b, a and b are reported as a and b.
        summary.referenced.erase(std::unique(summary.referenced.begin(), summary.referenced.end()),
                                 summary.referenced.end());
        info = std::move(summary);
        return true;
    } catch (const std::exception& e) {
        error = "cannot read " + folder.string() + ": " + e.what();
    }
    return false;
}

}  // namespace varnel::gpu
