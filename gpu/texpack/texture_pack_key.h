#pragma once
// Texture-pack keys: how a guest texture is named in a replacement pack, the pack options that
// change how a key is computed, and the wildcard forms under which a key is looked up.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "gpu/ge/ge_command_table.h"

namespace quorvex {
class GuestMemory;
}

namespace varnel::gpu {

// Address and size (and, for palette textures, the palette) in texture_word; texel hash in
// data_hash. Text form: 16 + 8 lower-case hex digits.
struct TexturePackKey {
    std::uint64_t texture_word = 0;
    std::uint32_t data_hash = 0;

    friend bool operator==(const TexturePackKey&, const TexturePackKey&) = default;
};

// The one hash of every map keyed by a TexturePackKey.
struct TexturePackKeyHash {
    std::size_t operator()(const TexturePackKey& key) const noexcept {
        return static_cast<std::size_t>((key.texture_word * 0x9E3779B97F4A7C15ull) ^ key.data_hash);
    }
};

struct HashedSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const HashedSize&, const HashedSize&) = default;
};

struct TexturePackOptions {
    bool xxh64 = true;                    // texel hash: XXH64 (low 32 bits) or XXH32
    bool ignore_address = false;          // keys carry no address
    bool reduce_hash = false;             // hash only a fraction of the texels
    float reduce_default = 0.5f;          // that fraction when no reduce-hash range matches
    bool ignore_mipmap = false;           // reported only
    std::uint32_t skip_dxt1_128x64 = 0;   // DXT1 blocks left out at the end of 128x64 textures
    std::uint32_t skip_dxt1_128x128 = 0;  // the same for 128x128
    // (address << 32) | (width << 16) | height → hashed area of that texture.
    std::unordered_map<std::uint64_t, HashedSize> hash_ranges;
    // (hashed width << 16) | hashed height → hashed fraction.
    std::unordered_map<std::uint32_t, float> reduce_hash_ranges;
};

// What the key computation reads of the graphics engine's texture state. The renderer fills it
// from the draw's texture state.
struct TextureDescription {
    std::uint32_t address = 0;       // as the guest set it
    std::uint32_t buffer_width = 0;  // in texels
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t format = 0;  // 0-3 direct colour, 4-7 palette index, 8-10 DXT1/3/5
    std::uint32_t clut_address = 0;
    std::uint32_t clut_format = 0;                            // 3 = 32-bit palette entries
    std::uint32_t clut_mode = ge_word(GeCommand::clut_mode);  // raw CLUT-mode command word
    std::uint32_t clut_loaded_bytes = 0;                      // bytes of the last CLUT load
    std::uint32_t clut_max_bytes = 0;                         // largest CLUT load so far
};

// Computes the key of a texture straight from guest memory. False: the texture has no key (an
// unknown format, a zero size, or texels or palette outside mapped memory). On true, key and
// hashed size are set. max_rows: rows the draws of a 512-row texture reach, 0 when unknown.
bool compute_texture_pack_key(const quorvex::GuestMemory& memory, const TextureDescription& texture,
                              std::uint16_t max_rows, const TexturePackOptions& options,
                              TexturePackKey& key, HashedSize& hashed);

std::string format_texture_pack_key(const TexturePackKey& key);

// The keys tried, in order, for one computed key: exact, then the wildcard entries whose address,
// size or data part is zero. Addressed forms are left out when the pack ignores addresses.
struct TexturePackKeyForms {
    std::array<TexturePackKey, 7> keys{};
    std::size_t count = 0;

    const TexturePackKey* begin() const { return keys.data(); }
    const TexturePackKey* end() const { return keys.data() + count; }
};
TexturePackKeyForms texture_pack_key_forms(const TexturePackKey& key, bool ignore_address);

// True when the game's TRACE_TEXTURE_PACK variable is set, not empty and not "0"; read once
// per process.
bool texture_pack_trace();

}  // namespace varnel::gpu
