#include <algorithm>
#include <cstdio>

#include "mods/game_log.h"
#include "platform/descriptors.h"

namespace varnel::tq::game_log {
namespace {

constexpr std::string_view name_prefix = "Emberlight-";
constexpr std::string_view name_suffix = ".log";
constexpr int last_counter = 99;

// Plain comparisons instead of the locale's classification: every printed line passes here.
bool is_hex_digit(char c) {
    const char lower = static_cast<char>(c | 0x20);
    return (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'f');
}

constexpr std::size_t hex_run = 32;

// Any 32 hexadecimal digits in a row cover exactly one index that is 31 modulo 32: only the
// digits around those indices need counting.
bool holds_hex_run(std::string_view line) {
    for (std::size_t at = hex_run - 1; at < line.size(); at += hex_run) {
        if (!is_hex_digit(line[at])) continue;
        std::size_t first = at;
        while (first > 0 && is_hex_digit(line[first - 1])) --first;
        std::size_t last = at;
        while (last - first + 1 < hex_run && last + 1 < line.size() && is_hex_digit(line[last + 1]))
            ++last;
        if (last - first + 1 >= hex_run) return true;
    }
    return false;
}

bool holds_savedata(std::string_view line) {
    constexpr std::string_view word = "savedata";
    // Setting bit 5 turns an upper-case letter into its lower-case one and changes no other
    // byte into a letter of the word.
    const auto matches_at = [&](std::size_t start) {
        for (std::size_t i = 0; i < word.size(); ++i)
            if ((line[start + i] | 0x20) != word[i]) return false;
        return true;
    };
    // Each occurrence covers exactly one index that is 7 modulo 8: only where the byte there is
    // a letter of the word can one start, at the places that letter has in the word.
    for (std::size_t at = word.size() - 1; at < line.size(); at += word.size()) {
        const char lower = static_cast<char>(line[at] | 0x20);
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (word[i] != lower || at < i) continue;
            const std::size_t start = at - i;
            if (start + word.size() <= line.size() && matches_at(start)) return true;
        }
    }
    return false;
}

// The first free name of that second; a name whose status cannot be read is taken as it is.
std::filesystem::path free_name(const std::filesystem::path& folder, const std::string& name) {
    const std::string stem = name.substr(0, name.size() - name_suffix.size());
    for (int counter = 1;; ++counter) {
        const std::string candidate =
            counter == 1 ? name : stem + "-" + std::to_string(counter) + std::string(name_suffix);
        const std::filesystem::path path = folder / candidate;
        if (counter == last_counter) return path;
        std::error_code error;
        const auto status = std::filesystem::symlink_status(path, error);
        if (error && status.type() != std::filesystem::file_type::not_found) return path;
        if (!std::filesystem::exists(status)) return path;
    }
}

}  // namespace

std::string file_name(const std::tm& local_time) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "Emberlight-%04d%02d%02d-%02d%02d%02d.log",
                  local_time.tm_year + 1900, local_time.tm_mon + 1, local_time.tm_mday,
                  local_time.tm_hour, local_time.tm_min, local_time.tm_sec);
    return buffer;
}

bool keep_line(std::string_view line) { return !holds_hex_run(line) && !holds_savedata(line); }

std::vector<std::string> log_files(const std::vector<std::string>& names) {
    std::vector<std::string> logs;
    for (const std::string& name : names) {
        if (name.size() > name_prefix.size() + name_suffix.size() &&
            name.starts_with(name_prefix) && name.ends_with(name_suffix))
            logs.push_back(name);
    }
    std::sort(logs.begin(), logs.end());
    return logs;
}

std::vector<std::string> files_to_delete(const std::vector<std::string>& names, std::size_t keep) {
    std::vector<std::string> logs = log_files(names);
    if (logs.size() <= keep) return {};
    logs.resize(logs.size() - keep);
    return logs;
}

std::size_t rotate(const std::filesystem::path& folder, std::size_t keep) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::error_code status_error;
        if (it->is_regular_file(status_error)) names.push_back(it->path().filename().string());
    }
    std::size_t removed = 0;
    for (const std::string& name : files_to_delete(names, keep)) {
        std::error_code remove_error;
        if (std::filesystem::remove(folder / name, remove_error)) ++removed;
    }
    return removed;
}

struct LogWriter::Impl {
    FolderSource logs_folder;
    Clock local_clock;
    int file = -1;
    bool open_attempted = false;
    std::string pending;
    std::string kept;
    std::filesystem::path path;

    void open() {
        std::filesystem::path folder;
        std::string name;
        try {
            folder = logs_folder();
            std::error_code error;
            std::filesystem::create_directories(folder, error);
            name = file_name(local_clock());
            path = free_name(folder, name);
        } catch (...) {
            // Not known yet: the lines wait in `pending` and the next line tries again.
            path.clear();
            return;
        }
        open_attempted = true;
        file = platform::open_for_append(path);
        if (file < 0) {
            path.clear();
            std::string().swap(pending);
            return;
        }
        rotate(folder, kept_logs);
        if (!pending.empty()) platform::write_all(file, pending.data(), pending.size());
        std::string().swap(pending);
    }
};

LogWriter::LogWriter(FolderSource logs_folder, Clock local_clock)
    : impl_(std::make_unique<Impl>()) {
    impl_->logs_folder = std::move(logs_folder);
    impl_->local_clock = std::move(local_clock);
}

LogWriter::~LogWriter() { platform::close_descriptor(impl_->file); }

void LogWriter::write_line(std::string_view line) {
    if (!keep_line(line)) return;
    Impl& state = *impl_;
    if (state.file < 0 && !state.open_attempted) state.open();
    if (state.file >= 0) {
        // One write per line: the file holds every complete line even if the process dies.
        std::string text;
        text.reserve(line.size() + 1);
        text.append(line).push_back('\n');
        platform::write_all(state.file, text.data(), text.size());
    } else if (!state.open_attempted && state.pending.size() < pending_limit) {
        state.pending.append(line).push_back('\n');
    }
}

void LogWriter::write_lines(std::string_view text) {
    Impl& state = *impl_;
    // Kept from call to call: no allocation for each batch of lines.
    std::string& kept = state.kept;
    kept.clear();
    for (std::size_t begin = 0; begin < text.size();) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(begin, end - begin);
        begin = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!keep_line(line)) continue;
        if (state.file < 0) {
            write_line(line);  // opens the file, or holds the line until it can
            continue;
        }
        kept.append(line).push_back('\n');
    }
    if (state.file >= 0 && !kept.empty()) platform::write_all(state.file, kept.data(), kept.size());
}

bool LogWriter::file_open() const { return impl_->file >= 0; }
std::filesystem::path LogWriter::file_path() const { return impl_->path; }
std::size_t LogWriter::pending_size() const { return impl_->pending.size(); }

}  // namespace varnel::tq::game_log
