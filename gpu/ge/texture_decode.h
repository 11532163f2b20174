#pragma once
// GE textures to RGBA texels (red in bits 0-7, alpha in bits 24-31): decoding straight from
// guest memory, copies that decode later on any thread, and the texture cache's keys.

#include <cstdint>
#include <vector>

#include "gpu/ge/draw_call.h"

namespace quorvex {
class GuestMemory;
}

namespace varnel::gpu {

// The guest bytes of one texture and its CLUT, taken on the main thread.
struct TextureSnapshot {
    TextureState state;
    std::uint32_t stride = 0;
    std::vector<std::uint8_t> texels;  // as stored, swizzled or not
    std::vector<std::uint8_t> clut;    // 1024 or 2048 bytes; empty without a CLUT
};

// False for sizes of 0 or above 1024, formats that cannot be decoded and unmapped texels; a
// failed DXT decode may leave part of `out` written. An unmapped CLUT entry raises
// quorvex::Error.
bool decode_texture(const quorvex::GuestMemory& memory, const TextureState& state,
                    std::vector<std::uint32_t>& out);
// Block formats cannot be copied; the texels and the CLUT must each lie in one region.
bool snapshot_texture(const quorvex::GuestMemory& memory, const TextureState& state,
                      TextureSnapshot& snapshot);
// Touches only the snapshot, which it unswizzles in place: decode a snapshot once.
bool decode_snapshot(TextureSnapshot& snapshot, std::vector<std::uint32_t>& out);

// Hashes the state and the texel bytes (every byte up to 64 KiB, every 256th beyond, or with
// SKRQ_SAMPLED_TEXTURE_KEYS); CLUT shift, mask and offset are not part of the key.
std::uint64_t texture_key(const quorvex::GuestMemory& memory, const TextureState& state);

// Textures compared by the check mode (SKRQ_CHECK_TEXTURE_DECODE) and how many differed.
struct TextureCheckCounts {
    std::uint64_t compared = 0;
    std::uint64_t differed = 0;
};
TextureCheckCounts texture_check_counts();

}  // namespace varnel::gpu
