/*
 * Turns a texture in guest memory into the key a pack names it by, and spreads that key into the
 * forms tried on lookup. The key computation first settles which area to hash, then hashes those
 * texels, and last packs address, size and palette into one 64-bit word. The pack's options steer
 * each of these steps, so they must be loaded before the first key is computed. Nothing is cached
 * here apart from the trace switch: each call reads guest memory again.
 */
#include "gpu/texpack/texture_pack_key.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include <xxhash.h>

#include "profile/env.h"
#include "runtime/memory/memory.h"

namespace varnel::gpu {
namespace {

// Both seeds are part of the key format. With another value the computed hashes would no longer
// match the keys written in packs.
constexpr std::uint32_t kTexelSeed = 0xBACD7814;
constexpr std::uint32_t kPaletteSeed = 0xC0108888;

// Bits per texel by pixel format; formats past the end have no key.
constexpr std::array<std::uint32_t, 11> kBitsPerTexel = {16, 16, 16, 32, 4, 8, 16, 32, 4, 8, 8};
constexpr std::uint8_t kFormatDxt1 = 8;

bool is_palette_format(std::uint8_t format) { return format >= 4 && format <= 7; }

std::uint32_t texel_hash(const std::uint8_t* bytes, std::size_t count, bool xxh64) {
    if (xxh64) return static_cast<std::uint32_t>(XXH64(bytes, count, kTexelSeed));
    return XXH32(bytes, count, kTexelSeed);
}

// Clamped into [0, 1]; a fraction that is not a number hashes nothing rather than reaching an
// undefined float-to-integer conversion.
float clamp_fraction(float f) {
    // Written as a negated test because every comparison with a NaN is false, so NaN takes this
    // branch too.
    if (!(f > 0.0f)) return 0.0f;
    return std::min(f, 1.0f);
}

// Rounds down: 101 bytes at 0.5 give 50. The fraction must already be clamped, so that the result
// cannot exceed the count.
std::uint32_t scaled(std::uint32_t count, float fraction) {
    return static_cast<std::uint32_t>(static_cast<float>(count) * fraction);
}

// Hashes the palette from its base up to the end of the last load, capped at the largest load.
// With start field 2, 32-bit entries and 1024 loaded bytes, that is 2 * 64 + 1024 = 1152, cut to
// 1024 if that is the cap. A zero length or a null pointer gives the hash of empty input, so the
// texture still gets a key.
std::uint32_t palette_hash(const quorvex::GuestMemory& memory, const TextureDescription& texture) {
    const std::uint64_t start_blocks = (texture.clut_mode >> 16) & 0x1F;
    std::uint64_t n =
        start_blocks * (texture.clut_format == 3 ? 64 : 32) + texture.clut_loaded_bytes;
    n = std::min<std::uint64_t>(n, texture.clut_max_bytes);
    if (n != 0) {
        if (const std::uint8_t* p = memory.raw_pointer(texture.clut_address & 0x0FFFFFF0, n)) {
            return XXH32(p, static_cast<std::size_t>(n), kPaletteSeed);
        }
    }
    return XXH32(nullptr, 0, kPaletteSeed);
}

}  // namespace

bool compute_texture_pack_key(const quorvex::GuestMemory& memory, const TextureDescription& texture,
                              std::uint16_t max_rows, const TexturePackOptions& options,
                              TexturePackKey& key, HashedSize& hashed) {
    if (texture.format >= kBitsPerTexel.size()) return false;
    if (texture.width == 0 || texture.height == 0) return false;
    const std::uint32_t bits = kBitsPerTexel[texture.format];
    const std::uint32_t addr = texture.address & 0x0FFFFFF0;

    // Rows start on 16-byte boundaries; the engine's buffer width field is 11 bits.
    const std::uint32_t unit = 128 / bits;
    // For 16-bit texels the unit is 8, so a buffer width of 100 becomes 96. A width that masks to
    // 0, such as 2048, becomes one unit on the next line.
    std::uint32_t stride_texels = (texture.buffer_width & ~(unit - 1)) & 0x7FF;
    if (stride_texels == 0) stride_texels = unit;

    std::uint32_t hw = texture.width;
    std::uint32_t hh = texture.height;
    const std::uint64_t range_key =
        (std::uint64_t{addr} << 32) | (std::uint64_t{texture.width} << 16) | texture.height;
    const auto range = options.hash_ranges.find(range_key);
    const bool has_range = range != options.hash_ranges.end();
    if (has_range) {
        hw = range->second.width;
        hh = range->second.height;
    }
    // Set before the row limit below, so the caller is told 512 rows even when fewer are hashed.
    hashed = {hw, hh};
    if (!has_range && texture.height == 512 && max_rows >= 1 && max_rows <= 511) hh = max_rows;

    float fraction = 1.0f;
    if (options.reduce_hash) {
        // Looks up the area after both adjustments: a 512x512 texture whose draws reach 272 rows
        // is found under 512x272.
        const auto reduced = options.reduce_hash_ranges.find((hw << 16) | hh);
        fraction =
            reduced != options.reduce_hash_ranges.end() ? reduced->second : options.reduce_default;
    }
    fraction = clamp_fraction(fraction);

    std::uint32_t data_hash = 0;
    if (stride_texels <= hw) {
        // No gaps between rows: one run of bytes.
        std::uint32_t count = ((hh - 1) * stride_texels + hw) * bits / 8;
        count = scaled(count, fraction);
        // A full 128x128 texture has 127 * 128 + 128 texels at 4 bits, or 8192 bytes; skipping 20
        // blocks leaves 8032. The minimum keeps a large skip from wrapping the count below zero.
        if (texture.format == kFormatDxt1 && texture.width == 128) {
            std::uint64_t skip = 0;
            if (texture.height == 64) skip = std::uint64_t{options.skip_dxt1_128x64} * 8;
            if (texture.height == 128) skip = std::uint64_t{options.skip_dxt1_128x128} * 8;
            count -= static_cast<std::uint32_t>(std::min<std::uint64_t>(skip, count));
        }
        const std::uint8_t* bytes = memory.raw_pointer(addr, count);
        if (bytes == nullptr) return false;
        data_hash = texel_hash(bytes, count, options.xxh64);
    } else {
        // With gaps between rows the fraction shortens every row instead of dropping rows, and the
        // padding is never hashed. The span ends with the last row's hashed bytes, so the padding
        // after it need not be readable.
        const std::uint64_t stride = std::uint64_t{stride_texels} * bits / 8;
        const std::uint32_t row =
            scaled(static_cast<std::uint32_t>(std::uint64_t{hw} * bits / 8), fraction);
        const std::uint64_t span = hh == 0 ? 0 : (std::uint64_t{hh} - 1) * stride + row;
        const std::uint8_t* bytes = memory.raw_pointer(addr, span);
        if (bytes == nullptr) return false;
        for (std::uint32_t y = 0; y < hh; ++y) {
            // Multiplying before the exclusive or makes the order of the rows count; the product
            // wraps at 32 bits.
            data_hash = (data_hash * 11) ^ texel_hash(bytes + y * stride, row, options.xxh64);
        }
    }

    // The sizes go in as counts of trailing zero bits, which is the base-2 logarithm for powers of
    // two: 512x256 at 0x08800000 gives 0x0880000000000809.
    std::uint64_t word = (options.ignore_address ? 0 : std::uint64_t{addr} << 32) |
                         static_cast<std::uint64_t>(std::countr_zero(texture.width)) |
                         static_cast<std::uint64_t>(std::countr_zero(texture.height)) << 8;
    if (is_palette_format(texture.format)) {
        // Both operands are 32 bits wide, so the address in the upper half is left intact.
        word ^= palette_hash(memory, texture) ^ texture.clut_mode;
    }
    key = {word, data_hash};
    return true;
}

std::string format_texture_pack_key(const TexturePackKey& key) {
    char text[25];
    std::snprintf(text, sizeof text, "%016" PRIx64 "%08" PRIx32, key.texture_word, key.data_hash);
    return std::string(text, 24);
}

// The order is the precedence, and the size-only form (low, 0) comes before address with size (w,
// 0). There are seven forms, which fills the array, or four when addresses are ignored. In that
// case w equals low, so (low, h) merely repeats the exact key.
TexturePackKeyForms texture_pack_key_forms(const TexturePackKey& key, bool ignore_address) {
    const std::uint64_t w = key.texture_word;
    const std::uint64_t low = w & 0xFFFFFFFFull;
    const std::uint64_t high = w & 0xFFFFFFFF00000000ull;
    const std::uint32_t h = key.data_hash;
    TexturePackKeyForms forms;
    auto add = [&forms](std::uint64_t word, std::uint32_t hash) {
        forms.keys[forms.count++] = {word, hash};
    };
    add(w, h);
    add(low, 0);
    if (!ignore_address) add(w, 0);
    add(low, h);
    if (!ignore_address) {
        add(high, h);
        add(high, 0);
    }
    add(0, h);
    return forms;
}

bool texture_pack_trace() {
    static const bool enabled = [] {
        const std::optional<std::string> value = varnel::env("TRACE_TEXTURE_PACK");
        return value && !value->empty() && *value != "0";
    }();
    return enabled;
}

}  // namespace varnel::gpu
