#pragma once
// The vector unit's operand prefixes: the pending source prefixes PFXS and PFXT (swizzle, abs,
// constant and negate per lane) and the destination prefix PFXD (saturation and write mask).
// A prefix instruction sets them; the next operation that writes through the destination write
// applies and clears them. Run-time forms take the register and lane count as arguments, the
// `_ct` forms used by translated code take them as template arguments; both run the same
// inline steps, so they cannot drift apart.

#include <cstdint>

#include "runtime/cpu/context.h"
#include "runtime/cpu/vfpu/vfpu_numeric.h"

#define QUORVEX_VFPU_INLINE [[gnu::always_inline]] inline

namespace quorvex {

constexpr std::uint32_t kVfpuIdentitySourcePrefix = 0xE4;
constexpr std::uint32_t kVfpuIdentityDestinationPrefix = 0;
constexpr std::uint32_t kVfpuSourcePrefixMask = 0xFFFFF;
constexpr std::uint32_t kVfpuDestinationPrefixMask = 0xFFF;

// Selectors of `apply_vfpu_source_prefix`.
constexpr unsigned kVfpuPrefixS = 0;
constexpr unsigned kVfpuPrefixT = 1;

// Constants a source lane can take, indexed by abs × 4 + swizzle.
inline constexpr std::uint32_t kVfpuPrefixConstants[8] = {
    0x00000000, 0x3F800000, 0x40000000, 0x3F000000,  // 0, 1, 2, 1/2
    0x40400000, 0x3EAAAAAB, 0x3E800000, 0x3E2AAAAB,  // 3, 1/3, 1/4, 1/6
};

// Field accessors of one lane of a prefix word.
constexpr unsigned vfpu_prefix_swizzle(std::uint32_t prefix, unsigned lane) noexcept {
    return (prefix >> (2 * lane)) & 3u;
}
constexpr bool vfpu_prefix_abs(std::uint32_t prefix, unsigned lane) noexcept {
    return (prefix >> (8 + lane)) & 1u;
}
constexpr bool vfpu_prefix_constant(std::uint32_t prefix, unsigned lane) noexcept {
    return (prefix >> (12 + lane)) & 1u;
}
constexpr bool vfpu_prefix_negate(std::uint32_t prefix, unsigned lane) noexcept {
    return (prefix >> (16 + lane)) & 1u;
}
constexpr unsigned vfpu_prefix_saturation(std::uint32_t prefix, unsigned lane) noexcept {
    return (prefix >> (2 * lane)) & 3u;
}
constexpr bool vfpu_prefix_masked(std::uint32_t prefix, unsigned lane) noexcept {
    return (prefix >> (8 + lane)) & 1u;
}

// PFXS = PFXT = identity, PFXD = identity.
QUORVEX_VFPU_INLINE void eat_vfpu_prefixes(AllegrexContext& ctx) noexcept {
    ctx.vfpu_ctrl[AllegrexContext::kPfxs] = kVfpuIdentitySourcePrefix;
    ctx.vfpu_ctrl[AllegrexContext::kPfxt] = kVfpuIdentitySourcePrefix;
    ctx.vfpu_ctrl[AllegrexContext::kPfxd] = kVfpuIdentityDestinationPrefix;
}

namespace vfpu_detail {

// The general prefix step, out of line: prefixes other than the identity are rare, and keeping
// them out of every inlined operation keeps translated code small.
[[gnu::noinline]] inline void apply_prefix_word_general(std::uint32_t prefix, float* v,
                                                        unsigned n) noexcept {
    if (n > 4) n = 4;
    std::uint32_t original[4] = {0, 0, 0, 0};
    for (unsigned k = 0; k < n; ++k) original[k] = float_bits(v[k]);
    for (unsigned i = 0; i < n; ++i) {
        const unsigned swizzle = vfpu_prefix_swizzle(prefix, i);
        const bool abs = vfpu_prefix_abs(prefix, i);
        std::uint32_t bits;
        if (vfpu_prefix_constant(prefix, i)) {
            bits = kVfpuPrefixConstants[(abs ? 4 : 0) + swizzle];
        } else {
            bits = swizzle < n ? original[swizzle] : 0u;
            if (abs) bits &= ~kFloatSignBit;
        }
        if (vfpu_prefix_negate(prefix, i)) bits ^= kFloatSignBit;
        v[i] = bits_float(bits);
    }
}

}  // namespace vfpu_detail

// Applies a source prefix word to lanes 0 to n-1 of v, every lane reading the values from
// before the prefix. Operations that change a prefix "for this operation" pass the changed
// word here instead of touching the context.
QUORVEX_VFPU_INLINE void apply_vfpu_prefix_word(std::uint32_t prefix, float* v,
                                                unsigned n) noexcept {
    if (n == 0 || prefix == kVfpuIdentitySourcePrefix) return;
    vfpu_detail::apply_prefix_word_general(prefix, v, n);
}

QUORVEX_VFPU_INLINE void apply_vfpu_source_prefix(const AllegrexContext& ctx, float* v, unsigned n,
                                                  unsigned selector) noexcept {
    if (selector > 1) return;
    apply_vfpu_prefix_word(ctx.vfpu_ctrl[AllegrexContext::kPfxs + selector], v, n);
}

QUORVEX_VFPU_INLINE void read_vfpu_vector_with_source_prefix(const AllegrexContext& ctx, float* out,
                                                             unsigned reg, unsigned n,
                                                             unsigned selector) noexcept {
    ctx.read_vfpu_vector(out, reg, n);
    apply_vfpu_source_prefix(ctx, out, n, selector);
}

// Reads n lanes, zero-fills the rest of the four and applies the prefix to all four lanes: the
// form of the operations that combine every lane (dot products and their relatives).
QUORVEX_VFPU_INLINE void read_vfpu_vector_with_source_prefix4(const AllegrexContext& ctx,
                                                              float* out, unsigned reg, unsigned n,
                                                              std::uint32_t prefix) noexcept {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    ctx.read_vfpu_vector(out, reg, n);
    apply_vfpu_prefix_word(prefix, out, 4);
}

namespace vfpu_detail {
[[gnu::noinline]] inline void write_with_prefix_word_general(AllegrexContext& ctx,
                                                             std::uint32_t pfxd,
                                                             const float* values, unsigned reg,
                                                             unsigned n) noexcept {
    for (unsigned i = 0; i < n && i < 4; ++i) {
        if (vfpu_prefix_masked(pfxd, i)) continue;
        const float value = vfpu_saturate(values[i], vfpu_prefix_saturation(pfxd, i));
        ctx.vpr[AllegrexContext::vfpu_vector_lane_index(reg, n, i)] = float_bits(value);
    }
}
}  // namespace vfpu_detail

// The destination write with an explicit PFXD word: saturate, store the unmasked lanes, then
// clear every prefix (also when n is 0).
QUORVEX_VFPU_INLINE void write_vfpu_vector_with_prefix_word(AllegrexContext& ctx,
                                                            std::uint32_t pfxd, const float* values,
                                                            unsigned reg, unsigned n) noexcept {
    if (pfxd == kVfpuIdentityDestinationPrefix) {
        for (unsigned i = 0; i < n && i < 4; ++i)
            ctx.vpr[AllegrexContext::vfpu_vector_lane_index(reg, n, i)] = float_bits(values[i]);
    } else {
        vfpu_detail::write_with_prefix_word_general(ctx, pfxd, values, reg, n);
    }
    eat_vfpu_prefixes(ctx);
}

QUORVEX_VFPU_INLINE void write_vfpu_vector_with_destination_prefix(AllegrexContext& ctx,
                                                                   const float* values,
                                                                   unsigned reg,
                                                                   unsigned n) noexcept {
    write_vfpu_vector_with_prefix_word(ctx, ctx.vfpu_ctrl[AllegrexContext::kPfxd], values, reg, n);
}

// The write used by the float-to-integer conversions: the mask applies, saturation does not.
QUORVEX_VFPU_INLINE void write_vfpu_vector_masked_bits(AllegrexContext& ctx,
                                                       const std::uint32_t* bits, unsigned reg,
                                                       unsigned n) noexcept {
    const std::uint32_t pfxd = ctx.vfpu_ctrl[AllegrexContext::kPfxd];
    for (unsigned i = 0; i < n && i < 4; ++i)
        if (!vfpu_prefix_masked(pfxd, i))
            ctx.vpr[AllegrexContext::vfpu_vector_lane_index(reg, n, i)] = bits[i];
    eat_vfpu_prefixes(ctx);
}

// Moves lane 0's saturation mode and mask bit to lane `last` and clears them for every other
// lane: the PFXD of operations that compute only their last lane through the prefixes.
constexpr std::uint32_t vfpu_destination_prefix_on_last_lane(std::uint32_t pfxd,
                                                             unsigned last) noexcept {
    return ((pfxd & 3u) << (2 * last)) | (((pfxd >> 8) & 1u) << (8 + last));
}

// Invalid lanes of vmin, vmax, vscmp, vsge, vslt and vocp: lane i of a result is forced to 0
// when either source prefix takes an operand lane at or beyond the lane count there.
constexpr unsigned vfpu_invalid_lane_mask(std::uint32_t pfxs, std::uint32_t pfxt,
                                          unsigned n) noexcept {
    unsigned mask = 0;
    for (unsigned i = 0; i < n && i < 4; ++i) {
        const bool s_bad = !vfpu_prefix_constant(pfxs, i) && vfpu_prefix_swizzle(pfxs, i) >= n;
        const bool t_bad = !vfpu_prefix_constant(pfxt, i) && vfpu_prefix_swizzle(pfxt, i) >= n;
        if (s_bad || t_bad) mask |= 1u << i;
    }
    return mask;
}

// --- compile-time forms --------------------------------------------------------------------

template <unsigned Lanes, unsigned Selector>
QUORVEX_VFPU_INLINE void apply_vfpu_source_prefix_ct(const AllegrexContext& ctx,
                                                     float* v) noexcept {
    static_assert(Lanes >= 1 && Lanes <= 4 && Selector <= 1);
    apply_vfpu_prefix_word(ctx.vfpu_ctrl[AllegrexContext::kPfxs + Selector], v, Lanes);
}

template <unsigned Reg, unsigned Lanes, unsigned Selector>
QUORVEX_VFPU_INLINE void read_vfpu_vector_with_source_prefix_ct(const AllegrexContext& ctx,
                                                                float* out) noexcept {
    ctx.read_vfpu_vector_ct<Reg, Lanes>(out);
    apply_vfpu_source_prefix_ct<Lanes, Selector>(ctx, out);
}

template <unsigned Reg, unsigned Lanes>
QUORVEX_VFPU_INLINE void write_vfpu_vector_with_destination_prefix_ct(
    AllegrexContext& ctx, const float* values) noexcept {
    static_assert(Reg < 128 && Lanes >= 1 && Lanes <= 4);
    write_vfpu_vector_with_destination_prefix(ctx, values, Reg, Lanes);
}

}  // namespace quorvex
