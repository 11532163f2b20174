// One index: checking its JSON, fetching it with fallback to the cached copy, and the verified
// download of one of its mods.

#include <stdexcept>
#include <system_error>

#include "mods/catalog.h"
#include "mods/catalog_json.h"
#include "mods/catalog_rules.h"
#include "platform/numbers.h"

namespace varnel::tq::catalog {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t max_mods = 512;
// 2 GiB. The bound also keeps the size within the signed 64-bit progress total that download
// fills.
constexpr std::uint64_t max_mod_bytes = 2147483648ULL;
const char* const invalid_entry = "The mod catalogue contains an invalid or duplicate entry.";

// Being noreturn lets functions such as member end in a fail call without a return value. parse
// lets the exception out, while download turns it into result.error.
[[noreturn]] void fail(const std::string& message) { throw std::runtime_error(message); }

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The reference points into the parsed document, which must outlive it. A value that is no object
// is reported as a missing field too.
const JsonValue& member(const JsonValue& value, const std::string& key) {
    if (value.kind == JsonValue::object) {
        auto found = value.members.find(key);
        if (found != value.members.end()) return found->second;
    }
    fail("Missing catalogue field: " + key);
}

std::string string_member(const JsonValue& value, const std::string& key) {
    const JsonValue& field = member(value, key);
    if (field.kind != JsonValue::string) fail("Invalid catalogue string");
    return field.text;
}

std::uint64_t size_member(const JsonValue& value, const std::string& key) {
    const JsonValue& field = member(value, key);
    const std::optional<std::uint64_t> bytes = platform::parse_unsigned(field.text);
    if (field.kind != JsonValue::number || !bytes) fail("Invalid catalogue size");
    return *bytes;
}

bool valid_display_name(const std::string& name) {
    return !name.empty() && name.size() <= 256 && name.find_first_of("\r\n") == std::string::npos;
}

// Lower case only, because file_matches compares the digest with the computed one as plain text.
bool valid_digest(const std::string& digest) {
    return digest.size() == 64 && digest.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// "guides/a.md" passes; "guides/../a.md" is refused for its "..", and "guides/a.md?x" for its
// query.
bool valid_guide(const std::string& guide) {
    return guide.compare(0, 7, "guides/") == 0 && guide.find("..") == std::string::npos &&
           guide.find_first_of("\\?#\r\n") == std::string::npos;
}

bool file_matches(const Entry& entry, const fs::path& path, Progress* progress) {
    std::error_code code;
    if (!fs::is_regular_file(path, code)) return false;
    // The size is compared first because it is cheap; only a file of exactly the right length is
    // read and hashed.
    std::uintmax_t size = fs::file_size(path, code);
    if (code || size != entry.bytes) return false;
    return sha256_file_hex(path, progress) == entry.sha256;
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace

bool url_matches_release(const Entry& entry) {
    if (!is_safe_name(entry.release)) return false;
    // With release "r1" and file "a.zip" the address must end in "/releases/download/r1/a.zip",
    // matched exactly. What stands before it must be the entry's repository, where ASCII case does
    // not matter.
    const std::string suffix = "/releases/download/" + entry.release + "/" + entry.file;
    if (entry.url.size() < suffix.size() || !ends_with(entry.url, suffix)) return false;
    return ascii_lower(entry.url.substr(0, entry.url.size() - suffix.size())) ==
           ascii_lower(entry.source);
}

Index parse(const std::string& text, const Source& source) {
    if (text.size() > index_cap) fail("The mod catalogue is too large.");
    JsonValue document = parse_document(text);
    // The repository comes from the index address and not from the JSON, so an index can only list
    // files released in its own repository.
    const std::string repository = source_from_url(source.index_url).repository;

    Index index;
    index.release = string_member(document, "release");
    if (!is_safe_name(index.release)) fail("Invalid catalogue release.");
    const JsonValue& mods = member(document, "mods");
    if (mods.kind != JsonValue::array || mods.elements.size() > max_mods) fail("Invalid mod list.");

    for (const JsonValue& element : mods.elements) {
        Entry entry;
        entry.id = string_member(element, "id");
        entry.name = string_member(element, "name");
        entry.version = string_member(element, "version");
        entry.file = string_member(element, "file");
        entry.bytes = size_member(element, "bytes");
        entry.sha256 = string_member(element, "sha256");
        entry.url = string_member(element, "url");
        entry.guide = string_member(element, "guide");
        entry.source = repository;
        entry.release = index.release;
        bool ok = is_safe_name(entry.id) && is_safe_name(entry.version) &&
                  is_safe_name(entry.file) && ends_with(entry.file, ".zip") &&
                  valid_display_name(entry.name) && entry.bytes >= 1 &&
                  entry.bytes <= max_mod_bytes && valid_digest(entry.sha256);
        // Ids and file names must both be unique, as download names its target by the file alone.
        // Comparing with all earlier entries stays affordable with at most 512 mods.
        for (const Entry& seen : index.entries)
            ok = ok && seen.id != entry.id && seen.file != entry.file;
        ok = ok && url_matches_release(entry) && valid_guide(entry.guide);
        // One bad entry refuses the whole index; no shortened list is returned.
        if (!ok) fail(invalid_entry);
        index.entries.push_back(std::move(entry));
    }
    return index;
}

Listing fetch(const fs::path& folder, Progress& progress, const Source& source) {
    Listing listing;
    const fs::path part = folder / "index.part";
    const fs::path kept = folder / "releases.json";
    try {
        fs::create_directories(folder);
        progress.done = 0;
        progress.total = 0;
        Source normal = source_from_url(source.index_url);
        download_to_file(normal.index_url, part, index_cap, progress);
        // The new index is parsed while still in the part file, so one that fails the checks never
        // replaces the kept copy.
        Index index = parse(read_catalogue_file(part), source);
        listing.release = std::move(index.release);
        listing.entries = std::move(index.entries);
        if (!move_durably(part, kept))
            fail("Cannot save the mod index settings. Check permissions and free space.");
        remove_quietly(part);
        return listing;
    } catch (const std::exception& error) {
        listing.error = error.what();
    }
    // The lists may already be filled if only the move failed; they are emptied so that a fresh
    // listing is not mixed with an error.
    listing.release.clear();
    listing.entries.clear();
    // A cancelled fetch returns its error alone, without falling back to the cache.
    if (progress.cancel) return listing;
    Index cached;
    try {
        // The kept copy passes through the same checks as a new one. When it is used, error still
        // holds the reason the fetch failed, beside from_cache.
        cached = parse(read_catalogue_file(kept), source);
    } catch (const std::exception& no_copy) {
        // Without a copy to show, the failed fetch's own reason is what the user needs.
        fail(listing.error + " " + no_copy.what());
    }
    listing.release = std::move(cached.release);
    listing.entries = std::move(cached.entries);
    listing.from_cache = true;
    return listing;
}

Download download(const Entry& entry, const fs::path& folder, Progress& progress) {
    Download result;
    const fs::path target = folder / entry.file;
    fs::path part = target;
    part += ".part";
    // Set once the entry has passed its checks. Before that the part path is built from an
    // unchecked file name, and the cleanup at the end must not delete whatever it points to.
    bool part_known = false;
    try {
        bool ok = is_safe_name(entry.file) && is_safe_name(entry.id) &&
                  ends_with(entry.file, ".zip") && entry.bytes >= 1 &&
                  entry.bytes <= max_mod_bytes && url_matches_release(entry);
        if (!ok) fail("Invalid mod download entry.");
        // An entry can reach this point without having come from parse, so its repository is
        // checked again here.
        if (ascii_lower(entry.source) != source_from_url(entry.source).repository)
            fail("Invalid mod download entry.");
        fs::create_directories(folder);
        part_known = true;
        progress.done = 0;
        progress.total = static_cast<std::int64_t>(entry.bytes);
        if (progress.cancel) fail("Download cancelled.");
        std::error_code code;
        // A ZIP already in place is reused only after its size and digest match; otherwise it is
        // downloaded anew.
        if (fs::exists(target, code) && file_matches(entry, target, &progress)) {
            progress.done = static_cast<std::int64_t>(entry.bytes);
            result.path = target;
            return result;
        }
        // The published size is also the cap, so a longer reply is refused during the transfer. A
        // shorter one fails the check below.
        download_to_file(entry.url, part, entry.bytes, progress);
        if (progress.cancel) fail("Download cancelled.");
        if (!file_matches(entry, part, &progress))
            fail(
                "The mod ZIP does not match its published size or SHA-256 checksum. It was not "
                "installed.");
        // The old file goes only after the new one is verified. Its removal may fail unnoticed,
        // but a failing rename throws and becomes the result's error.
        fs::remove(target, code);
        fs::rename(part, target);
        result.path = target;
    } catch (const std::exception& error) {
        result.error = error.what();
        result.path.clear();
    }
    if (part_known) remove_quietly(part);
    return result;
}

bool matches(const Entry& entry, const fs::path& path) {
    return file_matches(entry, path, nullptr);
}

}  // namespace varnel::tq::catalog
