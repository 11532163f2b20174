#pragma once
// Numeric helpers of the vector unit that work on raw single-precision bit patterns: the
// half-precision conversions, the min/max ordering, saturation and the minNum/maxNum pair.
// Everything is inline because translated code, overlay modules and the interpreter must all
// compile the very same steps.

#include <bit>
#include <cmath>
#include <cstdint>

namespace quorvex {

constexpr std::uint32_t kFloatSignBit = 0x80000000u;
constexpr std::uint32_t kFloatExponentMask = 0x7F800000u;
constexpr std::uint32_t kFloatMantissaMask = 0x007FFFFFu;

inline std::uint32_t float_bits(float value) noexcept {
    return std::bit_cast<std::uint32_t>(value);
}
inline float bits_float(std::uint32_t bits) noexcept { return std::bit_cast<float>(bits); }

// Exponent field all ones: an infinity or a NaN.
constexpr bool vfpu_is_nan_or_inf_bits(std::uint32_t bits) noexcept {
    return (bits & kFloatExponentMask) == kFloatExponentMask;
}

constexpr bool float_bits_is_nan(std::uint32_t bits) noexcept {
    return (bits & 0x7FFFFFFFu) > kFloatExponentMask;
}

// IEEE 754 leaves open which NaN an operation on two NaNs returns, and the host takes the
// first operand, while compilers freely swap the operands of a commutative add or multiply. So
// that every code path gives the same bits, a NaN result is pinned to the first NaN operand,
// quieted, in source order (the host's default NaN when neither operand is a NaN). Non-NaN
// results never depend on the order, so the check costs one compare.
[[gnu::noinline]] inline float guest_nan_result(float a, float b, float result) noexcept {
    if (std::isnan(a)) return bits_float(float_bits(a) | 0x00400000u);
    if (std::isnan(b)) return bits_float(float_bits(b) | 0x00400000u);
    return result;
}
[[gnu::always_inline]] inline float guest_add(float a, float b) noexcept {
    const float r = a + b;
    return std::isnan(r) ? guest_nan_result(a, b, r) : r;
}
[[gnu::always_inline]] inline float guest_mul(float a, float b) noexcept {
    const float r = a * b;
    return std::isnan(r) ? guest_nan_result(a, b, r) : r;
}

// IEEE 754 minNum and maxNum: a NaN loses to a number. Between equal values (and so between
// the two zeros) the first operand wins, so the results never depend on the host library.
inline float vfpu_min_num(float a, float b) noexcept {
    if (std::isnan(b)) return a;
    if (std::isnan(a)) return b;
    return a <= b ? a : b;
}
inline float vfpu_max_num(float a, float b) noexcept {
    if (std::isnan(b)) return a;
    if (std::isnan(a)) return b;
    return a >= b ? a : b;
}

// Destination saturation: mode 1 clamps to [0, 1], mode 3 to [-1, 1]; a NaN stays the NaN it
// is, sign included; modes 0 and 2 keep the value.
inline float vfpu_saturate(float value, unsigned mode) noexcept {
    if (std::isnan(value)) return value;
    if (mode == 1) return vfpu_min_num(1.0f, vfpu_max_num(0.0f, value));
    if (mode == 3) return vfpu_min_num(1.0f, vfpu_max_num(-1.0f, value));
    return value;
}

// The unit sums several products at full width and truncates the sum toward zero (an
// overflow still gives the infinity). `exact` is the sum in double, finite or not.
inline float vfpu_toward_zero(double exact) noexcept {
    const float rounded = static_cast<float>(exact);
    if (std::isinf(rounded) || std::isnan(rounded)) return rounded;
    return std::fabs(static_cast<double>(rounded)) > std::fabs(exact)
               ? std::nextafter(rounded, 0.0f)
               : rounded;
}

// The min/max ordering of vmin and vmax: ordinary float comparison between finite values, and a
// sign-magnitude integer ordering as soon as a NaN or an infinity takes part, so that NaNs sort
// beyond the infinities of their sign.
inline std::uint32_t vfpu_minmax_bits(std::uint32_t a, std::uint32_t b, bool is_max) noexcept {
    if (!vfpu_is_nan_or_inf_bits(a) && !vfpu_is_nan_or_inf_bits(b)) {
        const float fa = bits_float(a), fb = bits_float(b);
        if (is_max) return fa > fb ? a : b;
        return fa < fb ? a : b;
    }
    const auto ia = static_cast<std::int32_t>(a), ib = static_cast<std::int32_t>(b);
    const bool both_negative = ia < 0 && ib < 0;
    if (is_max) return (both_negative ? ia < ib : ia > ib) ? a : b;
    return (both_negative ? ia > ib : ia < ib) ? a : b;
}

// Single to half precision (vf2h). Rounding is half-up on the bits shifted out; overflow goes to
// infinity and a NaN keeps the low nine bits of its payload.
constexpr std::uint16_t vfpu_shrink_to_half_bits(std::uint32_t bits) noexcept {
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const std::uint32_t biased = (bits >> 23) & 0xFFu;
    const std::uint32_t fraction = bits & kFloatMantissaMask;
    if (biased < 102) return static_cast<std::uint16_t>(sign);
    if (biased <= 112) {
        const std::uint32_t shift = 126 - biased;
        const std::uint32_t significand = fraction | 0x800000u;
        std::uint32_t q = significand >> shift;
        if ((significand & ((1u << shift) - 1u)) >= (1u << (shift - 1))) ++q;
        return static_cast<std::uint16_t>(sign | (q < 1024 ? q : 0x0400u));
    }
    if (biased <= 142) {
        const std::uint32_t d = (fraction >> 13) + ((fraction >> 12) & 1u);
        if (d != 1024) return static_cast<std::uint16_t>(sign | ((biased - 112) << 10) | d);
        if (biased - 111 < 31) return static_cast<std::uint16_t>(sign | ((biased - 111) << 10));
        return static_cast<std::uint16_t>(sign | 0x7C00u);
    }
    if (biased < 255 || fraction == 0) return static_cast<std::uint16_t>(sign | 0x7C00u);
    return static_cast<std::uint16_t>(sign | 0x7E00u | (fraction & 0x1FFu));
}

namespace vfpu_detail {
// Shared by both widenings; they differ only in where a NaN's payload goes.
constexpr std::uint32_t widen_half_bits(std::uint32_t half, bool payload_high) noexcept {
    const std::uint32_t sign = (half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    if (exponent == 31)
        return sign | kFloatExponentMask | (payload_high ? mantissa << 13 : mantissa);
    if (exponent != 0) return sign | (((half & 0x7FFFu) << 13) + 0x38000000u);
    if (mantissa == 0) return sign;
    std::uint32_t shifts = 0;
    while ((mantissa & 0x200u) == 0) {
        mantissa <<= 1;
        ++shifts;
    }
    return sign | ((112u - shifts) << 23) | ((mantissa & 0x1FFu) << 14);
}
}  // namespace vfpu_detail

// Half to single precision (vh2f): a NaN's payload stays in the low mantissa bits.
constexpr std::uint32_t vfpu_expand_half_bits(std::uint32_t half) noexcept {
    return vfpu_detail::widen_half_bits(half, false);
}

// The half-precision immediate of vfim.s: a NaN's payload moves to the top of the mantissa.
constexpr std::uint32_t vfpu_fim_half_bits(std::uint32_t half) noexcept {
    return vfpu_detail::widen_half_bits(half, true);
}

}  // namespace quorvex
