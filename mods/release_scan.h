#pragma once
// The text scan of the release interface's answer (a JSON array of release records, newest
// first). It is a scan, not a parser: it relies on the service's key order, in which "tag_name"
// comes before "draft", the assets and "body", and an asset's "size" before its download address.

#include <cstdint>
#include <string>
#include <string_view>

namespace varnel::tq {

// The string value after the first `"key"` at or after `from`, with backslashes making the next
// character literal; `next` gets the position of the closing quote (or the end). Empty when the
// key, the colon or the opening quote is missing.
std::string json_string_after(std::string_view text, std::string_view key, std::size_t from,
                              std::size_t& next);

struct ReleaseScan {
    std::string current_tag;      // the release of the running version
    std::string current_notes;    // its "body", unescaped
    std::string latest_tag;       // the first release that is not a draft; empty: none
    std::string zip_url;          // its package ("linux-x64" ... ".zip")
    std::uint64_t zip_bytes = 0;  // the size the release lists for the package; 0: none listed
    std::string checksum_url;     // its ".zip.sha256"
};

ReleaseScan scan_releases(std::string_view body, std::string_view running);

}  // namespace varnel::tq
