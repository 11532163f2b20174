#pragma once
// Equipment names and icons for the save panel and the weapon tree: captured while the game runs
// (its equipment-name table, the icon positions and tints from its tables, its two icon pages)
// into cache files of the data folder's "save-preview" folder, and read back by the drawing side,
// also on the home screen where the game is not running. Main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "game/save_preview.h"

struct ImDrawList;

namespace quorvex {
struct AotFastView;
class GuestMemory;
}  // namespace quorvex

namespace varnel::gpu {
struct DrawCall;
}

namespace varnel::tq::equipment {

// Position and tint of one icon on its page.
struct IconStyle {
    std::uint32_t sheet = 0;  // page 0 (256 × 256) or 1 (128 × 128)
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;   // 1-64
    std::uint32_t height = 0;  // 1-64
    std::uint32_t colour = 0;  // ImGui colour, alpha 255

    bool operator==(const IconStyle&) const = default;
};

// The game has loaded its equipment-name table (a copy of the bytes): cached with the icon
// styles of every named piece, once per run.
void catalogue_seen(std::span<const std::uint8_t> table, const quorvex::AotFastView& view);

// A renderer draw observer: writes out the game's icon pages when one of its draws uses them.
void observe(const gpu::DrawCall& draw, const quorvex::GuestMemory& memory);

// True while at least one icon page file is missing (the files are looked at on the first call).
bool needs_icons();

// The piece's name; "#" and the id when not known; an em dash for no piece or an unknown kind.
std::string name(const EquippedItem& item);

// Draws the tinted icon with its top-left corner at (px, py), its longer side `size` long, on
// `list` (null: the background draw list); nothing while its style or page is not available.
void draw_icon(const EquippedItem& item, float px, float py, float size,
               ImDrawList* list = nullptr);

// Seams for tests. `decoded` is called for every texture decoded by `observe`; the fingerprints
// are the 64-bit FNV-1a hashes of the game's two pages. An empty record restores the defaults.
struct Seams {
    std::function<void()> decoded;
    std::array<std::uint64_t, 2> page_fingerprints{0x2063A90313A88502ull, 0xCD7AC173745AC08Eull};
};
void set_seams(Seams seams);
// Forgets all process-wide state (cached flags, examined keys, parsed files, textures), as at
// the start of a run.
void reset_state();

}  // namespace varnel::tq::equipment
