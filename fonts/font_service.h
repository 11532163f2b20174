#pragma once
// The console's font library, module "sceLibFont", answered with fonts whose glyphs come from
// the host font engine: every glyph sits in a 20 x 20 cell with its baseline at row 16. Library
// and font handles are guest records that the library allocates through the guest's own
// allocation callbacks, as the console does.

#include <cstdint>

namespace varnel {

class HleRegistrar;
class Kernel;

// Where a game keeps its own cache of drawn glyphs, so that a font change can make it draw them
// again (the game profile's optional record). All offsets are from the cache's address.
struct GlyphCacheInfo {
    std::uint32_t return_address = 0;      // return address of the game's call that fills the cache
    std::uint32_t address_register = 0;    // register holding the cache at that call (low 5 bits)
    std::uint32_t cell_width_offset = 0;   // a byte that must be 20
    std::uint32_t cell_height_offset = 0;  // another byte that must be 20
    std::uint32_t count_offset = 0;        // a 16-bit slot count
    std::uint32_t slot_table_offset = 0;   // the table of 16-bit slots
    std::uint32_t slot_count = 0;
    std::uint32_t rows = 0;
    std::uint32_t spacing = 0;
};
using GlyphCacheLayout = GlyphCacheInfo;

// Chooses the fonts (printing the font report), installs the engine's reload hook and registers
// the library's functions.
void register_font(HleRegistrar& registrar);

namespace fonts {
// Replaces the game profile's glyph-cache record for the rest of `kernel`'s run (tests).
void override_glyph_cache_layout(Kernel& kernel, const GlyphCacheInfo* layout);
}  // namespace fonts

}  // namespace varnel
