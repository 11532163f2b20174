/*
 * Reads a list of releases as raw text, without building a JSON tree. The text is cut into one
 * piece per "tag_name"; one pass over the pieces finds the notes of the running version, another
 * picks the newest offered release, and a last loop walks that release's download addresses for
 * the Linux ZIP, its size and the checksum file. What is not found stays as the result was
 * constructed.
 */
#include "mods/release_scan.h"

#include <vector>

#include "mods/release_notes.h"
#include "mods/version.h"
#include "platform/numbers.h"

namespace varnel::tq {
namespace {

// The text is a view into the scanned body and is valid only as long as that body; the tag is a
// copy.
struct Release {
    std::string tag;
    std::string_view text;
};

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Each release: its tag and its text, from its start to the next `"tag_name"` after the tag.
std::vector<Release> releases_of(std::string_view body) {
    std::vector<Release> releases;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t next = 0;
        std::string tag = json_string_after(body, "tag_name", start, next);
        // A missing or empty tag ends the list, keeping the releases found so far.
        if (tag.empty()) break;
        std::size_t end = body.find("\"tag_name\"", next);
        if (end == std::string_view::npos) end = body.size();
        releases.push_back({std::move(tag), body.substr(start, end - start)});
        // The next piece begins on the key itself, so the next search finds that same tag.
        start = end;
    }
    return releases;
}

// The last "size" number of the asset whose download address starts at `url_key`, looked for
// only after the previous asset's address ended.
std::uint64_t asset_size(std::string_view text, std::size_t asset_start, std::size_t url_key) {
    std::string_view asset = text.substr(asset_start, url_key - asset_start);
    // Searching backwards takes the size nearest before the address, so a size written after the
    // address is not seen.
    std::size_t key = asset.rfind("\"size\"");
    if (key == std::string_view::npos) return 0;
    std::size_t at = asset.find_first_not_of(" \t\r\n", key + 6);
    if (at == std::string_view::npos || asset[at] != ':') return 0;
    at = asset.find_first_not_of(" \t\r\n", at + 1);
    if (at == std::string_view::npos) return 0;
    // No digits, or more than 64 bits hold, is no size.
    return platform::parse_unsigned(asset.substr(at), platform::NumberSyntax{.trailing_text = true})
        .value_or(0);
}

}  // namespace

// On success `next` is the position of the closing quote; on failure it is the text's length,
// which tells callers to stop. Escapes only lose their backslash: "\/" becomes "/", but "\n"
// becomes "n", which suits tags and addresses rather than notes.
std::string json_string_after(std::string_view text, std::string_view key, std::size_t from,
                              std::size_t& next) {
    next = text.size();
    if (from > text.size()) return {};
    const std::string quoted = "\"" + std::string(key) + "\"";
    std::size_t found = text.find(quoted, from);
    if (found == std::string_view::npos) return {};
    std::size_t colon = text.find(':', found + quoted.size());
    if (colon == std::string_view::npos) return {};
    std::size_t open = text.find('"', colon + 1);
    if (open == std::string_view::npos) return {};
    std::string value;
    std::size_t at = open + 1;
    while (at < text.size() && text[at] != '"') {
        if (text[at] == '\\' && at + 1 < text.size()) ++at;
        value += text[at];
        ++at;
    }
    next = at;
    return value;
}

ReleaseScan scan_releases(std::string_view body, std::string_view running) {
    ReleaseScan scan;
    std::vector<Release> releases = releases_of(body);
    for (const Release& release : releases) {
        // Neither being newer means equal, so the version order decides and not the spelling of
        // the tag.
        if (version_is_newer(release.tag, running) || version_is_newer(running, release.tag))
            continue;
        scan.current_tag = release.tag;
        scan.current_notes = release_notes::json_text(release.text, "body");
        break;
    }
    const Release* candidate = nullptr;
    // The first release not marked as a draft wins; list order decides, not the version number.
    for (const Release& release : releases) {
        if (release.text.find("\"draft\":true") != std::string_view::npos ||
            release.text.find("\"draft\": true") != std::string_view::npos)
            continue;
        candidate = &release;
        break;
    }
    if (!candidate) return scan;
    scan.latest_tag = candidate->tag;
    std::string_view text = candidate->text;
    std::size_t from = 0;
    std::size_t asset_start = 0;
    for (;;) {
        std::size_t key = text.find("\"browser_download_url\"", from);
        if (key == std::string_view::npos) break;
        std::size_t next = 0;
        std::string url = json_string_after(text, "browser_download_url", from, next);
        // A name ending in ".zip.sha256" fails the ".zip" test and reaches the checksum branch. If
        // several addresses match, the last one stays.
        if (url.size() >= 11 && ends_with(url, ".zip") &&
            url.find("linux-x64") != std::string::npos) {
            scan.zip_url = url;
            scan.zip_bytes = asset_size(text, asset_start, key);
        } else if (url.size() >= 12 && ends_with(url, ".zip.sha256")) {
            scan.checksum_url = url;
        }
        // No closing quote was found, so nothing is left to scan.
        if (next >= text.size()) break;
        from = next + 1;
        asset_start = from;
    }
    return scan;
}

}  // namespace varnel::tq
