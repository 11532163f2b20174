// The FPU instructions through the interpreter's steps: the cases where the console's bits
// differ from what plain host arithmetic would give, the compare table and the control word.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "runtime/cpu/fpu.h"
#include "runtime/cpu/vfpu/vfpu.h"

namespace quorvex {
namespace {

// Each test builds a fresh register context, encodes an instruction word by hand, calls the step
// for it directly and reads the result back as raw register bits. Floats are compared as 32-bit
// patterns because a NaN never equals itself and because the sign and payload of a NaN are part of
// what is checked. The later tests leave arithmetic behind: they pin the compare results, the
// writable bits of fcr31, the moves between register files, and which instruction kinds have an
// entry in the step table.
constexpr std::uint32_t kPlusInf = 0x7F800000, kMinusInf = 0xFF800000, kQuietNan = 0x7FC00000;
constexpr std::uint32_t kNegNan = 0xFFC00001;

// Reinterprets the float without converting it, so -0.0f and NaN payloads survive: bits(2.0f) is
// 0x40000000.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// COP1 fmt 16 word: funct, fd, fs, ft.
constexpr std::uint32_t cop1_s(unsigned funct, unsigned fd, unsigned fs, unsigned ft) {
    // The fields are not masked, so a register above 31 or a funct above 63 would spill into its
    // neighbour. For example cop1_s(2, 3, 1, 2) is 0x460208C2, f3 = f1 * f2.
    return (17u << 26) | (16u << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
}
constexpr std::uint32_t cop1_move(unsigned fmt, unsigned rt, unsigned fs) {
    // Here the fmt field selects the direction: 0 and 2 read an FPU or control register into rt, 4
    // and 6 write one from rt.
    return (17u << 26) | (fmt << 21) | (rt << 16) | (fs << 11);
}

// The sign of either operand must not reach the NaN, and the zero may come first or second. An x86
// host produces 0xFFC00000 for the same product, so a plain host multiply would fail the first
// three rows. The last three rows check that ordinary sign rules still hold.
TEST(FpuArithmetic, MulOfInfinityAndZeroIsThePositiveQuietNan) {
    struct Case {
        std::uint32_t a, b, expected;
    } cases[] = {
        {kPlusInf, 0x80000000, kQuietNan},  {kMinusInf, 0x00000000, kQuietNan},
        {0x80000000, kMinusInf, kQuietNan}, {kPlusInf, bits(2.0f), kPlusInf},
        {kMinusInf, bits(-3.0f), kPlusInf}, {bits(1.5f), bits(-2.0f), bits(-3.0f)},
    };
    for (const Case& c : cases) {
        AllegrexContext ctx;
        ctx.fpr[1] = c.a;
        ctx.fpr[2] = c.b;
        execute_fpu_mul_s(ctx, cop1_s(2, 3, 1, 2));
        EXPECT_EQ(ctx.fpr[3], c.expected) << std::hex << c.a << " * " << c.b;
    }
}

// The input has its sign set and a payload of 1. Clearing the sign and flipping it both give
// 0x7FC00001, and the move keeps all 32 bits.
TEST(FpuArithmetic, SignOperationsTouchOnlyTheSignBitOfNans) {
    AllegrexContext ctx;
    ctx.fpr[1] = kNegNan;
    execute_fpu_abs_s(ctx, cop1_s(5, 2, 1, 0));
    execute_fpu_neg_s(ctx, cop1_s(7, 3, 1, 0));
    execute_fpu_mov_s(ctx, cop1_s(6, 4, 1, 0));
    EXPECT_EQ(ctx.fpr[2], 0x7FC00001u);
    EXPECT_EQ(ctx.fpr[3], 0x7FC00001u);
    EXPECT_EQ(ctx.fpr[4], kNegNan);
}

TEST(FpuArithmetic, AddSubDivSqrtAndIntegerConversion) {
    AllegrexContext ctx;
    ctx.fpr[1] = bits(7.0f);
    ctx.fpr[2] = bits(2.0f);
    execute_fpu_add_s(ctx, cop1_s(0, 3, 1, 2));
    execute_fpu_sub_s(ctx, cop1_s(1, 4, 1, 2));
    execute_fpu_div_s(ctx, cop1_s(3, 5, 1, 2));
    execute_fpu_sqrt_s(ctx, cop1_s(4, 6, 2, 0));
    EXPECT_EQ(ctx.fpr[3], bits(9.0f));
    EXPECT_EQ(ctx.fpr[4], bits(5.0f));
    EXPECT_EQ(ctx.fpr[5], bits(3.5f));
    // 2.0f has no exact root in single precision, so this expects the same rounding as the host's
    // square root.
    EXPECT_EQ(ctx.fpr[6], bits(std::sqrt(2.0f)));

    ctx.fpr[7] = bits(-4.0f);
    execute_fpu_sqrt_s(ctx, cop1_s(4, 8, 7, 0));
    // Only NaN-ness is checked here; the sign and payload of this result are left open.
    EXPECT_TRUE(std::isnan(std::bit_cast<float>(ctx.fpr[8])));

    // An FPU register holds raw bits, so the integer is stored in two's complement and not as a
    // float.
    ctx.fpr[9] = 0xFFFFFFF9;  // -7 as an integer
    // Built by hand because the source format is 20 (word), while cop1_s fixes the format to 16.
    execute_fpu_cvt_s_w(ctx, (17u << 26) | (20u << 21) | (9u << 11) | (10u << 6) | 32u);
    EXPECT_EQ(ctx.fpr[10], bits(-7.0f));
    ctx.fpr[9] = 0x7FFFFFFF;  // rounds to nearest: 2^31
    execute_fpu_cvt_s_w(ctx, (17u << 26) | (20u << 21) | (9u << 11) | (10u << 6) | 32u);
    EXPECT_EQ(ctx.fpr[10], 0x4F000000u);
}

// Funct 12 sends ties upwards (2.5 to 3, -2.5 to -2), while funct 36 in mode 0 sends them to the
// even neighbour (2.5 to 2, 3.5 to 4). Out-of-range inputs saturate by sign, and a NaN of either
// sign gives the largest positive integer.
TEST(FpuConversion, RoundingModesOfTheWordConversions) {
    // funct 12 round, 13 trunc, 14 ceil, 15 floor, 36 cvt.w.s (mode from fcr31).
    struct Case {
        unsigned funct;
        // The low two bits choose the mode for funct 36: 0 nearest even, 1 towards zero, 2 up, 3
        // down.
        std::uint32_t fcr31;
        float in;
        std::int32_t out;
    } cases[] = {
        {12, 0, 2.5f, 3},
        {12, 0, -2.5f, -2},
        {13, 0, -2.7f, -2},
        {14, 0, 2.1f, 3},
        {15, 0, -2.1f, -3},
        {36, 0, 2.5f, 2},
        {36, 0, 3.5f, 4},
        {36, 1, -3.7f, -3},
        {36, 2, 3.2f, 4},
        {36, 3, 3.7f, 3},
        {13, 0, 3.0e9f, 0x7FFFFFFF},
        {15, 0, -3.0e9f, std::numeric_limits<std::int32_t>::min()},
        {12, 0, std::numeric_limits<float>::quiet_NaN(), 0x7FFFFFFF},
        {15, 0, -std::numeric_limits<float>::quiet_NaN(), 0x7FFFFFFF},
        {14, 0, -std::numeric_limits<float>::infinity(), std::numeric_limits<std::int32_t>::min()},
    };
    for (const Case& c : cases) {
        AllegrexContext ctx;
        ctx.fcr31 = c.fcr31;
        ctx.fpr[1] = bits(c.in);
        const std::uint32_t word = cop1_s(c.funct, 2, 1, 0);
        switch (c.funct) {
        case 12: execute_fpu_round_w_s(ctx, word); break;
        case 13: execute_fpu_trunc_w_s(ctx, word); break;
        case 14: execute_fpu_ceil_w_s(ctx, word); break;
        case 15: execute_fpu_floor_w_s(ctx, word); break;
        default: execute_fpu_cvt_w_s(ctx, word); break;
        }
        // Compared as signed, so that the register value 0x80000000 matches the smallest int32.
        EXPECT_EQ(static_cast<std::int32_t>(ctx.fpr[2]), c.out)
            << "funct " << c.funct << " of " << c.in;
    }
}

// The whole condition table: for each of the 16 conditions, the results for (less, equal,
// greater, unordered) operand pairs.
TEST(FpuCompare, ConditionTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The order of the pairs is the order of the bits in the table below, leftmost bit first.
    const float pairs[4][2] = {{1.0f, 2.0f}, {2.0f, 2.0f}, {3.0f, 2.0f}, {nan, 2.0f}};
    // Bits: lt, eq, gt, unordered.
    const unsigned expected[8] = {
        0b0000,  // f
        0b0001,  // un
        0b0100,  // eq
        0b0101,  // ueq
        0b1000,  // olt
        0b1001,  // ult
        0b1100,  // ole
        0b1101,  // ule
    };
    // Conditions 8 to 15 must give the same results as 0 to 7, so the table has eight rows and is
    // indexed with cond & 7.
    for (unsigned cond = 0; cond < 16; ++cond) {
        for (unsigned p = 0; p < 4; ++p) {
            AllegrexContext ctx;
            // Bit 23 is the condition flag. Odd conditions start with it set and even ones with it
            // clear, so the step has to both set and clear it. The low two bits are the rounding
            // mode, which the compare must leave alone.
            ctx.fcr31 = cond & 1 ? 0x00800003u : 0x3u;  // start from the opposite of many results
            ctx.fpr[1] = bits(pairs[p][0]);
            ctx.fpr[2] = bits(pairs[p][1]);
            execute_fpu_c_cond_s(ctx, cop1_s(48 + cond, 0, 1, 2));
            // For cond 3 and the equal pair (p = 1), 0b0101 >> 2 leaves a low bit of 1, so true is
            // expected; for the greater pair (p = 2) the shift is 1 and the bit is 0.
            const bool want = (expected[cond & 7] >> (3 - p)) & 1u;
            EXPECT_EQ(ctx.fpu_condition(), want) << "cond " << cond << " pair " << p;
            EXPECT_EQ(ctx.fcr31 & 3u, 3u) << "other fcr31 bits are kept";
        }
    }
    // NaN as the second operand is unordered too.
    EXPECT_FALSE(fpu_compare(2, 1.0f, nan));
    EXPECT_TRUE(fpu_compare(3, 1.0f, nan));
}

TEST(FpuControl, Ctc1KeepsOnlyTheWritableMask) {
    AllegrexContext ctx;
    ctx.gpr[5] = 0xFFFFFFFF;
    EXPECT_EQ(interpret_fpu_ctc1(ctx, cop1_move(6, 5, 31)), nullptr);
    // Writing all ones shows the mask directly: bits 0 to 16, 23 and 24 stick and the rest read as
    // zero.
    EXPECT_EQ(ctx.fcr31, 0x0181FFFFu);

    EXPECT_EQ(interpret_fpu_cfc1(ctx, cop1_move(2, 6, 31)), nullptr);
    EXPECT_EQ(ctx.gpr[6], 0x0181FFFFu);

    // cfc1 into r0 keeps r0 at zero.
    EXPECT_EQ(interpret_fpu_cfc1(ctx, cop1_move(2, 0, 31)), nullptr);
    EXPECT_EQ(ctx.gpr[0], 0u);
}

TEST(FpuControl, RegisterMovesAndTheStepTable) {
    AllegrexContext ctx;
    // This is the bit pattern of 1.0f; the moves must carry it across unchanged, with no integer
    // conversion.
    ctx.gpr[4] = 0x3F800000;
    execute_fpu_mtc1(ctx, cop1_move(4, 4, 7));
    EXPECT_EQ(ctx.fpr[7], 0x3F800000u);
    execute_fpu_mfc1(ctx, cop1_move(0, 0, 7));
    EXPECT_EQ(ctx.gpr[0], 0u);
    execute_fpu_mfc1(ctx, cop1_move(0, 9, 7));
    EXPECT_EQ(ctx.gpr[9], 0x3F800000u);

    // Every FPU kind but the branches has a step, and no integer kind has one.
    for (std::uint32_t kind = 87; kind <= 105; ++kind)
        EXPECT_NE(coprocessor_step(kind), nullptr) << kind;
    // Several of these sit right beside the ranges that do have steps, such as 86, 106, 113 and
    // 150.
    for (std::uint32_t kind : {0u, 40u, 86u, 106u, 113u, 150u, 153u, 157u, 160u, 161u, 162u, 500u})
        EXPECT_EQ(coprocessor_step(kind), nullptr) << kind;
}

// The step table has exactly the kinds it had when it was a numbered list.
TEST(CoprocessorSteps, CoverTheContextOnlyFpuAndVfpuKinds) {
    // The ranges are written as plain numbers, so they must be updated if kinds are renumbered.
    auto has_step = [](std::uint32_t k) {
        return (k >= 87 && k <= 105) || (k >= 114 && k <= 149) || (k >= 154 && k <= 156) ||
               k == 159;
    };
    for (std::uint32_t kind = 0; kind < 200; ++kind)
        EXPECT_EQ(coprocessor_step(kind) != nullptr, has_step(kind)) << kind;
    // The loop above only tells null from non-null; these three check that a kind leads to its own
    // step and not to a neighbour's.
    EXPECT_EQ(coprocessor_step(kind_number(InstructionKind::vdot)), &interpret_vfpu_vdot);
    EXPECT_EQ(coprocessor_step(kind_number(InstructionKind::viim_s)), &interpret_vfpu_viim);
    EXPECT_EQ(coprocessor_step(kind_number(InstructionKind::c_cond_s)), &interpret_fpu_c_cond_s);
}

}  // namespace
}  // namespace quorvex
