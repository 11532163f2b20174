/*
 * Turns a list of mods into a tab-separated text record and back, keeps that record on disk, and
 * tells which save-changing mods differ between the record and a current list. Writing goes
 * through format and a temporary file; reading goes through a size limit and parse, so a malformed
 * or oversized record comes back as no value instead of half a list. The comparison treats no
 * value like an empty record.
 */
#include "mods/mods_used.h"

#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

namespace varnel::tq::mods_used {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view header = "TQMODSUSED 1";

// Tabs and line ends separate fields and mods in the record, so inside a value they become blanks;
// otherwise one name could add fields or lines.
std::string one_field(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return out;
}

std::string label(const Mod& mod) {
    std::string text = mod.name.empty() ? mod.id : mod.name;
    if (!mod.version.empty()) text += " " + mod.version;
    return text;
}

// The name is left out, so a renamed mod still counts as the same one, while another version
// counts as a different mod.
std::string key(const Mod& mod) { return mod.id + '\t' + mod.version; }

std::vector<std::string_view> split_tabs(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}

}  // namespace

std::string format(const std::vector<Mod>& mods) {
    std::string text =
        "# Emberlight: the mods on when the save was last written or loaded (TQ Saves).\n";
    text += header;
    text += '\n';
    for (const auto& mod : mods) {
        text += one_field(mod.id) + '\t' + one_field(mod.version) + '\t' +
                (mod.affects_save ? "1" : "0") + '\t' + one_field(mod.name) + '\n';
    }
    return text;
}

std::optional<std::vector<Mod>> parse(std::string_view text) {
    std::vector<Mod> mods;
    bool have_header = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        if (!have_header) {
            if (line != header) return std::nullopt;
            have_header = true;
            continue;
        }
        const auto fields = split_tabs(line);
        // The name may be missing and fields after the fourth are ignored, but one bad line
        // discards the whole record.
        if (fields.size() < 3 || fields[0].empty() || (fields[2] != "0" && fields[2] != "1"))
            return std::nullopt;
        Mod mod;
        mod.id = fields[0];
        mod.version = fields[1];
        mod.affects_save = fields[2] == "1";
        if (fields.size() > 3) mod.name = fields[3];
        mods.push_back(std::move(mod));
    }
    // A header with no mods after it is a valid empty list; text without the header is no record.
    if (!have_header) return std::nullopt;
    return mods;
}

std::optional<std::vector<Mod>> read(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (ec || size > max_record_bytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file may have grown after the size was asked.
    if (text.size() > max_record_bytes) return std::nullopt;
    return parse(text);
}

bool write(const fs::path& file, const std::vector<Mod>& mods) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    fs::path part = file;
    part += ".tmp";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        const std::string text = format(mods);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.flush();
        if (!out) {
            out.close();
            fs::remove(part, ec);
            return false;
        }
    }
    // The block above has closed the stream by now, so the old record is replaced only by a
    // completely written one.
    fs::rename(part, file, ec);
    if (ec) {
        fs::remove(part, ec);
        return false;
    }
    return true;
}

fs::path file_for(const fs::path& memory_stick_root) {
    fs::path path = memory_stick_root.lexically_normal();
    // "/data/stick/" has no file name, so its parent would be "/data/stick" itself; cutting the
    // slash first makes the record "/data/mods-used.txt", as for "/data/stick".
    if (!path.empty() && !path.has_filename()) path = path.parent_path();
    return path.parent_path() / "mods-used.txt";
}

// A changed version shows on both sides: "Map 1.0" recorded and "Map 1.1" now gives "Map 1.1" as
// added and "Map 1.0" as removed. The labels keep the order of the lists they come from.
Difference compare(const std::optional<std::vector<Mod>>& recorded, const std::vector<Mod>& now) {
    std::set<std::string> before, after;
    if (recorded)
        for (const auto& mod : *recorded)
            if (mod.affects_save) before.insert(key(mod));
    for (const auto& mod : now)
        if (mod.affects_save) after.insert(key(mod));
    Difference difference;
    for (const auto& mod : now)
        if (mod.affects_save && !before.count(key(mod))) difference.added.push_back(label(mod));
    if (recorded)
        for (const auto& mod : *recorded)
            if (mod.affects_save && !after.count(key(mod)))
                difference.removed.push_back(label(mod));
    return difference;
}

}  // namespace varnel::tq::mods_used
