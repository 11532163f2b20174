#include "savedata/save_folder_swap.h"

#include <algorithm>
#include <vector>

#include "platform/file_sync.h"

namespace varnel::savedata {
namespace {

namespace fs = std::filesystem;

// A folder holding this file is a complete save: the store writes it into a save last.
constexpr std::string_view completion_file = "PARAM.SFO";
constexpr std::string_view temporary_suffix = ".tmp";

SaveSwapSeams& seams() {
    // Test seams, set before the store is used; the process's as the folders on disk are.
    static SaveSwapSeams instance;
    return instance;
}

void step(std::string_view name, std::string_view detail = {}) {
    if (!seams().after_step) return;
    if (detail.empty()) {
        seams().after_step(name);
    } else {
        seams().after_step(std::string(name) + " " + std::string(detail));
    }
}

fs::path sibling(const fs::path& folder, std::string_view suffix) {
    return folder.parent_path() / ("." + folder.filename().string() + std::string(suffix));
}

fs::path parent_of(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// Anything at all under that name, a dangling link included.
bool present(const fs::path& path) {
    std::error_code ec;
    const fs::file_type type = fs::symlink_status(path, ec).type();
    return type != fs::file_type::not_found && type != fs::file_type::none;
}

bool complete_save(const fs::path& folder) {
    std::error_code ec;
    return fs::is_directory(folder, ec) && fs::is_regular_file(folder / completion_file, ec);
}

// Creates the folder's missing ancestors and makes each new entry durable in its parent.
std::error_code create_parents(const fs::path& parent) {
    std::vector<fs::path> missing;
    for (fs::path p = parent; !p.empty() && !present(p); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return ec;
    for (const fs::path& created : missing) {
        if (std::error_code synced = platform::sync_path(parent_of(created))) return synced;
    }
    return {};
}

// Brings one entry of the old save into the new folder. Files are hard-linked where the file
// system allows (no copy, and the old folder stays whole), copied elsewhere; folders are carried
// entry by entry; links stay links. Other kinds of entries are not part of a save and are left.
std::error_code carry(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(from, ec);
    if (ec) return ec;
    if (fs::is_symlink(status)) {
        fs::copy_symlink(from, to, ec);
        return ec;
    }
    if (fs::is_regular_file(status)) {
        fs::create_hard_link(from, to, ec);
        if (ec) {
            ec.clear();
            fs::copy_file(from, to, ec);
        }
        return ec ? ec : platform::sync_path(to);
    }
    if (!fs::is_directory(status)) return {};
    fs::create_directory(to, ec);
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        if (std::error_code inner = carry(it->path(), to / it->path().filename())) return inner;
    }
    return ec ? ec : platform::sync_path(to);
}

std::string failure(std::string_view what, const fs::path& path, const std::error_code& ec) {
    return std::string(what) + " " + path.string() + ": " + ec.message();
}

// Builds the new save in `staging`: the old save's other entries first, then each new file
// through a temporary name, exactly as the files would replace each other in the folder itself,
// and the folder flushed last.
bool build_staging(const fs::path& folder, const fs::path& staging,
                   std::span<const NewSaveFile> files, std::string& error) {
    std::error_code ec;
    if (!fs::create_directory(staging, ec)) {
        if (!ec) ec = std::make_error_code(std::errc::file_exists);
        error = failure("cannot create", folder, ec);
        return false;
    }
    step("staging created");

    const auto written = [&](const std::string& name) {
        return std::any_of(files.begin(), files.end(),
                           [&](const NewSaveFile& file) { return file.name == name; });
    };
    if (fs::is_directory(folder, ec)) {
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (written(name)) continue;
            if (std::error_code carried = carry(it->path(), staging / name)) {
                error = "cannot keep " + name + " of the old save: " + carried.message();
                return false;
            }
            step("kept", name);
        }
        if (ec) {
            error = failure("cannot read", folder, ec);
            return false;
        }
    }

    for (const NewSaveFile& file : files) {
        const fs::path temporary = staging / (file.name + std::string(temporary_suffix));
        // A carried temporary file is a hard link into the old save: writing through it would
        // change the old save too. A folder in the way makes the write fail, as it always did.
        if (!fs::is_directory(fs::symlink_status(temporary, ec))) fs::remove(temporary, ec);
        if (platform::write_file_synced(temporary, file.bytes)) {
            error = "cannot write " + file.name;
            return false;
        }
        step("wrote", temporary.filename().string());
        fs::rename(temporary, staging / file.name, ec);
        if (ec) {
            error = "cannot write " + file.name;
            return false;
        }
        step("renamed", file.name);
    }
    if ((ec = platform::sync_path(staging))) {
        error = failure("cannot write", folder, ec);
        return false;
    }
    step("staging flushed");
    return true;
}

// Puts the complete staging folder in the save folder's place. Afterwards `old` names what is
// left of the previous save (nothing for a first write).
bool swap_in(const fs::path& folder, const fs::path& staging, fs::path& old, std::string& error) {
    std::error_code ec;
    if (!present(folder)) {
        fs::rename(staging, folder, ec);
        if (ec) {
            error = failure("cannot replace", folder, ec);
            return false;
        }
        step("moved in");
        return true;
    }
    if (!seams().without_exchange) {
        switch (platform::exchange_paths(staging, folder, ec)) {
        case platform::ExchangeResult::exchanged:
            old = staging;
            step("exchanged");
            return true;
        case platform::ExchangeResult::failed:
            error = failure("cannot replace", folder, ec);
            return false;
        case platform::ExchangeResult::unsupported: break;
        }
    }
    // Two renames, old folder first: a kill between them leaves the old save aside with its own
    // folder missing, which recovery moves back.
    const fs::path aside = aside_folder(folder);
    fs::rename(folder, aside, ec);
    if (ec) {
        error = failure("cannot replace", folder, ec);
        return false;
    }
    step("moved aside");
    fs::rename(staging, folder, ec);
    if (ec) {
        error = failure("cannot replace", folder, ec);
        std::error_code ignored;
        fs::rename(aside, folder, ignored);
        return false;
    }
    old = aside;
    step("moved in");
    return true;
}

}  // namespace

fs::path staging_folder(const fs::path& folder) { return sibling(folder, ".new"); }
fs::path aside_folder(const fs::path& folder) { return sibling(folder, ".old"); }

void recover_save_folder(const fs::path& folder) {
    std::error_code ec;
    // A staging folder never holds the only copy: before the swap the save folder (or, mid-way
    // through two renames, the aside folder) still has the old save; after it, it holds the old.
    const fs::path staging = staging_folder(folder);
    if (present(staging)) {
        fs::remove_all(staging, ec);
        step("staging removed");
    }
    const fs::path aside = aside_folder(folder);
    if (!present(aside)) return;
    if (!present(folder)) {
        fs::rename(aside, folder, ec);
        if (!ec) platform::sync_path(parent_of(folder));
        step("aside moved back");
    } else if (complete_save(folder)) {
        fs::remove_all(aside, ec);
        step("aside removed");
    }
}

bool replace_save_folder(const fs::path& folder, std::span<const NewSaveFile> files,
                         std::string& error) {
    std::error_code ec;
    if ((ec = create_parents(parent_of(folder)))) {
        error = failure("cannot create", folder, ec);
        return false;
    }
    if (present(folder) && !fs::is_directory(folder, ec)) {
        error = failure("cannot create", folder, std::make_error_code(std::errc::file_exists));
        return false;
    }
    const fs::path staging = staging_folder(folder);
    fs::path old;
    if (!build_staging(folder, staging, files, error) || !swap_in(folder, staging, old, error)) {
        std::error_code ignored;
        if (present(staging)) fs::remove_all(staging, ignored);
        return false;
    }
    // The swap must be on the disk before the old save goes.
    ec = platform::sync_path(parent_of(folder));
    step("parent flushed");
    if (!old.empty()) {
        std::error_code ignored;
        fs::remove_all(old, ignored);
        step("old removed");
    }
    if (ec) {
        error = failure("cannot write", folder, ec);
        return false;
    }
    return true;
}

std::mutex& save_folder_lock() {
    // Guards the folders on disk, which every thread of the process shares.
    static std::mutex lock;
    return lock;
}

void set_save_swap_seams(SaveSwapSeams seams_in) { seams() = std::move(seams_in); }

}  // namespace varnel::savedata
