#pragma once
// The guest's single-precision floating-point unit, bit for bit. Translated code calls the
// value-level helpers (fpu_mul_s, fpu_compare, ...) inline; the interpreter calls the
// `execute_fpu_*` steps, which take the context and the instruction word and are built from the
// same helpers. Arithmetic and conversions are the host's IEEE-754 single precision in the
// rounding mode and flush setting of fcr31, which guest code runs under (fpu_mode.h), with NaN
// results pinned as in guest_add, vfpu_numeric.h; the project builds with -ffp-contract=off, so
// no multiply and add is ever fused.

#include <cmath>
#include <cstdint>

#include "runtime/cpu/context.h"
#include "runtime/cpu/fpu_mode.h"
#include "runtime/cpu/vfpu/vfpu_numeric.h"

namespace quorvex {

// ctc1 keeps the condition flag (bit 23), the flush bit (24), cause/enable/flag fields and the
// rounding mode; everything else reads back as zero.
constexpr std::uint32_t kFcr31WritableMask = 0x0181FFFFu;
// cfc1 from FCR0: the implementation and revision word of the console's FPU.
constexpr std::uint32_t kFcr0Implementation = 0x00003351u;
constexpr std::uint32_t kFpuDefaultNan = 0x7FC00000u;

// --- value-level semantics ----------------------------------------------------------------

// An infinity times a zero gives the positive quiet NaN whatever the signs; the host would give
// its own default NaN. Both that and a NaN operand give a NaN on the host first, so only a NaN
// result looks at the operands.
[[gnu::noinline]] inline float fpu_mul_nan(float a, float b, float result) noexcept {
    const std::uint32_t ab = float_bits(a) & 0x7FFFFFFFu, bb = float_bits(b) & 0x7FFFFFFFu;
    if ((ab == kFloatExponentMask && bb == 0) || (bb == kFloatExponentMask && ab == 0))
        return bits_float(kFpuDefaultNan);
    if (std::isnan(a) || std::isnan(b)) raise_host_invalid();
    return guest_nan_result(a, b, result);
}
// The FPU counts a NaN operand as invalid even when it is quiet; the host only a signalling one.
[[gnu::noinline]] inline float fpu_nan_result(float a, float b, float result) noexcept {
    if (std::isnan(a) || std::isnan(b)) raise_host_invalid();
    return guest_nan_result(a, b, result);
}
inline float fpu_mul_s(float a, float b) noexcept {
    const float r = a * b;
    return std::isnan(r) ? fpu_mul_nan(a, b, r) : r;
}

// The other two-operand instructions, with the pinned NaN results.
inline float fpu_add_s(float a, float b) noexcept {
    const float r = a + b;
    return std::isnan(r) ? fpu_nan_result(a, b, r) : r;
}
inline float fpu_sub_s(float a, float b) noexcept {
    const float r = a - b;
    return std::isnan(r) ? fpu_nan_result(a, b, r) : r;
}
inline float fpu_div_s(float a, float b) noexcept {
    const float r = a / b;
    return std::isnan(r) ? fpu_nan_result(a, b, r) : r;
}

inline float fpu_abs_s(float a) noexcept { return bits_float(float_bits(a) & ~kFloatSignBit); }
inline float fpu_neg_s(float a) noexcept { return bits_float(float_bits(a) ^ kFloatSignBit); }

// c.cond.s: bit 0 unordered, bit 1 equal, bit 2 less than; bit 3 (signalling) changes nothing.
inline bool fpu_compare(unsigned condition, float fs, float ft) noexcept {
    const bool unordered = std::isnan(fs) || std::isnan(ft);
    if (unordered) return (condition & 1u) != 0;
    return ((condition & 2u) && fs == ft) || ((condition & 4u) && fs < ft);
}

constexpr std::uint32_t fpu_ctc1_value(std::uint32_t value) noexcept {
    return value & kFcr31WritableMask;
}

// ctc1 to fcr31 (translated code and the interpreter): the masked word, and the new rounding
// mode and flush bit in force from the next instruction on.
inline void fpu_write_fcr31(AllegrexContext& ctx, std::uint32_t value) noexcept {
    ctx.fcr31 = fpu_ctc1_value(value);
    if (!fpu_mode_detail::in_guest_code()) return;
    take_host_fp_exceptions();  // the new word replaces what was raised before it
    apply_guest_fpu_mode(ctx.fcr31);
}

// cfc1 of control register fs: FCR0 is the implementation word, FCR31 the control and status
// word; the console's FPU has no other control registers, and they read as 0.
constexpr std::uint32_t fpu_cfc1_value(const AllegrexContext& ctx, unsigned fs) noexcept {
    return fs == 0 ? kFcr0Implementation : fs == 31 ? ctx.fcr31 : 0u;
}

// cvt.s.w: the register's bits as a signed integer, rounded to nearest.
inline float fpu_cvt_s_w(std::uint32_t bits) noexcept {
    return static_cast<float>(static_cast<std::int32_t>(bits));
}

// --- instruction fields -------------------------------------------------------------------

constexpr unsigned fpu_fs(std::uint32_t word) noexcept { return (word >> 11) & 31u; }
constexpr unsigned fpu_ft(std::uint32_t word) noexcept { return (word >> 16) & 31u; }
constexpr unsigned fpu_fd(std::uint32_t word) noexcept { return (word >> 6) & 31u; }
constexpr unsigned fpu_rt(std::uint32_t word) noexcept { return (word >> 16) & 31u; }

inline float fpu_reg(const AllegrexContext& ctx, unsigned index) noexcept {
    return bits_float(ctx.fpr[index & 31u]);
}
inline void set_fpu_reg(AllegrexContext& ctx, unsigned index, float value) noexcept {
    ctx.fpr[index & 31u] = float_bits(value);
}

// --- interpreter steps (context + instruction word) -----------------------------------------

inline void execute_fpu_mfc1(AllegrexContext& ctx, std::uint32_t word) noexcept {
    ctx.set_gpr(fpu_rt(word), ctx.fpr[fpu_fs(word)]);
}
inline void execute_fpu_mtc1(AllegrexContext& ctx, std::uint32_t word) noexcept {
    ctx.fpr[fpu_fs(word)] = ctx.gpr[fpu_rt(word)];
}
// cfc1 and ctc1 of any control register: only FCR31 is written, FCR0 and the absent ones ignore
// a write as the console's FPU does.
inline void execute_fpu_cfc1(AllegrexContext& ctx, std::uint32_t word) noexcept {
    if (fpu_fs(word) == 31 && fpu_mode_detail::in_guest_code()) collect_guest_fp_exceptions(ctx);
    ctx.set_gpr(fpu_rt(word), fpu_cfc1_value(ctx, fpu_fs(word)));
}
inline void execute_fpu_ctc1(AllegrexContext& ctx, std::uint32_t word) noexcept {
    if (fpu_fs(word) == 31) fpu_write_fcr31(ctx, ctx.gpr[fpu_rt(word)]);
}

inline void execute_fpu_add_s(AllegrexContext& ctx, std::uint32_t word) noexcept {
    set_fpu_reg(ctx, fpu_fd(word),
                fpu_add_s(fpu_reg(ctx, fpu_fs(word)), fpu_reg(ctx, fpu_ft(word))));
}
inline void execute_fpu_sub_s(AllegrexContext& ctx, std::uint32_t word) noexcept {
    set_fpu_reg(ctx, fpu_fd(word),
                fpu_sub_s(fpu_reg(ctx, fpu_fs(word)), fpu_reg(ctx, fpu_ft(word))));
}
inline void execute_fpu_mul_s(AllegrexContext& ctx, std::uint32_t word) noexcept {
    set_fpu_reg(ctx, fpu_fd(word),
                fpu_mul_s(fpu_reg(ctx, fpu_fs(word)), fpu_reg(ctx, fpu_ft(word))));
}
inline void execute_fpu_div_s(AllegrexContext& ctx, std::uint32_t word) noexcept {
    set_fpu_reg(ctx, fpu_fd(word),
                fpu_div_s(fpu_reg(ctx, fpu_fs(word)), fpu_reg(ctx, fpu_ft(word))));
}
inline void execute_fpu_sqrt_s(AllegrexContext& ctx, std::uint32_t word) noexcept {
    set_fpu_reg(ctx, fpu_fd(word), std::sqrt(fpu_reg(ctx, fpu_fs(word))));
}
inline void execute_fpu_abs_s(AllegrexContext& ctx, std::uint32_t word) noexcept {
    ctx.fpr[fpu_fd(word)] = ctx.fpr[fpu_fs(word)] & ~kFloatSignBit;
}
inline void execute_fpu_neg_s(AllegrexContext& ctx, std::uint32_t word) noexcept {
    ctx.fpr[fpu_fd(word)] = ctx.fpr[fpu_fs(word)] ^ kFloatSignBit;
}
inline void execute_fpu_mov_s(AllegrexContext& ctx, std::uint32_t word) noexcept {
    ctx.fpr[fpu_fd(word)] = ctx.fpr[fpu_fs(word)];
}
// round.w.s, trunc.w.s, ceil.w.s, floor.w.s are modes 0-3; cvt.w.s passes 4 (mode from fcr31).
inline void execute_fpu_to_word(AllegrexContext& ctx, std::uint32_t word, unsigned mode) noexcept {
    ctx.fpr[fpu_fd(word)] = ctx.fpu_float_to_word(fpu_reg(ctx, fpu_fs(word)), mode);
}
inline void execute_fpu_round_w_s(AllegrexContext& ctx, std::uint32_t word) noexcept {
    execute_fpu_to_word(ctx, word, 0);
}
inline void execute_fpu_trunc_w_s(AllegrexContext& ctx, std::uint32_t word) noexcept {
    execute_fpu_to_word(ctx, word, 1);
}
inline void execute_fpu_ceil_w_s(AllegrexContext& ctx, std::uint32_t word) noexcept {
    execute_fpu_to_word(ctx, word, 2);
}
inline void execute_fpu_floor_w_s(AllegrexContext& ctx, std::uint32_t word) noexcept {
    execute_fpu_to_word(ctx, word, 3);
}
inline void execute_fpu_cvt_w_s(AllegrexContext& ctx, std::uint32_t word) noexcept {
    execute_fpu_to_word(ctx, word, 4);
}
inline void execute_fpu_cvt_s_w(AllegrexContext& ctx, std::uint32_t word) noexcept {
    set_fpu_reg(ctx, fpu_fd(word), fpu_cvt_s_w(ctx.fpr[fpu_fs(word)]));
}
inline void execute_fpu_c_cond_s(AllegrexContext& ctx, std::uint32_t word) noexcept {
    ctx.set_fpu_condition(
        fpu_compare(word & 15u, fpu_reg(ctx, fpu_fs(word)), fpu_reg(ctx, fpu_ft(word))));
}

}  // namespace quorvex
