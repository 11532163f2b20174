// The extra instructions on a real guest memory: classification, the first-use message, the
// memory forms and the rarely used vector operations.

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "runtime/base/error.h"
#include "runtime/cpu/extra_instructions.h"
#include "runtime/cpu/vfpu/vfpu.h"
#include "runtime/memory/memory.h"
#include "tests/runtime/cpu/vfpu_test_util.h"

namespace quorvex {
namespace {

using namespace vfpu_test;
using F4 = std::array<float, 4>;
using B4 = std::array<std::uint32_t, 4>;

// Vector registers 0, 4 and 8 are the first columns of three different matrices and scalar 16 lies
// in a fourth, so a result written to M2 or S4 never overlaps operands in M0 and M1.
constexpr unsigned M0 = 0, M1 = 4, M2 = 8, S4 = 16;

// Packs an I-type word. The mask keeps a negative offset such as 0xFFFC out of the register
// fields. The vector forms also use bits 0 and 1 of low16 as selectors. For example, mem_word(48,
// 4, 6, 0x10) is 0xC0000000 | 0x00800000 | 0x00060000 | 0x10 = 0xC0860010.
constexpr std::uint32_t mem_word(unsigned opcode, unsigned rs, unsigned rt, std::uint32_t low16) {
    return (opcode << 26) | (rs << 21) | (rt << 16) | (low16 & 0xFFFFu);
}

// GoogleTest builds a new fixture for each test, so registers and memory changed by one test do
// not reach the next.
struct ExtraFixture : ::testing::Test {
    GuestMemory memory{0x2000000};
    AllegrexContext ctx = fresh_context();

    // The address is that of the instruction itself, not of its operand. It appears in the
    // first-use message, so tests that discard stderr can take the default.
    void run(std::uint32_t word, std::uint32_t address = 0x08804000) {
        execute_extra_instruction(memory, ctx, address, word);
    }
};

TEST(ExtraClassification, NamesOfEveryEncoding) {
    struct Case {
        std::uint32_t word;
        const char* name;
    } cases[] = {
        {mem_word(48, 4, 5, 0), "ll"},
        {mem_word(56, 4, 5, 0), "sc"},
        {mem_word(53, 4, 5, 0), "lvl.q"},
        {mem_word(53, 4, 5, 2), "lvr.q"},
        {mem_word(61, 4, 5, 1), "svl.q"},
        {mem_word(61, 4, 5, 3), "svr.q"},
        {vfpu_word(24, 2, 0, 0, 0, 1), "vsbn"},
        {vfpu_word(25, 6, 0, 0, 0, 2), "vdet"},
        {(52u << 26) | (24u << 21), "vwbn"},
        {(52u << 26) | (31u << 21) | 0xFF0000, "vwbn"},
        {vfpu4_word(1, 0, 0, 0, 1), "vrnds"},
        {vfpu4_word(1, 22, 0, 0, 1), "vsbz"},
        {vfpu4_word(1, 23, 0, 0, 1), "vlgb"},
        {vfpu4_word(1, 29, 0, 0, 4), "vi2c"},
        {vfpu4_word(1, 30, 0, 0, 4), "vi2us"},
        {vfpu4_word(2, 0, 0, 0, 4), "vsrt1"},
        {vfpu4_word(2, 1, 0, 0, 4), "vsrt2"},
        {vfpu4_word(2, 8, 0, 0, 4), "vsrt3"},
        {vfpu4_word(2, 9, 0, 0, 4), "vsrt4"},
        {vfpu4_word(2, 3, 0, 0, 4), "vbfy2"},
        {vfpu4_word(2, 16, 0, 0, 1), "vmfvc"},
        {vfpu4_word(2, 17, 0, 0, 1), "vmtvc"},
        {vfpu4_word(2, 25, 0, 0, 4), "vt4444"},
        {vfpu4_word(2, 26, 0, 0, 4), "vt5551"},
        // Neighbours that are ordinary instructions.
        {vfpu_word(24, 3, 0, 0, 0, 1), ""},
        {vfpu_word(25, 1, 0, 0, 0, 4), ""},
        {vfpu4_word(1, 1, 0, 0, 1), ""},
        {vfpu4_word(2, 2, 0, 0, 4), ""},
        {vfpu4_word(23, 0, 0, 0, 1), ""},
        {mem_word(2, 0, 0, 0), ""},
        {mem_word(54, 4, 5, 0), ""},
        {0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extra_instruction_name(c.word), c.name) << std::hex << c.word;
        // The name and the classification must agree: a word has an empty name exactly when it
        // classifies as none.
        EXPECT_EQ(classify_extra_instruction(c.word) != ExtraInstruction::none, *c.name != '\0');
    }
}

TEST_F(ExtraFixture, FirstUseIsAnnouncedOncePerInstruction) {
    ctx.gpr[4] = 0x08800000;
    memory.aot_store32(0x08800010, 0xCAFEF00D);
    const std::uint32_t ll = mem_word(48, 4, 6, 0x10);
    ::testing::internal::CaptureStderr();
    run(ll, 0x0880024C);
    EXPECT_EQ(
        ::testing::internal::GetCapturedStderr(),
        "[instruction] first use of ll (0xC0860010) at 0x0880024C: UNVERIFIED, not yet exercised "
        "by a real game; check the result and update docs/INSTRUCTION_COVERAGE.md\n");
    EXPECT_EQ(ctx.gpr[6], 0xCAFEF00Du);

    ::testing::internal::CaptureStderr();
    run(ll);
    run(mem_word(56, 4, 6, 0x14));
    run(mem_word(56, 4, 6, 0x18));
    const std::string second = ::testing::internal::GetCapturedStderr();
    // The ll was already announced by the run above, so only the sc may appear in this second
    // capture.
    EXPECT_EQ(second.find("of ll"), std::string::npos);
    EXPECT_NE(second.find("first use of sc"), std::string::npos);
    // Equal first and last positions mean that the two sc runs produced one message between them.
    EXPECT_EQ(second.find("first use of sc"), second.rfind("first use of sc"));
}

TEST_F(ExtraFixture, NotAnExtraInstructionThrowsBeforeAnything) {
    const AllegrexContext before = ctx;
    ::testing::internal::CaptureStderr();
    try {
        run(mem_word(2, 0, 0, 0x100));
        FAIL() << "no exception";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "execute_extra_instruction: not an extra instruction");
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Comparing the whole context byte by byte catches a change to any register or control word,
    // not just to the ones a test would think to name.
    EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0);
}

TEST_F(ExtraFixture, LinkedLoadAndStoreConditional) {
    ctx.gpr[4] = 0x08800020;
    ctx.gpr[5] = 0x12345678;
    ::testing::internal::CaptureStderr();
    run(mem_word(56, 4, 5, 0xFFFC));  // sc r5, -4(r4)
    EXPECT_EQ(memory.aot_load32(0x0880001C), 0x12345678u);
    // The sc succeeds although no ll came before it. The success flag replaces the stored value in
    // the same register, so the store has to read r5 before the flag is written.
    EXPECT_EQ(ctx.gpr[5], 1u);
    run(mem_word(56, 4, 0, 0));  // sc r0 stores 0 and r0 stays 0
    EXPECT_EQ(memory.aot_load32(0x08800020), 0u);
    EXPECT_EQ(ctx.gpr[0], 0u);
    // A nonzero word, so that a load that did reach r0 would show.
    memory.aot_store32(0x08800024, 77);
    run(mem_word(48, 4, 0, 4));  // ll into r0 writes nothing
    EXPECT_EQ(ctx.gpr[0], 0u);
    ::testing::internal::GetCapturedStderr();
}

TEST_F(ExtraFixture, UnalignedQuadLoadsAndStores) {
    // Puts 0xA0 to 0xA3 just below 0x08800000 and 0xA4 to 0xA7 from there on, so that an access
    // straying into the previous 16 bytes would be recognised by its value.
    for (std::uint32_t i = 0; i < 8; ++i) memory.aot_store32(0x087FFFF0 + 4 * i, 0xA0 + i);
    ::testing::internal::CaptureStderr();
    ctx.gpr[4] = 0x08800000;
    set_vector_bits(ctx, M1, {1, 2, 3, 4});
    // k is the word's place in its 16-byte block. lvl.q fills k + 1 lanes from lane 3 downwards:
    // lane 3 takes 0xA6 from 0x08800008, lane 2 takes 0xA5, lane 1 takes 0xA4, and lane 0 keeps
    // its 1.
    run(mem_word(53, 4, M1, 8));  // lvl.q at 0x08800008 (k = 2)
    EXPECT_EQ(vector_bits(ctx, M1, 4), (B4{1, 0xA4, 0xA5, 0xA6}));
    set_vector_bits(ctx, M1, {1, 2, 3, 4});
    // Bit 1 selects lvr.q and is not part of the address. It fills 4 - k lanes from lane 0
    // upwards, here two, up to the end of the block; lanes 2 and 3 keep their values.
    run(mem_word(53, 4, M1, 8 | 2));  // lvr.q
    EXPECT_EQ(vector_bits(ctx, M1, 4), (B4{0xA6, 0xA7, 3, 4}));

    // Bit 0 selects the row form: register M1 | 32.
    set_vector_bits(ctx, M1 | 32, {5, 6, 7, 8});
    run(mem_word(61, 4, M1, 0x10 | 2 | 1));  // svr.q at 0x08800010, k = 0: all four lanes
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(memory.aot_load32(0x08800010 + 4 * i), 5 + i);
    run(mem_word(61, 4, M1, 0x20 | 1));  // svl.q at 0x08800020, k = 0: lane 3 only
    EXPECT_EQ(memory.aot_load32(0x08800020), 8u);
    EXPECT_EQ(memory.aot_load32(0x0880001C), 8u) << "left from the svr.q";
    // This covers the same four words as the svr.q above, from the other end. Both forms must
    // therefore agree on which lane belongs to which address.
    run(mem_word(61, 4, M1, 0x1C | 1));  // svl.q at 0x0880001C, k = 3: lanes 3..0 downwards
    EXPECT_EQ(memory.aot_load32(0x0880001C), 8u);
    EXPECT_EQ(memory.aot_load32(0x08800010), 5u);
    ::testing::internal::GetCapturedStderr();
    // 0xE4 is the identity swizzle: its two-bit fields, from the lowest, select lanes 0, 1, 2 and
    // 3.
    EXPECT_EQ(ctx.vfpu_ctrl[0], 0xE4u);
}

TEST_F(ExtraFixture, ExponentAndMantissaOperations) {
    ::testing::internal::CaptureStderr();
    set_vector(ctx, M0, {3.0f, 10.0f});
    set_vector_bits(ctx, M1, {2, 0});
    // The count is an integer, not a float, and replaces the exponent instead of adding to it: 3.0
    // is 1.5 * 2^1 and becomes 1.5 * 2^2 = 6.0, where adding would give 12.0.
    run(vfpu_word(24, 2, M2, M0, M1, 2));  // vsbn.p
    EXPECT_EQ(vector(ctx, M2, 2), (F4{6.0f, 10.0f, 0, 0}));
    set_vector(ctx, M0, {0.0f});
    run(vfpu_word(24, 2, M2, M0, M1, 1));
    EXPECT_EQ(vector_bits(ctx, M2, 1)[0], 0u);

    // The result is the binary exponent as a float: 8 = 2^3 gives 3.0 (0x40400000) and 0.25 = 2^-2
    // gives -2.0 (0xC0000000). Zero gives minus infinity.
    const struct {
        float in;
        std::uint32_t out;
    } lgb[] = {
        {8.0f, 0x40400000},
        {0.0f, 0xFF800000},
        {std::numeric_limits<float>::infinity(), 0x7F800000},
        {0.25f, 0xC0000000},
    };
    for (const auto& c : lgb) {
        set_vector(ctx, M0, {c.in});
        run(vfpu4_word(1, 23, S4, M0, 1));
        EXPECT_EQ(scalar_bits(ctx, S4), c.out) << "vlgb of " << c.in;
    }

    set_vector(ctx, M0, {-6.0f, 5.0f});
    run(vfpu4_word(1, 22, M2, M0, 2));  // vsbz.p
    // Lane 0 loses its sign and its exponent: -6.0 is -1.5 * 2^2 and leaves 1.5. Lane 1 is copied
    // as it is; the same step would have made 5.0 into 1.25.
    EXPECT_EQ(vector(ctx, M2, 2), (F4{1.5f, 5.0f, 0, 0}));
    set_vector_bits(ctx, M0, {0xFFC00000});
    run(vfpu4_word(1, 22, S4, M0, 1));
    EXPECT_EQ(scalar_bits(ctx, S4), 0xFFC00000u) << "a NaN is left alone";

    // vwbn: 1.5 (exponent 127) rebased to exponent 130 shifts the mantissa right by 3.
    set_vector(ctx, M0, {-1.5f});
    // Bits 16-23 hold the target exponent. With its implicit bit the mantissa of 1.5 is 0xC00000,
    // and shifted by 130 - 127 = 3 it is 0x180000, so the result is 0xC1180000 with the sign kept.
    run((52u << 26) | (3u << 24) | (130u << 16) | (M0 << 8) | S4);
    EXPECT_EQ(scalar_bits(ctx, S4), 0x80000000u | (130u << 23) | (0xC00000u >> 3 & 0x7FFFFFu));
    set_vector(ctx, M0, {0.0f});
    run((52u << 26) | (3u << 24) | (130u << 16) | (M0 << 8) | S4);
    // Zero has no mantissa bits to shift, so only the new exponent remains.
    EXPECT_EQ(scalar_bits(ctx, S4), 130u << 23);
    ::testing::internal::GetCapturedStderr();
}

TEST_F(ExtraFixture, DeterminantPackingAndSorting) {
    ::testing::internal::CaptureStderr();
    set_vector(ctx, M0, {1, 2});
    set_vector(ctx, M1, {3, 4});
    run(vfpu_word(25, 6, S4, M0, M1, 2));  // vdet.p
    EXPECT_EQ(scalar(ctx, S4), -2.0f);

    set_vector_bits(ctx, M0, {0x11000000, 0x22000000, 0x33000000, 0x44FFFFFF});
    run(vfpu4_word(1, 29, S4, M0, 4));  // vi2c.q
    // Each lane gives its top byte, lane 0 the lowest one. The lower bits are cut off, not
    // rounded: 0x44FFFFFF gives 0x44.
    EXPECT_EQ(scalar_bits(ctx, S4), 0x44332211u);

    set_vector_bits(ctx, M0, {0x7FFFFFFF, 0x80000000, 0x00018000});
    run(vfpu4_word(1, 30, M2, M0, 3));  // vi2us.t
    // Negative lanes clamp to 0 and the others are shifted right by 15: 0x7FFFFFFF gives 0xFFFF
    // and 0x00018000 gives 3. Two results share a word, the earlier lane in the low half.
    EXPECT_EQ(vector_bits(ctx, M2, 2), (B4{0x0000FFFF, 0x00000003, 0, 0}));

    set_vector_bits(ctx, M0, {0xF0F0F0F0, 0x12345678});
    run(vfpu4_word(2, 25, S4, M0, 2));  // vt4444.p
    // Each byte keeps its upper four bits, so 0x12345678 becomes 0x1357. Lane 0 fills the low half
    // of the result.
    EXPECT_EQ(scalar_bits(ctx, S4), 0x1357FFFFu);
    run(vfpu4_word(2, 26, S4, M0, 2));  // vt5551.p
    // The three lower bytes keep five bits each and the top byte keeps one. For 0x12345678 that is
    // 0x0F | 0x0A << 5 | 0x06 << 10 | 0 << 15 = 0x194F.
    EXPECT_EQ(scalar_bits(ctx, S4), 0x194FFBDEu);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    set_vector(ctx, M0, {4, 1, nan, 2});
    run(vfpu4_word(2, 0, M2, M0, 4));  // vsrt1: min/max of pairs, a NaN loses
    EXPECT_EQ(vector(ctx, M2, 4), (F4{1, 4, 2, 2}));
    set_vector(ctx, M0, {4, 1, 3, 2});
    // vsrt2 pairs the outer lanes 0 and 3 and the inner lanes 1 and 2, with the smaller value in
    // the lower lane.
    run(vfpu4_word(2, 1, M2, M0, 4));
    EXPECT_EQ(vector(ctx, M2, 4), (F4{2, 1, 3, 4}));
    // vsrt3 uses the neighbouring pairs of vsrt1, but puts the larger value first.
    run(vfpu4_word(2, 8, M2, M0, 4));
    EXPECT_EQ(vector(ctx, M2, 4), (F4{4, 1, 3, 2}));
    // vsrt4 uses the outer and inner pairs of vsrt2, again with the larger value first.
    run(vfpu4_word(2, 9, M2, M0, 4));
    EXPECT_EQ(vector(ctx, M2, 4), (F4{4, 3, 1, 2}));
    // Sums of lanes two apart come first, then their differences: 4 + 3, 1 + 2, 4 - 3, 1 - 2.
    run(vfpu4_word(2, 3, M2, M0, 4));  // vbfy2
    EXPECT_EQ(vector(ctx, M2, 4), (F4{7, 3, 1, -1}));
    run(vfpu4_word(2, 3, M2, M0, 2));  // two lanes: s2 and s3 read as 0
    EXPECT_EQ(vector(ctx, M2, 2), (F4{4, 1, 0, 0}));
    ::testing::internal::GetCapturedStderr();
}

TEST_F(ExtraFixture, RandomSeedAndControlRegisterMoves) {
    ::testing::internal::CaptureStderr();
    ctx.vpr[AllegrexContext::vfpu_scalar_index(S4)] = 0;
    // The seed is read from the register field that other operations use for their destination;
    // the results go to control registers 8 to 11.
    run(vfpu4_word(1, 0, S4, 0, 1));  // vrnds from the seed 0
    EXPECT_EQ(ctx.vfpu_ctrl[8], 0x9E3779B9u);
    EXPECT_EQ(ctx.vfpu_ctrl[9], 0x243F6A88u);
    EXPECT_EQ(ctx.vfpu_ctrl[10], 0xFFFFFFFFu);
    EXPECT_EQ(ctx.vfpu_ctrl[11], 0xB7E15162u);
    ctx.vpr[AllegrexContext::vfpu_scalar_index(S4)] = 1;
    run(vfpu4_word(1, 0, S4, 0, 1));
    // The subtraction wraps modulo 2^32, giving 0xAA2B34F3.
    EXPECT_EQ(ctx.vfpu_ctrl[9], 0x243F6A88u - 0x7A143595u);

    ctx.vfpu_ctrl[3] = 0x2A;
    set_prefixes(ctx, 0x1B, 0xE4, 0);
    run(vfpu4_word(2, 16, S4, 3, 1));  // vmfvc from control register 3
    EXPECT_EQ(scalar_bits(ctx, S4), 0x2Au);
    run(vfpu4_word(2, 16, S4, 20, 1));
    // Control register number 20 is out of range and reads as 0. S4 held 0x2A before, so the zero
    // was really written.
    EXPECT_EQ(scalar_bits(ctx, S4), 0u);
    EXPECT_EQ(ctx.vfpu_ctrl[0], 0x1Bu) << "the prefixes stay pending";

    ctx.vpr[AllegrexContext::vfpu_scalar_index(M2)] = 0x55;
    run(vfpu4_word(2, 17, 4, M2, 1));  // vmtvc into control register 4
    EXPECT_EQ(ctx.vfpu_ctrl[4], 0x55u);
    run(vfpu4_word(2, 17, 0, M2, 1));  // ... and into PFXS
    EXPECT_EQ(ctx.vfpu_ctrl[0], 0x55u);
    const AllegrexContext before = ctx;
    run(vfpu4_word(2, 17, 16, M2, 1));
    // A write to a control register number out of range, here 16, is dropped without touching the
    // context.
    EXPECT_EQ(std::memcmp(&before, &ctx, sizeof ctx), 0);
    ::testing::internal::GetCapturedStderr();
}

TEST_F(ExtraFixture, VectorLoadsAndStoresUseNoPrefixAndIgnoreAlignment) {
    ctx.gpr[4] = 0x08800102;  // the offset's low bits are cleared, the base's are not
    memory.aot_store32(0x08800102 + 0x10, 0x3F800000);
    // None of these prefixes is neutral, so a load or store that applied one would reorder or
    // alter the lanes checked below.
    set_prefixes(ctx, 0x1B, 0x1B, 0xF03);
    // lv.s: register rt | (bits 0-1) × 32; here 5 | 1 × 32 = 37.
    EXPECT_TRUE(execute_vfpu_memory(ctx, memory, 150, mem_word(50, 4, 5, 0x10 | 1)));
    EXPECT_EQ(scalar_bits(ctx, 37), 0x3F800000u);
    EXPECT_TRUE(execute_vfpu_memory(ctx, memory, 151, mem_word(58, 4, 5, 0x20 | 1)));
    EXPECT_EQ(memory.aot_load32(0x08800122), 0x3F800000u);

    set_vector_bits(ctx, M1 | 32, {1, 2, 3, 4});  // lv.q/sv.q: bit 0 selects the row form
    EXPECT_TRUE(execute_vfpu_memory(ctx, memory, 153, mem_word(62, 4, M1, 0x40 | 2 | 1)));
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(memory.aot_load32(0x08800142 + 4 * i), 1 + i);
    EXPECT_TRUE(execute_vfpu_memory(ctx, memory, 152, mem_word(54, 4, M2, 0x40)));
    EXPECT_EQ(vector_bits(ctx, M2, 4), (B4{1, 2, 3, 4}));
    EXPECT_EQ(ctx.vfpu_ctrl[2], 0xF03u) << "loads and stores leave the prefixes pending";

    // An instruction number that is not a vector load or store is reported by the return value,
    // not by an exception.
    EXPECT_FALSE(execute_vfpu_memory(ctx, memory, 139, 0));
    // Address 0 lies outside guest memory, so the load below has to fail before it writes a lane.
    ctx.gpr[4] = 0x00000000;
    EXPECT_THROW(execute_vfpu_memory(ctx, memory, 152, mem_word(54, 4, M2, 0)), Error);
    EXPECT_EQ(vector_bits(ctx, M2, 4), (B4{1, 2, 3, 4})) << "a failed load changes no lane";
}

}  // namespace
}  // namespace quorvex
