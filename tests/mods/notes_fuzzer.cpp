// The release notes' string scan and the release-list scan over arbitrary bytes: both end, and
// what they find lies in the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mods/release_notes.h"
#include "mods/release_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The first byte picks the key, so keys of any length meet the document.
    std::size_t key_length = size ? data[0] % 8 : 0;
    std::string_view key = text.substr(size ? 1 : 0, key_length);
    std::string_view document = text.substr(std::min(size, key_length + 1));
    std::string value = varnel::tq::release_notes::json_text(document, key);
    if (value.size() > 2 * document.size()) __builtin_trap();

    varnel::tq::ReleaseScan scan = varnel::tq::scan_releases(text, "0.1.6-alpha");
    if (!scan.zip_url.empty() && scan.latest_tag.empty()) __builtin_trap();
    if (scan.latest_tag.size() > size || scan.zip_url.size() > size) __builtin_trap();
    return 0;
}
