/*
 * Checks the register state of the emulated CPU without a runtime or guest memory: general, float
 * and vector registers, trapping arithmetic and float-to-integer conversion. Most cases are tables
 * of inputs and expected bit patterns run against a fresh AllegrexContext, so no state passes from
 * one case to the next. The vector part first pins down how a register number maps to storage. It
 * ends by comparing the compile-time accessors with the run-time ones, which relies on those
 * mappings being right.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "runtime/cpu/context.h"

namespace quorvex {
namespace {

// Reads the whole context as 32-bit words, so a field added without an initial value would show up
// with its word index.
TEST(AllegrexContext, StartsAllZero) {
    const AllegrexContext context;
    const auto* words = reinterpret_cast<const std::uint32_t*>(&context);
    for (std::size_t i = 0; i < sizeof(AllegrexContext) / 4; ++i) ASSERT_EQ(words[i], 0u) << i;
}

TEST(AllegrexContext, GprWritesKeepRegisterZeroAndIgnoreBadIndices) {
    AllegrexContext context;
    context.set_gpr(0, 0x12345678);
    EXPECT_EQ(context.gpr[0], 0u);
    // Without a range check, index 32 would land on hi, the word right behind gpr; that is why hi
    // is inspected.
    context.set_gpr(32, 0x12345678);
    context.set_gpr(0xFFFFFFFFu, 0x12345678);
    EXPECT_EQ(context.hi, 0u);
    context.set_gpr(31, 7);
    context.set_gpr(1, 9);
    EXPECT_EQ(context.gpr[31], 7u);
    EXPECT_EQ(context.gpr[1], 9u);
    // In the same way fpr index 32 would fall on fcr31. Reading it back gives zero.
    context.set_fpr_bits(32, 1);
    EXPECT_EQ(context.fcr31, 0u);
    context.set_fpr_bits(31, 0x3F800000);
    EXPECT_EQ(context.fpr_bits(31), 0x3F800000u);
    EXPECT_EQ(context.fpr_bits(32), 0u);
}

TEST(AllegrexContext, FpuConditionIsBit23Only) {
    AllegrexContext context;
    // The low bits are set beforehand to prove that changing the condition leaves the rest of
    // fcr31 as it was.
    context.fcr31 = 0x00000003;
    context.set_fpu_condition(true);
    EXPECT_EQ(context.fcr31, 0x00800003u);
    EXPECT_TRUE(context.fpu_condition());
    context.set_fpu_condition(false);
    EXPECT_EQ(context.fcr31, 0x00000003u);
    EXPECT_FALSE(context.fpu_condition());
}

TEST(AllegrexContext, TrappingAddAndSubtract) {
    struct Case {
        bool add;
        std::uint32_t rs, rt;
        bool ok;
        std::uint32_t result;
    };
    // Only signed overflow fails. 0xFFFFFFFF + 0xFFFFFFFF is -1 + -1 = -2 and succeeds despite the
    // unsigned carry, while 0 - 0x80000000 fails because +2^31 does not fit in a signed word.
    const Case cases[] = {
        {true, 0x7FFFFFFF, 1, false, 0},         {true, 0x80000000, 0xFFFFFFFF, false, 0},
        {true, 0x7FFFFFFE, 1, true, 0x7FFFFFFF}, {true, 0xFFFFFFFF, 0xFFFFFFFF, true, 0xFFFFFFFE},
        {false, 0x80000000, 1, false, 0},        {false, 0x7FFFFFFF, 0xFFFFFFFF, false, 0},
        {false, 0, 0x80000000, false, 0},        {false, 5, 7, true, 0xFFFFFFFE},
    };
    for (const Case& c : cases) {
        AllegrexContext context;
        context.gpr[8] = c.rs;
        context.gpr[9] = c.rt;
        // A marker in the destination: on overflow the register must keep its old value.
        context.gpr[10] = 0xDEADBEEF;
        const bool ok =
            c.add ? context.execute_signed_add(10, 8, 9) : context.execute_signed_sub(10, 8, 9);
        EXPECT_EQ(ok, c.ok) << std::hex << c.rs << (c.add ? " + " : " - ") << c.rt;
        EXPECT_EQ(context.gpr[10], c.ok ? c.result : 0xDEADBEEFu);
    }
    // With register zero as destination the operation still reports success, but the result 1 + 1
    // is dropped.
    AllegrexContext context;
    context.gpr[8] = 1;
    EXPECT_TRUE(context.execute_signed_add(0, 8, 8));
    EXPECT_EQ(context.gpr[0], 0u);
    EXPECT_TRUE(context.execute_signed_sub(0, 8, 0));
    EXPECT_EQ(context.gpr[0], 0u);
}

// Modes 0 to 3 fix the rounding: halves up, truncate, ceiling, floor. Mode 4 takes it from fcr31,
// where 0 means nearest-even and 1 to 3 match the fixed modes of the same number. Results outside
// the signed range saturate, so 3.0e9 gives 0x7FFFFFFF.
TEST(AllegrexContext, FloatToWordRoundingAndSaturation) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        unsigned mode;
        std::uint32_t fcr31;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {2.5f, 0, 0, 3},
        {-2.5f, 0, 0, 0xFFFFFFFE},  // halves round up: -2, not -3
        {2.5f, 4, 0, 2},            // cvt.w.s, nearest-even
        {3.5f, 4, 0, 4},
        {-3.5f, 4, 0, 0xFFFFFFFC},
        {2.7f, 4, 1, 2},            // fcr31 says truncate
        {2.1f, 4, 2, 3},            // ceil
        {-2.1f, 4, 3, 0xFFFFFFFD},  // floor
        {-2.9f, 1, 0, 0xFFFFFFFE},
        {2.1f, 2, 0, 3},
        {-2.1f, 3, 0, 0xFFFFFFFD},
        {3.0e9f, 1, 0, 0x7FFFFFFF},
        {-3.0e9f, 3, 0, 0x80000000},
        {2147483520.0f, 1, 0, 2147483520u},  // largest float below 2^31 converts exactly
        {inf, 0, 0, 0x7FFFFFFF},
        {-inf, 2, 0, 0x80000000},
    };
    for (const Case& c : cases) {
        AllegrexContext context;
        context.fcr31 = c.fcr31;
        EXPECT_EQ(context.fpu_float_to_word(c.value, c.mode), c.expected)
            << c.value << " mode " << c.mode << " fcr31 " << c.fcr31;
    }
    // NaN converts to the largest positive word whatever its sign bit, so it does not follow
    // negative infinity to 0x80000000.
    AllegrexContext context;
    for (unsigned mode = 0; mode < 6; ++mode) {
        EXPECT_EQ(context.fpu_float_to_word(nan, mode), 0x7FFFFFFFu);
        EXPECT_EQ(context.fpu_float_to_word(-nan, mode), 0x7FFFFFFFu);
    }
    // The compile-time form has to agree with mode 1, truncation, for saturating values and NaN
    // too.
    for (const float value : {0.9f, -0.9f, 1.0e10f, -1.0e10f, nan, 123.75f})
        EXPECT_EQ(context.fpu_float_to_word_ct(value), context.fpu_float_to_word(value, 1));
}

TEST(AllegrexContext, RoundTiesToEvenAndClamp) {
    EXPECT_EQ(AllegrexContext::round_ties_to_even(0.5), 0.0);
    EXPECT_EQ(AllegrexContext::round_ties_to_even(1.5), 2.0);
    // The comparison accepts either zero, since -0.0 == 0.0; the sign of the result is not pinned.
    EXPECT_EQ(AllegrexContext::round_ties_to_even(-0.5), 0.0);
    EXPECT_EQ(AllegrexContext::round_ties_to_even(-1.5), -2.0);
    EXPECT_EQ(AllegrexContext::round_ties_to_even(2.4999), 2.0);
    // Both limits of the signed range are exact in a double and must pass through unchanged.
    EXPECT_EQ(AllegrexContext::clamp_fpu_word(-2147483648.0),
              std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(AllegrexContext::clamp_fpu_word(2147483647.0),
              std::numeric_limits<std::int32_t>::max());
    // The fraction is cut toward zero, so rounding to another mode has to happen before the clamp.
    EXPECT_EQ(AllegrexContext::clamp_fpu_word(-7.9), -7);
}

TEST(AllegrexContext, BitReverse) {
    EXPECT_EQ(bit_reverse32(1), 0x80000000u);
    EXPECT_EQ(bit_reverse32(0x12345678), 0x1E6A2C48u);
    // Reversing twice must give the input back.
    EXPECT_EQ(bit_reverse32(bit_reverse32(0xCAFEF00D)), 0xCAFEF00Du);
}

// Bits 0 and 1 of a register number pick the column, bits 2 to 4 the matrix and, for a scalar,
// bits 5 and 6 the row. The index is matrix * 16 + column * 4 + row, so 0x25 is matrix 1, column
// 1, row 1: 16 + 4 + 1 = 21.
TEST(AllegrexContext, VfpuRegisterAddressing) {
    EXPECT_EQ(AllegrexContext::vfpu_scalar_index(0x25), 21u);
    // For vectors bit 5 selects a row instead of a column. Lanes of a row lie four words apart,
    // those of a column side by side.
    EXPECT_EQ(AllegrexContext::vfpu_vector_lane_index(0x20, 4, 1), 4u);
    EXPECT_EQ(AllegrexContext::vfpu_vector_lane_index(0x00, 4, 1), 1u);
    struct Case {
        unsigned reg, lanes;
        unsigned expected[4];
    };
    const Case cases[] = {
        {0x40, 3, {1, 2, 3}},             // bit 6, 3 lanes: offset 1
        {0x40, 2, {2, 3}},                // bit 6, 2 lanes: offset 2
        {0x40, 4, {2, 3, 0, 1}},          // bit 6, 4 lanes wraps
        {0x61, 4, {9, 13, 1, 5}},         // row vector of row 1 with offset 2
        {0x1F, 4, {124, 125, 126, 127}},  // matrix 7, column 3
    };
    for (const Case& c : cases)
        for (unsigned lane = 0; lane < c.lanes; ++lane)
            EXPECT_EQ(AllegrexContext::vfpu_vector_lane_index(c.reg, c.lanes, lane),
                      c.expected[lane])
                << "reg " << c.reg << " lanes " << c.lanes << " lane " << lane;
}

TEST(AllegrexContext, VfpuScalarAndControlRegisters) {
    AllegrexContext context;
    context.set_vfpu_scalar_bits(0x25, 0xAABBCCDD);
    EXPECT_EQ(context.vpr[21], 0xAABBCCDDu);
    // Numbers from 128 on address the control words, so 131 is vfpu_ctrl[3].
    context.set_vfpu_scalar_bits(131, 0x3F);
    EXPECT_EQ(context.vfpu_ctrl[3], 0x3Fu);
    EXPECT_EQ(context.vfpu_scalar_bits(131), 0x3Fu);
    // 144 is one past the last control word: the write is ignored and the read gives zero.
    context.set_vfpu_scalar_bits(144, 1);
    EXPECT_EQ(context.vfpu_scalar_bits(144), 0u);
    const AllegrexContext fresh;
    // The twelve control words after index 3 must be unchanged, which catches a stray write from
    // the call above.
    EXPECT_EQ(std::memcmp(context.vfpu_ctrl + 4, fresh.vfpu_ctrl + 4, 12 * 4), 0);
    EXPECT_EQ(context.vfpu_scalar_bits_ct<131>(), 0x3Fu);
    context.set_vfpu_scalar_bits_ct<0x25>(7);
    EXPECT_EQ(context.vfpu_scalar_bits(0x25), 7u);
}

TEST(AllegrexContext, VfpuVectorsAndMatricesLeavePrefixesAlone) {
    AllegrexContext context;
    // Non-zero values, so that a vector access which cleared the prefix word would be noticed.
    context.vfpu_ctrl[0] = 0xE4;
    context.vfpu_ctrl[1] = 0xE4;
    const float values[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    // Register 0x61 spreads its lanes over vpr 9, 13, 1 and 5, hence 1.0 is expected in vpr[9].
    context.write_vfpu_vector(values, 0x61, 4);
    float back[4] = {};
    context.read_vfpu_vector(back, 0x61, 4);
    EXPECT_EQ(std::memcmp(back, values, sizeof values), 0);
    EXPECT_EQ(context.vpr[9], std::bit_cast<std::uint32_t>(1.0f));
    EXPECT_EQ(context.vfpu_ctrl[0], 0xE4u);

    float ct[4] = {};
    context.read_vfpu_vector_ct<0x61, 4>(ct);
    EXPECT_EQ(std::memcmp(ct, values, sizeof values), 0);
    // Column 2 of matrix 0 covers vpr 8 to 10 and overwrites vpr[9], so the check of that word has
    // to come earlier.
    context.write_vfpu_vector_ct<0x02, 3>(values);
    context.read_vfpu_vector(back, 0x02, 3);
    EXPECT_EQ(std::memcmp(back, values, 3 * sizeof(float)), 0);

    // Matrix 2 read as rows (bit 5): entry [i][k] is row i, column k.
    float matrix[16];
    // Each entry holds its own index, which makes a swapped row and column visible.
    for (unsigned i = 0; i < 16; ++i) matrix[i] = static_cast<float>(i);
    context.write_vfpu_matrix(matrix, 0x08, 4);  // columns
    for (unsigned column = 0; column < 4; ++column)
        for (unsigned row = 0; row < 4; ++row)
            EXPECT_EQ(context.vpr[32 + column * 4 + row],
                      std::bit_cast<std::uint32_t>(static_cast<float>(column * 4 + row)));
    float transposed[16];
    // The filler tells entries the read wrote from those it skipped.
    std::fill(std::begin(transposed), std::end(transposed), -1.0f);
    context.read_vfpu_matrix(transposed, 0x28, 3);  // rows of a 3x3
    // The read transposes what was written as columns: entry [0][1] is row 0, column 1, which
    // holds 4. Rows stay four entries apart in the output even for a 3x3.
    for (unsigned i = 0; i < 3; ++i)
        for (unsigned k = 0; k < 3; ++k)
            EXPECT_EQ(transposed[i * 4 + k], static_cast<float>(k * 4 + i));
    EXPECT_EQ(transposed[3], -1.0f);  // outside the size: untouched
    EXPECT_EQ(transposed[15], -1.0f);
}

// The compile-time accessors against the run-time ones for every register number and lane
// count: each instantiation is one entry of a table, and one loop compares them all.
using ScalarRead = std::uint32_t (*)(const AllegrexContext&);
using ScalarWrite = void (*)(AllegrexContext&, std::uint32_t);
using VectorRead = void (*)(const AllegrexContext&, float*);
using VectorWrite = void (*)(AllegrexContext&, const float*);

// The register number is a template argument, so a loop cannot supply it. These wrappers give each
// instantiation a plain function type that fits in an array.
template <unsigned Reg>
std::uint32_t scalar_read_ct(const AllegrexContext& c) {
    return c.vfpu_scalar_bits_ct<Reg>();
}
template <unsigned Reg>
void scalar_write_ct(AllegrexContext& c, std::uint32_t bits) {
    c.set_vfpu_scalar_bits_ct<Reg>(bits);
}
template <unsigned Reg, unsigned Lanes>
void vector_read_ct(const AllegrexContext& c, float* out) {
    c.read_vfpu_vector_ct<Reg, Lanes>(out);
}
template <unsigned Reg, unsigned Lanes>
void vector_write_ct(AllegrexContext& c, const float* v) {
    c.write_vfpu_vector_ct<Reg, Lanes>(v);
}

// Expanding the sequence in order puts the form for register R at index R; the comparison loop
// depends on that.
template <unsigned... R>
constexpr auto scalar_forms(std::integer_sequence<unsigned, R...>) {
    return std::make_pair(std::array<ScalarRead, sizeof...(R)>{&scalar_read_ct<R>...},
                          std::array<ScalarWrite, sizeof...(R)>{&scalar_write_ct<R>...});
}
// The form for n lanes sits at index n - 1.
template <unsigned Reg>
constexpr std::pair<std::array<VectorRead, 4>, std::array<VectorWrite, 4>> vector_row() {
    return {{&vector_read_ct<Reg, 1>, &vector_read_ct<Reg, 2>, &vector_read_ct<Reg, 3>,
             &vector_read_ct<Reg, 4>},
            {&vector_write_ct<Reg, 1>, &vector_write_ct<Reg, 2>, &vector_write_ct<Reg, 3>,
             &vector_write_ct<Reg, 4>}};
}
template <unsigned... R>
constexpr auto vector_forms(std::integer_sequence<unsigned, R...>) {
    return std::array<std::pair<std::array<VectorRead, 4>, std::array<VectorWrite, 4>>,
                      sizeof...(R)>{vector_row<R>()...};
}

// Every word differs, so a form that reaches the wrong storage shows.
AllegrexContext numbered_context() {
    AllegrexContext c;
    // The largest pattern is 0x3F87F07F, so as floats the words stay between 1.0 and 1.07. With no
    // NaN among them, copies through float keep their bits.
    for (std::uint32_t i = 0; i < 128; ++i) c.vpr[i] = 0x3F800000u + i * 0x1001u;
    for (std::uint32_t i = 0; i < 16; ++i) c.vfpu_ctrl[i] = 0xC0000000u + i;
    return c;
}

TEST(AllegrexContext, CompileTimeAccessorsMatchTheRunTimeOnesForEveryRegister) {
    // 128 vector registers plus 16 control words give 144 scalar numbers.
    static constexpr auto kScalar = scalar_forms(std::make_integer_sequence<unsigned, 144>{});
    for (unsigned reg = 0; reg < 144; ++reg) {
        // Two equal contexts, one written by each form. Comparing them whole also catches a write
        // to the wrong register, and works bytewise because the layout has no padding.
        AllegrexContext a = numbered_context(), b = numbered_context();
        EXPECT_EQ(kScalar.first[reg](a), a.vfpu_scalar_bits(reg)) << reg;
        a.set_vfpu_scalar_bits(reg, 0x12345678u);
        kScalar.second[reg](b, 0x12345678u);
        EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "scalar write of register " << reg;
    }

    // Vectors have no control-register forms, so this table ends at 128.
    static constexpr auto kVector = vector_forms(std::make_integer_sequence<unsigned, 128>{});
    const float values[4] = {-1.5f, 2.25f, 1.0e-3f, 7.0f};
    for (unsigned reg = 0; reg < 128; ++reg) {
        for (unsigned lanes = 1; lanes <= 4; ++lanes) {
            AllegrexContext a = numbered_context(), b = numbered_context();
            // Zeroed so that lanes beyond the count compare equal, and a form writing too many
            // lanes differs.
            float x[4] = {}, y[4] = {};
            a.read_vfpu_vector(x, reg, lanes);
            kVector[reg].first[lanes - 1](a, y);
            EXPECT_EQ(std::memcmp(x, y, sizeof x), 0)
                << "read of register " << reg << ", " << lanes;
            a.write_vfpu_vector(values, reg, lanes);
            kVector[reg].second[lanes - 1](b, values);
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0)
                << "write of register " << reg << ", " << lanes;
        }
    }
}

}  // namespace
}  // namespace quorvex
