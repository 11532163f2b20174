// Any bytes as a text mod's entry file and as its font map: every line either gives an entry or
// a message, decoded texts hold no zero byte, and cells stay in 96..131.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "game/hooks/text_mods.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnel::tq::text;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ParsedText parsed = parse_text(text);
    for (const auto& [key, value] : parsed.entries)
        if (value.find('\0') != std::string::npos) std::abort();
    const GlyphMap map = parse_font_map(text);
    for (const auto& [code, cell] : map.glyphs)
        if (cell < 96 || cell > 131) std::abort();
    std::string out, error;
    if (!decode_escapes(text, out, error) && error.empty()) std::abort();
    return 0;
}
