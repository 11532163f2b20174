#pragma once
// The hooks that put the text mods into the running game: translated string tables written into
// the guest buffer an entry was loaded into (with an optional dump for translators), characters
// beyond ASCII let through the game's character lookup and pinned into its glyph cache, and the
// game's own text behind a translated string.

#include <cstdint>
#include <span>

namespace quorvex {
struct AllegrexContext;
struct AotFastView;
}  // namespace quorvex

namespace varnel::tq::text {

// Guest layout of the glyph cache (the text object in a0 at the glyph-cache site).
constexpr std::uint32_t kGlyphCacheSize = 0x22B18;
constexpr std::uint32_t kCellOfCharacter = 0x2628;   // u16 per character 0x0000..0xFFEF
constexpr std::uint32_t kCharacterOfCell = 0x22608;  // u16 per cell 0..431
constexpr std::uint32_t kCellState = 0x22968;        // u8 per cell

// Site 0x0884E648: s0 holds the entry loader.
void entry_loaded(quorvex::AllegrexContext& context, const quorvex::AotFastView& view);
// Site 0x088165FC: a1 holds the character. True with v0 set to the character when the font map
// has it; the translated code then skips the game's question mark.
bool map_glyph(quorvex::AllegrexContext& context, const quorvex::AotFastView& view);
// Site 0x08893198: a0 holds the glyph cache, a1 the character.
void glyph_cache_lookup(quorvex::AllegrexContext& context, const quorvex::AotFastView& view);

// The game's own text behind a translated string, else the argument; null for null. The result
// stays valid until the same translated text is recorded again.
const char* original_text(const char* text);

// Where the bytes of entry 19 (the equipment names) go; the companion windows install it.
using CatalogueSeen = void (*)(std::span<const std::uint8_t> bytes,
                               const quorvex::AotFastView& view);
void set_catalogue_seen(CatalogueSeen sink);

}  // namespace varnel::tq::text
