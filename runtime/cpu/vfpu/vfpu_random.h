#pragma once
// The vector unit's random generator: four words in vfpu_ctrl 8-11 (8 the newest, 11 the
// oldest) stepped by a xorshift, reseeded with fixed constants whenever all four are zero.

#include <cstdint>

#include "runtime/cpu/context.h"

namespace quorvex {

inline constexpr std::uint32_t kVfpuRandomReseed[4] = {0x9E3779B9u, 0x243F6A88u, 0xB7E15162u,
                                                       0x85EBCA6Bu};

inline std::uint32_t next_vfpu_random(AllegrexContext& ctx) noexcept {
    std::uint32_t* w = ctx.vfpu_ctrl + AllegrexContext::kRandom;  // w[0] = w8 ... w[3] = w11
    if ((w[0] | w[1] | w[2] | w[3]) == 0)
        for (unsigned i = 0; i < 4; ++i) w[i] = kVfpuRandomReseed[i];
    const std::uint32_t t = w[3] ^ (w[3] << 11);
    const std::uint32_t r = w[0] ^ (w[0] >> 19) ^ t ^ (t >> 8);
    w[3] = w[2];
    w[2] = w[1];
    w[1] = w[0];
    w[0] = r;
    return r;
}

// vrnds: the generator words derived from one seed word.
inline void seed_vfpu_random(AllegrexContext& ctx, std::uint32_t seed) noexcept {
    std::uint32_t* w = ctx.vfpu_ctrl + AllegrexContext::kRandom;
    w[0] = seed ^ 0x9E3779B9u;
    w[1] = 0x243F6A88u - seed * 0x7A143595u;
    w[2] = ~seed;
    w[3] = seed + 0xB7E15162u;
}

}  // namespace quorvex
