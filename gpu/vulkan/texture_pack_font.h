#pragma once
// The replacement font image of a texture pack: a 256 × 256 "font.png" whose glyph cells (12 × 11
// cells of 20 × 22 pixels) replace the game's font where they hold any visible pixel.

#include <bitset>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace varnel::gpu {

constexpr std::uint32_t font_image_size = 256;
constexpr std::size_t font_cell_count = 132;

// The cells with a pixel of non-zero alpha (texels as 32-bit values, alpha in the top byte);
// row 7 of the grid is never marked.
std::bitset<font_cell_count> font_cell_marks(const std::vector<std::uint32_t>& image);

// The width and height a PNG file declares in its header; none when it is no PNG.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_declared_size(
    const std::filesystem::path& file);

// Loads the first usable "font.png" of the folders, printing what it finds; false (image and
// cells emptied) when none is usable. Only a file that declares 256 × 256 is decoded.
bool load_pack_font(const std::vector<std::filesystem::path>& folders,
                    std::vector<std::uint32_t>& image, std::bitset<font_cell_count>& cells);

}  // namespace varnel::gpu
