/*
 * Holds the guest registers as raw 32-bit words and reinterprets them on access, integers by cast
 * and floats by bit_cast. The run-time accessors keep any register number inside the arrays, while
 * the _ct templates reject a bad one when compiled. Scalar, vector and matrix access to the VFPU
 * all go through the index functions into one 128-word array, so a write through one view shows in
 * the others. Nothing here applies the prefixes held in vfpu_ctrl, and a trapping add or sub
 * reports overflow only through its result.
 */
#pragma once
// The guest processor's complete architectural state and the small operations on it that
// translated code, overlay modules and the interpreter share. The field order and widths are
// part of the contract with translated code: it addresses the fields directly.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

namespace quorvex {

// Bit 0 becomes bit 31 (the bitrev instruction).
constexpr std::uint32_t bit_reverse32(std::uint32_t value) noexcept {
    // Swaps neighbouring bits, then pairs, nibbles, bytes and halves. The value 1 goes through 2,
    // 8, 0x80 and 0x8000 to 0x80000000.
    value = ((value >> 1) & 0x55555555u) | ((value & 0x55555555u) << 1);
    value = ((value >> 2) & 0x33333333u) | ((value & 0x33333333u) << 2);
    value = ((value >> 4) & 0x0F0F0F0Fu) | ((value & 0x0F0F0F0Fu) << 4);
    value = ((value >> 8) & 0x00FF00FFu) | ((value & 0x00FF00FFu) << 8);
    return (value >> 16) | (value << 16);
}

struct AllegrexContext {
    // Register numbers of the calling convention.
    static constexpr unsigned kV0 = 2, kV1 = 3, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7;
    static constexpr unsigned kT0 = 8, kT1 = 9, kT2 = 10, kT3 = 11;
    static constexpr unsigned kS0 = 16, kS1 = 17, kS2 = 18, kS3 = 19;
    static constexpr unsigned kS4 = 20, kS5 = 21, kS6 = 22, kS7 = 23;
    static constexpr unsigned kK0 = 26, kGp = 28, kSp = 29, kFp = 30, kRa = 31;

    // vfpu_ctrl indices (VFPU register numbers 128 + index).
    static constexpr unsigned kPfxs = 0, kPfxt = 1, kPfxd = 2, kCc = 3, kRandom = 8;
    static constexpr unsigned kFpuConditionBit = 1u << 23;

    // Register 0 must read as zero. set_gpr refuses to write it, but code that stores into this
    // array directly has to leave it alone itself.
    std::uint32_t gpr[32];
    std::uint32_t hi;
    std::uint32_t lo;
    std::uint32_t pc;
    std::uint32_t fpr[32];
    std::uint32_t fcr31;
    // Eight 4x4 matrices one after another, each stored by columns: matrix * 16 + column * 4 +
    // row.
    std::uint32_t vpr[128];
    std::uint32_t vfpu_ctrl[16];

    AllegrexContext() noexcept : gpr{}, hi(0), lo(0), pc(0), fpr{}, fcr31(0), vpr{}, vfpu_ctrl{} {}

    // --- general and FPU registers -------------------------------------------------------

    void set_gpr(unsigned index, std::uint32_t value) noexcept {
        // For index 0 the subtraction wraps to the largest unsigned value, so this one comparison
        // refuses both register 0 and numbers above 31.
        if (index - 1u < 31u) gpr[index] = value;
    }

    std::uint32_t fpr_bits(unsigned index) const noexcept { return index < 32 ? fpr[index] : 0; }
    void set_fpr_bits(unsigned index, std::uint32_t bits) noexcept {
        if (index < 32) fpr[index] = bits;
    }

    bool fpu_condition() const noexcept { return (fcr31 & kFpuConditionBit) != 0; }
    void set_fpu_condition(bool value) noexcept {
        fcr31 = value ? (fcr31 | kFpuConditionBit) : (fcr31 & ~kFpuConditionBit);
    }

    // Trapping add and sub: false (and nothing written) when the exact result leaves int32.
    bool execute_signed_add(unsigned rd, unsigned rs, unsigned rt) noexcept {
        // Widening before the addition keeps the sum exact: 0x7FFFFFFF + 1 becomes 2147483648,
        // which fails the range check instead of wrapping. On false the caller has to raise the
        // guest's exception.
        return set_gpr_if_int32(rd, std::int64_t{signed_gpr(rs)} + signed_gpr(rt));
    }
    bool execute_signed_sub(unsigned rd, unsigned rs, unsigned rt) noexcept {
        return set_gpr_if_int32(rd, std::int64_t{signed_gpr(rs)} - signed_gpr(rt));
    }

    // --- float to word ---------------------------------------------------------------------

    static double round_ties_to_even(double x) noexcept {
        const double f = std::floor(x);
        const double fraction = x - f;
        if (fraction < 0.5) return f;
        if (fraction > 0.5) return f + 1.0;
        // An exact half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5, whose floor
        // is -3, gives -2. The cast cannot overflow, because a double large enough for that has no
        // fraction and returned earlier.
        return (static_cast<std::int64_t>(f) & 1) == 0 ? f : f + 1.0;
    }

    static std::int32_t clamp_fpu_word(double x) noexcept {
        // The limits are tested before the cast because converting an out-of-range double to int32
        // is undefined in C++.
        if (x <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
        if (x >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
        return static_cast<std::int32_t>(x);
    }

    // Modes 0-3 are round.w.s (halves up), trunc.w.s, ceil.w.s and floor.w.s; any other mode
    // is cvt.w.s, which follows the rounding mode in fcr31 bits 0-1.
    std::uint32_t fpu_float_to_word(float value, unsigned mode) const noexcept {
        if (std::isnan(value)) return 0x7FFFFFFFu;
        if (std::isinf(value)) return value > 0 ? 0x7FFFFFFFu : 0x80000000u;
        // Working in double keeps x + 0.5 exact for floats just below one half, which float
        // arithmetic could round up to 1.
        const double x = value;
        double rounded;
        switch (mode) {
        // Halves go towards positive infinity, so 2.5 gives 3 and -2.5 gives -2. The default mode
        // with fcr31 bits 0-1 clear gives 2 for the same 2.5.
        case 0: rounded = std::floor(x + 0.5); break;
        case 1: rounded = std::trunc(x); break;
        case 2: rounded = std::ceil(x); break;
        case 3: rounded = std::floor(x); break;
        default:
            switch (fcr31 & 3u) {
            case 0: rounded = round_ties_to_even(x); break;
            case 1: rounded = std::trunc(x); break;
            case 2: rounded = std::ceil(x); break;
            default: rounded = std::floor(x); break;
            }
        }
        return static_cast<std::uint32_t>(clamp_fpu_word(rounded));
    }

    // Translated code only ever converts with truncation.
    std::uint32_t fpu_float_to_word_ct(float value) const noexcept {
        // These steps must stay equal to mode 1 of fpu_float_to_word, or translated and
        // interpreted code would disagree on the same input.
        if (std::isnan(value)) return 0x7FFFFFFFu;
        if (std::isinf(value)) return value > 0 ? 0x7FFFFFFFu : 0x80000000u;
        return static_cast<std::uint32_t>(clamp_fpu_word(std::trunc(static_cast<double>(value))));
    }

    // --- VFPU register addressing -------------------------------------------------------------

    static constexpr unsigned vfpu_scalar_index(unsigned reg) noexcept {
        // Bits 0-1 of reg are the column, bits 2-4 the matrix and bits 5-6 the row. Register 37 is
        // matrix 1, column 1, row 1, so its index is 16 + 4 + 1 = 21.
        return ((reg << 2) & 0x7Fu) | ((reg >> 5) & 3u);
    }

    static constexpr unsigned vfpu_vector_lane_index(unsigned reg, unsigned lanes,
                                                     unsigned lane) noexcept {
        if (lanes == 1) return vfpu_scalar_index(reg);
        const unsigned matrix = (reg >> 2) & 7u;
        const unsigned column = reg & 3u;
        const unsigned high = (reg >> 6) & 1u;
        // Bit 6 moves the starting lane, by one for a triple and by two otherwise. Register 69 is
        // column 1 of matrix 1 with that bit set: as a pair it covers indices 22 and 23, as a
        // triple 21 to 23. A quad with the bit set wraps round, in the order 2, 3, 0, 1.
        const unsigned offset = lanes == 3 ? high : 2u * high;
        const unsigned k = (offset + lane) & 3u;
        if ((reg & 0x20u) == 0) return matrix * 16u + column * 4u + k;  // column vector
        return matrix * 16u + k * 4u + column;                          // row vector
    }

    std::uint32_t vfpu_scalar_bits(unsigned reg) const noexcept {
        if (reg < 128) return vpr[vfpu_scalar_index(reg)];
        // Numbers 128 to 143 reach the control registers, so 131 is vfpu_ctrl[kCc].
        if (reg < 144) return vfpu_ctrl[reg - 128];
        return 0;
    }
    void set_vfpu_scalar_bits(unsigned reg, std::uint32_t bits) noexcept {
        if (reg < 128)
            vpr[vfpu_scalar_index(reg)] = bits;
        else if (reg < 144)
            vfpu_ctrl[reg - 128] = bits;
    }

    // The lanes are copied out, so an operation can read all its sources before writing a
    // destination that overlaps them.
    void read_vfpu_vector(float* out, unsigned reg, unsigned lanes) const noexcept {
        for (unsigned i = 0; i < lanes; ++i)
            out[i] = std::bit_cast<float>(vpr[vfpu_vector_lane_index(reg, lanes, i)]);
    }
    void write_vfpu_vector(const float* values, unsigned reg, unsigned lanes) noexcept {
        for (unsigned i = 0; i < lanes; ++i)
            vpr[vfpu_vector_lane_index(reg, lanes, i)] = std::bit_cast<std::uint32_t>(values[i]);
    }

    // Vector i of a matrix field is the vector field (reg & ~3) | ((reg + i) & 3).
    static constexpr unsigned vfpu_matrix_vector(unsigned reg, unsigned i) noexcept {
        // Only the low two bits advance, and they wrap: starting at register 2 the vectors are 2,
        // 3, 0, 1. The row or column choice and the lane offset stay as in reg.
        return (reg & ~3u) | ((reg + i) & 3u);
    }

    // Vectors lie four floats apart whatever the size. A 2x2 matrix fills out[0], out[1], out[4]
    // and out[5] and leaves the gaps unwritten; a 4x4 one needs 16 floats.
    void read_vfpu_matrix(float* out, unsigned reg, unsigned size) const noexcept {
        for (unsigned i = 0; i < size; ++i)
            for (unsigned k = 0; k < size; ++k)
                out[i * 4 + k] = std::bit_cast<float>(
                    vpr[vfpu_vector_lane_index(vfpu_matrix_vector(reg, i), size, k)]);
    }
    // Expects the same four-float spacing as read_vfpu_matrix, so what that wrote can be passed
    // back unchanged.
    void write_vfpu_matrix(const float* values, unsigned reg, unsigned size) noexcept {
        for (unsigned i = 0; i < size; ++i)
            for (unsigned k = 0; k < size; ++k)
                vpr[vfpu_vector_lane_index(vfpu_matrix_vector(reg, i), size, k)] =
                    std::bit_cast<std::uint32_t>(values[i * 4 + k]);
    }

    // Compile-time forms for translated code: the register (and lane count) are known when
    // the code is translated, so the index arithmetic folds away.
    template <unsigned Reg>
    std::uint32_t vfpu_scalar_bits_ct() const noexcept {
        // A number that the run-time form would answer with 0 stops the build here.
        static_assert(Reg < 144, "VFPU register number out of range");
        if constexpr (Reg < 128)
            return vpr[vfpu_scalar_index(Reg)];
        else
            return vfpu_ctrl[Reg - 128];
    }
    template <unsigned Reg>
    void set_vfpu_scalar_bits_ct(std::uint32_t bits) noexcept {
        static_assert(Reg < 144, "VFPU register number out of range");
        if constexpr (Reg < 128)
            vpr[vfpu_scalar_index(Reg)] = bits;
        else
            vfpu_ctrl[Reg - 128] = bits;
    }
    template <unsigned Reg, unsigned Lanes>
    void read_vfpu_vector_ct(float* out) const noexcept {
        static_assert(Reg < 128 && Lanes >= 1 && Lanes <= 4);
        // The fold expands to one assignment per lane, each with a constant index, so no loop or
        // address calculation needs to remain.
        [&]<unsigned... I>(std::integer_sequence<unsigned, I...>) {
            ((out[I] = std::bit_cast<float>(vpr[vfpu_vector_lane_index(Reg, Lanes, I)])), ...);
        }
        (std::make_integer_sequence<unsigned, Lanes>{});
    }
    template <unsigned Reg, unsigned Lanes>
    void write_vfpu_vector_ct(const float* values) noexcept {
        // Control registers have no vector form, hence the limit of 128 here against 144 for
        // scalars.
        static_assert(Reg < 128 && Lanes >= 1 && Lanes <= 4);
        [&]<unsigned... I>(std::integer_sequence<unsigned, I...>) {
            ((vpr[vfpu_vector_lane_index(Reg, Lanes, I)] = std::bit_cast<std::uint32_t>(values[I])),
             ...);
        }
        (std::make_integer_sequence<unsigned, Lanes>{});
    }

private:
    std::int32_t signed_gpr(unsigned index) const noexcept {
        // The mask keeps the read in bounds by wrapping, so 33 would read register 1, whereas
        // set_gpr ignores such a number.
        return static_cast<std::int32_t>(gpr[index & 31]);
    }
    bool set_gpr_if_int32(unsigned rd, std::int64_t result) noexcept {
        if (result < std::numeric_limits<std::int32_t>::min() ||
            result > std::numeric_limits<std::int32_t>::max())
            return false;
        // With rd 0 the sum is still range-checked and true returned, but set_gpr discards the
        // value.
        set_gpr(rd, static_cast<std::uint32_t>(result));
        return true;
    }
};

}  // namespace quorvex
