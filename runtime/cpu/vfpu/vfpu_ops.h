/*
 * Carries out vector-unit instructions on the guest context, mostly along one path: source
 * registers are copied out of `ctx` into local arrays with the prefixes applied, the lanes are
 * computed there, and the result is written back at the end. Since the vector operations read all
 * their operands before they write, a destination may overlap its sources. Instructions are tied
 * together through `ctx.vfpu_ctrl`: `execute_vfpu_vpfx` leaves prefix words for the operation that
 * follows, and `execute_vfpu_vcmp` leaves condition bits that `execute_vfpu_vcmov` reads later.
 * The helpers in `vfpu_detail` hold the arithmetic that must give the same bits on every run, such
 * as truncated sums of products and pinned NaN payloads.
 */
#pragma once
// Vector-unit operations on vectors: arithmetic, the one-operand functions, constants, dot
// products, compares and conditional moves, conversions and the random fills. Each takes the
// context and the instruction's decoded fields (registers, lane count n, and where named an
// operation code); translated code, overlay modules and the interpreter all call these.
//
// Operand rules shared by all of them live in vfpu_prefix.h: s is vs read with PFXS, t is vt
// read with PFXT, and results go through the destination write, which clears the prefixes.
// Every operation returns at once, changing nothing, for a lane count outside 1-4.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "runtime/cpu/context.h"
#include "runtime/cpu/vfpu/vfpu_numeric.h"
#include "runtime/cpu/vfpu/vfpu_prefix.h"
#include "runtime/cpu/vfpu/vfpu_random.h"

namespace quorvex {

// Angles count in quarter turns: `half_pi_product` multiplies by this one, so an operand of 1
// means 90 degrees, and `vfpu_asin` multiplies by the constant below to get back to quarter turns.
// Both are kept as bit patterns so that the exact single-precision value is fixed.
constexpr std::uint32_t kVfpuHalfPiBits = 0x3FC90FDBu;
constexpr std::uint32_t kVfpuTwoOverPiBits = 0x3F22F983u;

// vcst's constants by imm5; entries 20-31 are 0.
inline constexpr std::uint32_t kVfpuConstantTable[32] = {
    0x00000000, 0x7F7FFFFF, 0x3FB504F3, 0x3F3504F3, 0x3F906EBA, 0x3F22F983, 0x3EA2F983, 0x3F490FDB,
    0x3FC90FDB, 0x40490FDB, 0x402DF854, 0x3FB8AA3B, 0x3EDE5BD9, 0x3F317218, 0x40135D8E, 0x40C90FDB,
    0x3F060A92, 0x3E9A209B, 0x40549A78, 0x3F5DB3D7, 0,          0,          0,          0,
    0,          0,          0,          0,          0,          0,          0,          0,
};

// One unsigned compare covers both ends: n = 0 wraps to 0xFFFFFFFF and fails, 4 gives 3 and
// passes, 5 gives 4 and fails. The callers' four-entry local arrays rely on this test.
constexpr bool vfpu_lane_count_ok(unsigned n) noexcept { return n - 1u < 4u; }

namespace vfpu_detail {

// These three return the raw pending word. Fetch it before the destination write, which clears it.
inline std::uint32_t pfxs(const AllegrexContext& ctx) noexcept {
    return ctx.vfpu_ctrl[AllegrexContext::kPfxs];
}
inline std::uint32_t pfxt(const AllegrexContext& ctx) noexcept {
    return ctx.vfpu_ctrl[AllegrexContext::kPfxt];
}
inline std::uint32_t pfxd(const AllegrexContext& ctx) noexcept {
    return ctx.vfpu_ctrl[AllegrexContext::kPfxd];
}

// Sums of products in the unit's order. The fast path is plain arithmetic (the build keeps the
// compiler from fusing or reordering it); only a NaN result, whose payload could depend on how
// the compiler ordered commutative operands, is recomputed with the pinned operations.
[[gnu::noinline]] inline float sum_of_products_pinned(const float* a, const float* b, unsigned n,
                                                      bool zero_start) noexcept {
    // The running sum is the first operand of each `guest_add`, so the NaN of the lowest lane
    // survives, and within one product a NaN in `a` beats one in `b`. With a NaN in a[0] and
    // another in b[1], the result carries the payload of a[0].
    float x = zero_start ? guest_add(0.0f, guest_mul(a[0], b[0])) : guest_mul(a[0], b[0]);
    for (unsigned k = 1; k < n; ++k) x = guest_add(x, guest_mul(a[k], b[k]));
    return x;
}

// From +0, so that all -0 products give +0.
QUORVEX_VFPU_INLINE float sum_of_products(const float* a, const float* b, unsigned n) noexcept {
    float x = 0.0f;
    for (unsigned k = 0; k < n; ++k) x = x + a[k] * b[k];
    return std::isnan(x) ? sum_of_products_pinned(a, b, n, true) : x;
}

// Reads four entries from both arrays whatever the instruction's lane count, so shorter vectors
// have to be filled up first.
QUORVEX_VFPU_INLINE float dot4(const float* s, const float* t) noexcept {
    return sum_of_products(s, t, 4);
}

// A finite non-zero x as m * 2^e with 1 <= m < 2: its e.
inline int own_exponent(float x) noexcept {
    // 6.0 is 1.5 * 2^2 with a biased field of 129, which gives 2. A subnormal has a field of 0
    // that says nothing about its size, so `std::ilogb` finds the leading bit instead: the
    // smallest one, 2^-149, gives -149.
    const std::uint32_t biased = (float_bits(x) >> 23) & 0xFFu;
    return biased != 0 ? static_cast<int>(biased) - 127 : std::ilogb(x);
}

// The multi-term results (vdot, vhdp, vfad, vavg, vdet, vcrsp's last lane). Each product is
// exact, with the sum of its factors' own exponents as its exponent (its mantissa may reach 4).
// Every product is cut toward zero to the grid 25 bits below the largest of those exponents;
// the cut products add up exactly and the sum is cut toward zero to single precision. Non-finite
// results are the plain sum's, a NaN with the pinned operations' payload.
QUORVEX_VFPU_INLINE float sum_of_products_toward_zero(const float* a, const float* b, unsigned n,
                                                      bool zero_start = true) noexcept {
    // Two 24-bit significands multiply to at most 48 bits, which a double holds exactly, and the
    // exponents stay well inside its range too. No rounding happens before the deliberate cut
    // below.
    double products[4];
    // -0.0 is the start value that changes nothing: adding -0 products to it keeps -0, while a
    // start of +0.0 turns them into +0.
    double x = zero_start ? 0.0 : -0.0;
    // The minimum doubles as the mark for "no non-zero product seen", tested again after the loop.
    int top = std::numeric_limits<int>::min();
    for (unsigned k = 0; k < n; ++k) {
        products[k] = static_cast<double>(a[k]) * static_cast<double>(b[k]);
        x += products[k];
        // A zero product is left out because a zero factor has no exponent to contribute. The
        // exponents of the factors are added rather than taking that of the product, so 1.5 * 1.5
        // = 2.25 counts as exponent 0, not 1; this decides where the grid lies.
        if (products[k] != 0.0) top = std::max(top, own_exponent(a[k]) + own_exponent(b[k]));
    }
    // Products of finite singles cannot overflow a double, so a non-finite sum here comes from an
    // infinity or a NaN among the operands. This has to be settled before the integer conversion
    // below, which has no defined result for such values.
    if (!std::isfinite(x))
        return std::isnan(x) ? sum_of_products_pinned(a, b, n, zero_start) : vfpu_toward_zero(x);
    // Every product was a zero, so `x` is a zero too and already has the sign that `zero_start`
    // asks for.
    if (top == std::numeric_limits<int>::min()) return static_cast<float>(x);
    // Each cut product is a whole number of grid steps below 2^27: the sum is exact.
    const int shift = 25 - top;
    // The conversion to an integer is what cuts each product toward zero. With top = 0 the shift
    // is 25: a product of 1.5 becomes 50331648 steps, and one of 2^-26 becomes half a step and is
    // dropped. Four products stay below 2^29 steps in total, far from overflow.
    std::int64_t steps = 0;
    for (unsigned k = 0; k < n; ++k)
        steps += static_cast<std::int64_t>(std::ldexp(products[k], shift));
    // For 1 - 1 + 2^-30 the grid is 2^-25, the first two terms cancel and the third was cut to
    // nothing, so the result is 0 and not 2^-30. This zero is positive even when `zero_start` is
    // false.
    if (steps == 0) return 0.0f;  // cancelled on the grid, whatever lay below it
    // The step count fits a double exactly and scaling by a power of two keeps it exact, so the
    // conversion to single is the second and last cut.
    return vfpu_toward_zero(std::ldexp(static_cast<double>(steps), -shift));
}

QUORVEX_VFPU_INLINE float dot4_toward_zero(const float* s, const float* t) noexcept {
    return sum_of_products_toward_zero(s, t, 4);
}

// Without the +0 start (last lanes of vcrsp and vqmul).
QUORVEX_VFPU_INLINE float dot4_no_zero(const float* s, const float* t) noexcept {
    // The sum starts from the first product, so four -0 products give -0 where `dot4` gives +0. A
    // NaN is recomputed with the same choice of start.
    const float x = s[0] * t[0] + s[1] * t[1] + s[2] * t[2] + s[3] * t[3];
    return std::isnan(x) ? sum_of_products_pinned(s, t, 4, false) : x;
}

// The product is rounded to single precision before the sine or cosine sees it. An operand of 2
// therefore becomes the single nearest to pi, and vsin returns about -8.7e-8 instead of 0.
QUORVEX_VFPU_INLINE float half_pi_product(float x) noexcept {
    return x * bits_float(kVfpuHalfPiBits);
}

// PFXT changed so that every lane is the constant 1 (abs and negate bits kept): vfad and vocp.
constexpr std::uint32_t prefix_all_ones(std::uint32_t prefix) noexcept {
    // Each lane has a two-bit selector in bits 0-7 and a constant bit in bits 12-15. Clearing 0xAA
    // and setting 0x55 makes every selector 1, and 0xF000 turns on every constant bit: 0xE4
    // becomes 0xF055.
    return (prefix & ~0xAAu) | 0x55u | 0xF000u;
}

// For the operations with a scalar result. As it goes through the destination write, it consumes
// the prefixes and belongs at the end of an instruction, after every operand has been read.
QUORVEX_VFPU_INLINE void write1(AllegrexContext& ctx, float x, unsigned reg) noexcept {
    write_vfpu_vector_with_destination_prefix(ctx, &x, reg, 1);
}

// Integer operands also come through the float read, so prefixes act on their bit patterns: a
// negate flips bit 31 and does not negate the integer. Only the first n entries of `out` are set;
// a caller that looks at more must initialise them itself.
QUORVEX_VFPU_INLINE void read_bits(const AllegrexContext& ctx, std::uint32_t* out, unsigned reg,
                                   unsigned n, unsigned selector) noexcept {
    float v[4];
    read_vfpu_vector_with_source_prefix(ctx, v, reg, n, selector);
    for (unsigned i = 0; i < n; ++i) out[i] = float_bits(v[i]);
}

// The counterpart of `read_bits`: integer patterns are carried as floats by bit cast, never by
// value conversion.
QUORVEX_VFPU_INLINE void write_bits(AllegrexContext& ctx, const std::uint32_t* bits, unsigned reg,
                                    unsigned n) noexcept {
    float v[4];
    for (unsigned i = 0; i < n; ++i) v[i] = bits_float(bits[i]);
    write_vfpu_vector_with_destination_prefix(ctx, v, reg, n);
}

}  // namespace vfpu_detail

// A NaN out of the unit's adder has its sign bit clear.
QUORVEX_VFPU_INLINE float vfpu_add(float a, float b) noexcept {
    // Infinity minus infinity shows why: x86 hosts produce the default NaN 0xFFC00000, which
    // leaves here as 0x7FC00000. The payload is still the pinned one from `guest_add`.
    const float r = guest_add(a, b);
    return std::isnan(r) ? bits_float(float_bits(r) & ~kFloatSignBit) : r;
}

// The unit's arcsine is never above the true value: the scaling product is truncated. The
// ends of the range stay exact.
QUORVEX_VFPU_INLINE float vfpu_asin(float x) noexcept {
    // Without this exit the ends would miss: the single nearest to pi/2 times the single for 2/pi
    // lies just under 1, and truncation would return 0.99999994.
    if (std::fabs(x) == 1.0f) return x;
    // The double product of two singles is exact, so the truncation is the only loss after
    // `std::asin` itself. For a negative operand the cut is toward zero as well, so it is the
    // magnitude that never grows.
    const double scaled =
        static_cast<double>(std::asin(x)) * static_cast<double>(bits_float(kVfpuTwoOverPiBits));
    // An operand beyond 1 in magnitude, or a NaN, gives a NaN. It is then taken from the
    // single-precision product and not from the conversion back from double.
    return std::isnan(scaled) ? std::asin(x) * bits_float(kVfpuTwoOverPiBits)
                              : vfpu_toward_zero(scaled);
}

// --- element-wise arithmetic ----------------------------------------------------------------

enum class VfpuBinary : unsigned { add, sub, mul, div };

QUORVEX_VFPU_INLINE void execute_vfpu_binary(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                             unsigned vt, unsigned n, VfpuBinary op) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    float s[4], t[4], d[4];
    read_vfpu_vector_with_source_prefix(ctx, s, vs, n, kVfpuPrefixS);
    read_vfpu_vector_with_source_prefix(ctx, t, vt, n, kVfpuPrefixT);
    for (unsigned i = 0; i < n; ++i) {
        // Addition and multiplication are commutative, so a compiler may swap their operands and
        // change which NaN comes out; they use the pinned helpers. Subtraction and division have a
        // fixed operand order and can use the host operation directly.
        switch (op) {
        case VfpuBinary::add: d[i] = vfpu_add(s[i], t[i]); break;
        case VfpuBinary::sub: d[i] = s[i] - t[i]; break;
        case VfpuBinary::mul: d[i] = guest_mul(s[i], t[i]); break;
        case VfpuBinary::div: d[i] = s[i] / t[i]; break;
        }
    }
    write_vfpu_vector_with_destination_prefix(ctx, d, vd, n);
}

// The one-operand group, numbered by the instruction's rt field.
enum class VfpuUnary : unsigned {
    vmov = 0,
    vabs = 1,
    vneg = 2,
    vsat0 = 4,
    vsat1 = 5,
    vrcp = 16,
    vrsq = 17,
    vsin = 18,
    vcos = 19,
    vexp2 = 20,
    vlog2 = 21,
    vsqrt = 22,
    vasin = 23,
    vnrcp = 24,
    vnsin = 26,
    vrexp2 = 28,
};

// The numbering has gaps (3, 6 to 15, 25, 27), so an rt field needs this test before it is cast to
// `VfpuUnary`. A new operation has to be added here as well as to the enum and to
// `vfpu_unary_value`.
constexpr bool vfpu_unary_known(unsigned code) noexcept {
    switch (code) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 5:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
    case 26:
    case 28: return true;
    default: return false;
    }
}

QUORVEX_VFPU_INLINE float vfpu_unary_value(VfpuUnary op, float x) noexcept {
    using vfpu_detail::half_pi_product;
    switch (op) {
    case VfpuUnary::vmov: return x;
    // Working on the sign bit makes vabs and vneg cover NaNs and zeros too: vneg turns +0 into -0,
    // which 0 - x would not, and a NaN keeps its payload.
    case VfpuUnary::vabs: return bits_float(float_bits(x) & ~kFloatSignBit);
    case VfpuUnary::vneg: return bits_float(float_bits(x) ^ kFloatSignBit);
    case VfpuUnary::vsat0:
        // A NaN fails both comparisons and would reach the end anyway; the test spells the rule
        // out. The `<=` matters for -0, which becomes +0 here, whereas vsat1 passes it on
        // unchanged.
        if (std::isnan(x)) return x;
        return x <= 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
    case VfpuUnary::vsat1:
        if (std::isnan(x)) return x;
        return x < -1.0f ? -1.0f : (x > 1.0f ? 1.0f : x);
    case VfpuUnary::vrcp: return 1.0f / x;
    case VfpuUnary::vnrcp: return -1.0f / x;
    // Negative operands give a NaN and zeros an infinity of the same sign, because the square root
    // of -0 is -0.
    case VfpuUnary::vrsq: return 1.0f / std::sqrt(x);
    // Clearing the sign makes the root of -0 a +0, and the NaN for a negative operand positive
    // whatever the host's default NaN looks like.
    case VfpuUnary::vsqrt: return bits_float(float_bits(std::sqrt(x)) & ~kFloatSignBit);
    case VfpuUnary::vsin: return std::sin(half_pi_product(x));
    case VfpuUnary::vcos: return std::cos(half_pi_product(x));
    case VfpuUnary::vnsin:
        // The sign is flipped on the finished result, so vnsin of +0 is -0 and a NaN gets the
        // opposite sign from the one vsin gives.
        return bits_float(float_bits(std::sin(half_pi_product(x))) ^ kFloatSignBit);
    case VfpuUnary::vexp2: return std::exp2(x);
    // Not the same as exp2(-x): for x = 128 the power overflows to infinity and the quotient is 0,
    // while exp2(-128) is a non-zero subnormal.
    case VfpuUnary::vrexp2: return 1.0f / std::exp2(x);
    case VfpuUnary::vlog2: return std::log2(x);
    case VfpuUnary::vasin: return vfpu_asin(x);
    }
    // Reached only by a value outside the enum, which then behaves like vmov.
    return x;
}

QUORVEX_VFPU_INLINE void execute_vfpu_unary(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                            unsigned n, VfpuUnary op) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    float s[4];
    read_vfpu_vector_with_source_prefix(ctx, s, vs, n, kVfpuPrefixS);
    for (unsigned i = 0; i < n; ++i) s[i] = vfpu_unary_value(op, s[i]);
    write_vfpu_vector_with_destination_prefix(ctx, s, vd, n);
}

QUORVEX_VFPU_INLINE void execute_vfpu_vsgn(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                           unsigned n) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    float s[4];
    read_vfpu_vector_with_source_prefix(ctx, s, vs, n, kVfpuPrefixS);
    // A NaN fails both comparisons and gives +0, as do both zeros.
    for (unsigned i = 0; i < n; ++i) s[i] = s[i] > 0.0f ? 1.0f : (s[i] < 0.0f ? -1.0f : 0.0f);
    write_vfpu_vector_with_destination_prefix(ctx, s, vd, n);
}

// vbfy1 (n = 2 or 4); false for the sizes the unit does not define.
[[nodiscard]] QUORVEX_VFPU_INLINE bool execute_vfpu_vbfy1(AllegrexContext& ctx, unsigned vd,
                                                          unsigned vs, unsigned n) noexcept {
    // On false nothing is written and the prefixes stay pending, so the caller must act on the
    // result and cannot treat the instruction as done.
    if (n != 2 && n != 4) return false;
    float s[4], d[4];
    read_vfpu_vector_with_source_prefix(ctx, s, vs, n, kVfpuPrefixS);
    // Sum and difference within each neighbouring pair: (1, 2, 3, 4) gives (3, -1, 7, -1). The
    // results need their own array, because the difference still reads s[0] after the sum is
    // stored.
    d[0] = guest_add(s[0], s[1]);
    d[1] = s[0] - s[1];
    if (n == 4) {
        d[2] = guest_add(s[2], s[3]);
        d[3] = s[2] - s[3];
    }
    write_vfpu_vector_with_destination_prefix(ctx, d, vd, n);
    return true;
}

// vsocp (n = 1 or 2), writing 2n lanes; false for the undefined sizes.
[[nodiscard]] QUORVEX_VFPU_INLINE bool execute_vfpu_vsocp(AllegrexContext& ctx, unsigned vd,
                                                          unsigned vs, unsigned n) noexcept {
    if (n != 1 && n != 2) return false;
    // A NaN fails both comparisons and passes through, and so does -0, unlike in vsat0.
    const auto clamp01 = [](float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); };
    float s[4], d[4];
    read_vfpu_vector_with_source_prefix(ctx, s, vs, n, kVfpuPrefixS);
    for (unsigned k = 0; k < n; ++k) {
        // Each source lane yields its complement and then itself, both clamped: 0.25 gives (0.75,
        // 0.25), and 1.5 gives (0, 1). Two sources thus fill all four entries of `d`, the most it
        // can hold.
        d[2 * k] = clamp01(1.0f - s[k]);
        d[2 * k + 1] = clamp01(s[k]);
    }
    write_vfpu_vector_with_destination_prefix(ctx, d, vd, 2 * n);
    return true;
}

// Texts for the two false returns above, naming the lane counts each operation refuses: 1 and 3
// for vbfy1, 3 and 4 for vsocp.
inline constexpr const char* kVfpuUnsupportedVbfy1 = "vbfy1 with single/triple source";
inline constexpr const char* kVfpuUnsupportedVsocp = "vsocp with triple/quad source";

// vcrs.t: (s1 t2, s2 t0, s0 t1).
QUORVEX_VFPU_INLINE void execute_vfpu_vcrs_t(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                             unsigned vt) noexcept {
    // The lane count is fixed at three, so there is no check. These are only the positive terms of
    // a cross product; the subtracted terms are left to another instruction. For s = (1, 2, 3) and
    // t = (4, 5, 6) the result is (12, 12, 5).
    float s[4], t[4], d[4];
    read_vfpu_vector_with_source_prefix(ctx, s, vs, 3, kVfpuPrefixS);
    read_vfpu_vector_with_source_prefix(ctx, t, vt, 3, kVfpuPrefixT);
    d[0] = guest_mul(s[1], t[2]);
    d[1] = guest_mul(s[2], t[0]);
    d[2] = guest_mul(s[0], t[1]);
    write_vfpu_vector_with_destination_prefix(ctx, d, vd, 3);
}

// --- constants --------------------------------------------------------------------------------

QUORVEX_VFPU_INLINE void execute_vfpu_fill(AllegrexContext& ctx, unsigned vd, unsigned n,
                                           std::uint32_t bits) noexcept {
    // All four lanes are built for every n, and the write takes the first n. The constant is still
    // subject to a pending destination prefix like any other result.
    if (!vfpu_lane_count_ok(n)) return;
    const float v[4] = {bits_float(bits), bits_float(bits), bits_float(bits), bits_float(bits)};
    write_vfpu_vector_with_destination_prefix(ctx, v, vd, n);
}

// vzero (one = false) and vone.
QUORVEX_VFPU_INLINE void execute_vfpu_zero_one(AllegrexContext& ctx, unsigned vd, unsigned n,
                                               bool one) noexcept {
    execute_vfpu_fill(ctx, vd, n, one ? 0x3F800000u : 0u);
}

QUORVEX_VFPU_INLINE void execute_vfpu_vcst(AllegrexContext& ctx, unsigned vd, unsigned n,
                                           unsigned imm5) noexcept {
    // The mask keeps the index inside the 32 entries even if the caller passes more than the
    // field.
    execute_vfpu_fill(ctx, vd, n, kVfpuConstantTable[imm5 & 31u]);
}

QUORVEX_VFPU_INLINE void execute_vfpu_vidt(AllegrexContext& ctx, unsigned vd, unsigned n) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The low bits of the register number choose the row of an identity matrix, so running this
    // over consecutive registers builds the whole matrix. A quad with vd = 6 gets its 1 in lane 2.
    const unsigned one_lane = n >= 3 ? (vd & 3u) : (vd & 1u);
    // The chosen lane can lie outside the vector, and then the result is all zeros: a triple with
    // vd = 3 selects lane 3, and a single with an odd vd selects lane 1.
    if (one_lane < n) v[one_lane] = 1.0f;
    write_vfpu_vector_with_destination_prefix(ctx, v, vd, n);
}

// --- dot products and sums --------------------------------------------------------------------

QUORVEX_VFPU_INLINE void execute_vfpu_vdot(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                           unsigned vt, unsigned n) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    float s[4], t[4];
    // The four-lane read is used for every n because the sum below runs over four lanes
    // regardless.
    read_vfpu_vector_with_source_prefix4(ctx, s, vs, n, vfpu_detail::pfxs(ctx));
    read_vfpu_vector_with_source_prefix4(ctx, t, vt, n, vfpu_detail::pfxt(ctx));
    vfpu_detail::write1(ctx, vfpu_detail::dot4_toward_zero(s, t), vd);
}

// vhdp: vdot with lane n-1 of the first operand replaced by the constant 1.
QUORVEX_VFPU_INLINE void execute_vfpu_vhdp(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                           unsigned vt, unsigned n) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    const unsigned last = n - 1;
    // Only the selector and the constant bit of the last lane change, so its other modifiers and
    // the remaining lanes keep the pending PFXS. For n = 4 and a prefix of 0xE4, bits 6-7 become 1
    // and bit 15 is set, giving 0x8064.
    const std::uint32_t prefix =
        (vfpu_detail::pfxs(ctx) & ~(3u << (2 * last))) | (1u << (2 * last)) | (1u << (12 + last));
    float s[4], t[4];
    read_vfpu_vector_with_source_prefix4(ctx, s, vs, n, prefix);
    read_vfpu_vector_with_source_prefix4(ctx, t, vt, n, vfpu_detail::pfxt(ctx));
    float x = vfpu_detail::dot4_toward_zero(s, t);
    // Here a NaN leaves with its sign clear, whereas vdot writes the pinned NaN as it is.
    if (std::isnan(x)) x = bits_float(float_bits(x) & ~kFloatSignBit);
    vfpu_detail::write1(ctx, x, vd);
}

// vfad (average = false) and vavg: a dot product against constants chosen through PFXT.
QUORVEX_VFPU_INLINE void execute_vfpu_horizontal(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                                 unsigned n, bool average) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    // Indexed by n - 1. Each entry replaces the low half of PFXT, with the same selector in all
    // four lanes and every constant bit set, so that all lanes get equal weight. The bits above,
    // the negates among them, stay those of the pending prefix.
    static constexpr std::uint32_t kAverageConstants[4] = {0xF000, 0xF0FF, 0xFF55, 0xFFAA};
    const std::uint32_t t_prefix =
        average ? (vfpu_detail::pfxt(ctx) & ~0xFFFFu) | kAverageConstants[n - 1]
                : vfpu_detail::prefix_all_ones(vfpu_detail::pfxt(ctx));
    // The zeros in `t` only make it defined before the prefix is applied; with every constant bit
    // set, each lane is replaced. vfad of (1, 2, 3, 4) then sums to 10.
    float s[4], t[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    read_vfpu_vector_with_source_prefix4(ctx, s, vs, n, vfpu_detail::pfxs(ctx));
    apply_vfpu_prefix_word(t_prefix, t, 4);
    vfpu_detail::write1(ctx, vfpu_detail::dot4_toward_zero(s, t), vd);
}

// vscl: every lane of s times the scalar vt (PFXT applies with every swizzle taking lane 0).
QUORVEX_VFPU_INLINE void execute_vfpu_vscl(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                           unsigned vt, unsigned n) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    float s[4],
        t[4] = {bits_float(ctx.vpr[AllegrexContext::vfpu_scalar_index(vt)]), 0.0f, 0.0f, 0.0f};
    read_vfpu_vector_with_source_prefix(ctx, s, vs, n, kVfpuPrefixS);
    // Clearing only the selector byte points every lane at lane 0, where the scalar sits. The bits
    // above still act per lane, so a pending negate on lane 2 flips the factor of that lane alone.
    apply_vfpu_prefix_word(vfpu_detail::pfxt(ctx) & ~0xFFu, t, n);
    // The scalar comes first, so when both factors are NaNs its payload is the one that is kept.
    for (unsigned i = 0; i < n; ++i) s[i] = guest_mul(t[i], s[i]);
    write_vfpu_vector_with_destination_prefix(ctx, s, vd, n);
}

// --- compares and conditional moves ---------------------------------------------------------

// vcmp conditions (word bits 0-3).
inline bool vfpu_compare_lane(unsigned condition, float s, float t) noexcept {
    // Conditions 8 to 15 test `s` alone. With a NaN operand 1, 2, 3, 6 and 7 are all false and 5
    // is true, so 6 is not the negation of 2, nor 7 of 3, and they must not be folded into one
    // another.
    switch (condition & 15u) {
    case 0: return false;
    case 1: return s == t;
    case 2: return s < t;
    case 3: return s <= t;
    case 4: return true;
    case 5: return !(s == t);
    case 6: return s >= t;
    case 7: return s > t;
    case 8: return s == 0.0f;
    case 9: return std::isnan(s);
    case 10: return std::isinf(s);
    case 11: return vfpu_is_nan_or_inf_bits(float_bits(s));
    case 12: return s != 0.0f;
    case 13: return !std::isnan(s);
    case 14: return !std::isinf(s);
    default: return !vfpu_is_nan_or_inf_bits(float_bits(s));
    }
}

QUORVEX_VFPU_INLINE void execute_vfpu_vcmp(AllegrexContext& ctx, unsigned vs, unsigned vt,
                                           unsigned n, unsigned condition) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    float s[4], t[4];
    read_vfpu_vector_with_source_prefix(ctx, s, vs, n, kVfpuPrefixS);
    read_vfpu_vector_with_source_prefix(ctx, t, vt, n, kVfpuPrefixT);
    std::uint32_t bits = 0;
    for (unsigned i = 0; i < n; ++i)
        if (vfpu_compare_lane(condition, s[i], t[i])) bits |= 1u << i;
    // For n = 3 with lanes 0 and 2 passing, the lane bits are 0x5 and the "any" bit makes 0x15;
    // had lane 1 passed too, the result would be 0x37.
    const std::uint32_t lanes = (1u << n) - 1u;
    const bool any = bits != 0, all = bits == lanes;
    bits |= (any ? 0x10u : 0u) | (all ? 0x20u : 0u);
    // Only the bits of compared lanes and the two summary bits are replaced. After a triple
    // compare, bit 3 keeps what an earlier quad compare left there.
    const std::uint32_t mask = lanes | 0x30u;
    std::uint32_t& cc = ctx.vfpu_ctrl[AllegrexContext::kCc];
    cc = (cc & ~mask) | (bits & mask);
    // There is no vector result and so no destination write to clear the prefixes; without this
    // call they would leak into the next instruction.
    eat_vfpu_prefixes(ctx);
}

// vcmovt (on_false = false) and vcmovf; condition = word bits 16-18.
QUORVEX_VFPU_INLINE void execute_vfpu_vcmov(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                            unsigned n, unsigned condition,
                                            bool on_false) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    float s[4], d[4];
    read_vfpu_vector_with_source_prefix(ctx, s, vs, n, kVfpuPrefixS);
    // The instruction has no vt, so the old destination is read as the second operand, under PFXT.
    // Lanes that are not moved are therefore written back with that prefix applied, even when the
    // condition fails for all of them.
    read_vfpu_vector_with_source_prefix(ctx, d, vd, n, kVfpuPrefixT);
    const std::uint32_t cc = ctx.vfpu_ctrl[AllegrexContext::kCc];
    const std::uint32_t wanted = on_false ? 0u : 1u;
    condition &= 7u;
    // Conditions 0 to 5 look at one condition bit and move all lanes or none; 4 and 5 are the
    // "any" and "all" bits of the last compare.
    if (condition < 6) {
        if (((cc >> condition) & 1u) == wanted)
            for (unsigned i = 0; i < n; ++i) d[i] = s[i];
    } else if (condition == 6) {
        // Condition 6 decides lane by lane: with condition bits 0101, vcmovt takes lanes 0 and 2
        // from `s` and vcmovf lanes 1 and 3. The remaining value, 7, matches neither branch and
        // moves nothing.
        for (unsigned i = 0; i < n; ++i)
            if (((cc >> i) & 1u) == wanted) d[i] = s[i];
    }
    write_vfpu_vector_with_destination_prefix(ctx, d, vd, n);
}

QUORVEX_VFPU_INLINE void execute_vfpu_vminmax(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                              unsigned vt, unsigned n, bool is_max) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    // Lanes flagged for this pair of prefixes produce 0 instead of a comparison. The mask depends
    // on the pending words, so it has to be computed before the write clears them.
    const unsigned invalid =
        vfpu_invalid_lane_mask(vfpu_detail::pfxs(ctx), vfpu_detail::pfxt(ctx), n);
    std::uint32_t s[4], t[4], d[4];
    // Raw bits are used because `vfpu_minmax_bits` returns one of its operands unchanged and
    // orders NaNs by their pattern.
    vfpu_detail::read_bits(ctx, s, vs, n, kVfpuPrefixS);
    vfpu_detail::read_bits(ctx, t, vt, n, kVfpuPrefixT);
    for (unsigned i = 0; i < n; ++i)
        d[i] = (invalid >> i) & 1u ? 0u : vfpu_minmax_bits(s[i], t[i], is_max);
    vfpu_detail::write_bits(ctx, d, vd, n);
}

// Kinds of `execute_vfpu_compare3` (word bits 23-25).
constexpr unsigned kVfpuScmp = 5, kVfpuSge = 6, kVfpuSlt = 7;

QUORVEX_VFPU_INLINE float vfpu_compare3_value(unsigned kind, float s, float t) noexcept {
    // A NaN makes both vsge and vslt give 0, so neither is the complement of the other.
    const bool unordered = std::isnan(s) || std::isnan(t);
    if (kind == kVfpuSge) return !unordered && s >= t ? 1.0f : 0.0f;
    if (kind == kVfpuSlt) return !unordered && s < t ? 1.0f : 0.0f;
    // The difference is a NaN for a NaN operand and also for two infinities of the same sign,
    // which then compare equal by magnitude and give 0. A positive NaN ranks above every number,
    // so against 1.0 it gives 1.
    const float difference = s - t;
    if (!std::isnan(difference))
        return difference > 0.0f ? 1.0f : (difference < 0.0f ? -1.0f : 0.0f);
    // Sign-magnitude integers order NaNs and infinities by sign and size.
    const auto signed_magnitude = [](float v) {
        const std::uint32_t bits = float_bits(v);
        const auto magnitude = static_cast<std::int64_t>(bits & 0x7FFFFFFFu);
        return (bits & kFloatSignBit) ? -magnitude : magnitude;
    };
    const std::int64_t a = signed_magnitude(s), b = signed_magnitude(t);
    return a > b ? 1.0f : (a < b ? -1.0f : 0.0f);
}

QUORVEX_VFPU_INLINE void execute_vfpu_compare3(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                               unsigned vt, unsigned n, unsigned kind) noexcept {
    // The kind is checked as well, because `vfpu_compare3_value` handles anything other than vsge
    // and vslt as vscmp.
    if (!vfpu_lane_count_ok(n) || kind < kVfpuScmp || kind > kVfpuSlt) return;
    const unsigned invalid =
        vfpu_invalid_lane_mask(vfpu_detail::pfxs(ctx), vfpu_detail::pfxt(ctx), n);
    float s[4], t[4], d[4];
    read_vfpu_vector_with_source_prefix(ctx, s, vs, n, kVfpuPrefixS);
    read_vfpu_vector_with_source_prefix(ctx, t, vt, n, kVfpuPrefixT);
    for (unsigned i = 0; i < n; ++i)
        d[i] = (invalid >> i) & 1u ? 0.0f : vfpu_compare3_value(kind, s[i], t[i]);
    write_vfpu_vector_with_destination_prefix(ctx, d, vd, n);
}

// vocp: 1 - x through the prefixes (s negated, t the constant 1).
QUORVEX_VFPU_INLINE void execute_vfpu_vocp(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                           unsigned n) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    const unsigned invalid =
        vfpu_invalid_lane_mask(vfpu_detail::pfxs(ctx), vfpu_detail::pfxt(ctx), n);
    float s[4], t[4] = {0.0f, 0.0f, 0.0f, 0.0f}, d[4];
    // Read without a prefix, because the words applied below are altered copies of the pending
    // ones. `invalid` above was taken from the unaltered words.
    ctx.read_vfpu_vector(s, vs, n);
    // The four negate bits are set by OR, not toggled, so a lane that PFXS already negates stays
    // negated once.
    apply_vfpu_prefix_word(vfpu_detail::pfxs(ctx) | 0xF0000u, s, n);
    apply_vfpu_prefix_word(vfpu_detail::prefix_all_ones(vfpu_detail::pfxt(ctx)), t, n);
    for (unsigned i = 0; i < n; ++i) {
        // A valid lane holds -x and 1: for x = 0.25 the sum is 0.75. A NaN skips the addition and
        // leaves with its sign clear, since the forced negate has just changed that sign.
        if ((invalid >> i) & 1u)
            d[i] = 0.0f;
        else if (std::isnan(s[i]))
            d[i] = bits_float(float_bits(s[i]) & ~kFloatSignBit);
        else
            d[i] = guest_add(s[i], t[i]);
    }
    write_vfpu_vector_with_destination_prefix(ctx, d, vd, n);
}

// --- random numbers ---------------------------------------------------------------------------

// Kinds (word bits 16-20): 1 vrndi, 2 vrndf1 (in [1, 2)), 3 vrndf2 (in [2, 4)).
QUORVEX_VFPU_INLINE void execute_vfpu_vrnd(AllegrexContext& ctx, unsigned vd, unsigned n,
                                           unsigned kind) noexcept {
    // A bad kind is refused before the first draw, so it does not advance the generator.
    if (!vfpu_lane_count_ok(n) || kind < 1 || kind > 3) return;
    std::uint32_t d[4];
    for (unsigned i = 0; i < n; ++i) {
        // One draw per lane, lane 0 first. Both the number and the order of draws shape the
        // guest's random sequence, so they must not depend on anything but n.
        const std::uint32_t r = next_vfpu_random(ctx);
        // The low 23 random bits become the mantissa under a fixed exponent: mantissa bits
        // 0x400000 give 1.5 for vrndf1 and 3.0 for vrndf2.
        d[i] = kind == 1 ? r : (r & kFloatMantissaMask) | (kind == 2 ? 0x3F800000u : 0x40000000u);
    }
    vfpu_detail::write_bits(ctx, d, vd, n);
}

// --- conversions ------------------------------------------------------------------------------

// vf2in, vf2iz, vf2iu, vf2id are modes 0-3 (nearest-even, toward zero, up, down).
QUORVEX_VFPU_INLINE void execute_vfpu_vf2i(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                           unsigned n, unsigned mode, unsigned imm5) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    // A power of two, so scaling up loses no bits; at worst it overflows to an infinity, which the
    // limits below catch. With imm5 = 16, 1.5 becomes 98304.
    const float scale = std::ldexp(1.0f, static_cast<int>(imm5 & 31u));
    float s[4];
    std::uint32_t d[4];
    read_vfpu_vector_with_source_prefix(ctx, s, vs, n, kVfpuPrefixS);
    for (unsigned i = 0; i < n; ++i) {
        // A NaN would fail both limit tests and reach the integer conversion, which is undefined
        // for it.
        if (std::isnan(s[i])) {
            d[i] = 0x7FFFFFFFu;
            continue;
        }
        // The limits are compared in double because 2147483647 has no single-precision form and
        // would round up to 2^31.
        const double x = static_cast<double>(s[i] * scale);
        // After both tests the value lies inside the 32-bit range in every rounding mode, so the
        // conversion to a signed integer is defined.
        if (x > 2147483647.0) {
            d[i] = 0x7FFFFFFFu;
        } else if (x <= -2147483648.0) {
            d[i] = 0x80000000u;
        } else {
            double rounded;
            switch (mode & 3u) {
            case 0: rounded = AllegrexContext::round_ties_to_even(x); break;
            case 1: rounded = std::trunc(x); break;
            case 2: rounded = std::ceil(x); break;
            default: rounded = std::floor(x); break;
            }
            d[i] = static_cast<std::uint32_t>(static_cast<std::int32_t>(rounded));
        }
    }
    write_vfpu_vector_masked_bits(ctx, d, vd, n);
}

QUORVEX_VFPU_INLINE void execute_vfpu_vi2f(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                           unsigned n, unsigned imm5) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    // The inverse scale of `execute_vfpu_vf2i`: the integer 98304 with imm5 = 16 gives 1.5 again.
    // Integers of more than 24 significant bits are rounded by the conversion, before the scaling.
    const float scale = std::ldexp(1.0f, -static_cast<int>(imm5 & 31u));
    float s[4];
    read_vfpu_vector_with_source_prefix(ctx, s, vs, n, kVfpuPrefixS);
    for (unsigned i = 0; i < n; ++i)
        s[i] = static_cast<float>(static_cast<std::int32_t>(float_bits(s[i]))) * scale;
    write_vfpu_vector_with_destination_prefix(ctx, s, vd, n);
}

// Kinds (word bits 16-20 less 24): 0 vuc2i, 1 vc2i, 2 vus2i, 3 vs2i.
QUORVEX_VFPU_INLINE void execute_vfpu_vx2i(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                           unsigned n, unsigned kind) noexcept {
    if (!vfpu_lane_count_ok(n) || kind > 3) return;
    std::uint32_t s[4], d[4];
    vfpu_detail::read_bits(ctx, s, vs, n, kVfpuPrefixS);
    unsigned out_lanes = 4;
    if (kind == 0) {
        // The byte is repeated through the word and shifted down once, so full scale maps to full
        // scale without reaching the sign bit: 0xFF gives 0x7FFFFFFF and 0x80 gives 0x40404040.
        // Only s[0] is used, and four lanes result for any n.
        for (unsigned k = 0; k < 4; ++k) d[k] = (((s[0] >> (8 * k)) & 0xFFu) * 0x01010101u) >> 1;
    } else if (kind == 1) {
        // Each byte moves to the top of its own lane with zeros below, so its top bit becomes the
        // sign: 0x44332211 gives 0x11000000, 0x22000000, 0x33000000, 0x44000000.
        d[0] = s[0] << 24;
        d[1] = (s[0] & 0xFFFFFF00u) << 16;
        d[2] = (s[0] & 0xFFFF0000u) << 8;
        d[3] = s[0] & 0xFF000000u;
    } else {
        // Every source yields two lanes, so at most two sources fit the four-lane result; further
        // ones are ignored.
        const unsigned sources = n < 2 ? n : 2;
        out_lanes = n == 1 ? 2 : 4;
        for (unsigned k = 0; k < sources; ++k) {
            // Unsigned halves stop one bit lower to stay non-negative, signed halves fill the top.
            // 0x80007FFF gives 0x3FFF8000 and 0x40000000 as unsigned, 0x7FFF0000 and 0x80000000 as
            // signed.
            if (kind == 2) {
                d[2 * k] = (s[k] & 0xFFFFu) << 15;
                d[2 * k + 1] = (s[k] >> 1) & 0x7FFF8000u;
            } else {
                d[2 * k] = s[k] << 16;
                d[2 * k + 1] = s[k] & 0xFFFF0000u;
            }
        }
    }
    vfpu_detail::write_bits(ctx, d, vd, out_lanes);
}

QUORVEX_VFPU_INLINE void execute_vfpu_vi2uc(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                            unsigned n) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    // `word` starts at 0, so negative lanes and lanes beyond n leave a zero byte. Others
    // contribute bits 23-30, the eight below the sign, which undoes the vuc2i widening: 0x40404040
    // gives 0x80.
    std::uint32_t s[4], word = 0;
    vfpu_detail::read_bits(ctx, s, vs, n, kVfpuPrefixS);
    for (unsigned i = 0; i < n; ++i)
        if (static_cast<std::int32_t>(s[i]) >= 0) word |= ((s[i] >> 23) & 0xFFu) << (8 * i);
    vfpu_detail::write_bits(ctx, &word, vd, 1);
}

QUORVEX_VFPU_INLINE void execute_vfpu_vi2s(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                           unsigned n) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    std::uint32_t s[4] = {0, 0, 0, 0}, d[2];
    vfpu_detail::read_bits(ctx, s, vs, n, kVfpuPrefixS);
    // Two lanes share one result word, rounded up for an odd n, whose last word gets a zero upper
    // half. The low 16 bits are dropped without rounding: 0x12345678 and 0x9ABCDEF0 pack to
    // 0x9ABC1234.
    const unsigned m = (n + 1) / 2;
    for (unsigned j = 0; j < m; ++j) {
        const std::uint32_t high = 2 * j + 1 < n ? s[2 * j + 1] : 0u;
        d[j] = (high & 0xFFFF0000u) | (s[2 * j] >> 16);
    }
    vfpu_detail::write_bits(ctx, d, vd, m);
}

QUORVEX_VFPU_INLINE void execute_vfpu_vf2h(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                           unsigned n) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    float s[4];
    // Both pairs are converted below whatever n is, so all four lanes must be filled; hence the
    // four-lane read.
    read_vfpu_vector_with_source_prefix4(ctx, s, vs, n, vfpu_detail::pfxs(ctx));
    // The lower lane goes into the lower half: (1.0, -2.0) gives 0xC0003C00. For n up to 2 the
    // second word is computed but not written.
    const auto pair = [&](unsigned low) {
        return (std::uint32_t{vfpu_shrink_to_half_bits(float_bits(s[low + 1]))} << 16) |
               vfpu_shrink_to_half_bits(float_bits(s[low]));
    };
    const std::uint32_t d[2] = {pair(0), pair(2)};
    vfpu_detail::write_bits(ctx, d, vd, n > 2 ? 2 : 1);
}

QUORVEX_VFPU_INLINE void execute_vfpu_vh2f(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                           unsigned n) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    // The loop always expands two source words, so the zeros stand in for the second one when n =
    // 1. Its lanes are then left out of the write.
    std::uint32_t s[4] = {0, 0, 0, 0}, d[4];
    vfpu_detail::read_bits(ctx, s, vs, n, kVfpuPrefixS);
    // Each word expands low half first, so 0xC0003C00 gives (1.0, -2.0). Sources beyond the second
    // are ignored, as the result has no room for them.
    for (unsigned k = 0; k < 2; ++k) {
        d[2 * k] = vfpu_expand_half_bits(s[k] & 0xFFFFu);
        d[2 * k + 1] = vfpu_expand_half_bits(s[k] >> 16);
    }
    vfpu_detail::write_bits(ctx, d, vd, n == 1 ? 2 : 4);
}

namespace vfpu_detail {
// Colour packing of vt5650, vt4444 and vt5551: pairs of 32-bit colours into 16-bit halves, a
// missing odd lane packing as 0. Returns the number of result lanes.
template <typename Pack>
QUORVEX_VFPU_INLINE unsigned pack_colour_pairs(const std::uint32_t* s, unsigned n, std::uint32_t* d,
                                               Pack pack) noexcept {
    // Three colours give two words, the second with an empty upper half. `pack` must return no
    // more than 16 bits, because anything above would run into the neighbouring colour.
    const unsigned m = (n + 1) / 2;
    for (unsigned j = 0; j < m; ++j) {
        const std::uint32_t high = 2 * j + 1 < n ? pack(s[2 * j + 1]) : 0u;
        d[j] = (high << 16) | pack(s[2 * j]);
    }
    return m;
}
}  // namespace vfpu_detail

// vt5650 stores without the destination write, so the pending prefixes stay pending.
QUORVEX_VFPU_INLINE void execute_vfpu_vt5650(AllegrexContext& ctx, unsigned vd, unsigned vs,
                                             unsigned n) noexcept {
    if (!vfpu_lane_count_ok(n)) return;
    std::uint32_t s[4], d[2];
    vfpu_detail::read_bits(ctx, s, vs, n, kVfpuPrefixS);
    // Each channel keeps its top bits and drops the rest without rounding, and the highest byte is
    // ignored: 0x00FF8040 packs to 0xFC08.
    const unsigned m = vfpu_detail::pack_colour_pairs(s, n, d, [](std::uint32_t u) {
        return ((u >> 3) & 0x1Fu) | (((u >> 10) & 0x3Fu) << 5) | (((u >> 19) & 0x1Fu) << 11);
    });
    for (unsigned j = 0; j < m; ++j)
        ctx.vpr[AllegrexContext::vfpu_vector_lane_index(vd, m, j)] = d[j];
}

// --- register transfers, prefixes and immediates ----------------------------------------------

// Instruction fields of the vector unit.
constexpr unsigned vfpu_vd(std::uint32_t word) noexcept { return word & 0x7Fu; }
constexpr unsigned vfpu_vs(std::uint32_t word) noexcept { return (word >> 8) & 0x7Fu; }
constexpr unsigned vfpu_vt(std::uint32_t word) noexcept { return (word >> 16) & 0x7Fu; }
// Bit 15 counts two and bit 7 one, so the four combinations give 1 to 4 and the result always
// passes `vfpu_lane_count_ok`.
constexpr unsigned vfpu_lanes(std::uint32_t word) noexcept {
    return ((word >> 15) & 1u) * 2 + ((word >> 7) & 1u) + 1;
}
// Shares its bits with the low five of `vfpu_vt`; the instruction decides which reading applies.
constexpr unsigned vfpu_imm5(std::uint32_t word) noexcept { return (word >> 16) & 31u; }

// mfv and mtv: word bits 0-7 name a scalar (0-127), a control register (128-143) or nothing.
inline void execute_vfpu_mfv(AllegrexContext& ctx, std::uint32_t word) noexcept {
    ctx.set_gpr((word >> 16) & 31u, ctx.vfpu_scalar_bits(word & 0xFFu));
}
inline void execute_vfpu_mtv(AllegrexContext& ctx, std::uint32_t word) noexcept {
    ctx.set_vfpu_scalar_bits(word & 0xFFu, ctx.gpr[(word >> 16) & 31u]);
}

// vpfxs, vpfxt, vpfxd (word bits 24-25 choose the register).
inline void execute_vfpu_vpfx(AllegrexContext& ctx, std::uint32_t word) noexcept {
    const unsigned which = (word >> 24) & 3u;
    // The field can also hold 3, which names no prefix register and changes nothing.
    if (which > 2) return;
    // Relies on the S, T and D prefix words being adjacent in `vfpu_ctrl`, in that order. The new
    // word replaces the old one completely and stays until an operation consumes it.
    ctx.vfpu_ctrl[AllegrexContext::kPfxs + which] =
        word & (which == 2 ? kVfpuDestinationPrefixMask : kVfpuSourcePrefixMask);
}

inline void execute_vfpu_viim(AllegrexContext& ctx, std::uint32_t word) noexcept {
    // The immediate fills the low 16 bits, so the destination register sits in the field that
    // normally holds vt. It is sign-extended first, so 0xFFFF gives -1.0, and every 16-bit integer
    // is exact in single precision.
    vfpu_detail::write1(ctx, static_cast<float>(static_cast<std::int16_t>(word & 0xFFFFu)),
                        vfpu_vt(word));
}
inline void execute_vfpu_vfim(AllegrexContext& ctx, std::uint32_t word) noexcept {
    // The destination field is the same as in viim; the immediate 0x3C00 gives 1.0.
    vfpu_detail::write1(ctx, bits_float(vfpu_fim_half_bits(word & 0xFFFFu)), vfpu_vt(word));
}

// vflush: the word 0xFFFFxxxx is a no-op, every other word of the opcode clears the prefixes.
inline void execute_vfpu_vflush(AllegrexContext& ctx, std::uint32_t word) noexcept {
    if ((word >> 16) != 0xFFFFu) eat_vfpu_prefixes(ctx);
}

// --- compile-time forms for translated code ---------------------------------------------------

template <unsigned Vd, unsigned Vs, unsigned Vt, unsigned N>
QUORVEX_VFPU_INLINE void execute_vfpu_vdot_ct(AllegrexContext& ctx) noexcept {
    // A bad register or lane count stops the build here, while the run-time form would quietly
    // return on a bad count. With inlining, the constant arguments let the compiler resolve the
    // count check and loop bounds.
    static_assert(Vd < 128 && Vs < 128 && Vt < 128 && N >= 1 && N <= 4);
    execute_vfpu_vdot(ctx, Vd, Vs, Vt, N);
}

template <unsigned Vd, unsigned Vs, unsigned Vt, unsigned N>
QUORVEX_VFPU_INLINE void execute_vfpu_vscl_ct(AllegrexContext& ctx) noexcept {
    static_assert(Vd < 128 && Vs < 128 && Vt < 128 && N >= 1 && N <= 4);
    execute_vfpu_vscl(ctx, Vd, Vs, Vt, N);
}

template <unsigned Vs, unsigned Vt, unsigned N, unsigned Condition>
QUORVEX_VFPU_INLINE void execute_vfpu_vcmp_ct(AllegrexContext& ctx) noexcept {
    // The run-time form masks the condition to four bits; here a larger one is rejected.
    static_assert(Vs < 128 && Vt < 128 && N >= 1 && N <= 4 && Condition < 16);
    execute_vfpu_vcmp(ctx, Vs, Vt, N, Condition);
}

template <unsigned Vd, unsigned Vs, unsigned N, unsigned Condition, bool OnFalse>
QUORVEX_VFPU_INLINE void execute_vfpu_vcmov_ct(AllegrexContext& ctx) noexcept {
    // Condition 7 is accepted, as it is a valid encoding that moves no lane.
    static_assert(Vd < 128 && Vs < 128 && N >= 1 && N <= 4 && Condition < 8);
    execute_vfpu_vcmov(ctx, Vd, Vs, N, Condition, OnFalse);
}

}  // namespace quorvex
