#include "savedata/save_backups.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <optional>

#include "platform/file_ops.h"
#include "platform/file_sync.h"
#include "savedata/folder_moves.h"
#include "savedata/launcher_saves.h"

namespace varnel::savedata::auto_backup {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t stamp_length = 15;
constexpr std::string_view partial_suffix = ".partial";
// Candidate names of one backup: the given second and the next 599.
constexpr int stamp_candidates = 600;
constexpr std::size_t compare_chunk = 65536;

using FileMap = std::map<fs::path, fs::path>;  // relative path -> full path

std::string file_name_utf8(const fs::path& path) { return path_utf8(path.filename()); }

bool existing_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

void remove_tree(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

Result failure(std::string error) {
    Result result;
    result.error = std::move(error);
    return result;
}

Result nothing_to_do() {
    Result result;
    result.ok = true;
    result.skipped = true;
    return result;
}

// Every regular file below the root (directory links not followed), by relative path.
std::optional<FileMap> list_files(const fs::path& root) {
    FileMap files;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, ec);
    if (ec) return std::nullopt;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        std::error_code type_ec;
        if (it->is_regular_file(type_ec))
            files.emplace(it->path().lexically_relative(root), it->path());
    }
    if (ec) return std::nullopt;
    return files;
}

bool same_file_contents(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const std::uintmax_t size_a = fs::file_size(a, ec);
    if (ec) return false;
    const std::uintmax_t size_b = fs::file_size(b, ec);
    if (ec || size_a != size_b) return false;
    std::ifstream in_a(a, std::ios::binary);
    std::ifstream in_b(b, std::ios::binary);
    if (!in_a || !in_b) return false;
    std::vector<char> chunk_a(compare_chunk);
    std::vector<char> chunk_b(compare_chunk);
    while (true) {
        in_a.read(chunk_a.data(), static_cast<std::streamsize>(chunk_a.size()));
        in_b.read(chunk_b.data(), static_cast<std::streamsize>(chunk_b.size()));
        const std::streamsize got_a = in_a.gcount();
        const std::streamsize got_b = in_b.gcount();
        if (got_a != got_b) return false;
        if (!std::equal(chunk_a.begin(), chunk_a.begin() + got_a, chunk_b.begin())) return false;
        if (in_a.eof() || in_b.eof()) return in_a.eof() && in_b.eof();
        if (!in_a || !in_b) return false;
    }
}

void copy_time(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    const fs::file_time_type time = fs::last_write_time(source, ec);
    if (ec) return;
    fs::last_write_time(target, time, ec);  // a time that cannot be set is no failure
}

bool copy_file_keeping_time(const fs::path& source, const fs::path& target, std::string& error) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    ec = platform::file_ops().copy_file(source, target);
    if (ec) {
        error = path_error_text(target, ec);
        return false;
    }
    copy_time(source, target);
    return true;
}

bool copy_tree(const fs::path& source, const fs::path& destination, std::string& error) {
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) {
        error = path_error_text(destination, ec);
        return false;
    }
    const std::optional<FileMap> files = list_files(source);
    if (!files) {
        error = path_error_text(source, std::make_error_code(std::errc::io_error));
        return false;
    }
    // Empty folders are part of the copy too.
    fs::recursive_directory_iterator it(source, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_directory(type_ec) && !it->is_symlink(type_ec)) {
            std::error_code ignored;
            fs::create_directories(destination / it->path().lexically_relative(source), ignored);
        }
    }
    for (const auto& [relative, full] : *files) {
        const fs::path target = destination / relative;
        if (!copy_file_keeping_time(full, target, error)) return false;
    }
    return true;
}

// Flushes every file and folder of a finished copy, so that the rename that publishes it never
// reaches the disk before its contents.
bool sync_tree(const fs::path& root, std::string& error) {
    std::error_code ec;
    fs::recursive_directory_iterator it(root, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (it->is_symlink(type_ec)) continue;
        if (const std::error_code synced = platform::sync_path(it->path())) {
            error = path_error_text(it->path(), synced);
            return false;
        }
    }
    if (!ec) ec = platform::sync_path(root);
    if (ec) error = path_error_text(root, ec);
    return !ec;
}

// Whole seconds since the epoch: stamps far from now must not pass through the clock's own tick,
// whose range ends in the year 2262.
using Seconds = std::int64_t;

Seconds whole_seconds(Clock::time_point time) {
    return std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
}

// The local time as a stamp; empty when the system cannot convert it.
std::string seconds_stamp(Seconds seconds) {
    const std::time_t whole = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (localtime_r(&whole, &local) == nullptr) return {};
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return std::string(text, length);
}

// The time a stamp name stands for in local time; nothing when no clock reading is named so (a
// 13th month, a 31st of April, an hour skipped when summer time starts).
std::optional<Seconds> stamp_time(std::string_view stamp) {
    if (!is_stamp_name(stamp)) return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t length) {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (stamp[i] - '0');
        return value;
    };
    std::tm local{};
    local.tm_year = number(0, 4) - 1900;
    local.tm_mon = number(4, 2) - 1;
    local.tm_mday = number(6, 2);
    local.tm_hour = number(9, 2);
    local.tm_min = number(11, 2);
    local.tm_sec = number(13, 2);
    local.tm_isdst = -1;
    const std::time_t whole = std::mktime(&local);
    if (whole == static_cast<std::time_t>(-1)) return std::nullopt;
    // mktime carries fields that are out of range into the next ones: only a name that comes
    // back unchanged is a real time.
    if (seconds_stamp(whole) != stamp) return std::nullopt;
    return static_cast<Seconds>(whole);
}

// A stamp further ahead of the present than this was made while the clock was set wrong. Closer
// ones are within reach of a time zone move, of summer time or of a burst of backups in one
// second, and keep the order of their names.
constexpr Seconds ahead_limit = 24 * 3600;

// The order of the list: backups up to the present, newest first, then the ones stamped ahead
// of it, then the folders whose name is no real time.
enum class Rank { present, ahead, no_time };

Rank rank_of(std::string_view stamp, Seconds present) {
    const std::optional<Seconds> time = stamp_time(stamp);
    if (!time) return Rank::no_time;
    return *time - present > ahead_limit ? Rank::ahead : Rank::present;
}

// By rank, then newest first by name: a new backup is never ranked below a stale one and
// removed by the rotation for it.
void sort_newest_first(std::vector<Entry>& entries, Seconds present) {
    std::vector<std::pair<Rank, Entry>> ranked;
    ranked.reserve(entries.size());
    for (Entry& entry : entries)
        ranked.emplace_back(rank_of(entry.stamp, present), std::move(entry));
    std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second.stamp > b.second.stamp;
    });
    entries.clear();
    for (auto& [rank, entry] : ranked) entries.push_back(std::move(entry));
}

std::vector<Entry> list_at(const Config& config, Seconds present) {
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator it(config.backup_root, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::string name = file_name_utf8(it->path());
        std::error_code type_ec;
        if (!is_stamp_name(name) || !it->is_directory(type_ec)) continue;
        entries.push_back(Entry{it->path(), std::move(name)});
    }
    sort_newest_first(entries, present);
    return entries;
}

// Backups are ordered by name, so a new one must sort after every existing one even when the
// clock was set back (or the time zone moved) since the newest was made: it then takes the
// first second after that one instead of its own. A backup stamped far ahead is left out: the
// new one is named by the present time.
Seconds name_time(const Config& config, Seconds time) {
    const std::vector<Entry> entries = list_at(config, time);
    if (entries.empty() || rank_of(entries.front().stamp, time) != Rank::present ||
        seconds_stamp(time) > entries.front().stamp)
        return time;
    const std::optional<Seconds> newest = stamp_time(entries.front().stamp);
    if (!newest) return time;
    Seconds next = *newest + 1;
    // Local time repeats an hour when summer time ends: step on until the name sorts after.
    for (int i = 0; i < 2 * 3600 && seconds_stamp(next) <= entries.front().stamp; ++i) ++next;
    // Past the last second a stamp can name, the backup keeps its own time.
    return is_stamp_name(seconds_stamp(next)) ? next : time;
}

bool changed_since(const Config& config, Seconds present) {
    if (!existing_folder(config.save_dir)) return false;
    const std::vector<Entry> entries = list_at(config, present);
    if (entries.empty()) return true;
    return !same_contents(config.save_dir, entries.front().save(config));
}

void remove_stale_partials(const fs::path& root) {
    std::vector<fs::path> stale;
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = file_name_utf8(it->path());
        if (name.size() < partial_suffix.size() + 1 || !name.ends_with(partial_suffix)) continue;
        if (is_stamp_name(std::string_view(name).substr(0, name.size() - partial_suffix.size())))
            stale.push_back(it->path());
    }
    for (const fs::path& path : stale) remove_tree(path);
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    fs::path out = path;
    out += std::string(suffix);
    return out;
}

fs::path restoring_folder(const Config& config) {
    return with_suffix(config.save_dir, ".restoring");
}

fs::path replaced_folder(const Config& config) { return with_suffix(config.save_dir, ".replaced"); }

// The restored summary waits beside the live one until the save has been swapped: a whole copy
// of the backup's summary, or a marker when the backup has none and the live one must go.
fs::path staged_summary(const Config& config) {
    return with_suffix(config.summary_file, ".restoring");
}

fs::path summary_removal(const Config& config) {
    return with_suffix(config.summary_file, ".removing");
}

void discard_staged_summary(const Config& config) {
    if (config.summary_file.empty()) return;
    std::error_code ec;
    fs::remove(staged_summary(config), ec);
    fs::remove(summary_removal(config), ec);
}

// Stages the backup's summary (or its absence) and flushes it, so that once the save's swap has
// begun recovery can always finish the summary too.
bool stage_summary(const Config& config, const Entry& entry, std::string& error) {
    if (config.summary_file.empty()) return true;
    discard_staged_summary(config);
    const fs::path kept = entry.summary(config);
    std::error_code ec;
    fs::path staged;
    if (fs::is_regular_file(kept, ec)) {
        staged = staged_summary(config);
        if (!copy_file_keeping_time(kept, staged, error)) return false;
    } else {
        staged = summary_removal(config);
        fs::create_directories(staged.parent_path(), ec);
        if (const std::error_code written = platform::write_file_synced(staged, {})) {
            error = path_error_text(staged, written);
            return false;
        }
    }
    if (const std::error_code synced = platform::sync_path(staged)) {
        error = path_error_text(staged, synced);
        return false;
    }
    if (const std::error_code synced = platform::sync_path(staged.parent_path())) {
        error = path_error_text(staged.parent_path(), synced);
        return false;
    }
    return true;
}

// Puts the staged summary in place of the live one; repeating it after a kill is harmless, as
// each step consumes what it applied.
void apply_staged_summary(const Config& config) {
    if (config.summary_file.empty()) return;
    std::error_code ec;
    const fs::path staged = staged_summary(config);
    const fs::path removal = summary_removal(config);
    if (entry_exists(staged)) {
        if (!move_entry(staged, config.summary_file))
            platform::sync_path(config.summary_file.parent_path());
    } else if (entry_exists(removal)) {
        fs::remove(config.summary_file, ec);
        fs::remove(removal, ec);
        platform::sync_path(config.summary_file.parent_path());
    }
}

}  // namespace

fs::path Entry::save(const Config& config) const { return folder / config.save_dir.filename(); }

fs::path Entry::summary(const Config& config) const {
    if (config.summary_file.empty()) return {};
    return folder / config.summary_file.filename();
}

Config make_config(const fs::path& memory_stick_root, std::string_view save_folder,
                   std::string_view summary_relative, std::uint64_t keep) {
    fs::path root = memory_stick_root.lexically_normal();
    if (!root.has_filename()) root = root.parent_path();
    const fs::path parent = root.parent_path();
    Config config;
    config.save_dir =
        root / "PSP" / "SAVEDATA" / fs::path(std::u8string(save_folder.begin(), save_folder.end()));
    if (!summary_relative.empty())
        config.summary_file =
            parent / fs::path(std::u8string(summary_relative.begin(), summary_relative.end()));
    config.backup_root = parent / "SaveBackups";
    config.keep = keep;
    return config;
}

bool is_stamp_name(std::string_view name) {
    if (name.size() != stamp_length) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i == 8) {
            if (name[i] != '-') return false;
        } else if (name[i] < '0' || name[i] > '9') {
            return false;
        }
    }
    return true;
}

std::string stamp_name(Clock::time_point time) { return seconds_stamp(whole_seconds(time)); }

std::string stamp_for_display(std::string_view name) {
    if (!is_stamp_name(name)) return std::string(name);
    std::string out;
    out.reserve(19);
    out.append(name.substr(0, 4)).append("-").append(name.substr(4, 2)).append("-");
    out.append(name.substr(6, 2)).append(" ").append(name.substr(9, 2)).append(":");
    out.append(name.substr(11, 2)).append(":").append(name.substr(13, 2));
    return out;
}

std::vector<Entry> list(const Config& config) { return list(config, Clock::now()); }

std::vector<Entry> list(const Config& config, Clock::time_point present) {
    return list_at(config, whole_seconds(present));
}

bool same_contents(const fs::path& a, const fs::path& b) {
    const std::optional<FileMap> files_a = list_files(a);
    const std::optional<FileMap> files_b = list_files(b);
    if (!files_a || !files_b || files_a->size() != files_b->size()) return false;
    for (const auto& [relative, full] : *files_a) {
        const auto other = files_b->find(relative);
        if (other == files_b->end() || !same_file_contents(full, other->second)) return false;
    }
    return true;
}

bool changed_since_last_backup(const Config& config) {
    return changed_since(config, whole_seconds(Clock::now()));
}

std::vector<fs::path> rotate(const Config& config, const fs::path& spared) {
    return rotate_keeping(config, spared, {}, Clock::now());
}

std::vector<fs::path> rotate_keeping(const Config& config, const fs::path& spared,
                                     const fs::path& made, Clock::time_point present) {
    std::vector<fs::path> removed;
    // The backup just made holds one of the kept places wherever its name sorts.
    std::uint64_t kept = made.empty() ? 0 : 1;
    const Seconds now = whole_seconds(present);
    for (const Entry& entry : list_at(config, now)) {
        std::error_code ec;
        if (!spared.empty() && fs::equivalent(spared, entry.folder, ec)) continue;
        if (!made.empty() && entry.folder == made) continue;
        // Made while the clock was set wrong: it may hold the latest progress of that time, so
        // it is kept out of the count and never removed for a backup made now; once the clock
        // comes within a day of its stamp it takes part again.
        if (rank_of(entry.stamp, now) == Rank::ahead) continue;
        if (kept < config.keep) {
            ++kept;
            continue;
        }
        // Out of the list in one step before its files go: a rotation stopped part way leaves
        // debris that the next backup clears, never a half backup offered for restore.
        const fs::path hidden = with_suffix(entry.folder, partial_suffix);
        remove_tree(hidden);
        if (move_without_replacing(entry.folder, hidden)) continue;
        removed.push_back(entry.folder);
        remove_tree(hidden);
    }
    if (!removed.empty()) platform::sync_path(config.backup_root);
    return removed;
}

Result back_up(const Config& config, Clock::time_point time, const fs::path& spared) {
    recover(config);
    if (!existing_folder(config.save_dir)) return nothing_to_do();
    std::error_code ec;
    fs::create_directories(config.backup_root, ec);
    if (ec) return failure(path_error_text(config.backup_root, ec));
    remove_stale_partials(config.backup_root);

    const Seconds named = name_time(config, whole_seconds(time));
    std::string stamp = seconds_stamp(named);
    for (int i = 1; entry_exists(config.backup_root / stamp) && i < stamp_candidates; ++i)
        stamp = seconds_stamp(named + i);
    const fs::path final_folder = config.backup_root / stamp;
    const fs::path partial = with_suffix(final_folder, partial_suffix);
    remove_tree(partial);

    std::string error;
    if (!copy_tree(config.save_dir, partial / config.save_dir.filename(), error)) {
        remove_tree(partial);
        return failure(std::move(error));
    }
    std::error_code type_ec;
    if (!config.summary_file.empty() && fs::is_regular_file(config.summary_file, type_ec) &&
        !copy_file_keeping_time(config.summary_file, partial / config.summary_file.filename(),
                                error)) {
        remove_tree(partial);
        return failure(std::move(error));
    }
    if (!sync_tree(partial, error)) {
        remove_tree(partial);
        return failure(std::move(error));
    }
    // All 600 names taken: the rename must fail rather than replace an empty backup folder.
    if (const std::error_code moved = move_without_replacing(partial, final_folder)) {
        remove_tree(partial);
        return failure(path_error_text(final_folder, moved));
    }
    if (const std::error_code synced = platform::sync_path(config.backup_root)) {
        // Published but perhaps not on the disk yet: a failure, though the folder stays.
        return failure(path_error_text(config.backup_root, synced));
    }
    Result result;
    result.ok = true;
    result.folder = final_folder;
    result.removed = rotate_keeping(config, spared, final_folder, time);
    return result;
}

Result back_up_if_changed(const Config& config, Clock::time_point time) {
    recover(config);
    if (!changed_since(config, whole_seconds(time))) return nothing_to_do();
    return back_up(config, time, {});
}

void recover(const Config& config) {
    const fs::path restoring = restoring_folder(config);
    const fs::path replaced = replaced_folder(config);
    // The replaced folder marks a restore whose save swap has begun: the staged copy was whole
    // and flushed, with its summary, before it appeared.
    if (!entry_exists(replaced)) {
        remove_tree(restoring);
        discard_staged_summary(config);
        return;
    }
    if (!existing_folder(config.save_dir)) {
        const fs::path& back = entry_exists(restoring) ? restoring : replaced;
        if (move_without_replacing(back, config.save_dir)) return;
        platform::sync_path(config.save_dir.parent_path());
        if (&back == &replaced) {
            // Undone: the old save is back, so its own summary stays.
            discard_staged_summary(config);
            return;
        }
    }
    // The restored save stands: its summary goes in before the marker of the swap is removed.
    apply_staged_summary(config);
    remove_tree(restoring);
    remove_tree(replaced);
}

Result restore(const Config& config, const Entry& entry, Clock::time_point time) {
    Result result;
    const fs::path source = entry.save(config);
    if (!existing_folder(source))
        return failure(
            path_error_text(source, std::make_error_code(std::errc::no_such_file_or_directory)));

    const fs::path restoring = restoring_folder(config);
    const fs::path replaced = replaced_folder(config);
    // What an earlier restore left is finished or undone first, so the live save is whole.
    recover(config);

    if (changed_since(config, whole_seconds(time))) {
        Result safety = back_up(config, time, entry.folder);
        if (!safety.ok) return failure(std::move(safety.error));
        result.removed = std::move(safety.removed);
    }
    remove_tree(restoring);
    // From here on a failure keeps what the safety backup's rotation reported.
    const auto fail = [&result](std::string error) {
        result.error = std::move(error);
        return std::move(result);
    };

    std::string error;
    if (!copy_tree(source, restoring, error) || !sync_tree(restoring, error) ||
        !stage_summary(config, entry, error)) {
        remove_tree(restoring);
        discard_staged_summary(config);
        return fail(std::move(error));
    }
    // The replaced folder is the point of no return: it holds the old save, or stands empty when
    // there was none, so that recovery after a kill finishes the swap and the summary together.
    const bool had_save = existing_folder(config.save_dir);
    std::error_code moved;
    if (had_save) {
        moved = move_without_replacing(config.save_dir, replaced);
    } else if (fs::create_directory(replaced, moved); !moved) {
        moved = platform::sync_path(replaced.parent_path());
    }
    if (moved) {
        remove_tree(restoring);
        if (!had_save) remove_tree(replaced);
        discard_staged_summary(config);
        return fail(path_error_text(config.save_dir, moved));
    }
    if (const std::error_code in = move_without_replacing(restoring, config.save_dir)) {
        if (had_save) {
            move_entry(replaced, config.save_dir);
        } else {
            remove_tree(replaced);
        }
        remove_tree(restoring);
        discard_staged_summary(config);
        return fail(path_error_text(config.save_dir, in));
    }
    platform::sync_path(config.save_dir.parent_path());
    apply_staged_summary(config);
    remove_tree(replaced);

    result.ok = true;
    result.folder = entry.folder;
    return result;
}

}  // namespace varnel::savedata::auto_backup
