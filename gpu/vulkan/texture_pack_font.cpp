// The replacement font image of a texture pack.
#include "gpu/vulkan/texture_pack_font.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <system_error>

#include "gpu/texpack/png_codec.h"
#include "platform/byte_order.h"

namespace varnel::gpu {

namespace fs = std::filesystem;

namespace {

// Loads a replacement font image and works out which of its cells hold a glyph. load_pack_font
// tries the folders in order and stops at the first whose font.png has the required size, both by
// its header and once decoded. font_cell_marks then sets one bit per cell with something drawn in
// it, and the texture cache keeps image and bits for patching the game's font texture.
constexpr std::uint32_t cell_columns = 12;
constexpr std::uint32_t cell_rows = 11;
constexpr std::uint32_t cell_width = 20;
// 12 columns of 20 make 240 texels and 11 rows of 22 make 242, so the right and bottom margins of
// the 256-texel image are not scanned.
constexpr std::uint32_t cell_height = 22;
constexpr std::uint32_t skipped_row = 7;

std::uint32_t big_endian(const unsigned char* p) { return platform::load_be32(p); }

}  // namespace

std::bitset<font_cell_count> font_cell_marks(const std::vector<std::uint32_t>& image) {
    std::bitset<font_cell_count> cells;
    // An image too small for the full square gets no marks, which keeps the indexing below within
    // the vector.
    if (image.size() < std::size_t{font_image_size} * font_image_size) return cells;
    for (std::uint32_t row = 0; row < cell_rows; ++row) {
        // Bits 84 to 95 stay clear whatever the image holds there.
        if (row == skipped_row) continue;
        for (std::uint32_t column = 0; column < cell_columns; ++column) {
            bool marked = false;
            // A texel counts when its top byte is not zero, which is alpha for RGBA bytes on a
            // little-endian machine. The break leaves only the inner loop; !marked ends this one.
            for (std::uint32_t y = row * cell_height; y < (row + 1) * cell_height && !marked; ++y)
                for (std::uint32_t x = column * cell_width; x < (column + 1) * cell_width; ++x)
                    if (image[y * font_image_size + x] >= 0x1000000) {
                        marked = true;
                        break;
                    }
            // Row 2, column 3 is bit 27 and covers x 60 to 79, y 44 to 65.
            cells[row * cell_columns + column] = marked;
        }
    }
    return cells;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_declared_size(const fs::path& file) {
    static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Signature (8 bytes), chunk length (4), "IHDR" (4), then width at 16 and height at 20; a
    // shorter file yields nullopt.
    unsigned char header[24];
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
    if (std::memcmp(header, signature, sizeof signature) != 0 ||
        std::memcmp(header + 12, "IHDR", 4) != 0)
        return std::nullopt;
    return std::pair{big_endian(header + 16), big_endian(header + 20)};
}

bool load_pack_font(const std::vector<fs::path>& folders, std::vector<std::uint32_t>& image,
                    std::bitset<font_cell_count>& cells) {
    // Cleared first, so a false return leaves no font from an earlier pack.
    image.clear();
    cells.reset();
    for (const fs::path& folder : folders) {
        const fs::path candidate = folder / "font.png";
        std::error_code ec;
        if (!fs::exists(candidate, ec)) continue;
        // Font folders come from mods: the header's size decides before anything is decoded.
        const auto size = png_declared_size(candidate);
        DecodedImage decoded;
        std::string reason;
        bool ok = size && size->first == font_image_size && size->second == font_image_size;
        if (ok) {
            std::ifstream in(candidate, std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                                  std::istreambuf_iterator<char>());
            // The decoded size must match too, because the memcpy below takes 256 x 256 x 4 =
            // 262,144 bytes.
            ok = decode_png(bytes, decoded, reason) && decoded.width == font_image_size &&
                 decoded.height == font_image_size;
        }
        if (!ok) {
            std::cout << "[texpack] font not loaded from " << candidate.string()
                      << ": needs a 256x256 PNG" << std::endl;
            // A rejected file does not end the search; a later folder can still supply the font.
            continue;
        }
        image.resize(std::size_t{font_image_size} * font_image_size);
        std::memcpy(image.data(), decoded.rgba.data(), image.size() * 4);
        cells = font_cell_marks(image);
        std::cout << "[texpack] font: " << cells.count() << " cells from " << candidate.string()
                  << std::endl;
        return true;
    }
    return false;
}

}  // namespace varnel::gpu
