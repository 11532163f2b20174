// Vector-unit operations through the interpreter's steps (so the field decoding of each kind is
// exercised too), checked against worked values.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "runtime/cpu/vfpu/vfpu.h"
#include "tests/runtime/cpu/vfpu_test_util.h"

namespace quorvex {
namespace {

using namespace vfpu_test;
using F4 = std::array<float, 4>;
using B4 = std::array<std::uint32_t, 4>;

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Registers: column 0 of matrices 0, 1, 2 and 3; S4 is the scalar at matrix 4.
constexpr unsigned M0 = 0, M1 = 4, M2 = 8, M3 = 12, S4 = 16;

// Runs one instruction word through the step for its kind. The ASSERT leaves only this helper, not
// the calling test, but it does keep a null step from being called. A null result means the word
// was accepted; a refusal comes back as a message, as the vbfy1 and vsocp checks further down
// show.
void run(AllegrexContext& ctx, std::uint32_t kind, std::uint32_t word) {
    const CoprocessorStep step = coprocessor_step(kind);
    ASSERT_NE(step, nullptr) << kind;
    EXPECT_EQ(step(ctx, word), nullptr);
}

// code packs the lane choice: bits 0-1 name the cosine lane, bits 2-3 the sine lane and bit 4
// negates the sine. 0x14 thus means cosine in lane 0 and negated sine in lane 1.
std::uint32_t vrot_word(unsigned vd, unsigned vs, unsigned n, unsigned code) {
    return (60u << 26) | (29u << 21) | (code << 16) | (vs << 8) | vd | size_bits(n);
}
// vt starts at bit 16 and op5 at bit 21, so a vt of 32 or more would alter op5. The values passed
// in this file stay below that, the largest being S4 = 16.
std::uint32_t matrix_word(unsigned op5, unsigned vd, unsigned vs, unsigned vt, unsigned n) {
    return (60u << 26) | (op5 << 21) | (vt << 16) | (vs << 8) | vd | size_bits(n);
}

TEST(VfpuDot, DotProductsAndSums) {
    AllegrexContext ctx = fresh_context();
    set_vector(ctx, M0, {1, 2, 3});
    set_vector(ctx, M1, {4, 5, 6});
    run(ctx, 139, vfpu_word(25, 1, S4, M0, M1, 3));
    EXPECT_EQ(scalar(ctx, S4), 32.0f);

    // Every product -0: the sum starts from +0, so the result is +0.
    set_vector(ctx, M0, {-0.0f, 1, -2, 0});
    set_vector(ctx, M1, {1, -0.0f, 0, -3});
    run(ctx, 139, vfpu_word(25, 1, S4, M0, M1, 4));
    // Compared as bits, since -0 and +0 are equal as floats.
    EXPECT_EQ(scalar_bits(ctx, S4), 0u);

    set_vector(ctx, M0, {1, 2, 3, 99});
    set_vector(ctx, M1, {1, 1, 1, 1});
    // The last lane of the first operand counts as 1, so the sum is 1 + 2 + 3 + 1 = 7; using the
    // stored 99 would give 105.
    run(ctx, 140, vfpu_word(25, 4, S4, M0, M1, 4));
    EXPECT_EQ(scalar(ctx, S4), 7.0f) << "vhdp replaces the last lane by 1";

    set_vector(ctx, M0, {1, 2, 3, 4});
    run(ctx, 133, vfpu4_word(2, 6, S4, M0, 4));
    EXPECT_EQ(scalar(ctx, S4), 10.0f);
    run(ctx, 133, vfpu4_word(2, 7, S4, M0, 4));
    EXPECT_EQ(scalar(ctx, S4), 2.5f);
    set_vector(ctx, M0, {3, 6, 9});
    run(ctx, 133, vfpu4_word(2, 7, S4, M0, 3));
    EXPECT_EQ(scalar(ctx, S4), 6.0f);
    set_vector(ctx, M0, {5});
    run(ctx, 133, vfpu4_word(2, 7, S4, M0, 1));
    EXPECT_EQ(scalar_bits(ctx, S4), 0u) << "a one-lane average multiplies by 0";
    EXPECT_TRUE(prefixes_are_identity(ctx));
}

TEST(VfpuDot, PrefixesOfTheDotProductAndNanSignOfVhdp) {
    AllegrexContext ctx = fresh_context();
    set_vector(ctx, M0, {1, 2, 3, 4});
    set_vector(ctx, M1, {1, 1, 1, 1});
    // Two bits per lane choose the source, lowest lane first: 0x1B reads lanes 3, 2, 1, 0, while
    // 0xE4 is the identity 0, 1, 2, 3. Negate bits start at 16, and PFXD holds two saturation bits
    // per lane.
    set_prefixes(ctx, 0x1B, 0xE4 | 0x10000, 1);  // s reversed, t lane 0 negated, saturate [0, 1]
    run(ctx, 139, vfpu_word(25, 1, S4, M0, M1, 4));
    EXPECT_EQ(scalar(ctx, S4), 1.0f) << "-4 + 3 + 2 + 1 = 2, saturated to 1";

    set_vector_bits(ctx, M0, {0xFFC00000, 0, 0, 0});
    run(ctx, 140, vfpu_word(25, 4, S4, M0, M1, 4));
    EXPECT_EQ(scalar_bits(ctx, S4) & 0x80000000u, 0u) << "vhdp clears the sign of a NaN";
    EXPECT_TRUE(std::isnan(scalar(ctx, S4)));
}

TEST(VfpuScale, VsclMultipliesByTheScalar) {
    AllegrexContext ctx = fresh_context();
    set_vector(ctx, M0, {1, 2, 3, 4});
    ctx.vpr[AllegrexContext::vfpu_scalar_index(S4)] = bits(2.5f);
    run(ctx, 138, vfpu_word(25, 2, M1, M0, S4, 4));
    EXPECT_EQ(vector(ctx, M1, 4), (F4{2.5f, 5, 7.5f, 10}));
    // PFXT's swizzle is ignored (every lane takes the scalar), its negate bits apply.
    set_prefixes(ctx, 0xE4, 0x1B | 0x20000, 0);
    run(ctx, 138, vfpu_word(25, 2, M1, M0, S4, 4));
    EXPECT_EQ(vector(ctx, M1, 4), (F4{2.5f, -5, 7.5f, 10}));
}

TEST(VfpuCompare, CcBitsOfVcmp) {
    AllegrexContext ctx = fresh_context();
    set_vector(ctx, M0, {1, 5, 0, 7});
    set_vector(ctx, M1, {2, 2, 2, 2});
    // The old low six bits, 0x2A, are the exact opposite of the expected 0x15, so a bit left
    // unwritten shows up. Lanes 0 and 2 are less than 2, giving 0b0101; bit 4 (any) is set and bit
    // 5 (all) is clear. The bits above must survive.
    ctx.vfpu_ctrl[AllegrexContext::kCc] = 0xFFFFFFC0u | 0x2Au;
    run(ctx, 141, vfpu_word(27, 0, 2 /* LT */, M0, M1, 4));
    EXPECT_EQ(ctx.vfpu_ctrl[AllegrexContext::kCc], 0xFFFFFFC0u | 0x15u);

    // With one lane, bit 0, any and all are set by 1 < 2, while the preset bits 1-3 remain: 0x0E |
    // 0x01 | 0x30 = 0x3F.
    ctx.vfpu_ctrl[AllegrexContext::kCc] = 0x0Eu;
    run(ctx, 141, vfpu_word(27, 0, 2, M0, M1, 1));
    EXPECT_EQ(ctx.vfpu_ctrl[AllegrexContext::kCc], 0x3Fu) << "vcmp.s keeps bits 1-3";
}

TEST(VfpuCompare, EveryConditionOnSpecialValues) {
    // Lanes: 1 vs 2, NaN vs 2, +inf vs 2, -0 vs +0.
    const unsigned expected[16] = {
        0b0000, 0b0001, 0b1000, 0b1001, 0b1111, 0b1110, 0b0011, 0b0010,
        0b0001, 0b0100, 0b0010, 0b0110, 0b1110, 0b1011, 0b1101, 0b1001,
    };
    // A condition and its opposite aren't simple complements when a NaN is involved: for 2 the
    // entry is 1000 and for 6 it is 0011, since the NaN lane satisfies neither less-than nor
    // greater-or-equal.
    for (unsigned cond = 0; cond < 16; ++cond) {
        AllegrexContext ctx = fresh_context();
        set_vector(ctx, M0, {1, kNan, kInf, -0.0f});
        set_vector(ctx, M1, {2, 2, 2, 0.0f});
        run(ctx, 141, vfpu_word(27, 0, cond, M0, M1, 4));
        const std::uint32_t cc = ctx.vfpu_ctrl[AllegrexContext::kCc];
        // expected[] lists lane 0 in its top bit.
        unsigned lanes = 0;
        // Reverses the four bits to match CC, where lane 0 is bit 0: 0b1000 for condition 2
        // becomes 0b0001.
        for (unsigned i = 0; i < 4; ++i) lanes |= ((expected[cond] >> (3 - i)) & 1u) << i;
        EXPECT_EQ(cc & 0xFu, lanes) << "cond " << cond;
        EXPECT_EQ((cc >> 4) & 1u, lanes != 0 ? 1u : 0u) << "any, cond " << cond;
        EXPECT_EQ((cc >> 5) & 1u, lanes == 0xF ? 1u : 0u) << "all, cond " << cond;
    }
}

TEST(VfpuCompare, ConditionalMoves) {
    AllegrexContext ctx = fresh_context();
    // The flag goes to bit 19 and the condition to bits 16-18. Condition 1 below tests a single CC
    // bit for the whole vector, while 6 looks at one bit per lane and 7 moves nothing when the
    // flag is clear.
    const auto vcmov = [](bool on_false, unsigned cond, unsigned vd, unsigned vs, unsigned n) {
        return (52u << 26) | (21u << 21) | ((on_false ? 1u : 0u) << 19) | (cond << 16) | (vs << 8) |
               vd | size_bits(n);
    };
    set_vector(ctx, M0, {1, 2, 3, 4});
    set_vector(ctx, M1, {9, 9, 9, 9});
    ctx.vfpu_ctrl[AllegrexContext::kCc] = 0b0101;
    run(ctx, 144, vcmov(false, 6, M1, M0, 4));  // lane by lane on CC bits
    EXPECT_EQ(vector(ctx, M1, 4), (F4{1, 9, 3, 9}));
    // The destination is refilled before the next case, because lanes that don't move keep their
    // old contents.
    set_vector(ctx, M1, {9, 9, 9, 9});
    run(ctx, 144, vcmov(true, 6, M1, M0, 4));
    EXPECT_EQ(vector(ctx, M1, 4), (F4{9, 2, 9, 4}));
    set_vector(ctx, M1, {9, 9, 9, 9});
    run(ctx, 144, vcmov(false, 1, M1, M0, 4));  // CC bit 1 is 0: nothing moves
    EXPECT_EQ(vector(ctx, M1, 4), (F4{9, 9, 9, 9}));
    run(ctx, 144, vcmov(true, 1, M1, M0, 4));
    EXPECT_EQ(vector(ctx, M1, 4), (F4{1, 2, 3, 4}));
    set_vector(ctx, M1, {9, 9, 9, 9});
    run(ctx, 144, vcmov(false, 7, M1, M0, 4));
    EXPECT_EQ(vector(ctx, M1, 4), (F4{9, 9, 9, 9}));
}

TEST(VfpuCompare, MinMaxInvalidLanesAndThreeWayCompares) {
    AllegrexContext ctx = fresh_context();
    set_vector(ctx, M0, {-0.0f, 3});
    set_vector(ctx, M1, {0.0f, kNan});
    run(ctx, 142, vfpu_word(27, 3, M2, M0, M1, 2));  // vmax
    EXPECT_EQ(vector_bits(ctx, M2, 2)[0], 0u);
    EXPECT_TRUE(std::isnan(vector(ctx, M2, 2)[1])) << "a positive NaN is above every number";

    set_vector(ctx, M0, {1, 3});
    set_vector(ctx, M1, {2, 4});
    // Swizzle 0xEC takes lane 0 from 0 and lane 1 from 3. Lane 3 doesn't exist in a pair, so the
    // result there is 0 rather than min(3, 4) = 3.
    set_prefixes(ctx, 0xEC, 0xE4, 0);  // lane 1 of s reads swizzle 3 on a two-lane operand
    run(ctx, 142, vfpu_word(27, 2, M2, M0, M1, 2));  // vmin
    EXPECT_EQ(vector_bits(ctx, M2, 2), (B4{bits(1), 0, 0, 0}));

    set_vector(ctx, M0, {1, 2, 3, kNan});
    set_vector(ctx, M1, {2, 2, 2, 2});
    run(ctx, 143, vfpu_word(27, 5, M2, M0, M1, 4));  // vscmp
    // vscmp gives the sign of the ordering, and the NaN ranks above 2. The next two compares give
    // 0 for that lane, so vsge and vslt are both false on a NaN.
    EXPECT_EQ(vector(ctx, M2, 4), (F4{-1, 0, 1, 1}));
    run(ctx, 143, vfpu_word(27, 6, M2, M0, M1, 4));  // vsge
    EXPECT_EQ(vector(ctx, M2, 4), (F4{0, 1, 1, 0}));
    run(ctx, 143, vfpu_word(27, 7, M2, M0, M1, 4));  // vslt
    EXPECT_EQ(vector(ctx, M2, 4), (F4{1, 0, 0, 0}));
    // Negative NaN against positive NaN orders as -1, and two equal infinities give 0, which a
    // plain subtraction couldn't: infinity minus infinity is a NaN.
    set_vector_bits(ctx, M0, {0xFFC00000, 0x7F800000});
    set_vector_bits(ctx, M1, {0x7FC00000, 0x7F800000});
    run(ctx, 143, vfpu_word(27, 5, M2, M0, M1, 2));
    EXPECT_EQ(vector(ctx, M2, 2), (F4{-1, 0, 0, 0}))
        << "NaN differences compare sign and magnitude";
}

TEST(VfpuElementWise, ArithmeticAndTheOneOperandGroup) {
    AllegrexContext ctx = fresh_context();
    set_vector(ctx, M0, {6, -8, 1, 0.5f});
    set_vector(ctx, M1, {2, 4, -4, 2});
    run(ctx, 137, vfpu_word(24, 0, M2, M0, M1, 4));
    EXPECT_EQ(vector(ctx, M2, 4), (F4{8, -4, -3, 2.5f}));
    run(ctx, 137, vfpu_word(24, 1, M2, M0, M1, 4));
    EXPECT_EQ(vector(ctx, M2, 4), (F4{4, -12, 5, -1.5f}));
    run(ctx, 137, vfpu_word(24, 7, M2, M0, M1, 4));
    EXPECT_EQ(vector(ctx, M2, 4), (F4{3, -2, -0.25f, 0.25f}));
    run(ctx, 137, vfpu_word(25, 0, M2, M0, M1, 4));
    EXPECT_EQ(vector(ctx, M2, 4), (F4{12, -32, -4, 1}));

    // Angles for the sine and cosine cases count quarter turns: an input of 1 is expected to give
    // std::sin(half_pi).
    const float half_pi = std::bit_cast<float>(0x3FC90FDBu);
    struct Case {
        unsigned rt;
        float in;
        float out;
    } cases[] = {
        {0, -2, -2},
        {1, -2, 2},
        {2, 2, -2},
        {4, -0.0f, 0},
        {4, 1.5f, 1},
        {4, 0.5f, 0.5f},
        {5, -1.5f, -1},
        {5, 0.25f, 0.25f},
        {16, 4, 0.25f},
        {17, 4, 0.5f},
        {18, 1, std::sin(half_pi)},
        {19, 0.5f, std::cos(0.5f * half_pi)},
        {20, 3, 8},
        {21, 8, 3},
        {22, 9, 3},
        {23, 1, std::asin(1.0f) * std::bit_cast<float>(0x3F22F983u)},
        {24, 4, -0.25f},
        {26, 1, -std::sin(half_pi)},
        {28, 3, 0.125f},
    };
    // The comparison is of bits, so the -0 case for rt 4 must come out as +0, and the
    // trigonometric cases must equal the standard library's float results exactly.
    for (const Case& c : cases) {
        set_vector(ctx, M0, {c.in});
        run(ctx, 145, vfpu4_word(0, c.rt, S4, M0, 1));
        EXPECT_EQ(scalar_bits(ctx, S4), bits(c.out)) << "rt " << c.rt << " of " << c.in;
    }
    set_vector(ctx, M0, {-4});
    run(ctx, 145, vfpu4_word(0, 22, S4, M0, 1));
    EXPECT_EQ(scalar_bits(ctx, S4) >> 31, 0u) << "vsqrt of a negative number is a positive NaN";
    EXPECT_TRUE(std::isnan(scalar(ctx, S4)));
    set_vector(ctx, M0, {kNan});
    run(ctx, 145, vfpu4_word(0, 4, S4, M0, 1));
    EXPECT_TRUE(std::isnan(scalar(ctx, S4))) << "vsat0 keeps a NaN";

    // Here both -0 and the NaN give +0, unlike vscmp above, which ranks a NaN as 1.
    set_vector(ctx, M0, {3, -0.0f, kNan, -7});
    run(ctx, 154, vfpu4_word(2, 10, M2, M0, 4));  // vsgn
    EXPECT_EQ(vector_bits(ctx, M2, 4), (B4{bits(1), 0, 0, bits(-1)}));
}

TEST(VfpuElementWise, ConstantsIdentityButterflyAndOneMinus) {
    AllegrexContext ctx = fresh_context();
    run(ctx, 131, vfpu4_word(3, 9, M0, 0, 4));  // vcst pi
    EXPECT_EQ(vector_bits(ctx, M0, 4), (B4{0x40490FDB, 0x40490FDB, 0x40490FDB, 0x40490FDB}));
    run(ctx, 136, vfpu4_word(0, 7, M0, 0, 3));  // vone.t
    EXPECT_EQ(vector(ctx, M0, 4), (F4{1, 1, 1, std::bit_cast<float>(0x40490FDBu)}));
    run(ctx, 136, vfpu4_word(0, 6, M0, 0, 2));  // vzero.p
    EXPECT_EQ(vector(ctx, M0, 2), (F4{0, 0, 0, 0}));

    // The register number chooses the lane that gets 1: register 1 as a pair gives (0, 1), and
    // register 2 as a quad gives (0, 0, 1, 0).
    run(ctx, 130, vfpu4_word(0, 3, 1, 0, 2));  // vidt.p of register 1: lane 1
    EXPECT_EQ(vector(ctx, 1, 2), (F4{0, 1, 0, 0}));
    run(ctx, 130, vfpu4_word(0, 3, 1, 0, 1));  // vidt.s of register 1 stores 0
    EXPECT_EQ(scalar(ctx, 1), 0.0f);
    run(ctx, 130, vfpu4_word(0, 3, 2, 0, 4));
    EXPECT_EQ(vector(ctx, 2, 4), (F4{0, 0, 1, 0}));

    set_vector(ctx, M0, {1, 2, 3, 5});
    // Pairwise sum and difference: 1 + 2, 1 - 2, 3 + 5, 3 - 5. The step is called directly instead
    // of through run, because the next check needs the refusal message that three lanes bring.
    EXPECT_EQ(interpret_vfpu_vbfy1(ctx, vfpu4_word(2, 2, M1, M0, 4)), nullptr);
    EXPECT_EQ(vector(ctx, M1, 4), (F4{3, -1, 8, -2}));
    EXPECT_STREQ(interpret_vfpu_vbfy1(ctx, vfpu4_word(2, 2, M1, M0, 3)),
                 "vbfy1 with single/triple source");

    set_vector(ctx, M0, {0.25f, 1.5f});
    // Each source lane x yields 1 - x and x, both clamped to 0 to 1: 1.5 gives -0.5, stored as 0,
    // and 1.5, stored as 1. Two lanes in fill four out.
    EXPECT_EQ(interpret_vfpu_vsocp(ctx, vfpu4_word(2, 5, M1, M0, 2)), nullptr);
    EXPECT_EQ(vector(ctx, M1, 4), (F4{0.75f, 0.25f, 0, 1}));
    EXPECT_STREQ(interpret_vfpu_vsocp(ctx, vfpu4_word(2, 5, M1, M0, 3)),
                 "vsocp with triple/quad source");

    set_vector(ctx, M0, {0.25f});
    run(ctx, 132, vfpu4_word(2, 4, S4, M0, 1));  // vocp
    EXPECT_EQ(scalar(ctx, S4), 0.75f);
    set_vector_bits(ctx, M0, {0xFFC00001});
    run(ctx, 132, vfpu4_word(2, 4, S4, M0, 1));
    EXPECT_EQ(scalar_bits(ctx, S4), 0x7FC00001u);

    set_vector(ctx, M0, {1, 2, 3});
    set_vector(ctx, M1, {4, 5, 6});
    run(ctx, 149, vfpu_word(25, 5, M2, M0, M1, 3));  // vcrs.t
    // Only the first half of a cross product, without the subtraction: 2*6, 3*4 and 1*5.
    EXPECT_EQ(vector(ctx, M2, 3), (F4{12, 12, 5, 0}));
}

TEST(VfpuConversion, FloatToIntegerAndBack) {
    AllegrexContext ctx = fresh_context();
    set_vector(ctx, M0, {3.7f, 2.5f, 3.5f, -2.5f});
    run(ctx, 121, vfpu4_word(17, 1, M1, M0, 1));  // vf2iz.s, imm5 1
    // imm5 scales by a power of two before truncation: 3.7 * 2 = 7.4, so 7.
    EXPECT_EQ(vector_bits(ctx, M1, 1)[0], 7u);
    run(ctx, 121, vfpu4_word(16, 0, M1, M0, 4));  // vf2in.q
    EXPECT_EQ(vector_bits(ctx, M1, 4), (B4{4, 2, 4, static_cast<std::uint32_t>(-2)}));
    run(ctx, 121, vfpu4_word(18, 0, M1, M0, 4));  // vf2iu: up
    EXPECT_EQ(vector_bits(ctx, M1, 4), (B4{4, 3, 4, static_cast<std::uint32_t>(-2)}));
    run(ctx, 121, vfpu4_word(19, 0, M1, M0, 4));  // vf2id: down
    EXPECT_EQ(vector_bits(ctx, M1, 4), (B4{3, 2, 3, static_cast<std::uint32_t>(-3)}));

    set_vector(ctx, M0, {kNan, 3.0e9f, -3.0e9f, 0.5f});
    set_prefixes(ctx, 0xE4, 0xE4, 0x1 | 0x800);  // saturation does not apply, the mask does
    set_vector(ctx, M1, {9, 9, 9, 9});
    run(ctx, 121, vfpu4_word(17, 0, M1, M0, 4));
    // NaN and 3.0e9 both end at the largest integer and -3.0e9 at the smallest; masked lane 3
    // keeps the 9 written before.
    EXPECT_EQ(vector_bits(ctx, M1, 4), (B4{0x7FFFFFFF, 0x7FFFFFFF, 0x80000000, bits(9)}));
    EXPECT_TRUE(prefixes_are_identity(ctx));

    set_vector_bits(ctx, M0, {0x100, 0xFFFFFF00});
    run(ctx, 122, vfpu4_word(20, 8, M1, M0, 2));  // vi2f, imm5 8
    EXPECT_EQ(vector(ctx, M1, 2), (F4{1, -1, 0, 0}));
}

TEST(VfpuConversion, PackingAndUnpacking) {
    AllegrexContext ctx = fresh_context();
    set_vector_bits(ctx, M0, {0x80FF7F01});
    run(ctx, 123, vfpu4_word(1, 24, M1, M0, 1));  // vuc2i
    // Bytes are taken from the lowest up. An unsigned byte is repeated four times and shifted
    // right by one: 0x7F gives 0x7F7F7F7F >> 1 = 0x3FBFBFBF. The signed form below only moves the
    // byte to the top.
    EXPECT_EQ(vector_bits(ctx, M1, 4), (B4{0x00808080, 0x3FBFBFBF, 0x7FFFFFFF, 0x40404040}));
    run(ctx, 123, vfpu4_word(1, 25, M1, M0, 1));  // vc2i
    EXPECT_EQ(vector_bits(ctx, M1, 4), (B4{0x01000000, 0x7F000000, 0xFF000000, 0x80000000}));
    set_vector_bits(ctx, M0, {0x8001FFFF, 0x00027FFF});
    run(ctx, 123, vfpu4_word(1, 26, M1, M0, 2));  // vus2i
    EXPECT_EQ(vector_bits(ctx, M1, 4), (B4{0x7FFF8000, 0x40008000, 0x3FFF8000, 0x00010000}));
    run(ctx, 123, vfpu4_word(1, 27, M1, M0, 1));  // vs2i.s writes two lanes
    EXPECT_EQ(vector_bits(ctx, M1, 2), (B4{0xFFFF0000, 0x80010000, 0, 0}));

    set_vector_bits(ctx, M0, {0x12345678, 0x80000000, 0x7FFFFFFF, 0x00800000});
    run(ctx, 124, vfpu4_word(1, 28, S4, M0, 4));  // vi2uc
    // Negative input gives 0 and the rest value >> 23: 0x12345678 gives 0x24, 0x7FFFFFFF gives
    // 0xFF and 0x00800000 gives 1. Lane 0 lands in the lowest byte.
    EXPECT_EQ(scalar_bits(ctx, S4), 0x01FF0024u);
    run(ctx, 124, vfpu4_word(1, 31, M1, M0, 3));  // vi2s.t: two lanes, the last half 0
    EXPECT_EQ(vector_bits(ctx, M1, 2), (B4{0x80001234, 0x00007FFF, 0, 0}));

    set_vector(ctx, M0, {1, -2, 65504, 1.0e-8f});
    run(ctx, 120, vfpu4_word(1, 18, M1, M0, 4));  // vf2h.q
    // 65504 is the largest finite half, 0x7BFF, and 1.0e-8 is too small for a half and becomes 0.
    EXPECT_EQ(vector_bits(ctx, M1, 2), (B4{0xC0003C00, 0x00007BFF, 0, 0}));
    set_vector_bits(ctx, M0, {0xC0003C00, 0x7C017BFF});
    run(ctx, 119, vfpu4_word(1, 19, M1, M0, 2));  // vh2f.p
    // The NaN 0x7C01 keeps its low bit in place rather than shifted up, hence 0x7F800001.
    EXPECT_EQ(vector_bits(ctx, M1, 4), (B4{bits(1), bits(-2), bits(65504), 0x7F800001}));

    // vt5650 packs without the destination write: a pending PFXD stays pending.
    set_vector_bits(ctx, M0, {0xFF00FF00, 0x0000FFFF});
    set_prefixes(ctx, 0xE4, 0xE4, 0x100);
    run(ctx, 126, vfpu4_word(2, 27, M1, M0, 2));
    // 0xFF00FF00 has only its green colour byte full, so it packs to 0x3F << 5 = 0x07E0;
    // 0x0000FFFF fills red and green, 0x07FF. PFXD's mask on lane 0 doesn't hold the write back.
    EXPECT_EQ(vector_bits(ctx, M1, 1)[0], 0x07FF07E0u);
    EXPECT_EQ(ctx.vfpu_ctrl[AllegrexContext::kPfxd], 0x100u);
}

TEST(VfpuRandom, ReseedAndFloatRanges) {
    AllegrexContext seeded = fresh_context();
    // Loads the reseed words by hand, so that first is the number a generator in all-zero state
    // must also give after it reseeds itself.
    for (unsigned i = 0; i < 4; ++i) seeded.vfpu_ctrl[8 + i] = kVfpuRandomReseed[i];
    const std::uint32_t first = next_vfpu_random(seeded);

    AllegrexContext ctx = fresh_context();
    run(ctx, 125, vfpu4_word(1, 1, M0, 0, 4));  // vrndi.q from an all-zero state
    EXPECT_EQ(vector_bits(ctx, M0, 4)[0], first);
    EXPECT_EQ(ctx.vfpu_ctrl[8], vector_bits(ctx, M0, 4)[3]) << "w8 is the newest word";
    for (unsigned k = 2; k <= 3; ++k) {
        run(ctx, 125, vfpu4_word(1, k, M0, 0, 4));
        for (float f : vector(ctx, M0, 4)) {
            EXPECT_GE(f, k == 2 ? 1.0f : 2.0f);
            EXPECT_LT(f, k == 2 ? 2.0f : 4.0f);
        }
    }
}

TEST(VfpuRotation, SineAndCosineLanes) {
    const float half_pi = std::bit_cast<float>(0x3FC90FDBu);
    AllegrexContext ctx = fresh_context();
    ctx.vpr[AllegrexContext::vfpu_scalar_index(S4)] = bits(1.0f);
    // Sine and cosine lane both 0: the sine fills both lanes, then the cosine overwrites lane 0.
    run(ctx, 134, vrot_word(M0, S4, 2, 0));
    EXPECT_EQ(vector(ctx, M0, 2), (F4{std::cos(half_pi), 1, 0, 0}));
    // Cosine in lane 0, sine in lane 1 negated (code 0x14), four lanes.
    ctx.vpr[AllegrexContext::vfpu_scalar_index(S4)] = bits(0.5f);
    run(ctx, 134, vrot_word(M0, S4, 4, 0x14));
    EXPECT_EQ(vector(ctx, M0, 4), (F4{std::cos(0.5f * half_pi), -std::sin(0.5f * half_pi), 0, 0}));
    // PFXD saturation is cleared for the cosine lane only.
    set_prefixes(ctx, 0xE4, 0xE4, 0x55);        // every lane [0, 1]
    run(ctx, 134, vrot_word(M0, S4, 2, 0x11));  // cosine lane 1, sine lane 0 negated
    EXPECT_EQ(vector(ctx, M0, 2), (F4{0, std::cos(0.5f * half_pi), 0, 0}));
}

TEST(VfpuCrossQuat, CrossAndQuaternionProducts) {
    AllegrexContext ctx = fresh_context();
    set_vector(ctx, M0, {1, 0, 0});
    set_vector(ctx, M1, {0, 1, 0});
    run(ctx, 148, matrix_word(20, M2, M0, M1, 3));  // vcrsp
    EXPECT_EQ(vector(ctx, M2, 3), (F4{0, 0, 1, 0}));
    set_vector(ctx, M0, {2, 3, 4});
    set_vector(ctx, M1, {5, 6, 7});
    run(ctx, 148, matrix_word(20, M2, M0, M1, 3));
    // 3*7 - 4*6 = -3, 4*5 - 2*7 = 6 and 2*6 - 3*5 = -3.
    EXPECT_EQ(vector(ctx, M2, 3), (F4{-3, 6, -3, 0}));

    // i × j = k, and the identity quaternion on the right changes nothing.
    set_vector(ctx, M0, {1, 0, 0, 0});
    set_vector(ctx, M1, {0, 1, 0, 0});
    run(ctx, 148, matrix_word(20, M2, M0, M1, 4));
    EXPECT_EQ(vector(ctx, M2, 4), (F4{0, 0, 1, 0}));
    set_vector(ctx, M0, {1, 2, 3, 4});
    set_vector(ctx, M1, {0, 0, 0, 1});
    run(ctx, 148, matrix_word(20, M2, M0, M1, 4));
    EXPECT_EQ(vector(ctx, M2, 4), (F4{1, 2, 3, 4}));

    // PFXD lane 0 applies to the last lane only.
    set_vector(ctx, M0, {2, 3, 4});
    set_vector(ctx, M1, {5, 6, 7});
    set_prefixes(ctx, 0xE4, 0xE4, 0x1);
    run(ctx, 148, matrix_word(20, M2, M0, M1, 3));
    EXPECT_EQ(vector(ctx, M2, 3), (F4{-3, 6, 0, 0}));
}

TEST(VfpuMatrix, MultiplyTransformScaleAndMove) {
    AllegrexContext ctx = fresh_context();
    // M0 = columns (1,2,3,4), (5,6,7,8), ...; vmmul against the identity gives vs's transpose
    // layout as written: result vector i lane j = (vs vector j) . (vt vector i).
    for (unsigned i = 0; i < 4; ++i)
        set_vector(ctx, M0 + i,
                   {float(4 * i + 1), float(4 * i + 2), float(4 * i + 3), float(4 * i + 4)});
    // vt carries a sub-operation here, not a register: 3 for the identity, and 6 and 7 in the next
    // test for zero and one.
    run(ctx, 127, matrix_word(28, M1, 0, 3, 4));  // vmidt.q into M1
    run(ctx, 146, matrix_word(0, M2, M0, M1, 4));
    // Lane j of result vector i picks component i of source vector j, that is 4*j + i + 1; vector
    // 0 is 1, 5, 9, 13.
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(vector(ctx, M2 + i, 4),
                  (F4{float(i + 1), float(i + 5), float(i + 9), float(i + 13)}))
            << i;
    EXPECT_TRUE(prefixes_are_identity(ctx));

    // vtfm4 with the identity, and vhtfm3 (homogeneous: the last lane of the vector is 1).
    set_vector(ctx, M3, {1, 2, 3, 4});
    run(ctx, 135, (60u << 26) | (3u << 23) | (M3 << 16) | (M1 << 8) | M2 | size_bits(4));
    EXPECT_EQ(vector(ctx, M2, 4), (F4{1, 2, 3, 4}));
    // The same operation bits with a size of 3 select the homogeneous form, whose fourth input
    // lane is 1 in place of the stored 4: 1*1 + 2*2 + 3*3 + 4*1 = 18.
    run(ctx, 135, (60u << 26) | (3u << 23) | (M3 << 16) | (M0 << 8) | M2 | size_bits(3));
    // Rows of the vhtfm4 result: matrix vector i of M0 dotted with (1, 2, 3, 1).
    EXPECT_EQ(vector(ctx, M2, 4), (F4{18, 46, 74, 102}));

    ctx.vpr[AllegrexContext::vfpu_scalar_index(S4)] = bits(2);
    run(ctx, 147, matrix_word(16, M2, M1, S4, 2));  // vmscl.p
    EXPECT_EQ(vector(ctx, M2, 2), (F4{2, 0, 0, 0}));
    EXPECT_EQ(vector(ctx, M2 + 1, 2), (F4{0, 2, 0, 0}));

    set_prefixes(ctx, 0xE4 | 0x80000, 0xE4, 0);    // negate lane 3 of the last vector
    run(ctx, 128, matrix_word(28, M2, M0, 0, 4));  // vmmov.q
    EXPECT_EQ(vector(ctx, M2 + 2, 4), (F4{9, 10, 11, 12}));
    EXPECT_EQ(vector(ctx, M2 + 3, 4), (F4{13, 14, 15, -16}));
}

TEST(VfpuMatrix, MatrixInitialisationHonoursTheMaskOfTheLastVector) {
    AllegrexContext ctx = fresh_context();
    // A fill of 7 makes the masked lane recognisable: it would be 1 in the last vector if the mask
    // were ignored.
    for (unsigned i = 0; i < 4; ++i) set_vector(ctx, M0 + i, {7, 7, 7, 7});
    set_prefixes(ctx, 0xE4, 0xE4, 0x800);  // lane 3 masked
    run(ctx, 127, matrix_word(28, M0, 0, 3, 4));
    for (unsigned i = 0; i < 3; ++i) {
        F4 want{0, 0, 0, 0};
        want[i] = 1;
        EXPECT_EQ(vector(ctx, M0 + i, 4), want) << i;
    }
    EXPECT_EQ(vector(ctx, M0 + 3, 4), (F4{0, 0, 0, 7}));
    EXPECT_TRUE(prefixes_are_identity(ctx));

    run(ctx, 129, matrix_word(28, M0, 0, 7, 3));  // vmone.t
    EXPECT_EQ(vector(ctx, M0 + 2, 3), (F4{1, 1, 1, 0}));
    set_prefixes(ctx, 0xF0000, 0xE4, 0);          // negate bits reach the last vector
    run(ctx, 129, matrix_word(28, M0, 0, 6, 2));  // vmzero.p
    // -0 and +0 differ only in their bits, so both vectors are compared that way.
    EXPECT_EQ(vector_bits(ctx, M0 + 1, 2), (B4{0x80000000, 0x80000000, 0, 0}));
    EXPECT_EQ(vector_bits(ctx, M0, 2), (B4{0, 0, 0, 0}));
}

TEST(VfpuLaneCounts, OutOfRangeCountsChangeNothing) {
    AllegrexContext ctx = fresh_context();
    set_vector(ctx, M0, {1, 2, 3, 4});
    // Prefixes other than the identity are pending, so a call that consumed them without doing its
    // work would fail the comparison too.
    set_prefixes(ctx, 0x1B, 0x1B, 0x3);
    const AllegrexContext before = ctx;
    execute_vfpu_vdot(ctx, S4, M0, M0, 0);
    execute_vfpu_vdot(ctx, S4, M0, M0, 5);
    execute_vfpu_vmmul(ctx, M1, M0, M0, 0);
    execute_vfpu_matrix_init(ctx, M1, 4, 5);
    execute_vfpu_compare3(ctx, M1, M0, M0, 4, 4);
    execute_vfpu_vx2i(ctx, M1, M0, 4, 4);
    EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0);
}

}  // namespace
}  // namespace quorvex
