// The manifest locator over arbitrary text: every key, every value form, never past the end.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mods/mod_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    varnel::tq::mods::ModInfo info;
    varnel::tq::mods::parse_manifest(text, info);
    for (std::size_t pos = 0; pos < size && pos < 64; ++pos) {
        if (text[pos] != '"') continue;
        std::size_t at = pos;
        (void)varnel::tq::mods::read_json_string(text, at);
        if (at > size) __builtin_trap();
    }
    return 0;
}
