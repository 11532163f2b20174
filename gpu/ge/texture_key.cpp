// The texture cache's key: the texture state and its bytes in a 64-bit FNV-1a style hash, every
// byte of small textures through four independent lanes, every 256th of large ones.

#include <cstring>
#include <vector>

#include "gpu/ge/texture_decode.h"
#include "profile/env.h"
#include "runtime/memory/memory.h"

namespace varnel::gpu {

namespace {

constexpr std::uint64_t kPrime = 0x100000001B3ull;
constexpr std::uint64_t kFullHashLimit = 65536;
constexpr std::uint32_t kSampleStep = 256;

bool sampled_keys() {
    static const bool on = env_set("SAMPLED_TEXTURE_KEYS");
    return on;
}

inline void mix(std::uint64_t& h, std::uint64_t value) { h = (h ^ value) * kPrime; }

bool is_clut(std::uint32_t format) { return format >= 4 && format <= 7; }

std::uint64_t data_size(const TextureState& s) {
    constexpr std::uint32_t kBits[8] = {16, 16, 16, 32, 4, 8, 16, 32};
    const std::uint64_t texels = std::uint64_t{s.width} * s.height;
    if (s.format < 8) return texels * kBits[s.format] / 8;
    if (s.format == 8) return texels / 2;
    return texels;
}

}  // namespace

std::uint64_t texture_key(const quorvex::GuestMemory& memory, const TextureState& state) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    mix(h, state.address);
    mix(h, (std::uint64_t{state.width} << 16) | state.height);
    mix(h, state.format);
    mix(h, state.buffer_width);
    mix(h, state.swizzled ? 1 : 0);
    if (is_clut(state.format)) {
        mix(h, state.clut_address);
        mix(h, state.clut_format);
    }

    const std::uint64_t n = data_size(state);
    const std::uint8_t* p = nullptr;
    std::vector<std::uint8_t> copy;
    if (memory.contains(state.address, n + 3)) {
        p = memory.raw_pointer(state.address, n + 3);
        // A range of the VRAM window that crosses a mirror boundary has no one host pointer.
        if (p == nullptr) {
            copy.resize(n + 3);
            for (std::size_t i = 0; i < copy.size(); ++i)
                copy[i] = memory.load8(state.address + static_cast<std::uint32_t>(i));
            p = copy.data();
        }
    }
    if (p != nullptr) {
        if (n > kFullHashLimit || sampled_keys()) {
            for (std::uint64_t at = 0; at < n; at += kSampleStep) {
                std::uint32_t word;
                std::memcpy(&word, p + at, 4);
                mix(h, word);
            }
        } else {
            std::uint64_t lane[4] = {h, h ^ 0x9E3779B97F4A7C15ull, h ^ 0xC2B2AE3D27D4EB4Full,
                                     h ^ 0x165667B19E3779F9ull};
            const std::uint64_t chunks = n / 32;
            for (std::uint64_t c = 0; c < chunks; ++c)
                for (int k = 0; k < 4; ++k) {
                    std::uint64_t word;
                    std::memcpy(&word, p + 32 * c + 8 * k, 8);
                    lane[k] = (lane[k] ^ word) * kPrime;
                }
            for (const std::uint64_t l : lane) mix(h, l);
            for (std::uint64_t at = chunks * 32; at < n; ++at) mix(h, p[at]);
        }
    } else {
        // Off a region's end: the words that are mapped, up to the first that is not.
        for (std::uint64_t at = 0; at < n; at += kSampleStep) {
            const std::uint64_t address = state.address + at;
            if (address > 0xFFFFFFFFull || !memory.contains(static_cast<std::uint32_t>(address), 4))
                break;
            mix(h, memory.load32(static_cast<std::uint32_t>(address)));
        }
    }

    if (is_clut(state.format) && state.clut_address != 0 && memory.contains(state.clut_address, 4))
        mix(h, memory.load32(state.clut_address));
    return h;
}

}  // namespace varnel::gpu
