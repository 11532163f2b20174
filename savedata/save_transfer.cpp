/*
 * Copies save folders between the memory stick and folders elsewhere, in three flows: backup,
 * export and import. They share copy_save_files, and backup and import copy into a dot-named
 * folder beside the destination before moving it into place, so a half-finished copy never stands
 * under a save's own name. Export instead writes into a new, uniquely named folder and then has
 * the save store re-encrypt the saves it can. The game profile decides which saves are backed up
 * or exported. Failures come back as host text in the result, apart from those thrown while an
 * exported folder is listed.
 */
#include "savedata/save_transfer.h"

#include <time.h>

#include <algorithm>
#include <array>

#include "platform/file_ops.h"
#include "platform/file_sync.h"
#include "profile/game_profile.h"
#include "savedata/cipher.h"
#include "savedata/folder_moves.h"
#include "savedata/param_sfo.h"
#include "savedata/save_backups.h"
#include "savedata/save_store.h"
#include "uibase/text/host_text.h"

namespace varnel::savedata {
namespace {

namespace fs = std::filesystem;

// Files a save folder holds besides its one data file.
constexpr std::array<std::string_view, 5> media_files = {"PARAM.SFO", "ICON0.PNG", "ICON1.PMF",
                                                         "PIC1.PNG", "SND0.AT3"};

std::string text(std::string_view id) { return ui::host_text::get(id); }

std::string text(std::string_view id, std::vector<std::string> arguments) {
    return ui::host_text::format(id, arguments);
}

// A null name becomes an empty string, since building a std::string from a null pointer is
// undefined.
const char* display_name() {
    const char* name = game().display_name;
    return name != nullptr ? name : "";
}

// Also used on an export's root: the same PSP/SAVEDATA layout there is what lets load_save and
// write_save take that root as if it were a memory stick.
fs::path saves_folder(const fs::path& memory_stick_root) {
    return memory_stick_root / "PSP" / "SAVEDATA";
}

// Going through char8_t makes the path constructor read the bytes as UTF-8 instead of in the
// host's narrow encoding.
fs::path utf8_path(std::string_view text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// A missing path is no error, and a failed removal is not reported here.
void remove_tree(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// The link itself is examined, so a dangling link counts as an entry. unreadable_counts is the
// answer when the status cannot be read at all.
bool entry_exists(const fs::path& path, bool unreadable_counts) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    // An error code may accompany a plain "not found" as well, so the type has to be checked
    // before the error is taken to mean unreadable.
    if (ec && status.type() != fs::file_type::not_found) return unreadable_counts;
    return fs::exists(status);
}

// A destination inside a live save folder or a backups folder would copy that folder into
// itself: the text naming both, or empty when the destination lies elsewhere.
std::string inside_live_folder(const fs::path& memory_stick_root, const fs::path& destination,
                               const std::vector<std::string>& names) {
    const fs::path saves = saves_folder(memory_stick_root);
    std::vector<fs::path> guarded;
    for (const std::string& name : names) guarded.push_back(saves / utf8_path(name));
    guarded.push_back(saves / ".backup");
    // Only backup_root is used from this config, hence the empty arguments.
    guarded.push_back(auto_backup::make_config(memory_stick_root, "", "", 0).backup_root);
    for (const fs::path& folder : guarded)
        if (lies_within(destination, folder))
            return text("launcher.save.error.inside_save",
                        {path_utf8(destination), path_utf8(folder)});
    return {};
}

// The one regular file besides the media files; empty when there is none or more than one.
std::string only_data_file(const fs::path& folder) {
    // With PARAM.SFO, ICON0.PNG and DATA.BIN the result is DATA.BIN; one more regular file outside
    // the media list makes it empty. The comparison with the list is case-sensitive, so icon0.png
    // would count as data.
    std::string found;
    int count = 0;
    // Errors while reading the folder it just wrote reach the caller as exceptions.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = path_utf8(entry.path().filename());
        if (std::find(media_files.begin(), media_files.end(), name) != media_files.end()) continue;
        if (!entry.is_regular_file()) continue;
        if (++count > 1) return {};
        found = name;
    }
    return found;
}

}  // namespace

// Walks the profile's list, not the directory, so a folder the profile does not name is left out
// and the result keeps the profile's order.
std::vector<std::string> saves_to_back_up(const fs::path& memory_stick_root) {
    std::vector<std::string> names;
    const fs::path saves = saves_folder(memory_stick_root);
    for (const SaveFolder& folder : game().save_folders)
        if (folder.name != nullptr && is_save_folder(saves / utf8_path(folder.name)))
            names.emplace_back(folder.name);
    return names;
}

std::vector<std::string> backup_conflicts(const fs::path& memory_stick_root,
                                          const fs::path& destination) {
    std::vector<std::string> conflicts;
    for (std::string& name : saves_to_back_up(memory_stick_root))
        if (entry_exists(destination / utf8_path(name), false))
            conflicts.push_back(std::move(name));
    return conflicts;
}

// Compares what the paths resolve to, so two spellings of one folder, or a link to it, match. If
// either is missing the answer is false.
bool same_existing_folder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (!fs::exists(a, ec) || !fs::exists(b, ec)) return false;
    return fs::equivalent(a, b, ec) && !ec;
}

namespace {

// Flushes a copied save folder (its files, then the folder) before it is moved into place.
std::error_code sync_folder(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (const std::error_code synced = platform::sync_path(it->path())) return synced;
    // A failure to open or advance the iterator ends the loop quietly, so it must be looked at
    // before the folder counts as flushed.
    return ec ? ec : platform::sync_path(folder);
}

}  // namespace

// Copies only the top level: subfolders are skipped without an error. Files already in the
// destination are not cleared first, and a failure leaves the files copied so far, so callers that
// need an exact copy start from an empty folder and clean up themselves.
bool copy_save_files(const fs::path& source, const fs::path& destination, std::string& error) {
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) {
        error = text("launcher.save.error.cannot_create", {path_utf8(destination), ec.message()});
        return false;
    }
    fs::directory_iterator it(source, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        const fs::path name = it->path().filename();
        const fs::path target = destination / name;
        if (const std::error_code copied = platform::file_ops().copy_file(it->path(), target)) {
            error =
                text("launcher.save.error.cannot_copy", {path_utf8(it->path()), copied.message()});
            return false;
        }
        // Carrying over the modification time is best effort; its own error code keeps a failure
        // here from ending the copy.
        std::error_code time_ec;
        const fs::file_time_type time = fs::last_write_time(it->path(), time_ec);
        if (!time_ec) fs::last_write_time(target, time, time_ec);
    }
    if (ec) {
        error = text("launcher.save.error.cannot_read", {path_utf8(source), ec.message()});
        return false;
    }
    return true;
}

// Saves are handled one at a time, so after a failure `saved` still lists those whose backups were
// finished, while `ok` is set only once all are done.
BackupResult back_up_saves(const fs::path& memory_stick_root, const fs::path& destination,
                           bool replace) {
    BackupResult result;
    result.folder = destination;
    const std::vector<std::string> names = saves_to_back_up(memory_stick_root);
    if (names.empty()) {
        result.error = text("launcher.save.error.nothing_to_back_up");
        return result;
    }
    result.error = inside_live_folder(memory_stick_root, destination, names);
    if (!result.error.empty()) return result;
    // All names are checked before the first copy, so this refusal leaves the destination
    // untouched.
    if (!replace && !backup_conflicts(memory_stick_root, destination).empty()) {
        result.error = text("launcher.save.error.backup_in_way");
        return result;
    }
    const fs::path saves = saves_folder(memory_stick_root);
    for (const std::string& name : names) {
        const fs::path target = destination / utf8_path(name);
        const fs::path source = saves / utf8_path(name);
        // If the destination is the SAVEDATA folder itself, however it is spelled, the target is
        // the live save, and the removal further down would delete the source.
        if (same_existing_folder(source, target)) {
            result.error = text("launcher.save.error.backup_is_save");
            return result;
        }
        const fs::path partial = destination / utf8_path("." + name + ".partial");
        // Files left by a backup that was stopped earlier would otherwise mix into this copy.
        remove_tree(partial);
        if (!copy_save_files(source, partial, result.error)) {
            remove_tree(partial);
            return result;
        }
        // A backup reaches the disk before it is reported made.
        if (const std::error_code synced = sync_folder(partial)) {
            result.error =
                text("launcher.save.error.cannot_write", {path_utf8(partial), synced.message()});
            remove_tree(partial);
            return result;
        }
        std::error_code ec;
        // The previous backup is touched only from here on, when the new copy is complete and
        // flushed.
        const fs::file_status status = fs::symlink_status(target, ec);
        if (ec && status.type() != fs::file_type::not_found) {
            result.error =
                text("launcher.save.error.cannot_write", {path_utf8(target), ec.message()});
            return result;
        }
        // remove_all returns the largest uintmax_t value on error and a count of removed entries
        // otherwise. A target that is a link is removed as a link; what it points to stays.
        if (fs::exists(status) && fs::remove_all(target, ec) == static_cast<std::uintmax_t>(-1)) {
            result.error =
                text("launcher.save.error.cannot_write", {path_utf8(target), ec.message()});
            return result;
        }
        // On failure the partial folder is kept: the previous backup is already gone, so it holds
        // the finished copy.
        if (const std::error_code moved = move_without_replacing(partial, target)) {
            result.error =
                text("launcher.save.error.cannot_write", {path_utf8(target), moved.message()});
            return result;
        }
        result.saved.push_back(name);
    }
    // sync_folder flushed the contents of the copies; this flush is for their new names in the
    // destination.
    platform::sync_path(destination);
    result.error.clear();
    result.ok = true;
    return result;
}

// Local time to the second, so two calls within one second give the same text and unique_folder
// has to tell them apart. Empty when the time cannot be converted.
std::string timestamp_for_path(TimePoint time) {
    // to_time_t may round or truncate; flooring first settles it, so 14:07:09.8 gives 14-07-09.
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(time));
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return {};
    char out[32];
    const std::size_t length = std::strftime(out, sizeof out, "%Y-%m-%d_%H-%M-%S", &local);
    return std::string(out, length);
}

// Tries name, then name-2, name-3 and so on. It only picks a path and creates nothing, so the name
// is not reserved. An unreadable entry counts as free, which keeps the loop from running forever
// under a root that cannot be read.
fs::path unique_folder(const fs::path& root, std::string_view name) {
    const fs::path first = root / utf8_path(name);
    if (!entry_exists(first, false)) return first;
    for (unsigned n = 2;; ++n) {
        const fs::path candidate = root / utf8_path(std::string(name) + "-" + std::to_string(n));
        if (!entry_exists(candidate, false)) return candidate;
    }
}

fs::path backup_directory(const fs::path& root, TimePoint time) {
    return unique_folder(root / ".backup", timestamp_for_path(time));
}

// Without a time the root itself is returned, even if it already holds backups; back_up_saves then
// meets any conflicts through its `replace` argument.
fs::path backup_folder(const fs::path& root, std::optional<TimePoint> time) {
    if (!time) return root;
    return unique_folder(root, timestamp_for_path(*time));
}

// Turns a plain exported copy into one encrypted with the game key. `folder` must be the
// PSP/SAVEDATA/id folder under export_root, because the store finds it again from the id. False
// with an empty `error` means the copy was left as it is; false with text means the write failed.
// The store calls take save_folder_lock, a non-recursive mutex, so the caller must not hold it.
bool protect_exported_save(const fs::path& folder, const std::string& id,
                           const fs::path& export_root, std::string& error) {
    const std::optional<Block16> key = game_key();
    const std::string_view prefix = game_name();
    // Every id starts with an empty prefix, so that case needs its own test.
    if (!savedata_keys_available() || !key || prefix.empty() || !id.starts_with(prefix))
        return false;
    const std::optional<Bytes> bytes = read_whole_file(folder / "PARAM.SFO");
    if (!bytes) return false;
    const std::optional<ParamSfo> param = ParamSfo::parse(*bytes);
    if (!param) return false;
    const Bytes* params = param->binary("SAVEDATA_PARAMS");
    // A nonzero first byte is what load_save treats as already encrypted; only plain saves go on.
    if (params == nullptr || params->empty() || params->front() != 0) return false;
    // The store encrypts one data file per write, so with several of them the rest would be
    // carried over plain.
    const std::string data_file = only_data_file(folder);
    if (data_file.empty()) return false;

    // The id is split so that the store joins it back to the same folder name: prefix ABCD and id
    // ABCD01 give the save name 01. An id equal to the prefix gives an empty save name, which is
    // allowed.
    SaveFiles files{std::string(prefix), id.substr(prefix.size()), data_file, std::nullopt};
    const LoadResult loaded = load_save(export_root, files);
    if (loaded.status != LoadResult::loaded) return false;
    // Setting the key makes write_save encrypt. load_save leaves the media fields empty, so
    // write_save does not write those files and carries them over from the copy.
    files.game_key = key;
    // The store builds the protected save beside the copy and swaps it in whole.
    return write_save(export_root, files, loaded.contents, error);
}

// `encrypted` is a subset of `exported`. A failed copy ends the export, but a failed encryption
// does not: the plain copy stays, and the result has `ok` set together with the error text.
ExportResult export_saves(const fs::path& memory_stick_root, const fs::path& parent,
                          TimePoint time) {
    ExportResult result;
    const fs::path saves = saves_folder(memory_stick_root);
    std::vector<std::string> ids;
    for (const SaveFolder& folder : game().save_folders)
        if (folder.name != nullptr && folder.exported &&
            is_save_folder(saves / utf8_path(folder.name)))
            ids.emplace_back(folder.name);
    if (ids.empty()) {
        result.error = text("launcher.save.error.nothing_to_export");
        return result;
    }
    std::error_code ec;
    // The parent must already exist; copy_save_files would otherwise create it without a word.
    if (!fs::is_directory(parent, ec)) {
        result.error = text("launcher.save.error.no_folder", {path_utf8(parent)});
        return result;
    }
    result.error = inside_live_folder(memory_stick_root, parent, ids);
    if (!result.error.empty()) return result;

    result.folder =
        unique_folder(parent, std::string(display_name()) + " saves " + timestamp_for_path(time));
    const fs::path out = saves_folder(result.folder);
    for (const std::string& id : ids) {
        std::string error;
        if (!copy_save_files(saves / utf8_path(id), out / utf8_path(id), error)) {
            result.error = std::move(error);
            return result;
        }
        result.exported.push_back(id);
        std::string protect_error;
        if (protect_exported_save(out / utf8_path(id), id, result.folder, protect_error))
            result.encrypted.push_back(id);
        else if (!protect_error.empty())
            result.error = std::move(protect_error);
    }
    result.ok = true;
    return result;
}

// Works in an order that keeps the current save recoverable: copy the new one to staging, move the
// current one aside, then move staging in. The current save is moved, never overwritten.
ImportResult import_save(const SaveCheck& check, const fs::path& memory_stick_root,
                         const fs::path& aside_folder) {
    ImportResult result;
    if (!check.error.empty()) {
        result.error = check.error;
        return result;
    }
    const fs::path saves = saves_folder(memory_stick_root);
    result.target = saves / utf8_path(check.name);
    // Importing the live save onto itself would move the source aside as the save being replaced.
    if (same_existing_folder(check.folder, result.target)) {
        result.error = text("launcher.save.error.already_in_use", {display_name()});
        return result;
    }
    // The leading dot keeps the staging folder from passing as a save, since the store rejects
    // such folder names.
    const fs::path staging = saves / utf8_path(".import-" + check.name);
    remove_tree(staging);
    if (!copy_save_files(check.folder, staging, result.error)) {
        remove_tree(staging);
        return result;
    }
    // An unreadable target counts as present, so the trouble shows when it is moved aside instead
    // of the place being taken for free.
    if (entry_exists(result.target, true)) {
        std::error_code ec;
        fs::create_directories(aside_folder, ec);
        const fs::path aside = aside_folder / utf8_path(check.name);
        if (!ec) ec = move_without_replacing(result.target, aside);
        if (ec) {
            remove_tree(staging);
            result.error = text("launcher.save.error.move_aside", {ec.message()});
            return result;
        }
        result.moved_aside = aside;
    }
    if (const std::error_code moved = move_without_replacing(staging, result.target)) {
        // Puts the old save back. The path is cleared once that worked, so a failed result that
        // still has moved_aside set tells where the old save lies.
        if (!result.moved_aside.empty() && !move_entry(result.moved_aside, result.target))
            result.moved_aside.clear();
        remove_tree(staging);
        result.error = text("launcher.save.error.move_into_place", {moved.message()});
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace varnel::savedata
