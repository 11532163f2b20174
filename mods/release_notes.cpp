/*
 * Decides whether two version texts name the same release, takes one string out of JSON text by
 * plain scanning, and loads or stores release notes as text files. The cache holds the version on
 * its first line and the notes after it, and reading hands the notes back only when that line
 * matches the version asked for. The cache calls without a path use the user data folder and turn
 * an exception into no notes or a failed write.
 */
#include "mods/release_notes.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/utf8.h"
#include "settings/data_folder.h"

namespace varnel::tq::release_notes {
namespace {

using platform::append_utf8;

namespace fs = std::filesystem;

// Blanks are cut at the end only, then a single leading "v", so "v1.2.0\r\n" and "1.2.0" both
// become "1.2.0".
std::string_view normalised(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' ||
                             text.back() == '\t'))
        text.remove_suffix(1);
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    return text;
}

bool only_blanks(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hex digits at `at`, or -1.
long hex4(std::string_view text, std::size_t at) {
    if (at + 4 > text.size()) return -1;
    long value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        int digit = hex_value(text[at + i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

std::optional<std::string> read_text_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    // A UTF-8 byte order mark would otherwise stand before the version on the cache's first line
    // and break the match.
    if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    return text;
}

fs::path cache_path() { return install::user_data_directory() / "whatsnew-cache.txt"; }

}  // namespace

// With no version recorded, or an empty one, the notes are due.
bool due(const std::optional<std::string>& last_seen, std::string_view current) {
    return !(last_seen && same_version(*last_seen, current));
}

bool same_version(std::string_view a, std::string_view b) {
    if (a.empty()) return false;
    return normalised(a) == normalised(b);
}

// Takes the first place where the quoted key occurs, at any depth, and needs a string after the
// next colon; a number, null or missing key gives an empty text. If the closing quote is missing,
// everything up to the end is returned.
std::string json_text(std::string_view document, std::string_view key) {
    const std::string quoted = "\"" + std::string(key) + "\"";
    std::size_t found = document.find(quoted);
    if (found == std::string_view::npos) return {};
    std::size_t colon = document.find(':', found + quoted.size());
    if (colon == std::string_view::npos) return {};
    std::size_t at = document.find_first_not_of(" \t\r\n", colon + 1);
    if (at == std::string_view::npos || document[at] != '"') return {};
    ++at;
    std::string out;
    while (at < document.size() && document[at] != '"') {
        char c = document[at];
        if (c != '\\' || at + 1 >= document.size()) {
            out += c;
            ++at;
            continue;
        }
        char escaped = document[at + 1];
        at += 2;
        switch (escaped) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'b':
        case 'f':
        // Dropped, so an escaped "\r\n" ends up as a single "\n".
        case 'r': break;
        case 'u': {
            long code = hex4(document, at);
            if (code < 0) break;  // read on right after the "u"
            at += 4;
            // Characters above U+FFFF arrive as two escapes that must be joined before encoding:
            // D83D and DE00 give 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600. The second escape is
            // consumed only if it is a low surrogate; otherwise the loop reads it on its own.
            if (code >= 0xD800 && code <= 0xDBFF && at + 6 <= document.size() &&
                document[at] == '\\' && document[at + 1] == 'u') {
                long low = hex4(document, at + 2);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    code = (code - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
                    at += 6;
                }
            }
            append_utf8(out, static_cast<std::uint32_t>(code));
            break;
        }
        // The quote, backslash and slash stand for themselves.
        default: out += escaped; break;
        }
    }
    return out;
}

std::optional<std::string> read_bundled(const fs::path& folder) {
    std::optional<std::string> text = read_text_file(folder / "WHATSNEW.md");
    if (!text || only_blanks(*text)) return std::nullopt;
    return text;
}

std::optional<std::string> read_cache(std::string_view current) {
    try {
        return read_cache_from(cache_path(), current);
    } catch (const std::exception&) {
        return std::nullopt;  // no data folder: no cache
    }
}

std::optional<std::string> read_cache_from(const fs::path& path, std::string_view current) {
    std::optional<std::string> text = read_text_file(path);
    if (!text) return std::nullopt;
    std::size_t line_end = text->find('\n');
    if (line_end == std::string::npos) return std::nullopt;
    // Notes cached for another version are ignored. A "\r" left at the end of the line does no
    // harm, as the comparison strips it.
    if (!same_version(std::string_view(*text).substr(0, line_end), current)) return std::nullopt;
    std::string notes = text->substr(line_end + 1);
    if (only_blanks(notes)) return std::nullopt;
    return notes;
}

bool write_cache(std::string_view version, std::string_view notes) {
    try {
        return write_cache_to(cache_path(), version, notes);
    } catch (const std::exception&) {
        return false;
    }
}

bool write_cache_to(const fs::path& path, std::string_view version, std::string_view notes) {
    std::error_code code;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), code);
    fs::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(version.data(), static_cast<std::streamsize>(version.size()));
        out.put('\n');
        out.write(notes.data(), static_cast<std::streamsize>(notes.size()));
        out.flush();
        // A failed open ends here too, since writing to a failed stream does nothing and leaves it
        // failed.
        if (!out) return false;
    }
    // This sets the code anew, so an earlier error from creating the folder does not count by
    // itself.
    fs::rename(temporary, path, code);
    return !code;
}

}  // namespace varnel::tq::release_notes
