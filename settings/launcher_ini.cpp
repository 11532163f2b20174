/*
 * Keeps a text file of key=value lines in the data folder. A lookup parses the whole file again; a
 * change filters out the key's old lines, appends the new one and swaps the result in by rename.
 * Both share one line reader and one key match. A change takes its lock before it reads and holds
 * it until it returns, so the read and the rename belong to one turn.
 */
#include "settings/launcher_ini.h"

#include <cstdint>
#include <fstream>
#include <iostream>
#include <system_error>
#include <vector>

#include "platform/file_sync.h"
#include "settings/data_folder.h"

namespace varnel::tq::launcher_ini {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> read_lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    std::string line;
    bool too_long = false;
    for (std::size_t number = 1; install::read_ini_line(in, line, too_long); ++number) {
        if (too_long) {
            // Refused whole: no option is that long, and a rewrite leaves it out.
            std::cerr << "[settings] launcher.ini: line " << number << " is longer than "
                      << install::longest_ini_line << " bytes; it is ignored\n";
            continue;
        }
        // The reader removes only the newline, so a file with CRLF ends would otherwise leave a
        // carriage return in the value.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

// The "=" must follow the key at once: for the key "ab", "ab=1" matches while "abc=1" and "ab =1"
// do not. The size test also keeps the index in range.
bool holds_key(std::string_view line, std::string_view key) {
    return line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=';
}

bool has_line_end(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

}  // namespace

fs::path path() { return install::user_data_directory() / "launcher.ini"; }

std::optional<std::string> get(std::string_view key) {
    std::optional<std::string> value;
    // Runs on past a match so that a later duplicate replaces an earlier value. A line "key="
    // gives an empty string, not nothing.
    for (const std::string& line : read_lines(path()))
        if (holds_key(line, key)) value = line.substr(key.size() + 1);
    return value;
}

bool set(std::string_view key, std::string_view value) {
    if (has_line_end(key) || has_line_end(value)) return false;
    if (key.size() + 1 + value.size() > install::longest_ini_line) {
        std::cerr << "[settings] not writing " << key.substr(0, 64) << " to launcher.ini: the line "
                  << "would be longer than " << install::longest_ini_line << " bytes\n";
        return false;
    }
    const fs::path file = path();
    // Writers of other processes (another instance, the launcher) wait for this one: each reads
    // the file after the last one's rename, so no one's line is lost.
    platform::PathLock lock;
    std::error_code ignored;
    if (fs::is_directory(file.parent_path(), ignored)) {
        fs::path lock_file = file;
        lock_file += ".lock";
        lock.lock(lock_file, true);
    }
    std::vector<std::string> kept;
    for (std::string& line : read_lines(file))
        if (!holds_key(line, key)) kept.push_back(std::move(line));
    kept.push_back(std::string(key) + "=" + std::string(value));

    std::string text;
    for (const std::string& line : kept) {
        text += line;
        text += '\n';
    }
    // A temporary name of this process's own, flushed before and after the rename.
    const fs::path temporary = platform::own_temporary(file, ".part");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // A true result means failure here. The old file is still untouched, so only the temporary has
    // to go.
    if (platform::write_file_synced(temporary, {bytes, text.size()})) {
        if (!fs::is_directory(temporary, ignored)) fs::remove(temporary, ignored);
        return false;
    }
    std::error_code error;
    fs::rename(temporary, file, error);
    if (error) {
        fs::remove(temporary, error);
        return false;
    }
    // The new file is already in place by now; false from here means that the folder entry could
    // not be flushed.
    return !platform::sync_path(file.parent_path());
}

}  // namespace varnel::tq::launcher_ini
