#pragma once
// Random contexts for the property tests of the compile-time forms: register contents mixing
// ordinary numbers with zeros, infinities and NaNs, and prefixes that are the identity a quarter
// of the time and random otherwise.

#include <cstdint>
#include <cstring>
#include <random>

#include "runtime/cpu/context.h"

namespace quorvex::vfpu_test {

inline std::uint32_t random_lane(std::mt19937& rng) {
    static constexpr std::uint32_t specials[] = {0x00000000, 0x80000000, 0x7F800000, 0xFF800000,
                                                 0x7FC00000, 0xFFC00001, 0x3F800000, 0xBF800000};
    const std::uint32_t pick = rng() % 8;
    if (pick == 0) return specials[rng() % 8];
    // Mostly moderate magnitudes so that sums and products stay finite.
    const std::uint32_t sign = rng() & 0x80000000u;
    const std::uint32_t exponent = 112 + rng() % 30;
    return sign | (exponent << 23) | (rng() & 0x7FFFFFu);
}

inline AllegrexContext random_context(std::mt19937& rng) {
    AllegrexContext ctx;
    for (std::uint32_t& lane : ctx.vpr) lane = random_lane(rng);
    const bool identity = rng() % 4 == 0;
    ctx.vfpu_ctrl[AllegrexContext::kPfxs] = identity ? 0xE4 : rng() & 0xFFFFF;
    ctx.vfpu_ctrl[AllegrexContext::kPfxt] = identity ? 0xE4 : rng() & 0xFFFFF;
    ctx.vfpu_ctrl[AllegrexContext::kPfxd] = identity ? 0 : rng() & 0xFFF;
    ctx.vfpu_ctrl[AllegrexContext::kCc] = rng() & 0x3F;
    return ctx;
}

inline bool same_bits(const AllegrexContext& a, const AllegrexContext& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline constexpr unsigned kTrialsPerForm = 6;

}  // namespace quorvex::vfpu_test
