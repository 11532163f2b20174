#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "mods/mod_store.h"
#include "mods/zip_archive.h"
#include "platform/file_sync.h"
#include "settings/data_folder.h"
#include "settings/settings.h"

namespace varnel::tq::mods {

namespace fs = std::filesystem;

namespace {

std::string json_text(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

bool write_text_file(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    return static_cast<bool>(out);
}

constexpr std::string_view staging_prefix = ".incoming-";
constexpr std::string_view aside_prefix = ".replaced-";

struct InstallShared {
    std::mutex running;  // held by an install from its first step to its last
    InstallSeams seams;
};

// One per process, as the mods folder on disk is; the seams are set by tests before any install.
InstallShared& shared() {
    static InstallShared instance;
    return instance;
}

void step(std::string_view name) {
    if (shared().seams.after_step) shared().seams.after_step(name);
}

// Flushes every file and folder of the unpacked copy, the folder itself last, so that the copy
// put in place is on the disk before the old one goes.
std::error_code sync_tree(const fs::path& folder) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_symlink(type_ec)) continue;
        if (std::error_code synced = platform::sync_path(it->path())) return synced;
    }
    if (ec) return ec;
    return platform::sync_path(folder);
}

// Puts the complete staging folder in the target's place; afterwards `old` names what is left of
// the previous copy (nothing for a first install). The target is never missing for longer than
// the two renames of a file system that cannot exchange, and recovery moves the old copy back
// when a kill comes between them.
bool swap_in(const fs::path& target, const fs::path& staging, const fs::path& aside, fs::path& old,
             std::string& message) {
    std::error_code ec;
    if (!fs::exists(target, ec)) {
        fs::rename(staging, target, ec);
        if (ec) {
            message = "Could not put the mod in place: " + ec.message();
            return false;
        }
        step("moved in");
        return true;
    }
    if (!shared().seams.without_exchange) {
        switch (platform::exchange_paths(staging, target, ec)) {
        case platform::ExchangeResult::exchanged:
            old = staging;
            step("exchanged");
            return true;
        case platform::ExchangeResult::failed:
            message = "Could not replace the installed copy: " + ec.message();
            return false;
        case platform::ExchangeResult::unsupported: break;
        }
    }
    fs::rename(target, aside, ec);
    if (ec) {
        message = "Could not replace the installed copy: " + ec.message();
        return false;
    }
    step("moved aside");
    fs::rename(staging, target, ec);
    if (ec) {
        message = "Could not put the mod in place: " + ec.message();
        std::error_code back;
        fs::rename(aside, target, back);
        return false;
    }
    old = aside;
    step("moved in");
    return true;
}

// Puts the mods folder in order after installs that stopped part way (a kill, a power cut): a
// staging folder never holds the only copy and goes; a copy set aside goes back when its mod's
// folder is missing and goes when the mod is in place.
void recover_locked(const fs::path& root) {
    std::error_code ec;
    std::vector<std::pair<fs::path, std::string>> leftovers;
    for (fs::directory_iterator it(root, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string name = install::path_to_utf8(it->path().filename());
        if (name.starts_with(staging_prefix) || name.starts_with(aside_prefix))
            leftovers.emplace_back(it->path(), name);
    }
    bool moved = false;
    for (const auto& [path, name] : leftovers) {
        std::error_code entry_ec;
        if (name.starts_with(staging_prefix)) {
            fs::remove_all(path, entry_ec);
            step("staging removed");
            continue;
        }
        const fs::path target = root / install::path_from_utf8(name.substr(aside_prefix.size()));
        if (!fs::exists(target, entry_ec)) {
            fs::rename(path, target, entry_ec);
            moved = !entry_ec || moved;
            step("aside moved back");
        } else {
            fs::remove_all(path, entry_ec);
            step("aside removed");
        }
    }
    if (moved) platform::sync_path(root);
}

}  // namespace

void set_install_seams(InstallSeams seams) { shared().seams = std::move(seams); }

void recover_interrupted_installs(const fs::path& root) {
    // An install running on a worker owns its leftovers: they are not leftovers yet.
    std::unique_lock running(shared().running, std::try_to_lock);
    if (!running.owns_lock()) return;
    recover_locked(root);
}

std::size_t write_zip_chunk(std::ostream& out, std::uint64_t, const void* data,
                            std::size_t length) {
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(length));
    return out ? length : 0;
}

bool path_inside(const fs::path& folder, const fs::path& target) {
    const fs::path a = folder.lexically_normal();
    const fs::path b = target.lexically_normal();
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi) {
        if (bi->empty() && std::next(bi) == b.end()) break;  // a trailing separator
        if (ai == a.end() || *ai != *bi) return false;
        ++ai;
    }
    return true;
}

bool install(const ModPreview& preview, InstallProgress& progress, std::string& message) {
    ZipArchive archive;
    if (!archive.open(preview.zip)) {
        message = "The zip could not be opened.";
        return false;
    }
    std::string prefix, manifest_text;
    find_manifest_in_zip(archive, prefix, manifest_text);

    const std::string& id = preview.info.id;
    fs::path root;
    try {
        root = mods_root();
    } catch (const std::exception& e) {
        message = std::string("Could not create the mods folder: ") + e.what();
        return false;
    }
    const fs::path target = root / install::path_from_utf8(id);
    const fs::path staging = root / install::path_from_utf8(".incoming-" + id);
    const fs::path aside = root / install::path_from_utf8(".replaced-" + id);
    std::error_code ec;
    // An id that names a file of the mods folder (the enabled list) is not a mod folder to replace.
    if (id.empty() || id[0] == '.' || (fs::exists(target, ec) && !fs::is_directory(target, ec))) {
        message = "This mod has no usable id or file name.";
        return false;
    }
    std::lock_guard running(shared().running);
    recover_locked(root);
    // The archive may have changed since its preview: what it unpacks to is judged again before
    // anything is written.
    std::uint64_t unpacked = 0;
    for (std::uint64_t i = 0, n = archive.count(); i < n; ++i) {
        ZipEntry entry;
        if (!archive.entry(i, entry)) continue;
        if (entry.link) {
            message = link_entry_problem(entry.name);
            return false;
        }
        if (entry.folder) continue;
        unpacked += std::min(entry.size, UINT64_MAX - unpacked);
    }
    if (std::string problem = unpacked_size_problem(unpacked, root); !problem.empty()) {
        message = std::move(problem);
        return false;
    }

    fs::remove_all(staging, ec);
    fs::create_directories(staging, ec);
    if (ec || !fs::is_directory(staging)) {
        message = "Could not create " + install::path_to_utf8(staging) + ": " + ec.message();
        return false;
    }
    auto fail = [&](std::string text) {
        message = std::move(text);
        std::error_code ignored;
        fs::remove_all(staging, ignored);
        return false;
    };

    progress.total = preview.total_bytes;
    const std::uint64_t n = archive.count();
    for (std::uint64_t i = 0; i < n; ++i) {
        ZipEntry entry;
        if (!archive.entry(i, entry)) continue;
        // Skipped files still count as done: the preview's total holds every file.
        auto skip = [&] {
            if (!entry.folder) progress.done += entry.size;
        };
        const std::optional<std::string> unpacked = unpacked_name(entry.name, prefix);
        if (!unpacked) {
            skip();
            continue;
        }
        const std::string& rest = *unpacked;
        const fs::path out_path = staging / install::path_from_utf8(rest);
        std::error_code dir_ec;
        if (entry.folder) {
            fs::create_directories(out_path, dir_ec);
            continue;
        }
        fs::create_directories(out_path.parent_path(), dir_ec);
        // Only regular files are made: whatever mode the entry carries is ignored.
        std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
        std::uint64_t offset = 0;
        bool written = static_cast<bool>(out);
        const bool read = written && archive.extract(i, [&](const char* data, std::size_t size) {
            std::size_t wrote = write_zip_chunk(out, offset, data, size);
            offset += size;
            written = wrote == size;
            return written;
        });
        if (read) {
            out.close();
            written = static_cast<bool>(out);
        }
        if (!written) return fail("Could not unpack " + rest + ". The disk may be full.");
        if (!read) return fail(damaged_entry_problem(entry.name));
        progress.done += entry.size;
    }

    const std::string& type = preview.info.type;
    if (type == "texture") {
        const gpu::TexturePackCheck pack = resolve_texture_pack(staging);
        if (!pack.found()) return fail("No texture pack was found inside the zip.");
        if (!pack.problem.empty())
            return fail("The texture pack inside doesn't load: " + pack.problem);
        if (!write_text_file(staging / ".type-textures", "\n"))
            return fail("Could not unpack .type-textures. The disk may be full.");
    } else if (type == "text") {
        std::string problem = check_text_folder(staging);
        if (!problem.empty()) return fail(problem);
    }
    if (!fs::exists(staging / "mod.json", ec)) {
        const std::string line = "{\"id\": \"" + json_text(id) + "\", \"name\": \"" +
                                 json_text(preview.info.name) + "\", \"type\": \"" +
                                 json_text(type) + "\", \"api_version\": 1}\n";
        if (!write_text_file(staging / "mod.json", line))
            return fail("Could not unpack mod.json. The disk may be full.");
    }

    if (std::error_code synced = sync_tree(staging))
        return fail("Could not unpack the mod: " + synced.message() + ".");
    step("staging flushed");
    // The old copy stays whole until the new one is in place.
    fs::path old;
    if (!swap_in(target, staging, aside, old, message)) {
        std::error_code ignored;
        if (fs::exists(staging, ignored)) fs::remove_all(staging, ignored);
        return false;
    }
    // The swap must be on the disk before the old copy goes.
    const std::error_code root_synced = platform::sync_path(root);
    step("folder flushed");
    if (!old.empty()) {
        fs::remove_all(old, ec);
        step("old removed");
    }
    if (root_synced) {
        message = "Could not put the mod in place: " + root_synced.message();
        return false;
    }

    std::printf("[mods] installed %s %s into %s\n", id.c_str(), preview.info.version.c_str(),
                install::path_to_utf8(target).c_str());
    std::fflush(stdout);
    // The archive may have changed since its preview: the bar ends full either way.
    progress.done = progress.total.load();
    // Whether it holds the pack in use is the main thread's question: it owns the settings.
    if (type == "texture") progress.reenable_due = true;
    return true;
}

bool finish_install(const ModPreview& preview) {
    const fs::path target = mods_root() / install::path_from_utf8(preview.info.id);
    const std::string folder = settings::current().texture_pack_folder;
    if (folder.empty() || !path_inside(install::path_from_utf8(folder), target)) return false;
    InstalledMod mod;
    static_cast<ModInfo&>(mod) = read_manifest(target);
    mod.folder = target;
    std::string message;
    set_enabled(mod, true, message);
    return true;
}

}  // namespace varnel::tq::mods
