// Operand prefixes, the destination write and the numeric helpers (half precision, min/max).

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

// Expected lanes are held as bit patterns, and there are four whatever n is, so a case with n = 2
// also states what lanes 2 and 3 hold afterwards.
struct PrefixCase {
    const char* what;
    std::uint32_t prefix;
    unsigned n;
    std::array<std::uint32_t, 4> expected;
};

// The word holds a two-bit swizzle per lane in bits 0-7, then one bit per lane for abs (8-11),
// constant (12-15) and negate (16-19). With its constant bit set, a lane uses swizzle and abs
// together as a constant index: swizzle 1 gives 1 without abs and 1/3 with it, so 0xFF55 fills
// four lanes with 1/3.
TEST(VfpuSourcePrefix, SwizzleConstantsAbsAndNegate) {
    const std::uint32_t x = bits(1.5f), y = bits(-2.0f), z = bits(3.0f), w = bits(-4.0f);
    const PrefixCase cases[] = {
        {"identity", 0xE4, 4, {x, y, z, w}},
        {"all lanes take x", 0x00, 4, {x, x, x, x}},
        {"reverse", 0x1B, 4, {w, z, y, x}},
        {"constant 1", 0xF055, 4, {0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000}},
        {"constant 1/3", 0xFF55, 4, {0x3EAAAAAB, 0x3EAAAAAB, 0x3EAAAAAB, 0x3EAAAAAB}},
        {"constant -1/3", 0xFFF55, 4, {0xBEAAAAAB, 0xBEAAAAAB, 0xBEAAAAAB, 0xBEAAAAAB}},
        {"every constant", 0xF0E4, 4, {0, 0x3F800000, 0x40000000, 0x3F000000}},
        {"every abs constant", 0xFFE4, 4, {0x40400000, 0x3EAAAAAB, 0x3E800000, 0x3E2AAAAB}},
        {"abs", 0xFE4, 4, {x, bits(2.0f), z, bits(4.0f)}},
        {"negate", 0xF00E4, 4, {bits(-1.5f), bits(2.0f), bits(-3.0f), bits(4.0f)}},
        {"abs then negate", 0xF0FE4, 4, {bits(-1.5f), y, bits(-3.0f), w}},
        // Swizzle 3 on a two-lane operand reads +0; with abs and negate it is -0.
        {"out of range swizzle", 0x0C, 2, {x, 0, z, w}},
        {"out of range -|0|", 0x20E0C, 2, {x, 0x80000000, z, w}},
    };
    for (const PrefixCase& c : cases) {
        // The prefix is applied in place, so the operand has to be rebuilt for each case.
        float v[4] = {value(x), value(y), value(z), value(w)};
        apply_vfpu_prefix_word(c.prefix, v, c.n);
        // Checks past c.n as well: lanes the operand does not have must come back unchanged.
        for (unsigned i = 0; i < 4; ++i)
            EXPECT_EQ(bits(v[i]), c.expected[i]) << c.what << " lane " << i;
    }
}

TEST(VfpuSourcePrefix, NegateFlipsNanSignsAndSelectorsChooseTheRegister) {
    AllegrexContext ctx = fresh_context();
    // S negates lane 0 (bit 16) and T negates lane 1 (bit 17), so the lane that changes sign shows
    // which register was used.
    set_prefixes(ctx, 0x100E4, 0xE4 | 0x20000, 0);
    float v[4] = {value(0x7FC00000), 1.0f, 2.0f, 3.0f};
    apply_vfpu_source_prefix(ctx, v, 4, kVfpuPrefixS);
    // Compared as bits because a NaN never equals itself; negation has to flip the sign bit and
    // leave the payload alone.
    EXPECT_EQ(bits(v[0]), 0xFFC00000u);
    apply_vfpu_source_prefix(ctx, v, 4, kVfpuPrefixT);
    EXPECT_EQ(bits(v[1]), bits(-1.0f));
    // Lane 1 is already -1.0 here, so a selector wrongly taken as T would turn it back to 1.0.
    apply_vfpu_source_prefix(ctx, v, 4, 2);  // no such selector: untouched
    EXPECT_EQ(bits(v[1]), bits(-1.0f));
    EXPECT_EQ(ctx.vfpu_ctrl[0], 0x100E4u) << "applying a prefix does not consume it";
}

// Mode 1 clamps to [0, 1], mode 3 to [-1, 1], and modes 0 and 2 pass the value through. NaNs
// survive both clamps with their sign. Negative zero becomes +0 in mode 1 but stays -0 in mode 3,
// a difference that only a comparison of bits can see.
TEST(VfpuDestinationWrite, SaturationModesAndNans) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        unsigned mode;
        float in;
        std::uint32_t out;
    } cases[] = {
        {1, 1.5f, bits(1.0f)},   {1, -0.5f, bits(0.0f)},  {1, nan, bits(nan)},
        {1, 0.25f, bits(0.25f)}, {1, -0.0f, bits(0.0f)},  {3, nan, bits(nan)},
        {3, -7.0f, bits(-1.0f)}, {3, 0.5f, bits(0.5f)},   {3, -0.0f, 0x80000000},
        {2, 1.5f, bits(1.5f)},   {0, -9.0f, bits(-9.0f)}, {0, nan, bits(nan)},
        {1, -nan, bits(-nan)},   {3, -nan, bits(-nan)},   {1, -inf, bits(0.0f)},
        {3, -inf, bits(-1.0f)},  {1, 3.0f, bits(1.0f)},   {3, 3.0f, bits(1.0f)},
    };
    for (const Case& c : cases) {
        // A new context per case keeps register 5 and the prefixes of one case from deciding the
        // next.
        AllegrexContext ctx = fresh_context();
        set_prefixes(ctx, 0xE4, 0xE4, c.mode);
        write_vfpu_vector_with_destination_prefix(ctx, &c.in, 5, 1);
        EXPECT_EQ(scalar_bits(ctx, 5), c.out) << "mode " << c.mode << " of " << c.in;
        EXPECT_TRUE(prefixes_are_identity(ctx));
    }
}

TEST(VfpuDestinationWrite, MaskedLanesKeepTheirValueAndPrefixesAreAlwaysCleared) {
    AllegrexContext ctx = fresh_context();
    // The 9.0 filler differs from every value written below, so a lane that was skipped can be
    // told from one that was written.
    set_vector(ctx, 0, {9.0f, 9.0f, 9.0f, 9.0f});
    // Bits 8-11 mask lanes 0-3, so 0x200 (bit 9) is lane 1. The S and T words are only there to be
    // non-identity, which makes their clearing visible.
    set_prefixes(ctx, 0x12345, 0x54321, 0x200);  // lane 1 masked
    const float values[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    write_vfpu_vector_with_destination_prefix(ctx, values, 0, 4);
    EXPECT_EQ(vector(ctx, 0, 4), (std::array<float, 4>{1.0f, 9.0f, 3.0f, 4.0f}));
    EXPECT_TRUE(prefixes_are_identity(ctx));

    set_prefixes(ctx, 0x12345, 0x54321, 0xF00);  // every lane masked
    write_vfpu_vector_with_destination_prefix(ctx, values, 0, 4);
    EXPECT_EQ(vector(ctx, 0, 4), (std::array<float, 4>{1.0f, 9.0f, 3.0f, 4.0f}));
    EXPECT_TRUE(prefixes_are_identity(ctx));

    set_prefixes(ctx, 0x12345, 0x54321, 0x3);
    write_vfpu_vector_with_destination_prefix(ctx, values, 0, 0);
    EXPECT_TRUE(prefixes_are_identity(ctx)) << "cleared also for zero lanes";
}

TEST(VfpuPrefixInstructions, PrefixWordsAreMaskedAndTransfersDoNotConsumeThem) {
    AllegrexContext ctx = fresh_context();
    // Bits 24-25 pick the prefix register. The payloads are wider than what is kept: S and T keep
    // 20 bits (0xABCDEF becomes 0xBCDEF) and D keeps 12.
    const std::uint32_t vpfxs = (55u << 26) | 0x00FFFFFF,
                        vpfxt = (55u << 26) | (1u << 24) | 0x00ABCDEF,
                        vpfxd = (55u << 26) | (2u << 24) | 0x00FFFFFF;
    EXPECT_EQ(interpret_vfpu_vpfx(ctx, vpfxs), nullptr);
    EXPECT_EQ(interpret_vfpu_vpfx(ctx, vpfxt), nullptr);
    EXPECT_EQ(interpret_vfpu_vpfx(ctx, vpfxd), nullptr);
    EXPECT_EQ(ctx.vfpu_ctrl[0], 0xFFFFFu);
    EXPECT_EQ(ctx.vfpu_ctrl[1], 0xBCDEFu);
    EXPECT_EQ(ctx.vfpu_ctrl[2], 0xFFFu);

    // mfv/mtv of a scalar, a control register and a number past them.
    ctx.gpr[4] = 0x40490FDB;
    // Scalar register 0x25 (37) lands in vpr[21]: register numbers are not storage indices, and
    // the word is moved without any conversion.
    interpret_vfpu_mtv(ctx, (18u << 26) | (7u << 21) | (4u << 16) | 0x25);
    EXPECT_EQ(ctx.vpr[21], 0x40490FDBu);
    // Control registers follow the 128 scalars, so number 131 reads vfpu_ctrl[3].
    interpret_vfpu_mfv(ctx, (18u << 26) | (3u << 21) | (6u << 16) | 131);
    EXPECT_EQ(ctx.gpr[6], ctx.vfpu_ctrl[3]);
    // A non-zero value beforehand proves that the read of number 200 stores a zero rather than
    // leaving the register as it was.
    ctx.gpr[6] = 77;
    interpret_vfpu_mfv(ctx, (18u << 26) | (3u << 21) | (6u << 16) | 200);
    EXPECT_EQ(ctx.gpr[6], 0u);
    // The whole context is compared, so a write to number 200 that landed in any other field would
    // show up.
    const AllegrexContext before = ctx;
    interpret_vfpu_mtv(ctx, (18u << 26) | (7u << 21) | (4u << 16) | 200);
    EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0);
    EXPECT_EQ(ctx.vfpu_ctrl[0], 0xFFFFFu) << "transfers leave the prefixes pending";

    // vflush: 0xFFFFxxxx does nothing, any other word of the opcode clears the prefixes.
    interpret_vfpu_vflush(ctx, 0xFFFF040D);
    EXPECT_EQ(ctx.vfpu_ctrl[0], 0xFFFFFu);
    interpret_vfpu_vflush(ctx, 0xFC000000);
    EXPECT_TRUE(prefixes_are_identity(ctx));
}

TEST(VfpuImmediates, ViimAndVfimHonourTheDestinationPrefix) {
    AllegrexContext ctx = fresh_context();
    interpret_vfpu_viim(ctx, (55u << 26) | (6u << 23) | (5u << 16) | 0xFFF9);  // -7
    EXPECT_EQ(scalar(ctx, 5), -7.0f);
    set_prefixes(ctx, 0xE4, 0xE4, 1);
    interpret_vfpu_viim(ctx, (55u << 26) | (6u << 23) | (5u << 16) | 0xFFF9);
    EXPECT_EQ(scalar_bits(ctx, 5), 0u) << "saturated to [0, 1]";
    // Bit 8 masks lane 0, so the immediate 3 is dropped and the register still holds the 0 left by
    // the saturated write above. This check depends on that order.
    set_prefixes(ctx, 0xE4, 0xE4, 0x100);
    interpret_vfpu_viim(ctx, (55u << 26) | (6u << 23) | (5u << 16) | 3);
    EXPECT_EQ(scalar_bits(ctx, 5), 0u) << "masked";
    EXPECT_TRUE(prefixes_are_identity(ctx));

    interpret_vfpu_vfim(ctx, (55u << 26) | (7u << 23) | (6u << 16) | 0x7C01);
    EXPECT_EQ(scalar_bits(ctx, 6), 0x7F802000u);
    interpret_vfpu_vfim(ctx, (55u << 26) | (7u << 23) | (6u << 16) | 0x3C00);
    EXPECT_EQ(scalar(ctx, 6), 1.0f);
}

// Ties round away from zero, not to even: 1 + 2^-11 lies midway between 0x3C00 and 0x3C01 and
// gives the odd one. 65520 is likewise midway between 65504, the largest half, and 65536, so it
// becomes infinity. Values too small keep their sign as a signed zero, and a NaN comes out with
// the half's quiet bit (0x200) set.
TEST(VfpuHalf, ConversionEdges) {
    struct Shrink {
        std::uint32_t in;
        std::uint16_t out;
    } shrinks[] = {
        {bits(65520.0f), 0x7C00},
        {bits(65504.0f), 0x7BFF},
        {bits(1.0e-8f), 0x0000},
        {bits(-1.0e-8f), 0x8000},
        {bits(1.0f), 0x3C00},
        {bits(-2.0f), 0xC000},
        {bits(1.0e6f), 0x7C00},
        {0xFF800000, 0xFC00},
        {0x7F800001, 0x7E01},
        {0xFFC00000, 0xFE00},
        {bits(6.103515625e-05f), 0x0400},          // smallest normal half
        {bits(5.9604644775390625e-08f), 0x0001},   // smallest subnormal half
        {bits(2.98023223876953125e-08f), 0x0001},  // half of it rounds up
        {bits(1.00048828125f), 0x3C01},            // 1 + 2^-11 rounds half up
        {bits(6.1e-05f), 0x03FF},                  // just below the normal range
    };
    for (const Shrink& s : shrinks)
        EXPECT_EQ(vfpu_shrink_to_half_bits(s.in), s.out) << std::hex << "shrink of 0x" << s.in;

    // The two widenings differ on NaNs: this one keeps the payload in the low bits (1 stays 1),
    // while the vfim one shifts it up by 13 (1 becomes 0x2000).
    EXPECT_EQ(vfpu_expand_half_bits(0x7C01), 0x7F800001u);
    EXPECT_EQ(vfpu_fim_half_bits(0x7C01), 0x7F802000u);
    EXPECT_EQ(vfpu_expand_half_bits(0xFC00), 0xFF800000u);
    EXPECT_EQ(vfpu_expand_half_bits(0x8000), 0x80000000u);
    EXPECT_EQ(vfpu_expand_half_bits(0x0001), bits(5.9604644775390625e-08f));
    EXPECT_EQ(vfpu_expand_half_bits(0x3555), bits(0.333251953125f));
}

TEST(VfpuHalf, EveryFiniteHalfRoundTrips) {
    unsigned checked = 0;
    // The counter is wider than 16 bits because a 16-bit one would wrap to 0 and never reach
    // 0x10000.
    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        if (((h >> 10) & 0x1F) == 0x1F) continue;  // infinities and NaNs
        const std::uint32_t wide = vfpu_expand_half_bits(h);
        // For finite halves both widenings must agree. Widening is exact, so shrinking has to
        // return the same bits, signed zeros and subnormals included.
        ASSERT_EQ(vfpu_fim_half_bits(h), wide) << std::hex << h;
        ASSERT_EQ(vfpu_shrink_to_half_bits(wide), h) << std::hex << h;
        ++checked;
    }
    // The skipped exponent covers 1024 mantissas for each sign, leaving 65536 - 2048 = 63488
    // halves; the count guards against a loop that skips too much.
    EXPECT_EQ(checked, 0x10000u - 2 * 1024);
}

// NaNs take part in the order by sign: negative NaN lies below -infinity and positive NaN above
// +infinity. Thus min(+NaN, inf) is inf, while max(inf, +NaN) is the NaN.
TEST(VfpuMinMax, OrderingWithSignedZerosNansAndInfinities) {
    const std::uint32_t pos_nan = 0x7FC00000, neg_nan = 0xFFC00000, inf = 0x7F800000,
                        ninf = 0xFF800000;
    struct Case {
        std::uint32_t a, b;
        bool is_max;
        std::uint32_t out;
    } cases[] = {
        {bits(-1.0f), bits(-2.0f), true, bits(-1.0f)},
        {bits(-1.0f), bits(-2.0f), false, bits(-2.0f)},
        {inf, pos_nan, true, pos_nan},
        {pos_nan, inf, false, inf},
        {neg_nan, ninf, false, neg_nan},
        {neg_nan, ninf, true, ninf},
        {neg_nan, pos_nan, true, pos_nan},
        {bits(3.0f), pos_nan, false, bits(3.0f)},
        {bits(-0.0f), bits(0.0f), false, bits(0.0f)},  // equal: the second wins
        {bits(-0.0f), bits(0.0f), true, bits(0.0f)},
        {bits(0.0f), bits(-0.0f), true, bits(-0.0f)},
        {bits(1.0f), bits(2.0f), true, bits(2.0f)},
        {ninf, bits(-5.0f), true, bits(-5.0f)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vfpu_minmax_bits(c.a, c.b, c.is_max), c.out)
            << std::hex << (c.is_max ? "max(0x" : "min(0x") << c.a << ", 0x" << c.b << ")";
    EXPECT_TRUE(vfpu_is_nan_or_inf_bits(inf));
    EXPECT_TRUE(vfpu_is_nan_or_inf_bits(neg_nan));
    // 0x7F7FFFFF is the largest finite float, one step below infinity.
    EXPECT_FALSE(vfpu_is_nan_or_inf_bits(0x7F7FFFFF));
}

// Which NaN a host addition or multiplication returns can depend on operand order, and a compiler
// may swap the operands of either. The guest result must not vary with that: the first NaN wins
// with its quiet bit set, so 0x7F800001 becomes 0x7FC00001. A lone NaN is returned wherever it
// stands.
TEST(GuestArithmetic, TwoNanOperandsGiveTheFirstOneQuietedWhateverTheCodeOrder) {
    struct Case {
        std::uint32_t a, b;
        bool mul;
        std::uint32_t out;
    } cases[] = {
        {0x7F800001, 0xFFC00002, false, 0x7FC00001},  // a signalling first operand is quieted
        {0xFFC00002, 0x7F800001, false, 0xFFC00002}, {0xFFC00002, 0x7FC00003, true, 0xFFC00002},
        {0x7FC00003, 0xFFC00002, true, 0x7FC00003},  {bits(1.0f), 0x7F800005, true, 0x7FC00005},
        {bits(2.0f), bits(3.0f), true, bits(6.0f)},
    };
    for (const Case& c : cases) {
        const float r =
            c.mul ? guest_mul(value(c.a), value(c.b)) : guest_add(value(c.a), value(c.b));
        EXPECT_EQ(bits(r), c.out) << std::hex << c.a << (c.mul ? " * " : " + ") << c.b;
    }
    // Through a whole operation: the dot product's running sum is the first operand of its adds.
    AllegrexContext ctx = fresh_context();
    // Each lane multiplies one NaN by 1.0, so the products are 0x7FC00011 and then 0xFFC00022. The
    // sum already holds the first when the second is added, and so the first must survive.
    set_vector_bits(ctx, 0, {0x7FC00011, 0x3F800000});
    set_vector_bits(ctx, 4, {0x3F800000, 0xFFC00022});
    execute_vfpu_vdot(ctx, 16, 0, 4, 2);
    EXPECT_EQ(scalar_bits(ctx, 16), 0x7FC00011u);
}

}  // namespace
}  // namespace quorvex
