#pragma once
// Small helpers shared by the vector-unit tests: contexts with identity prefixes, vectors set
// and read as floats or bits, and instruction words built from fields.

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>

#include "runtime/cpu/context.h"

namespace quorvex::vfpu_test {

inline AllegrexContext fresh_context() {
    AllegrexContext ctx;
    ctx.vfpu_ctrl[AllegrexContext::kPfxs] = 0xE4;
    ctx.vfpu_ctrl[AllegrexContext::kPfxt] = 0xE4;
    ctx.vfpu_ctrl[AllegrexContext::kPfxd] = 0;
    return ctx;
}

inline std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }
inline float value(std::uint32_t b) { return std::bit_cast<float>(b); }

inline void set_vector(AllegrexContext& ctx, unsigned reg, std::initializer_list<float> lanes) {
    unsigned i = 0;
    const auto n = static_cast<unsigned>(lanes.size());
    for (float f : lanes) ctx.vpr[AllegrexContext::vfpu_vector_lane_index(reg, n, i++)] = bits(f);
}
inline void set_vector_bits(AllegrexContext& ctx, unsigned reg,
                            std::initializer_list<std::uint32_t> lanes) {
    unsigned i = 0;
    const auto n = static_cast<unsigned>(lanes.size());
    for (std::uint32_t b : lanes) ctx.vpr[AllegrexContext::vfpu_vector_lane_index(reg, n, i++)] = b;
}
inline std::array<std::uint32_t, 4> vector_bits(const AllegrexContext& ctx, unsigned reg,
                                                unsigned n) {
    std::array<std::uint32_t, 4> out{};
    for (unsigned i = 0; i < n; ++i)
        out[i] = ctx.vpr[AllegrexContext::vfpu_vector_lane_index(reg, n, i)];
    return out;
}
inline std::array<float, 4> vector(const AllegrexContext& ctx, unsigned reg, unsigned n) {
    std::array<float, 4> out{};
    for (unsigned i = 0; i < n; ++i)
        out[i] = value(ctx.vpr[AllegrexContext::vfpu_vector_lane_index(reg, n, i)]);
    return out;
}
inline std::uint32_t scalar_bits(const AllegrexContext& ctx, unsigned reg) {
    return ctx.vpr[AllegrexContext::vfpu_scalar_index(reg)];
}
inline float scalar(const AllegrexContext& ctx, unsigned reg) {
    return value(scalar_bits(ctx, reg));
}

inline void set_prefixes(AllegrexContext& ctx, std::uint32_t s, std::uint32_t t, std::uint32_t d) {
    ctx.vfpu_ctrl[AllegrexContext::kPfxs] = s;
    ctx.vfpu_ctrl[AllegrexContext::kPfxt] = t;
    ctx.vfpu_ctrl[AllegrexContext::kPfxd] = d;
}
inline bool prefixes_are_identity(const AllegrexContext& ctx) {
    return ctx.vfpu_ctrl[AllegrexContext::kPfxs] == 0xE4 &&
           ctx.vfpu_ctrl[AllegrexContext::kPfxt] == 0xE4 &&
           ctx.vfpu_ctrl[AllegrexContext::kPfxd] == 0;
}

// Size code bits of a word for n lanes: bit 15 × 2 + bit 7.
constexpr std::uint32_t size_bits(unsigned n) {
    const unsigned code = n - 1;
    return ((code >> 1) << 15) | ((code & 1u) << 7);
}
// The common layout: opcode, bits 23-25 (op3) or 16-25 as given by `high`, vt, vs, vd, n.
constexpr std::uint32_t vfpu_word(unsigned opcode, unsigned op3, unsigned vd, unsigned vs,
                                  unsigned vt, unsigned n) {
    return (opcode << 26) | (op3 << 23) | (vt << 16) | (vs << 8) | vd | size_bits(n);
}
// Opcode 52 layout with fmt (bits 21-25) and rt (bits 16-20).
constexpr std::uint32_t vfpu4_word(unsigned fmt, unsigned rt, unsigned vd, unsigned vs,
                                   unsigned n) {
    return (52u << 26) | (fmt << 21) | (rt << 16) | (vs << 8) | vd | size_bits(n);
}

}  // namespace quorvex::vfpu_test
