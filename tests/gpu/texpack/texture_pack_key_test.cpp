// Texture-pack keys computed over real guest memory, checked against hashes of the byte ranges
// each rule says are hashed.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include <xxhash.h>

#include "gpu/texpack/texture_pack_key.h"
#include "runtime/memory/memory.h"

namespace {

using varnel::gpu::compute_texture_pack_key;
using varnel::gpu::format_texture_pack_key;
using varnel::gpu::HashedSize;
using varnel::gpu::TextureDescription;
using varnel::gpu::TexturePackKey;
using varnel::gpu::TexturePackOptions;

// The texels and both palettes lie inside the 4 MiB that guest_memory fills from 0x08000000, so
// the cases hash varied bytes. A case that reads elsewhere in RAM needs its own filled area.
constexpr std::uint32_t kTexels = 0x08100000;
constexpr std::uint32_t kPaletteA = 0x08200000;
// The 4096 bytes between the palettes exceed the longest palette read in the table, 1088 bytes, so
// a read from palette A never runs into palette B.
constexpr std::uint32_t kPaletteB = 0x08201000;
// This is the first address past RAM, which starts at 0x08000000 and is 0x2000000 bytes long.
constexpr std::uint32_t kRamEnd = 0x0A000000;  // 32 MiB

// Guest memory whose texel and palette areas hold distinct pseudo-random bytes.
const quorvex::GuestMemory& guest_memory() {
    // The memory is built on first use, shared by the tests that call this, and kept until the
    // process ends. It is const because one changed byte would alter the keys of later cases.
    static const quorvex::GuestMemory* memory = [] {
        auto* m = new quorvex::GuestMemory(0x2000000);
        // The standard fixes the output of mt19937 for a given seed, so each run hashes the same
        // bytes and a failure can be repeated.
        std::mt19937 random(1234);
        auto fill = [&](std::uint32_t address, std::uint32_t size) {
            std::vector<std::uint8_t> bytes(size);
            for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
            m->copy_in(address, bytes);
        };
        fill(0x08000000, 0x400000);
        // These 128 KiB serve the cases at the end of RAM, such as the texture whose last byte is
        // the last byte of RAM.
        fill(kRamEnd - 0x20000, 0x20000);
        fill(0x04000000, 0x200000);
        return m;
    }();
    return *memory;
}

// The bytes a rule hashes: rows of row_bytes each, stride apart. One row is one contiguous run.
struct Hashed {
    std::uint32_t address = 0;
    std::uint32_t row_bytes = 0;
    // With one row the stride is multiplied by 0 only, so contiguous cases give just an address
    // and a byte count.
    std::uint32_t rows = 1;
    std::uint32_t stride = 0;
};

// The texture format, not this address, decides in expected_key whether a palette joins the key. A
// byte count of 0 still contributes a hash, that of no bytes.
struct Palette {
    std::uint32_t address = 0;  // 0: no palette part in the key
    std::uint32_t bytes = 0;
};

// The first fields are the input for compute_texture_pack_key; from has_key on they are the
// expected result, worked out by hand. Designated initialisers must follow the order of the
// members, so moving a field here means reordering the table.
struct KeyCase {
    const char* name;
    TextureDescription texture;
    std::uint16_t max_rows = 0;
    // Left empty, this means default options. The test must check it before the call, since
    // calling an empty std::function throws.
    std::function<void(TexturePackOptions&)> options = {};
    // When false, the remaining fields stay unset because the test stops before reading them.
    // Besides format 11 and zero sizes, this covers ranges that leave mapped memory: 64x64 texels
    // of 4 bytes need 16384 bytes, but only 4096 remain at kRamEnd - 4096.
    bool has_key = true;
    std::uint64_t word = 0;  // before the palette part
    // This is the size before the rows limit and the reduced fraction: a 256x512 texture limited
    // to 300 rows still reports 256x512. Only a hash range makes it differ from the texture's
    // size.
    HashedSize hashed = {};
    Hashed bytes = {};
    Palette palette = {};
};

// Both variants use the same seed, and of the 64-bit hash only the low 32 bits are kept.
std::uint32_t texel_hash(const std::uint8_t* p, std::size_t n, bool xxh64) {
    return xxh64 ? static_cast<std::uint32_t>(XXH64(p, n, 0xBACD7814)) : XXH32(p, n, 0xBACD7814);
}

// The expected key is built from the byte ranges written in the table, not derived from the
// texture's size, so a wrong range in the code under test cannot cancel itself out here.
TexturePackKey expected_key(const KeyCase& c, const TexturePackOptions& options) {
    const quorvex::GuestMemory& memory = guest_memory();
    const std::uint8_t* base = memory.raw_pointer(c.bytes.address, 0);
    std::uint32_t hash = 0;
    for (std::uint32_t y = 0; y < c.bytes.rows; ++y) {
        // Multiplication binds tighter than the exclusive or, and the arithmetic wraps at 32 bits.
        // As hash starts at 0, a single row yields its plain hash, so contiguous and row-wise
        // cases share this loop. Widening y keeps the row offset from overflowing.
        hash = hash * 11 ^ texel_hash(base + std::uint64_t{y} * c.bytes.stride, c.bytes.row_bytes,
                                      options.xxh64);
    }
    std::uint64_t word = c.word;
    // Formats 4 to 7 are the ones with a palette. A direct-colour texture must ignore its palette
    // fields even when they are filled in, which one case checks with format 3.
    if (c.texture.format >= 4 && c.texture.format <= 7) {
        const std::uint8_t* p = memory.raw_pointer(c.palette.address, c.palette.bytes);
        // With no bytes the hash depends on the seed alone, and the null pointer is never read.
        // The cases with nothing loaded and with an unmapped palette rely on this.
        const std::uint32_t palette_hash =
            XXH32(c.palette.bytes ? p : nullptr, c.palette.bytes, 0xC0108888);
        // Both values are 32 bits wide, so only the low half of the word changes and the address
        // in the high half survives.
        word ^= palette_hash ^ c.texture.clut_mode;
    }
    return {word, hash};
}

TextureDescription texture(std::uint32_t address, std::uint32_t buffer_width, std::uint16_t width,
                           std::uint16_t height, std::uint8_t format) {
    TextureDescription t;
    // The address goes in exactly as given. Masking is left to the code under test: 0x4810000C has
    // to produce the same key word as kTexels.
    t.address = address;
    // The width counts texels and is rounded down to whole 16-byte units, with one unit as the
    // minimum. For format 0, with 2 bytes per texel, 70 texels are 140 bytes, which become 128, or
    // 64 texels.
    t.buffer_width = buffer_width;
    t.width = width;
    t.height = height;
    t.format = format;
    return t;
}

// The texture is taken by value, so a shared base description can be given several palettes
// without being changed.
TextureDescription with_clut(TextureDescription t, std::uint32_t address, std::uint32_t format,
                             std::uint32_t mode, std::uint32_t loaded, std::uint32_t largest) {
    t.clut_address = address;
    t.clut_format = format;
    // The start position sits from bit 16 up, in steps of 16 palette entries: 0xC5010000 means 1.
    // With 4-byte entries that adds 64 bytes to the 1024 loaded, so 1088 are hashed.
    t.clut_mode = mode;
    t.clut_loaded_bytes = loaded;
    // This caps the palette length after the start position is added: 1024 + 64 bytes with a
    // largest load of 1024 hashes just 1024.
    t.clut_max_bytes = largest;
    return t;
}

// The address must be widened before the shift, as shifting a 32-bit value by 32 is undefined. For
// key words the low part holds the height's power of two above the width's: 256 wide and 512 high
// is 0x0908.
constexpr std::uint64_t at(std::uint32_t address, std::uint32_t size_bits) {
    return std::uint64_t{address} << 32 | size_bits;
}

// The fraction is captured by value because the returned function is stored in the table and runs
// long after this call has ended.
auto reduce(float fraction) {
    return [fraction](TexturePackOptions& o) {
        o.reduce_hash = true;
        // Values above 1 act as 1, and NaN leaves 0 bytes to hash. With gaps between rows the
        // fraction shortens each row and not the number of rows: 0.5 turns 1024 bytes per row into
        // 512, still over 256 rows.
        o.reduce_default = fraction;
    };
}

const std::vector<KeyCase>& key_cases() {
    // Whether rows join into one run depends on the buffer width equalling the hashed width. At 4
    // bytes per texel, 256x256 in a 256-wide buffer is one run of 262144 bytes; in a 512-wide
    // buffer it is 256 rows of 1024 bytes, 2048 apart.
    static const std::vector<KeyCase> cases = {
        // Contiguous against row-wise hashing.
        {.name = "rows without gaps hash as one run",
         .texture = texture(kTexels, 256, 256, 256, 3),
         .word = at(kTexels, 0x0808),
         .hashed = {256, 256},
         .bytes = {kTexels, 262144}},
        {.name = "a wider buffer hashes row by row",
         .texture = texture(kTexels, 512, 256, 256, 3),
         .word = at(kTexels, 0x0808),
         .hashed = {256, 256},
         .bytes = {kTexels, 1024, 256, 2048}},
        {.name = "address aliases and low bits are masked",
         .texture = texture(0x4810000C, 256, 256, 256, 3),
         .word = at(kTexels, 0x0808),
         .hashed = {256, 256},
         .bytes = {kTexels, 262144}},
        {.name = "buffer width rounds down to 16-byte units",
         .texture = texture(kTexels, 70, 64, 8, 0),
         .word = at(kTexels, 0x0306),
         .hashed = {64, 8},
         .bytes = {kTexels, 1024}},
        {.name = "buffer width 0 is one 16-byte unit",
         .texture = texture(kTexels, 0, 4, 4, 3),
         .word = at(kTexels, 0x0202),
         .hashed = {4, 4},
         .bytes = {kTexels, 64}},
        {.name = "4-bit texels",
         .texture = with_clut(texture(kTexels, 32, 32, 32, 4), kPaletteA, 1, 0xC5000000, 32, 32),
         .word = at(kTexels, 0x0505),
         .hashed = {32, 32},
         .bytes = {kTexels, 512},
         .palette = {kPaletteA, 32}},
        {.name = "a texture in VRAM",
         .texture = texture(0x04000000, 64, 64, 64, 1),
         .word = at(0x04000000, 0x0606),
         .hashed = {64, 64},
         .bytes = {0x04000000, 8192}},
        {.name = "512x512 at 0x08010000",
         .texture = texture(0x08010000, 512, 512, 512, 3),
         .word = 0x0801000000000909,
         .hashed = {512, 512},
         .bytes = {0x08010000, 1048576}},
        {.name = "ending exactly at the end of RAM",
         .texture = texture(kRamEnd - 4096, 32, 32, 32, 3),
         .word = at(kRamEnd - 4096, 0x0505),
         .hashed = {32, 32},
         .bytes = {kRamEnd - 4096, 4096}},
        // The rows limit of 512-row textures.
        {.name = "rows limit 300 of a 512-row texture",
         .texture = texture(kTexels, 256, 256, 512, 3),
         .max_rows = 300,
         .word = at(kTexels, 0x0908),
         .hashed = {256, 512},
         .bytes = {kTexels, 307200}},
        {.name = "rows limit 0 hashes every row",
         .texture = texture(kTexels, 256, 256, 512, 3),
         .max_rows = 0,
         .word = at(kTexels, 0x0908),
         .hashed = {256, 512},
         .bytes = {kTexels, 524288}},
        {.name = "rows limit 512 hashes every row",
         .texture = texture(kTexels, 256, 256, 512, 3),
         .max_rows = 512,
         .word = at(kTexels, 0x0908),
         .hashed = {256, 512},
         .bytes = {kTexels, 524288}},
        {.name = "rows limit only for 512-row textures",
         .texture = texture(kTexels, 256, 256, 256, 3),
         .max_rows = 100,
         .word = at(kTexels, 0x0808),
         .hashed = {256, 256},
         .bytes = {kTexels, 262144}},
        // Hash ranges.
        {.name = "hash range 480x272 of a 512x512, row by row",
         .texture = texture(kTexels, 512, 512, 512, 3),
         .max_rows = 300,
         .options =
             [](TexturePackOptions& o) {
                 // The smaller width leaves gaps, so 272 rows of 480 * 4 = 1920 bytes are hashed
                 // at a stride of 2048. The key word keeps the texture's full size, 0x0909.
                 o.hash_ranges[at(kTexels, 512 << 16 | 512)] = {480, 272};
             },
         .word = at(kTexels, 0x0909),
         .hashed = {480, 272},
         .bytes = {kTexels, 1920, 272, 2048}},
        {.name = "hash range of another address does not apply",
         .texture = texture(kTexels, 512, 512, 512, 3),
         .options =
             [](TexturePackOptions& o) {
                 // The range is stored under palette A's address, so the lookup for kTexels finds
                 // nothing and all 512 * 512 * 4 bytes are hashed.
                 o.hash_ranges[at(kPaletteA, 512 << 16 | 512)] = {480, 272};
             },
         .word = at(kTexels, 0x0909),
         .hashed = {512, 512},
         .bytes = {kTexels, 1048576}},
        // DXT skips.
        {.name = "DXT1 128x128 loses 4 blocks",
         .texture = texture(kTexels, 128, 128, 128, 8),
         .options =
             [](TexturePackOptions& o) {
                 // A DXT1 block takes 8 bytes, so 4 blocks remove 32 of the 8192. The 9 set for
                 // 128x64 would remove 72 and so reveal a mix-up of the two options.
                 o.skip_dxt1_128x128 = 4;
                 o.skip_dxt1_128x64 = 9;
             },
         .word = at(kTexels, 0x0707),
         .hashed = {128, 128},
         .bytes = {kTexels, 8192 - 32}},
        {.name = "DXT1 128x128 without the option",
         .texture = texture(kTexels, 128, 128, 128, 8),
         .word = at(kTexels, 0x0707),
         .hashed = {128, 128},
         .bytes = {kTexels, 8192}},
        {.name = "DXT1 128x64 loses its own count",
         .texture = texture(kTexels, 128, 128, 64, 8),
         .options =
             [](TexturePackOptions& o) {
                 o.skip_dxt1_128x128 = 4;
                 // Here the 128x64 count applies: 2 blocks remove 16 bytes of 4096, where the
                 // other option would have removed 32.
                 o.skip_dxt1_128x64 = 2;
             },
         .word = at(kTexels, 0x0607),
         .hashed = {128, 64},
         .bytes = {kTexels, 4096 - 16}},
        {.name = "DXT1 256x128 is not affected",
         .texture = texture(kTexels, 256, 256, 128, 8),
         .options = [](TexturePackOptions& o) { o.skip_dxt1_128x128 = 4; },
         .word = at(kTexels, 0x0708),
         .hashed = {256, 128},
         .bytes = {kTexels, 16384}},
        {.name = "DXT3 128x128 is not affected",
         .texture = texture(kTexels, 128, 128, 128, 9),
         .options = [](TexturePackOptions& o) { o.skip_dxt1_128x128 = 4; },
         .word = at(kTexels, 0x0707),
         .hashed = {128, 128},
         .bytes = {kTexels, 16384}},
        {.name = "DXT1 skip never goes below zero",
         .texture = texture(kTexels, 128, 128, 128, 8),
         .options = [](TexturePackOptions& o) { o.skip_dxt1_128x128 = 0xFFFFFFFF; },
         .word = at(kTexels, 0x0707),
         .hashed = {128, 128},
         .bytes = {kTexels, 0}},
        {.name = "DXT1 rows with gaps skip nothing",
         .texture = texture(kTexels, 256, 128, 128, 8),
         .options = [](TexturePackOptions& o) { o.skip_dxt1_128x128 = 4; },
         .word = at(kTexels, 0x0707),
         .hashed = {128, 128},
         .bytes = {kTexels, 64, 128, 128}},
        // Palettes and their start positions.
        {.name = "CLUT8 with palette A",
         .texture =
             with_clut(texture(kTexels, 64, 64, 64, 5), kPaletteA, 3, 0xC5000000, 1024, 1024),
         .word = at(kTexels, 0x0606),
         .hashed = {64, 64},
         .bytes = {kTexels, 4096},
         .palette = {kPaletteA, 1024}},
        {.name = "CLUT8 with palette B",
         .texture =
             with_clut(texture(kTexels, 64, 64, 64, 5), kPaletteB, 3, 0xC5000000, 1024, 1024),
         .word = at(kTexels, 0x0606),
         .hashed = {64, 64},
         .bytes = {kTexels, 4096},
         .palette = {kPaletteB, 1024}},
        {.name = "32-bit palette from start position 1",
         .texture =
             with_clut(texture(kTexels, 64, 64, 64, 5), kPaletteA, 3, 0xC5010000, 1024, 2048),
         .word = at(kTexels, 0x0606),
         .hashed = {64, 64},
         .bytes = {kTexels, 4096},
         .palette = {kPaletteA, 1088}},
        {.name = "16-bit palette from start position 2",
         .texture = with_clut(texture(kTexels, 64, 64, 64, 6), kPaletteA, 1, 0xC502FF00, 512, 2048),
         .word = at(kTexels, 0x0606),
         .hashed = {64, 64},
         .bytes = {kTexels, 8192},
         .palette = {kPaletteA, 576}},
        {.name = "palette capped by the largest load",
         .texture =
             with_clut(texture(kTexels, 64, 64, 64, 7), kPaletteA, 3, 0xC5010000, 1024, 1024),
         .word = at(kTexels, 0x0606),
         .hashed = {64, 64},
         .bytes = {kTexels, 16384},
         .palette = {kPaletteA, 1024}},
        {.name = "palette address low bits are masked",
         .texture =
             with_clut(texture(kTexels, 64, 64, 64, 5), kPaletteA + 8, 3, 0xC5000000, 1024, 1024),
         .word = at(kTexels, 0x0606),
         .hashed = {64, 64},
         .bytes = {kTexels, 4096},
         .palette = {kPaletteA, 1024}},
        {.name = "no palette bytes loaded",
         .texture = with_clut(texture(kTexels, 64, 64, 64, 5), kPaletteA, 3, 0xC5000000, 0, 1024),
         .word = at(kTexels, 0x0606),
         .hashed = {64, 64},
         .bytes = {kTexels, 4096},
         .palette = {kPaletteA, 0}},
        {.name = "palette outside guest memory",
         .texture =
             with_clut(texture(kTexels, 64, 64, 64, 5), 0x00000100, 3, 0xC5000000, 1024, 1024),
         .word = at(kTexels, 0x0606),
         .hashed = {64, 64},
         .bytes = {kTexels, 4096},
         .palette = {0x00000100, 0}},
        {.name = "direct colour ignores the palette",
         .texture =
             with_clut(texture(kTexels, 64, 64, 64, 3), kPaletteA, 3, 0xC5000000, 1024, 1024),
         .word = at(kTexels, 0x0606),
         .hashed = {64, 64},
         .bytes = {kTexels, 16384}},
        // Ignored addresses.
        {.name = "ignored address",
         .texture = texture(kTexels, 256, 256, 256, 3),
         .options = [](TexturePackOptions& o) { o.ignore_address = true; },
         .word = 0x0808,
         .hashed = {256, 256},
         .bytes = {kTexels, 262144}},
        // Reduced hashing and its ranges.
        {.name = "reduced hashing by the default fraction",
         .texture = texture(kTexels, 256, 256, 256, 3),
         .options = reduce(0.5f),
         .word = at(kTexels, 0x0808),
         .hashed = {256, 256},
         .bytes = {kTexels, 131072}},
        {.name = "reduce-hash range of the hashed size",
         .texture = texture(kTexels, 256, 256, 256, 3),
         .options =
             [](TexturePackOptions& o) {
                 reduce(0.5f)(o);
                 // A range for the exact size beats the default fraction: 262144 * 0.25 = 65536
                 // bytes, where the default of 0.5 would give 131072.
                 o.reduce_hash_ranges[256 << 16 | 256] = 0.25f;
             },
         .word = at(kTexels, 0x0808),
         .hashed = {256, 256},
         .bytes = {kTexels, 65536}},
        {.name = "reduce-hash range of the rows-limited height",
         .texture = texture(kTexels, 256, 256, 512, 3),
         .max_rows = 300,
         .options =
             [](TexturePackOptions& o) {
                 reduce(1.0f)(o);
                 // The lookup uses the limited height of 300, not the texture's 512. The limit
                 // leaves 256 * 4 * 300 = 307200 bytes, and half of that is 153600; a miss would
                 // hash them all, as the default is 1.
                 o.reduce_hash_ranges[256 << 16 | 300] = 0.5f;
             },
         .word = at(kTexels, 0x0908),
         .hashed = {256, 512},
         .bytes = {kTexels, 153600}},
        {.name = "reduced hashing row by row",
         .texture = texture(kTexels, 512, 256, 256, 3),
         .options = reduce(0.5f),
         .word = at(kTexels, 0x0808),
         .hashed = {256, 256},
         .bytes = {kTexels, 512, 256, 2048}},
        {.name = "reduce-hash ranges unused without reducehash",
         .texture = texture(kTexels, 256, 256, 256, 3),
         .options = [](TexturePackOptions& o) { o.reduce_hash_ranges[256 << 16 | 256] = 0.25f; },
         .word = at(kTexels, 0x0808),
         .hashed = {256, 256},
         .bytes = {kTexels, 262144}},
        {.name = "fraction above 1 is clamped",
         .texture = texture(kTexels, 256, 256, 256, 3),
         .options = reduce(3.0f),
         .word = at(kTexels, 0x0808),
         .hashed = {256, 256},
         .bytes = {kTexels, 262144}},
        {.name = "fraction that is not a number hashes nothing",
         .texture = texture(kTexels, 256, 256, 256, 3),
         .options = reduce(std::numeric_limits<float>::quiet_NaN()),
         .word = at(kTexels, 0x0808),
         .hashed = {256, 256},
         .bytes = {kTexels, 0}},
        {.name = "XXH32 texel hash",
         .texture = texture(kTexels, 256, 256, 256, 3),
         .options = [](TexturePackOptions& o) { o.xxh64 = false; },
         .word = at(kTexels, 0x0808),
         .hashed = {256, 256},
         .bytes = {kTexels, 262144}},
        // No key.
        {.name = "unknown format",
         .texture = texture(kTexels, 256, 256, 256, 11),
         .has_key = false},
        {.name = "zero width", .texture = texture(kTexels, 256, 0, 256, 3), .has_key = false},
        {.name = "zero height", .texture = texture(kTexels, 256, 256, 0, 3), .has_key = false},
        {.name = "bytes past the end of RAM",
         .texture = texture(kRamEnd - 4096, 64, 64, 64, 3),
         .has_key = false},
        {.name = "rows past the end of RAM",
         .texture = texture(kRamEnd - 0x10000, 1024, 64, 64, 3),
         .has_key = false},
        {.name = "unmapped texture address",
         .texture = texture(0x00000000, 64, 64, 64, 3),
         .has_key = false},
        {.name = "texels crossing the end of VRAM",
         .texture = texture(0x047FF000, 64, 64, 64, 3),
         .has_key = false},
    };
    return cases;
}

TEST(TexturePackKey, RulesOverGuestMemory) {
    for (const KeyCase& c : key_cases()) {
        SCOPED_TRACE(c.name);
        TexturePackOptions options;
        if (c.options) c.options(options);
        // Starting values that no case expects show when a successful call fails to write one of
        // its outputs.
        TexturePackKey key{1, 1};
        HashedSize hashed{7, 7};
        const bool has_key =
            compute_texture_pack_key(guest_memory(), c.texture, c.max_rows, options, key, hashed);
        // A mismatch here ends the whole test, so the cases after it are not run.
        ASSERT_EQ(has_key, c.has_key);
        if (!has_key) continue;
        const TexturePackKey want = expected_key(c, options);
        // Comparing the text form makes a failure print both keys as hex digits.
        EXPECT_EQ(format_texture_pack_key(key), format_texture_pack_key(want));
        EXPECT_EQ(hashed, c.hashed);
    }
}

TEST(TexturePackKey, PalettesAndTheirStartPositionsChangeTheKey) {
    const TextureDescription base = texture(kTexels, 64, 64, 64, 5);
    const TextureDescription variants[] = {
        with_clut(base, kPaletteA, 3, 0xC5000000, 1024, 2048),
        with_clut(base, kPaletteB, 3, 0xC5000000, 1024, 2048),
        with_clut(base, kPaletteA, 3, 0xC5010000, 1024, 2048),
    };
    std::vector<std::string> keys;
    for (const TextureDescription& t : variants) {
        TexturePackKey key;
        HashedSize hashed;
        ASSERT_TRUE(compute_texture_pack_key(guest_memory(), t, 0, {}, key, hashed));
        EXPECT_EQ(key.texture_word >> 32, kTexels) << "the palette part stays in the low 32 bits";
        keys.push_back(format_texture_pack_key(key));
    }
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_NE(keys[0], keys[2]);
    EXPECT_NE(keys[1], keys[2]);
}

TEST(TexturePackKey, CopiesAtTwoAddressesShareAKeyOnlyWhenAddressesAreIgnored) {
    // The test needs its own memory because it writes to it, while the shared one is const.
    quorvex::GuestMemory memory(0x2000000);
    std::vector<std::uint8_t> texels(64 * 64 * 4);
    for (std::size_t i = 0; i < texels.size(); ++i)
        texels[i] = static_cast<std::uint8_t>(i * 7 + 3);
    memory.copy_in(0x08100000, texels);
    memory.copy_in(0x08300000, texels);
    auto key_at = [&](std::uint32_t address, bool ignore) {
        TexturePackOptions options;
        options.ignore_address = ignore;
        TexturePackKey key;
        HashedSize hashed;
        // The lambda returns a string, and gtest's ASSERT macros work only in functions returning
        // void, so this has to be an EXPECT.
        EXPECT_TRUE(compute_texture_pack_key(memory, texture(address, 64, 64, 64, 3), 0, options,
                                             key, hashed));
        return format_texture_pack_key(key);
    };
    EXPECT_EQ(key_at(0x08100000, true), key_at(0x08300000, true));
    // The texels are identical, so the difference can come only from the address in the high half
    // of the word.
    EXPECT_NE(key_at(0x08100000, false), key_at(0x08300000, false));
}

TEST(TexturePackKey, TextFormAndMapHash) {
    // Both parts are padded with zeros to 16 and 8 lower-case digits, the full form that
    // textures.ini uses for its keys.
    EXPECT_EQ(format_texture_pack_key({0x0801000000000909, 1}), "080100000000090900000001");
    EXPECT_EQ(format_texture_pack_key({}), "000000000000000000000000");
    EXPECT_EQ(format_texture_pack_key({0xFFFFFFFFFFFFFFFF, 0xABCDEF01}),
              "ffffffffffffffffabcdef01");
    const varnel::gpu::TexturePackKeyHash hash;
    EXPECT_EQ(hash({2, 5}), (2 * 0x9E3779B97F4A7C15ull) ^ 5);
    // The product wraps at 64 bits. The multiplier is odd, so the word's top bit adds exactly
    // 2^63, which is the same as flipping the top bit of the multiplier.
    EXPECT_EQ(hash({0x8000000000000001, 0}), 0x9E3779B97F4A7C15ull ^ 0x8000000000000000ull);
}

TEST(TexturePackKey, WildcardFormsInOrder) {
    // The address half, the low half and the data hash are all nonzero, so no two of the expected
    // forms coincide and the order can be checked exactly.
    const TexturePackKey key{0x0810000012340808, 0xCAFEF00D};
    const std::uint64_t w = key.texture_word, low = 0x12340808, high = 0x0810000000000000;
    const std::uint32_t h = key.data_hash;
    const std::vector<TexturePackKey> with_addresses = {{w, h},    {low, 0},  {w, 0}, {low, h},
                                                        {high, h}, {high, 0}, {0, h}};
    // Ignoring addresses drops the forms that pair the address half with a blanked part: {w, 0},
    // {high, h} and {high, 0}. The full key still comes first.
    const std::vector<TexturePackKey> without_addresses = {{w, h}, {low, 0}, {low, h}, {0, h}};
    const auto forms = varnel::gpu::texture_pack_key_forms(key, false);
    EXPECT_EQ(std::vector<TexturePackKey>(forms.begin(), forms.end()), with_addresses);
    const auto ignored = varnel::gpu::texture_pack_key_forms(key, true);
    EXPECT_EQ(std::vector<TexturePackKey>(ignored.begin(), ignored.end()), without_addresses);
}

// Each value is tried in a child process, because the switch is read once per process.
int trace_in_child(const char* value, const char* later) {
    if (value != nullptr)
        setenv("SKRQ_TRACE_TEXTURE_PACK", value, 1);
    else
        unsetenv("SKRQ_TRACE_TEXTURE_PACK");
    const bool first = varnel::gpu::texture_pack_trace();
    // The variable changes between the two calls, so a switch that read the environment again
    // would return a different second value.
    if (later != nullptr)
        setenv("SKRQ_TRACE_TEXTURE_PACK", later, 1);
    else
        unsetenv("SKRQ_TRACE_TEXTURE_PACK");
    const bool second = varnel::gpu::texture_pack_trace();
    // The exit code carries the result to the parent: 0 or 1 is the switch's value when both calls
    // agree, 3 means it changed. _Exit skips exit handlers and static destructors, which belong to
    // the parent's test run.
    std::_Exit(first == second ? (first ? 1 : 0) : 3);
}

TEST(TexturePackKey, TraceSwitchIsReadOnce) {
    // The fast style forks and runs the statement at once, so the child inherits whatever the
    // parent has already cached. The switch must therefore not have been read in this process
    // before this test.
    GTEST_FLAG_SET(death_test_style, "fast");
    struct {
        const char* value;
        // Each later value would give the opposite answer if it were read, so a second look at the
        // environment cannot go unnoticed. Unset, empty and "0" mean off; "1" and "yes" mean on.
        const char* later;
        int code;
    } cases[] = {
        {nullptr, "1", 0}, {"", "1", 0}, {"0", "1", 0}, {"1", "0", 1}, {"yes", nullptr, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EXIT(trace_in_child(c.value, c.later), ::testing::ExitedWithCode(c.code), "");
    }
}

}  // namespace
