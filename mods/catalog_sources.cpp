// Index addresses: their normal form, the built-in index, the saved list and the cache folders.

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "mods/catalog.h"
#include "mods/catalog_rules.h"
#include "mods/online_hosts.h"
#include "platform/file_sync.h"
#include "platform/sha256.h"

namespace varnel::tq::catalog {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t max_sources = 32;
constexpr std::uintmax_t max_list_bytes = 65536;

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The closing slash ends the host name, so a longer host that starts with the same letters does
// not match.
std::string web_prefix() { return "https://" + online::endpoints().web_host + "/"; }
std::string raw_prefix() { return "https://" + online::endpoints().raw_host + "/"; }

// Empty pieces are kept: "a//b" gives "a", "" and "b", and source_from_url then refuses the empty
// one through is_safe_name.
std::vector<std::string> split_segments(const std::string& rest) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = rest.find('/', start);
        segments.push_back(rest.substr(start, slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return segments;
}

bool blank_line(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

// The data is flushed before the rename, so that after a power loss the final name does not lead
// to unwritten contents. A failed flush or rename returns false and leaves `from` for the caller
// to remove. Once renamed, the result is true whatever the folder's flush reports.
bool move_durably(const fs::path& from, const fs::path& to) {
    if (platform::sync_path(from)) return false;
    std::error_code code;
    fs::rename(from, to, code);
    if (code) return false;
    // A bare file name has no parent path, so the current folder is flushed instead.
    fs::path folder = to.has_parent_path() ? to.parent_path() : fs::path(".");
    platform::sync_path(folder);
    return true;
}

std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool is_safe_name(std::string_view name) {
    if (name.empty() || name.size() > 128 || name == "." || name == "..") return false;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Brings three spellings to one form. A repository page gets main/releases.json, a blob page loses
// its "blob" segment, and a raw address keeps its branch and path. So
// owner/repo/blob/dev/mods/list.json on the web host becomes owner/repo/dev/mods/list.json on the
// raw host. Putting the resulting index_url through again gives the same address, which
// save_sources relies on.
Source source_from_url(std::string text) {
    const char* blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) fail("Enter a public GitHub repository or index JSON address.");
    text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
    while (!text.empty() && text.back() == '/') text.pop_back();
    if (text.size() > 2048 || text.find_first_of("?#\\\r\n\t ") != std::string::npos)
        fail("Use a GitHub HTTPS address without a query or fragment.");

    const std::string raw = raw_prefix();
    const std::string web = web_prefix();
    bool is_raw = starts_with(text, raw);
    if (!is_raw && !starts_with(text, web))
        fail("Mod indexes must use public GitHub HTTPS addresses.");
    std::vector<std::string> segments = split_segments(text.substr((is_raw ? raw : web).size()));
    for (const std::string& segment : segments)
        if (!is_safe_name(segment)) fail("Invalid GitHub index path.");
    if (segments.size() < 2) fail("Include the GitHub owner and repository name.");

    std::string owner = segments[0];
    std::string repository = segments[1];
    // Only a bare repository address may carry the clone suffix. A name of just ".git" shrinks to
    // nothing, and the check below refuses it.
    if (!is_raw && segments.size() == 2 && ends_with(repository, ".git"))
        repository.resize(repository.size() - 4);
    if (!is_safe_name(repository)) fail("Invalid GitHub repository name.");

    Source source;
    source.name = owner + "/" + repository;
    // GitHub ignores case in owner and repository names, so both are lowered to make two spellings
    // compare equal. The branch and path keep their case because it matters there.
    source.repository = web + ascii_lower(owner) + "/" + ascii_lower(repository);
    const std::string base = raw + ascii_lower(owner) + "/" + ascii_lower(repository);
    if (!is_raw && segments.size() == 2) {
        source.index_url = base + "/main/releases.json";
        return source;
    }
    std::size_t rest = 2;
    if (!is_raw) {
        if (segments.size() < 5 || segments[2] != "blob")
            fail("Use a repository URL or the address of its index JSON file.");
        rest = 3;
    }
    // At least a branch and a file must follow: four segments when rest is 2, five when it is 3.
    if (segments.size() < rest + 2 || !ends_with(segments.back(), ".json"))
        fail("The index address must point to a JSON file.");
    source.index_url = base;
    for (std::size_t i = rest; i < segments.size(); ++i) source.index_url += "/" + segments[i];
    return source;
}

// Goes through source_from_url so that its index_url has the same normal form as the saved ones;
// load_sources, save_sources and cache_directory recognise the built-in index by comparing that
// string.
Source default_source() {
    online::Endpoints hosts = online::endpoints();
    Source source = source_from_url(raw_prefix() + hosts.catalogue_owner + "/" +
                                    hosts.catalogue_repository + "/main/releases.json");
    source.name = "Emberlight Official Mod Page";
    return source;
}

// The built-in index is in the result whatever happens to the file, so error is a message beside a
// usable list, not instead of one.
std::vector<Source> load_sources(const fs::path& path, std::string& error) {
    std::vector<Source> sources{default_source()};
    error.clear();
    std::error_code code;
    // A missing file is a normal state and gives no error; a failed existence check goes on to the
    // tests below.
    if (!fs::exists(path, code) && !code) return sources;
    std::uintmax_t size = fs::file_size(path, code);
    std::ifstream in(path, std::ios::binary);
    if (code || size > max_list_bytes || !in) {
        error = "The saved mod index list cannot be read.";
        return sources;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (blank_line(line)) continue;
        try {
            Source source = source_from_url(line);
            bool known = false;
            for (const Source& have : sources) known = known || have.index_url == source.index_url;
            if (known) continue;
            // The handler below catches this, so the word "full" is not shown. The limit counts
            // the built-in index, which leaves room for 31 saved addresses.
            if (sources.size() >= max_sources) throw std::runtime_error("full");
            sources.push_back(std::move(source));
        } catch (const std::exception&) {
            error = "Some saved mod index addresses could not be loaded.";
        }
    }
    return sources;
}

// The addresses are normalised and checked before the disk is touched, so a refused list leaves
// the old file as it was. Only addresses are written: load_sources works the names out again and
// adds the built-in index itself, which is why that one is left out.
void save_sources(const fs::path& path, const std::vector<Source>& sources) {
    if (sources.size() > max_sources) fail("Up to 32 mod indexes can be saved.");
    const std::string built_in = default_source().index_url;
    std::vector<std::string> seen;
    std::string text;
    for (const Source& source : sources) {
        std::string url = source_from_url(source.index_url).index_url;
        for (const std::string& have : seen)
            if (have == url) fail("This mod index is already added.");
        seen.push_back(url);
        if (url != built_in) text += url + "\n";
    }
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    fs::path part = path;
    part += ".part";
    {
        // The block closes the stream before the file is renamed, and the test at its end covers a
        // failed open, write or flush alike.
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            out.flush();
        }
        if (!out) {
            std::error_code ignored;
            fs::remove(part, ignored);
            fail("Cannot save the mod index list.");
        }
    }
    if (!move_durably(part, path)) {
        std::error_code ignored;
        fs::remove(part, ignored);
        fail("Cannot save the mod index settings. Check permissions and free space.");
    }
}

// The folder depends on index_url alone, so spellings that normalise alike share one cache. The
// built-in index uses the base folder directly.
fs::path cache_directory(const fs::path& base, const Source& source) {
    if (source.index_url == default_source().index_url) return base;
    const std::string& url = source.index_url;
    std::string digest =
        platform::sha256_bytes({reinterpret_cast<const std::uint8_t*>(url.data()), url.size()});
    return base / "indexes" / digest.substr(0, 32);
}

}  // namespace varnel::tq::catalog
