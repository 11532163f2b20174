#pragma once
// Vector-unit operations on matrices, and the two vector operations that share their "only the
// last lane goes through the prefixes" rule: the rotation vector (vrot) and the cross and
// quaternion products. A matrix of n vectors behaves as n vector operations of which only the
// last (vector n-1) sees the prefixes.

#include <cmath>
#include <cstdint>

#include "runtime/cpu/context.h"
#include "runtime/cpu/vfpu/vfpu_ops.h"
#include "runtime/cpu/vfpu/vfpu_prefix.h"

namespace quorvex {

namespace vfpu_detail {

// Lanes below n of the last vector (index last) of a result: masked lanes keep the old value of
// vd, the others optionally take PFXD's saturation.
QUORVEX_VFPU_INLINE void finish_last_vector(const AllegrexContext& ctx, float* result, unsigned vd,
                                            unsigned n, bool saturate) noexcept {
    const std::uint32_t pfxd = ctx.vfpu_ctrl[AllegrexContext::kPfxd];
    const unsigned last = n - 1;
    float old[4];
    ctx.read_vfpu_vector(old, AllegrexContext::vfpu_matrix_vector(vd, last), n);
    for (unsigned k = 0; k < n; ++k) {
        float& lane = result[last * 4 + k];
        if (vfpu_prefix_masked(pfxd, k))
            lane = old[k];
        else if (saturate)
            lane = vfpu_saturate(lane, vfpu_prefix_saturation(pfxd, k));
    }
}

}  // namespace vfpu_detail

// vmmul: result vector i, lane j = sum over k of (vs vector j)[k] × (vt vector i)[k].
QUORVEX_VFPU_INLINE void execute_vfpu_vmmul(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                            unsigned vt, unsigned n) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    float s[16], t[16], d[16];
    ctx.read_vfpu_matrix(s, vs, n);
    ctx.read_vfpu_matrix(t, vt, n);
    for (unsigned i = 0; i < n; ++i) {
        for (unsigned j = 0; j < n; ++j) {
            d[i * 4 + j] = vfpu_detail::sum_of_products(s + j * 4, t + i * 4, n);
        }
    }
    ctx.write_vfpu_matrix(d, vd, n);
    eat_vfpu_prefixes(ctx);
}

// vtfm2/3/4 (n = m) and the homogeneous vhtfm2/3/4 (n = m - 1): matrix size m times vector.
QUORVEX_VFPU_INLINE void execute_vfpu_vtfm(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                           unsigned vt, unsigned n, unsigned m) noexcept {
    if (!vfpu_lane_count_ok(n) || !vfpu_lane_count_ok(m)) return;
    float matrix[16], v[4] = {0.0f, 0.0f, 0.0f, 0.0f}, d[4];
    ctx.read_vfpu_matrix(matrix, vs, m);
    ctx.read_vfpu_vector(v, vt, m);
    for (unsigned k = n; k < 4; ++k) v[k] = 0.0f;
    if (n < m) v[m - 1] = 1.0f;
    for (unsigned i = 0; i + 1 < m; ++i) {
        d[i] = vfpu_detail::sum_of_products(matrix + i * 4, v, m);
    }
    float last[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (unsigned k = 0; k < m; ++k) last[k] = matrix[(m - 1) * 4 + k];
    apply_vfpu_prefix_word(ctx.vfpu_ctrl[AllegrexContext::kPfxs], last, 4);
    apply_vfpu_prefix_word(ctx.vfpu_ctrl[AllegrexContext::kPfxt], v, 4);
    d[m - 1] = vfpu_detail::dot4(last, v);
    const std::uint32_t pfxd =
        vfpu_destination_prefix_on_last_lane(ctx.vfpu_ctrl[AllegrexContext::kPfxd], m - 1);
    write_vfpu_vector_with_prefix_word(ctx, pfxd, d, vd, m);
}

// vmscl: the matrix vs times the raw scalar vt.
QUORVEX_VFPU_INLINE void execute_vfpu_vmscl(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                            unsigned vt, unsigned n) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    const float x = bits_float(ctx.vpr[AllegrexContext::vfpu_scalar_index(vt)]);
    const unsigned last = n - 1;
    float s[16], d[16];
    ctx.read_vfpu_matrix(s, vs, n);
    for (unsigned i = 0; i < last; ++i)
        for (unsigned k = 0; k < n; ++k) d[i * 4 + k] = guest_mul(x, s[i * 4 + k]);
    // The last vector through the prefixes: PFXT reads lane r of (0, .., x, .., 0) everywhere.
    const unsigned r = (vt >> 5) & 3u;
    float sl[4] = {0.0f, 0.0f, 0.0f, 0.0f}, tl[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (unsigned k = 0; k < n; ++k) sl[k] = s[last * 4 + k];
    tl[r] = x;
    apply_vfpu_prefix_word(ctx.vfpu_ctrl[AllegrexContext::kPfxs], sl, 4);
    apply_vfpu_prefix_word((ctx.vfpu_ctrl[AllegrexContext::kPfxt] & ~0xFFu) | (r * 0x55u), tl, 4);
    for (unsigned k = 0; k < n; ++k) d[last * 4 + k] = guest_mul(sl[k], tl[k]);
    vfpu_detail::finish_last_vector(ctx, d, vd, n, true);
    ctx.write_vfpu_matrix(d, vd, n);
    eat_vfpu_prefixes(ctx);
}

QUORVEX_VFPU_INLINE void execute_vfpu_vmmov(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                            unsigned n) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    const unsigned last = n - 1;
    float d[16], lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    ctx.read_vfpu_matrix(d, vs, n);
    for (unsigned k = 0; k < n; ++k) lane[k] = d[last * 4 + k];
    apply_vfpu_prefix_word(ctx.vfpu_ctrl[AllegrexContext::kPfxs], lane, 4);
    for (unsigned k = 0; k < n; ++k) d[last * 4 + k] = lane[k];
    vfpu_detail::finish_last_vector(ctx, d, vd, n, true);
    ctx.write_vfpu_matrix(d, vd, n);
    eat_vfpu_prefixes(ctx);
}

// Kinds of `execute_vfpu_matrix_init` (word bits 16-19).
constexpr unsigned kVfpuMatrixIdentity = 3, kVfpuMatrixZero = 6, kVfpuMatrixOne = 7;

QUORVEX_VFPU_INLINE void execute_vfpu_matrix_init(AllegrexContext& ctx, unsigned vd, unsigned n,
                                                  unsigned kind) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    if (kind != kVfpuMatrixIdentity && kind != kVfpuMatrixZero && kind != kVfpuMatrixOne) return;
    const unsigned last = n - 1;
    float d[16];
    for (unsigned i = 0; i < n; ++i)
        for (unsigned k = 0; k < n; ++k)
            d[i * 4 + k] =
                kind == kVfpuMatrixOne || (kind == kVfpuMatrixIdentity && i == k) ? 1.0f : 0.0f;
    // The last vector is built through PFXS: every lane a constant, 1 or 0, keeping abs and negate.
    std::uint32_t prefix = (ctx.vfpu_ctrl[AllegrexContext::kPfxs] & 0xF0F00u) | 0xF000u;
    for (unsigned k = 0; k < 4; ++k)
        if (kind == kVfpuMatrixOne || (kind == kVfpuMatrixIdentity && k == last))
            prefix |= 1u << (2 * k);
    float lane[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    apply_vfpu_prefix_word(prefix, lane, 4);
    for (unsigned k = 0; k < n; ++k) d[last * 4 + k] = lane[k];
    vfpu_detail::finish_last_vector(ctx, d, vd, n, false);
    ctx.write_vfpu_matrix(d, vd, n);
    eat_vfpu_prefixes(ctx);
}

// vrot: code = imm5; cosine lane code & 3, sine lane (code >> 2) & 3, bit 4 negates the sine.
QUORVEX_VFPU_INLINE void execute_vfpu_vrot(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                           unsigned n, unsigned code) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    const unsigned cosine_lane = code & 3u, sine_lane = (code >> 2) & 3u;
    const unsigned vs_index = AllegrexContext::vfpu_scalar_index(vs);
    float a = bits_float(ctx.vpr[vs_index]);
    apply_vfpu_prefix_word(ctx.vfpu_ctrl[AllegrexContext::kPfxs], &a, 1);
    const float b = bits_float(ctx.vpr[vs_index]);
    float sine = std::sin(vfpu_detail::half_pi_product(a));
    if (code & 0x10u) sine = bits_float(float_bits(sine) ^ kFloatSignBit);
    float cosine = std::cos(vfpu_detail::half_pi_product(b));

    float d[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (sine_lane == cosine_lane) {
        for (unsigned i = 0; i < n; ++i) d[i] = sine;
    } else if (sine_lane < n) {
        d[sine_lane] = sine;
    }
    // A source inside the destination matrix reads the lane just placed there.
    if (((vs >> 2) & 7u) == ((vd >> 2) & 7u)) {
        for (unsigned i = 0; i < n; ++i) {
            if (AllegrexContext::vfpu_vector_lane_index(vd, n, i) == vs_index) {
                cosine = std::cos(vfpu_detail::half_pi_product(d[i]));
                break;
            }
        }
    }
    if (cosine_lane < n) d[cosine_lane] = cosine;
    const std::uint32_t pfxd = ctx.vfpu_ctrl[AllegrexContext::kPfxd] &
                               ~((3u << (2 * cosine_lane)) | (1u << (8 + cosine_lane)));
    write_vfpu_vector_with_prefix_word(ctx, pfxd, d, vd, n);
}

// vcrsp (n = 3) and vqmul (n = 4); 1 and 2 lanes have defined results too.
QUORVEX_VFPU_INLINE void execute_vfpu_cross_quat(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                                 unsigned vt, unsigned n) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    const std::uint32_t pfxs = ctx.vfpu_ctrl[AllegrexContext::kPfxs];
    const std::uint32_t pfxt = ctx.vfpu_ctrl[AllegrexContext::kPfxt];
    float s[4] = {0.0f, 0.0f, 0.0f, 0.0f}, t[4] = {0.0f, 0.0f, 0.0f, 0.0f},
          d[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    ctx.read_vfpu_vector(s, vs, n);
    ctx.read_vfpu_vector(t, vt, n);
    if (n == 1) {
        write_vfpu_vector_with_prefix_word(ctx, 0, d, vd, 1);
        return;
    }
    std::uint32_t t_prefix;
    if (n == 2) {
        t_prefix = pfxt & ~0xF00FFu;
    } else if (n == 3) {
        d[0] = guest_mul(s[1], t[2]) - guest_mul(s[2], t[1]);
        d[1] = guest_mul(s[2], t[0]) - guest_mul(s[0], t[2]);
        // Swizzles (1, 0, 3, 2) with lane 1 negated: the last lane is s0 t1 - s1 t0.
        t_prefix = (pfxt & ~0xD004Eu) | 0x200B1u;
    } else {
        d[0] = guest_add(
            guest_add(guest_mul(t[3], s[0]), guest_mul(s[1], t[2])) - guest_mul(t[1], s[2]),
            guest_mul(s[3], t[0]));
        d[1] = guest_add(
            guest_add(guest_mul(t[3], s[1]) - guest_mul(s[0], t[2]), guest_mul(t[0], s[2])),
            guest_mul(s[3], t[1]));
        d[2] = guest_add(
            guest_add(guest_mul(s[0], t[1]) - guest_mul(s[1], t[0]), guest_mul(s[2], t[3])),
            guest_mul(s[3], t[2]));
        // Identity swizzles with lanes 0-2 negated: the last lane is s3 t3 - s0 t0 - s1 t1 - s2 t2.
        t_prefix = (pfxt & ~0x8001Bu) | 0x700E4u;
    }
    apply_vfpu_prefix_word(pfxs, s, 4);
    apply_vfpu_prefix_word(t_prefix, t, 4);
    // vcrsp's last lane is s0 t1 - s1 t0 alone: the z lanes do not take part.
    if (n == 2)
        d[1] = guest_mul(s[2], t[2]);
    else if (n == 3)
        d[2] = vfpu_detail::sum_of_products_toward_zero(s, t, 2, false);
    else
        d[3] = vfpu_detail::dot4_no_zero(s, t);
    const std::uint32_t pfxd =
        vfpu_destination_prefix_on_last_lane(ctx.vfpu_ctrl[AllegrexContext::kPfxd], n - 1);
    write_vfpu_vector_with_prefix_word(ctx, pfxd, d, vd, n);
}

}  // namespace quorvex
