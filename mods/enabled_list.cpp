/*
 * Keeps the ids of the enabled mods in a text file, one per line and in order. Reading passes the
 * file's text to parse_enabled_list; writing goes through a temporary file that replaces the old
 * list. The functions without a path use the file under mods_root().
 */
#include <fstream>
#include <iterator>
#include <system_error>

#include "mods/installed_mods.h"

namespace varnel::tq::mods {

std::filesystem::path enabled_list_path() { return mods_root() / "enabled.txt"; }

// The first appearance of an id fixes its place and later ones are dropped: the lines "b", "a "
// and "b" give b, a. Blanks at the start of a line are kept as part of the id.
std::vector<std::string> parse_enabled_list(std::string_view text) {
    std::vector<std::string> ids;
    std::size_t start = 0;
    // When start equals the size, the last line is empty and is skipped; end + 1 then passes the
    // size and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (!line.empty()) {
            bool seen = false;
            for (const auto& id : ids)
                if (id == line) seen = true;
            if (!seen) ids.emplace_back(line);
        }
        start = end + 1;
    }
    return ids;
}

std::vector<std::string> read_enabled_list_from(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened counts as an empty list.
    if (!in) return {};
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse_enabled_list(text);
}

bool write_enabled_list_to(const std::filesystem::path& file, const std::vector<std::string>& ids) {
    std::error_code ec;
    // An error here is left aside: if the folder is not there, opening the file below fails and
    // the result is false.
    std::filesystem::create_directories(file.parent_path(), ec);
    // Through a temporary file and a rename: a failed write never empties the list in place.
    std::filesystem::path part = file;
    part += ".tmp";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        for (const auto& id : ids) out << id << '\n';
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(part, ec);
            return false;
        }
    }
    std::filesystem::rename(part, file, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        return false;
    }
    return true;
}

std::vector<std::string> read_enabled_list() { return read_enabled_list_from(enabled_list_path()); }

bool write_enabled_list(const std::vector<std::string>& ids) {
    return write_enabled_list_to(enabled_list_path(), ids);
}

}  // namespace varnel::tq::mods
