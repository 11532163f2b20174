// Pack copies into a staging folder, their installation with a backup of the old pack, and the
// figures a page needs about the installed pack.

#include "gpu/texpack/texture_pack_copy.h"

#include <cstdio>
#include <ctime>
#include <system_error>

#include "gpu/texpack/texture_pack.h"
#include "platform/file_ops.h"
#include "settings/data_folder.h"

namespace fs = std::filesystem;
using varnel::install::path_from_utf8;
using varnel::install::path_to_utf8;

namespace varnel::gpu {
namespace {

// Copies a pack on a worker thread into a staging folder, which a separate call then renames into
// place. start() clears leftovers, picks staging_ and launches run(), which lists the source again
// and copies file by file. run() publishes its counters and error text under mutex_ and its
// outcome through the atomic state, which it sets last. A staging folder that reaches
// State::copied stays on disk until install_staged_texture_pack renames it or
// discard_staged_texture_pack deletes it. The name prefix is what lets start() and
// discard_staged_texture_pack recognise such folders.
constexpr std::string_view staging_prefix = ".incomplete-";

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool exists_any_kind(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link still counts as an occupied name.
    return fs::exists(fs::symlink_status(path, ec));
}

void print_line(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Only a plain relative path without ".." stays inside the staging folder.
bool stays_inside(const fs::path& relative) {
    // The relative path is empty when the listing could not work it out. An absolute one has to be
    // refused because operator/ would drop the staging folder and keep just the right-hand side.
    if (relative.empty() || relative.is_absolute() || relative.has_root_path()) return false;
    for (const fs::path& part : relative) {
        // Compares whole components: "a..b" passes, while "a/../b" is refused even though it would
        // resolve inside.
        if (part == "..") return false;
    }
    return true;
}

}  // namespace

std::string local_timestamp(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    char buffer[32] = {};
    if (::localtime_r(&seconds, &local) == nullptr) return {};
    // With a four-digit year the text takes 19 characters, well within the buffer, and such names
    // sort by time. A failed conversion above gives an empty string.
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%Y-%m-%d_%H-%M-%S", &local);
    return std::string(buffer, length);
}

// Tries the plain name, then "name-2", "name-3" and so on. Nothing is created here, so the name is
// free just at the moment of the check.
fs::path unique_child_path(const fs::path& folder, std::string_view name) {
    const fs::path plain = folder / path_from_utf8(name);
    if (!exists_any_kind(plain)) return plain;
    for (std::uint64_t n = 2;; ++n) {
        const fs::path candidate =
            folder / path_from_utf8(std::string(name) + "-" + std::to_string(n));
        if (!exists_any_kind(candidate)) return candidate;
    }
}

TexturePackCopy::~TexturePackCopy() {
    // Set before joining, so that run() stops at the next file instead of finishing the pack. The
    // join itself is required: destroying a joinable std::thread terminates the program.
    cancel_requested_ = true;
    join();
}

// Returns at once; run() looks at the flag between files and once after the loop, so the state
// changes later. A request that comes after that last look leaves the result at copied.
void TexturePackCopy::cancel() { cancel_requested_ = true; }

void TexturePackCopy::join() {
    if (worker_.joinable()) worker_.join();
}

TexturePackCopy::Progress TexturePackCopy::progress() const {
    std::lock_guard lock(mutex_);
    return counters_;
}

std::string TexturePackCopy::error() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void TexturePackCopy::start(const TexturePackCheck& check, const fs::path& destination_parent) {
    // Must come before the flag is cleared, or an earlier run that was told to cancel could carry
    // on. It also leaves worker_ free for assignment, which would terminate the program on a
    // joinable thread.
    join();
    cancel_requested_ = false;
    {
        std::lock_guard lock(mutex_);
        counters_ = Progress{};
        // Provisional totals from the check, shown until run() replaces them with those of its own
        // listing.
        counters_.bytes_total = check.bytes;
        counters_.files_total = check.files;
        failure_.clear();
    }
    std::error_code ec;
    fs::directory_iterator it(destination_parent, ec);
    // A missing destination parent sets ec at construction and skips the loop. The body uses error
    // codes of its own, so one folder that cannot be removed does not end the scan.
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code status_ec;
        if (!it->is_directory(status_ec)) continue;
        if (!starts_with(path_to_utf8(it->path().filename()), staging_prefix)) continue;
        std::error_code remove_ec;
        fs::remove_all(it->path(), remove_ec);
        print_line("[texpack] removed an unfinished copy, " + path_to_utf8(it->path()) + "\n");
    }
    // Placed in the destination parent so that installing there is a rename between siblings. It
    // is set before the thread starts, since run() reads it without a lock.
    staging_ = unique_child_path(
        destination_parent,
        std::string(staging_prefix) + local_timestamp(std::chrono::system_clock::now()));
    // Stored before the thread exists; afterwards it could overwrite the result of a run that had
    // already finished.
    state = State::copying;
    try {
        worker_ = std::thread([this, source = check.pack] { run(source); });
    } catch (const std::system_error& e) {
        // No copy runs: the state must not claim one does.
        {
            std::lock_guard lock(mutex_);
            failure_ = std::string("cannot start the copy: ") + e.what();
        }
        state = State::failed;
        throw;
    }
}

void TexturePackCopy::run(fs::path source) {
    std::string error;
    const std::vector<TexturePackFile> files = list_texture_pack_files(source, error);
    std::uint64_t total = 0;
    for (const TexturePackFile& file : files) total += file.counted_size();
    {
        std::lock_guard lock(mutex_);
        counters_.bytes_total = total;
        counters_.files_total = files.size();
    }
    if (error.empty()) {
        std::error_code ec;
        fs::create_directories(staging_, ec);
        if (ec) error = "cannot create " + path_to_utf8(staging_) + ": " + ec.message();
    }
    std::uint64_t bytes_done = 0;
    std::uint64_t files_done = 0;
    if (error.empty()) {
        for (const TexturePackFile& file : files) {
            if (cancel_requested_) break;
            {
                std::lock_guard lock(mutex_);
                counters_.current = file.relative;
            }
            const fs::path relative = path_from_utf8(file.relative);
            // A link inside the pack that resolves elsewhere has no place in the copy.
            if (!stays_inside(relative)) continue;
            const fs::path destination = staging_ / relative;
            std::error_code ec;
            // The listing holds files, not folders, so subfolders are made as they are needed; one
            // that already exists is no error.
            fs::create_directories(destination.parent_path(), ec);
            if (!ec) ec = platform::file_ops().copy_file(file.path, destination);
            if (ec) {
                error = "cannot copy " + file.relative + ": " + ec.message();
                break;
            }
            // Uses the same counting as the total, so a file of unknown size adds nothing on
            // either side.
            bytes_done += file.counted_size();
            ++files_done;
            std::lock_guard lock(mutex_);
            counters_.bytes_done = bytes_done;
            counters_.files_done = files_done;
        }
    }
    // An error wins over a cancel when both occurred. The staging folder is removed before the
    // state changes, so whoever sees failed or cancelled does not race with the deletion.
    if (!error.empty() || cancel_requested_) {
        discard_staged_texture_pack(staging_);
        if (!error.empty()) {
            print_line("[texpack] copy failed: " + error + "\n");
            std::lock_guard lock(mutex_);
            failure_ = error;
            state = State::failed;
        } else {
            print_line("[texpack] copy cancelled\n");
            state = State::cancelled;
        }
        return;
    }
    print_line("[texpack] copied " + std::to_string(files.size()) + " files (" +
               std::to_string(bytes_done / 1048576) + " MB) to " + path_to_utf8(staging_) + "\n");
    state = State::copied;
}

void discard_staged_texture_pack(const fs::path& staged) {
    if (!starts_with(path_to_utf8(staged.filename()), staging_prefix)) return;
    std::error_code ec;
    fs::remove_all(staged, ec);
}

bool install_staged_texture_pack(const fs::path& staged, const fs::path& parent,
                                 std::string_view pack_name, const fs::path& backup_folder,
                                 fs::path& backed_up, std::string& error) {
    backed_up.clear();
    const fs::path target = parent / path_from_utf8(pack_name);
    std::error_code status_ec;
    const fs::file_status status = fs::symlink_status(target, status_ec);
    if (!status_ec && fs::exists(status)) {
        const fs::path backup = backup_folder / path_from_utf8(pack_name);
        std::error_code ec;
        fs::create_directories(backup_folder, ec);
        if (!ec) ec = platform::file_ops().rename(target, backup);
        if (ec) {
            error =
                "cannot move the installed pack to " + path_to_utf8(backup) + ": " + ec.message();
            return false;
        }
        // Set once the old pack has really moved, because the rollback below relies on it.
        backed_up = backup;
    }
    const std::error_code ec = platform::file_ops().rename(staged, target);
    if (!ec) return true;
    error = "cannot put the new pack in place: " + ec.message();
    // rename returns an error code, so "!" means the old pack is back in place and there is no
    // backup to report. If putting it back fails, backed_up keeps the path where the old pack now
    // lies.
    if (!backed_up.empty() && !platform::file_ops().rename(backed_up, target)) backed_up.clear();
    return false;
}

fs::path texture_pack_backup_directory(const fs::path& folder,
                                       std::chrono::system_clock::time_point time) {
    return unique_child_path(folder / ".backup", local_timestamp(time));
}

std::optional<std::uint64_t> texture_pack_free_space(const fs::path& folder) {
    std::error_code ec;
    fs::path at = fs::absolute(folder, ec);
    if (ec) return std::nullopt;
    // Free space can be asked only of an existing path, so this climbs to the nearest existing
    // ancestor: for /data/textures/new with just /data present, it asks about /data. The root is
    // its own parent, which ends the climb.
    while (!at.empty() && !exists_any_kind(at)) {
        const fs::path parent = at.parent_path();
        if (parent == at) break;
        at = parent;
    }
    const fs::space_info space = fs::space(at, ec);
    if (ec) return std::nullopt;
    return space.available;
}

InstalledTexturePack summarize_texture_pack(const fs::path& folder, std::string_view game_id) {
    InstalledTexturePack summary;
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return summary;
    summary.present = true;
    std::string listing_error;
    for (const TexturePackFile& file : list_texture_pack_files(folder, listing_error)) {
        ++summary.files;
        summary.bytes += file.counted_size();
    }
    TexturePackInfo info;
    std::string error;
    // A folder that fails inspection is still present, with its files and bytes counted; entries
    // stays 0 and error says why.
    if (TexturePack::inspect(folder, game_id, info, error)) {
        summary.entries = info.entries;
    } else {
        summary.error = error;
    }
    return summary;
}

}  // namespace varnel::gpu
