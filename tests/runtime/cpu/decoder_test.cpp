// The decoder's selection table, row by row: every kind number, every multi-mnemonic kind's names,
// the marker texts of unknown encodings, and the delay-slot and control-flow predicates.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/cpu/decoder.h"
#include "runtime/cpu/decoder_inline.h"

namespace quorvex {
namespace {

// The field helpers only shift and do not mask, so a value too wide for its field spills into the
// one above: rs(32) would change the opcode. Arguments must fit, 6 bits here and 5 bits in the
// register fields.
constexpr std::uint32_t op(std::uint32_t opcode) { return opcode << 26; }
constexpr std::uint32_t rs(std::uint32_t v) { return v << 21; }
// Often a selector rather than a register: regimm and vfpu4 choose the operation here. In the bvtl
// row the low two bits, 3, choose the branch form, and the 5 shifted by 18 fills the three bits
// above them without changing the kind.
constexpr std::uint32_t rt(std::uint32_t v) { return v << 16; }
constexpr std::uint32_t rd(std::uint32_t v) { return v << 11; }
// Besides shift amounts, this field picks the operation within opcode 31: with funct 32, sa(16)
// gives seb and sa(24) gives seh, while sa(0) is refused as allegrex0?.
constexpr std::uint32_t sa(std::uint32_t v) { return v << 6; }
// Opcode 0 with registers that make the word nonzero.
constexpr std::uint32_t special(std::uint32_t funct) { return rs(1) | rt(2) | rd(3) | funct; }
// The low 0x10 is just a nonzero branch offset; r alone decides which branch the word is.
constexpr std::uint32_t regimm(std::uint32_t r) { return op(1) | rs(4) | rt(r) | 0x10; }
// The format sits in the rs field. Formats 16 and 20 also need funct to select an operation, while
// the register moves (0, 2, 4, 6) are used with the default of 0.
constexpr std::uint32_t cop1(std::uint32_t fmt, std::uint32_t funct = 0) {
    return op(17) | rs(fmt) | rt(2) | rd(3) | funct;
}
// A three-bit selector in bits 23 to 25, the upper part of the rs field. With opcode 24, op3(1)
// gives vsub and op3(3) is not a known operation.
constexpr std::uint32_t op3(std::uint32_t v) { return v << 23; }
// VFPU size codes: bit 15 and bit 7.
constexpr std::uint32_t size_s = 0, size_p = 1u << 7, size_t3 = 1u << 15,
                        size_q = (1u << 15) | (1u << 7);
// The constant 0x0201 leaves bits 7 and 15 clear, so the operand size comes from size_q alone.
// Setting either bit there would change nothing for the quad size but would break a row that needs
// a smaller one.
constexpr std::uint32_t vfpu4(std::uint32_t fmt, std::uint32_t r) {
    return op(52) | rs(fmt) | rt(r) | size_q | 0x0201;
}
// The second argument starts at bit 16 and may be wider than four bits: vrot passes 0x11, which
// sets bits 16 and 20. Under op5 28 it separates the matrix operations, 0 for vmmov, 3 for vmidt,
// 6 for vmzero and 7 for vmone.
constexpr std::uint32_t vfpu6(std::uint32_t op5, std::uint32_t bits16_19 = 0) {
    return op(60) | rs(op5) | (bits16_19 << 16) | size_q | 0x0201;
}

// The kind is a plain number rather than an enumerator, so that renumbering the enum makes rows
// fail instead of silently following it.
struct Row {
    std::uint32_t word;
    std::uint32_t kind;
    const char* mnemonic;
};

// One table feeds four tests: the row check, the coverage check, the single-mnemonic check and the
// comparison with the inline decoder. It is built on the first call and then shared, so callers
// get a reference that stays valid.
const std::vector<Row>& table_rows() {
    // Rows run in kind order, with one row per name where a kind has several: addi and addiu are
    // both kind 1. Near misses are kept on purpose, since one field can change the result:
    // 0x00200002 has rs = 1 and is rotr, while the same funct with rs = 2 is srl. Likewise
    // 0x00000046 has sa = 1 and is rotrv, while special(6) has sa = 0 and is srlv.
    static const std::vector<Row> rows = {
        {0x00000000, 0, "nop"},
        {op(8) | rs(1) | rt(2) | 5, 1, "addi"},
        {op(9) | rs(1) | rt(2) | 5, 1, "addiu"},
        {op(10) | rt(2) | 5, 2, "slti"},
        {op(11) | rt(2) | 5, 3, "sltiu"},
        {op(12) | rt(2) | 5, 4, "andi"},
        {op(13) | rt(2) | 5, 5, "ori"},
        {op(14) | rt(2) | 5, 6, "xori"},
        {op(15) | rt(2) | 5, 7, "lui"},
        {special(32), 8, "add"},
        {special(33), 9, "addu"},
        {special(34), 10, "sub"},
        {special(35), 11, "subu"},
        {special(36), 12, "and"},
        {special(37), 13, "or"},
        {special(38), 14, "xor"},
        {special(39), 15, "nor"},
        {special(42), 16, "slt"},
        {special(43), 17, "sltu"},
        {special(44), 18, "max"},
        {special(45), 19, "min"},
        {special(10), 20, "movz"},
        {special(11), 21, "movn"},
        {rt(2) | rd(3) | sa(4), 22, "sll"},
        {0x00000042, 23, "srl"},
        {rs(2) | rt(2) | rd(3) | sa(4) | 2, 23, "srl"},  // only rs = 1 selects rotr
        {rt(2) | rd(3) | sa(4) | 3, 24, "sra"},
        {0x00200002, 25, "rotr"},
        {special(4), 26, "sllv"},
        {special(6), 27, "srlv"},
        {special(7), 28, "srav"},
        {0x00000046, 29, "rotrv"},
        {special(22), 30, "clz"},
        {special(23), 31, "clo"},
        {op(31) | rs(1) | rt(2) | rd(7) | sa(0) | 0, 32, "ext"},
        {op(31) | rs(1) | rt(2) | rd(7) | sa(4) | 4, 33, "ins"},
        {op(31) | rt(2) | rd(3) | sa(16) | 32, 34, "seb"},
        {op(31) | rt(2) | rd(3) | sa(24) | 32, 35, "seh"},
        {op(31) | rt(2) | rd(3) | sa(20) | 32, 36, "bitrev"},
        {op(31) | rt(2) | rd(3) | sa(2) | 32, 37, "wsbh"},
        {op(31) | rt(2) | rd(3) | sa(3) | 24, 38, "wsbw"},
        {0x0000000F, 39, "sync"},
        {op(35) | rs(29) | rt(2), 40, "lw"},
        {op(34) | rs(29) | rt(2), 41, "lwl"},
        {op(38) | rs(29) | rt(2), 42, "lwr"},
        {op(43) | rs(29) | rt(2), 43, "sw"},
        {op(42) | rs(29) | rt(2), 44, "swl"},
        {op(46) | rs(29) | rt(2), 45, "swr"},
        {op(33) | rs(29) | rt(2), 46, "lh"},
        {op(37) | rs(29) | rt(2), 47, "lhu"},
        {op(41) | rs(29) | rt(2), 48, "sh"},
        {op(32) | rs(29) | rt(2), 49, "lb"},
        {op(36) | rs(29) | rt(2), 50, "lbu"},
        {op(40) | rs(29) | rt(2), 51, "sb"},
        {op(49) | rs(29) | rt(2), 52, "lwc1"},
        {op(57) | rs(29) | rt(2), 53, "swc1"},
        {op(47) | rs(29) | rt(2), 54, "cache"},
        {op(4) | rs(1) | rt(2) | 3, 55, "beq"},
        {op(5) | rs(1) | rt(2) | 3, 56, "bne"},
        {op(20) | rs(1) | rt(2) | 3, 57, "beql"},
        {op(21) | rs(1) | rt(2) | 3, 58, "bnel"},
        {op(6) | rs(1) | 3, 59, "blez"},
        {op(7) | rs(1) | 3, 60, "bgtz"},
        {op(22) | rs(1) | 3, 61, "blezl"},
        {op(23) | rs(1) | 3, 62, "bgtzl"},
        {regimm(0), 63, "bltz"},
        {regimm(1), 64, "bgez"},
        {regimm(2), 65, "bltzl"},
        {regimm(3), 66, "bgezl"},
        {regimm(16), 67, "bltzal"},
        {regimm(17), 68, "bgezal"},
        {regimm(18), 69, "bltzall"},
        {regimm(19), 70, "bgezall"},
        {op(2) | 0x100, 71, "j"},
        {op(3) | 0x100, 72, "jal"},
        {rs(31) | 8, 73, "jr"},
        {rs(25) | rd(31) | 9, 74, "jalr"},
        {rd(2) | 16, 75, "mfhi"},
        {rd(2) | 18, 76, "mflo"},
        {rs(2) | 17, 77, "mthi"},
        {rs(2) | 19, 78, "mtlo"},
        {special(24), 79, "mult"},
        {special(25), 80, "multu"},
        {special(26), 81, "div"},
        {special(27), 82, "divu"},
        {special(28), 83, "madd"},
        {special(29), 84, "maddu"},
        {special(46), 85, "msub"},
        {special(47), 86, "msubu"},
        {cop1(0), 87, "mfc1"},
        {cop1(4), 88, "mtc1"},
        {cop1(2), 89, "cfc1"},
        {cop1(6), 90, "ctc1"},
        {cop1(16, 0), 91, "add.s"},
        {cop1(16, 1), 92, "sub.s"},
        {cop1(16, 2), 93, "mul.s"},
        {cop1(16, 3), 94, "div.s"},
        {cop1(16, 4), 95, "sqrt.s"},
        {cop1(16, 5), 96, "abs.s"},
        {cop1(16, 6), 97, "mov.s"},
        {cop1(16, 7), 98, "neg.s"},
        {cop1(16, 12), 99, "round.w.s"},
        {cop1(16, 13), 100, "trunc.w.s"},
        {cop1(16, 14), 101, "ceil.w.s"},
        {cop1(16, 15), 102, "floor.w.s"},
        {cop1(16, 36), 103, "cvt.w.s"},
        {cop1(20, 32), 104, "cvt.s.w"},
        {cop1(16, 0x30), 105, "c.f.s"},
        {cop1(16, 0x32), 105, "c.eq.s"},
        {cop1(16, 0x3C), 105, "c.lt.s"},
        {cop1(16, 0x3E), 105, "c.le.s"},
        {op(17) | rs(8) | rt(0) | 4, 106, "bc1f"},
        {op(17) | rs(8) | rt(1) | 4, 107, "bc1t"},
        {op(17) | rs(8) | rt(2) | 4, 108, "bc1fl"},
        {op(17) | rs(8) | rt(3) | 4, 109, "bc1tl"},
        {op(18) | rs(8) | rt(0) | 4, 110, "bvf"},
        {op(18) | rs(8) | rt(1) | 4, 111, "bvt"},
        {op(18) | rs(8) | rt(2) | 4, 112, "bvfl"},
        {op(18) | rs(8) | rt(3) | (5u << 18) | 4, 113, "bvtl"},
        {op(18) | rs(3) | rt(2) | 0x21, 114, "mfv"},
        {op(18) | rs(7) | rt(2) | 0x21, 115, "mtv"},
        {0xDC0000E4, 116, "vpfxs"},
        {0xDC8000E4, 116, "vpfxs"},
        {0xDD0000E4, 116, "vpfxt"},
        {0xDE000000, 116, "vpfxd"},
        {0xDE800F00, 116, "vpfxd"},
        {0xDF000001, 117, "viim.s"},
        {0xDF803C00, 118, "vfim.s"},
        {vfpu4(1, 19), 119, "vh2f"},
        {vfpu4(1, 18), 120, "vf2h"},
        {vfpu4(16, 1), 121, "vf2in"},
        {vfpu4(17, 1), 121, "vf2iz"},
        {vfpu4(18, 1), 121, "vf2iu"},
        {vfpu4(19, 1), 121, "vf2id"},
        {vfpu4(20, 8), 122, "vi2f"},
        {vfpu4(1, 24), 123, "vuc2i"},
        {vfpu4(1, 25), 123, "vc2i"},
        {vfpu4(1, 26), 123, "vus2i"},
        {vfpu4(1, 27), 123, "vs2i"},
        {vfpu4(1, 28), 124, "vi2uc"},
        {vfpu4(1, 31), 124, "vi2s"},
        {vfpu4(1, 1), 125, "vrndi"},
        {vfpu4(1, 2), 125, "vrndf1"},
        {vfpu4(1, 3), 125, "vrndf2"},
        {vfpu4(2, 27), 126, "vt5650"},
        {vfpu6(28, 3), 127, "vmidt"},
        {vfpu6(28, 0), 128, "vmmov"},
        {vfpu6(28, 6), 129, "vmzero"},
        {vfpu6(28, 7), 129, "vmone"},
        {vfpu4(0, 3), 130, "vidt"},
        {vfpu4(3, 5), 131, "vcst"},
        {vfpu4(2, 4), 132, "vocp"},
        {vfpu4(2, 6), 133, "vfad"},
        {vfpu4(2, 7), 133, "vavg"},
        {vfpu6(29, 0x11), 134, "vrot"},
        {vfpu6(4), 135, "vtfm"},
        {vfpu6(15), 135, "vtfm"},
        {vfpu4(0, 6), 136, "vzero"},
        {vfpu4(0, 7), 136, "vone"},
        {op(24) | op3(0) | size_q, 137, "vadd"},
        {op(24) | op3(1) | size_q, 137, "vsub"},
        {op(24) | op3(7) | size_q, 137, "vdiv"},
        {op(25) | op3(0) | size_q, 137, "vmul"},
        {op(25) | op3(2) | size_t3, 138, "vscl"},
        {op(25) | op3(1) | size_q, 139, "vdot"},
        {op(25) | op3(4) | size_q, 140, "vhdp"},
        {op(27) | op3(0) | size_q | 2, 141, "vcmp"},
        {op(27) | op3(2) | size_q, 142, "vmin"},
        {op(27) | op3(3) | size_q, 142, "vmax"},
        {op(27) | op3(5) | size_q, 143, "vscmp"},
        {op(27) | op3(6) | size_q, 143, "vsge"},
        {op(27) | op3(7) | size_q, 143, "vslt"},
        {vfpu4(21, 0), 144, "vcmovt"},
        {vfpu4(21, 8 | 6), 144, "vcmovf"},
        {vfpu4(0, 0), 145, "vmov"},
        {vfpu4(0, 1), 145, "vabs"},
        {vfpu4(0, 2), 145, "vneg"},
        {vfpu4(0, 4), 145, "vsat0"},
        {vfpu4(0, 5), 145, "vsat1"},
        {vfpu4(0, 16), 145, "vrcp"},
        {vfpu4(0, 17), 145, "vrsq"},
        {vfpu4(0, 18), 145, "vsin"},
        {vfpu4(0, 19), 145, "vcos"},
        {vfpu4(0, 20), 145, "vexp2"},
        {vfpu4(0, 21), 145, "vlog2"},
        {vfpu4(0, 22), 145, "vsqrt"},
        {vfpu4(0, 23), 145, "vasin"},
        {vfpu4(0, 24), 145, "vnrcp"},
        {vfpu4(0, 26), 145, "vnsin"},
        {vfpu4(0, 28), 145, "vrexp2"},
        {vfpu6(0), 146, "vmmul"},
        {vfpu6(3), 146, "vmmul"},
        {vfpu6(16), 147, "vmscl"},
        {op(60) | rs(20) | size_t3, 148, "vcrsp"},
        {op(60) | rs(23) | size_q, 148, "vqmul"},
        {op(60) | rs(20) | size_p, 148, "vcrsp/vqmul"},
        {op(25) | op3(5) | size_t3, 149, "vcrs.t"},
        {op(50) | rs(29) | rt(1), 150, "lv.s"},
        {op(58) | rs(29) | rt(1), 151, "sv.s"},
        {op(54) | rs(29) | rt(1), 152, "lv.q"},
        {op(62) | rs(29) | rt(1), 153, "sv.q"},
        {vfpu4(2, 10), 154, "vsgn"},
        {vfpu4(2, 5), 155, "vsocp"},
        {vfpu4(2, 2), 156, "vbfy1"},
        {0x0000000C, 157, "syscall"},
        {0x0000000D, 158, "break"},
        {0xFFFF040D, 159, "vflush"},
        {op(63), 159, "vflush"},
        // Words the decoder does not know: the marker of the group that refused them.
        {op(24) | op3(3) | size_q, 161, "vfpu0"},
        {op(25) | op3(5) | size_q, 161, "vfpu1"},
        {op(25) | op3(3) | size_q, 161, "vfpu1"},
        {op(27) | op3(1) | size_q, 161, "vfpu3"},
        {op(27) | op3(4) | size_q, 161, "vfpu3"},
        {op(18) | rs(0) | rt(1), 161, "cop2/vfpu"},
        {vfpu4(0, 8), 161, "vfpu4"},
        {vfpu4(1, 20), 161, "vfpu4"},
        {vfpu4(2, 20), 161, "vfpu4"},
        {vfpu4(22, 0), 161, "vfpu4"},
        {vfpu6(28, 1), 161, "vfpu-matrix1"},
        {vfpu6(24), 161, "vfpu6"},
        {vfpu6(31), 161, "vfpu6"},
        {special(1), 162, "special?"},
        {special(63), 162, "special?"},
        {regimm(4), 162, "regimm?"},
        {cop1(16, 0x20), 162, "cop1.s?"},
        {cop1(1), 162, "cop1?"},
        {cop1(20, 33), 162, "cop1?"},
        {op(31) | rt(2) | rd(3) | sa(0) | 32, 162, "allegrex0?"},
        {op(31) | rt(2) | rd(3) | 1, 162, "special3?"},
        {op(16) | 1, 162, "unknown"},
        {op(28) | 2, 162, "unknown"},
        {op(51) | 2, 162, "unknown"},
    };
    return rows;
}

TEST(Decoder, EveryTableRowDecodesToItsKindAndMnemonic) {
    for (const Row& row : table_rows()) {
        const DecodedInstruction d = decode_allegrex(row.word);
        EXPECT_EQ(kind_number(d.kind), row.kind) << std::hex << row.word << " " << row.mnemonic;
        EXPECT_EQ(d.mnemonic, row.mnemonic) << std::hex << row.word;
        // Both entry points must give the same kind and name. The inline decoder is compared with
        // classify_allegrex only, so this check is what ties decode_allegrex to it as well.
        const InstructionClass cls = classify_allegrex(row.word);
        EXPECT_EQ(cls.kind, d.kind);
        EXPECT_EQ(cls.mnemonic, d.mnemonic);
    }
}

TEST(Decoder, RowsCoverEveryKindNumber) {
    std::set<std::uint32_t> seen;
    for (const Row& row : table_rows()) seen.insert(row.kind);
    // Runs over the whole enum, so a kind added without a row in the table fails here. The unknown
    // kinds 161 and 162 need rows as well.
    for (std::uint32_t k = 0; k < instruction_kind_count; ++k) {
        if (k == kind_number(InstructionKind::extra)) continue;  // its own test below
        EXPECT_TRUE(seen.count(k)) << "no row decodes to kind " << k;
    }
}

// Extra instructions are recognised before anything else, whole opcodes included.
TEST(Decoder, ExtraInstructionsComeFirst) {
    // In the unaligned quad opcodes bit 1 tells the two forms apart: an offset of 8 gives lvl.q,
    // and 8 | 2 gives lvr.q. The VFPU entries share their opcodes with ordinary kinds: under
    // opcode 24, op3(2) is the extra vsbn while op3(0) is the plain vadd.
    const struct {
        std::uint32_t word;
        const char* name;
    } rows[] = {
        {op(48) | rs(4) | rt(5) | 8, "ll"},
        {op(56) | rs(4) | rt(5) | 8, "sc"},
        {op(53) | rs(4) | rt(1) | 8, "lvl.q"},
        {op(53) | rs(4) | rt(1) | 8 | 2, "lvr.q"},
        {op(61) | rs(4) | rt(1) | 8, "svl.q"},
        {op(61) | rs(4) | rt(1) | 8 | 2, "svr.q"},
        {op(24) | op3(2) | size_s, "vsbn"},
        {op(25) | op3(6) | size_p, "vdet"},
        {vfpu4(24, 0), "vwbn"},
        {vfpu4(1, 0), "vrnds"},
        {vfpu4(1, 22), "vsbz"},
        {vfpu4(2, 3), "vbfy2"},
        {vfpu4(2, 26), "vt5551"},
    };
    for (const auto& row : rows) {
        const DecodedInstruction d = decode_allegrex(row.word);
        EXPECT_EQ(d.kind, InstructionKind::extra) << row.name;
        EXPECT_EQ(d.mnemonic, row.name);
    }
    // Every word of the linked-load and unaligned-quad opcodes, never a plain load or store.
    for (std::uint32_t opcode : {48u, 53u, 56u, 61u}) {
        // The low values try all four settings of the bottom two bits, then a full 16-bit offset,
        // then all 26 bits below the opcode. None of them may lead away from the extra kind, so
        // the opcode alone must decide.
        for (std::uint32_t low : {0u, 1u, 2u, 3u, 0xFFFFu, 0x03FFFFFFu}) {
            EXPECT_EQ(decode_allegrex(op(opcode) | low).kind, InstructionKind::extra)
                << opcode << " " << low;
        }
    }
}

TEST(Decoder, FieldsAreFilledForEveryKind) {
    // All ones shows the width of each field: five bits give 31, the immediate gives 0xFFFF and
    // the target gives 26 bits. The immediate is stored without sign extension; otherwise it would
    // read 0xFFFFFFFF.
    const DecodedInstruction d = decode_allegrex(0xFFFFFFFF);  // vflush, fields all ones
    EXPECT_EQ(d.kind, InstructionKind::vflush);
    EXPECT_EQ(d.word, 0xFFFFFFFFu);
    EXPECT_EQ(d.rs, 31u);
    EXPECT_EQ(d.rt, 31u);
    EXPECT_EQ(d.rd, 31u);
    EXPECT_EQ(d.sa, 31u);
    EXPECT_EQ(d.imm, 0xFFFFu);
    EXPECT_EQ(d.target, 0x03FFFFFFu);

    // Distinct values per field catch swapped shifts: bits 21 to 25 hold 9, bits 16 to 20 hold 10,
    // bits 11 to 15 hold 11 and bits 6 to 10 hold 2. The opcode is 0, so the 26-bit target equals
    // the whole word. Fields that srl does not use, such as target, must be filled all the same.
    const DecodedInstruction r = decode_allegrex(0x012A5882);  // srl t3, t2, 2 with rs = 9
    EXPECT_EQ(r.rs, 9u);
    EXPECT_EQ(r.rt, 10u);
    EXPECT_EQ(r.rd, 11u);
    EXPECT_EQ(r.sa, 2u);
    EXPECT_EQ(r.imm, 0x5882u);
    EXPECT_EQ(r.target, 0x012A5882u);
}

TEST(Decoder, DelaySlotAndControlFlowFollowTheKindRanges) {
    for (std::uint32_t k = 0; k < instruction_kind_count; ++k) {
        // Only the kind is set, without a word to match it, so the predicates have to answer from
        // the kind alone.
        DecodedInstruction d;
        d.kind = static_cast<InstructionKind>(k);
        // The first range is beq to jalr, the second bc1f to bvtl. Both ends are inclusive, and a
        // branch kind numbered outside them would fail this test.
        const bool branch = (k >= 55 && k <= 74) || (k >= 106 && k <= 113);
        EXPECT_EQ(d.has_delay_slot(), branch) << k;
        EXPECT_EQ(d.is_control_flow(), branch || k == 157) << k;
    }
    // The same predicates on decoded words. syscall leaves the straight line of code but has no
    // delay slot, so the two predicates are not interchangeable; break counts as neither.
    const DecodedInstruction syscall = decode_allegrex(0x0000000C);
    EXPECT_FALSE(syscall.has_delay_slot());
    EXPECT_TRUE(syscall.is_control_flow());
    const DecodedInstruction brk = decode_allegrex(0x0000000D);
    EXPECT_FALSE(brk.has_delay_slot());
    EXPECT_FALSE(brk.is_control_flow());
    EXPECT_TRUE(decode_allegrex(op(18) | rs(8) | rt(3) | 4).has_delay_slot());  // bvtl
    EXPECT_FALSE(decode_allegrex(vfpu4(0, 0)).is_control_flow());               // vmov
}

// The kind numbers are data that translated code and tools keep: each number names the same
// kind as it always has.
TEST(InstructionTable, EveryNumberKeepsItsKind) {
    // The position in this list is the kind number: cache is entry 54 and beq entry 55. These are
    // enumerator names, not mnemonics, hence and_ and break_ with an underscore, and single
    // entries such as varith for a kind with many mnemonics. Inserting a kind in the middle shifts
    // each later entry and fails the loop below.
    static constexpr std::string_view names[] = {
        "nop",       "addiu",     "slti",    "sltiu",      "andi",        "ori",
        "xori",      "lui",       "add",     "addu",       "sub",         "subu",
        "and_",      "or_",       "xor_",    "nor",        "slt",         "sltu",
        "max",       "min",       "movz",    "movn",       "sll",         "srl",
        "sra",       "rotr",      "sllv",    "srlv",       "srav",        "rotrv",
        "clz",       "clo",       "ext",     "ins",        "seb",         "seh",
        "bitrev",    "wsbh",      "wsbw",    "sync",       "lw",          "lwl",
        "lwr",       "sw",        "swl",     "swr",        "lh",          "lhu",
        "sh",        "lb",        "lbu",     "sb",         "lwc1",        "swc1",
        "cache",     "beq",       "bne",     "beql",       "bnel",        "blez",
        "bgtz",      "blezl",     "bgtzl",   "bltz",       "bgez",        "bltzl",
        "bgezl",     "bltzal",    "bgezal",  "bltzall",    "bgezall",     "j",
        "jal",       "jr",        "jalr",    "mfhi",       "mflo",        "mthi",
        "mtlo",      "mult",      "multu",   "div",        "divu",        "madd",
        "maddu",     "msub",      "msubu",   "mfc1",       "mtc1",        "cfc1",
        "ctc1",      "add_s",     "sub_s",   "mul_s",      "div_s",       "sqrt_s",
        "abs_s",     "mov_s",     "neg_s",   "round_w_s",  "trunc_w_s",   "ceil_w_s",
        "floor_w_s", "cvt_w_s",   "cvt_s_w", "c_cond_s",   "bc1f",        "bc1t",
        "bc1fl",     "bc1tl",     "bvf",     "bvt",        "bvfl",        "bvtl",
        "mfv",       "mtv",       "vpfx",    "viim_s",     "vfim_s",      "vh2f",
        "vf2h",      "vf2i",      "vi2f",    "vx2i",       "vi2x",        "vrnd",
        "vt5650",    "vmidt",     "vmmov",   "vmzero_one", "vidt",        "vcst",
        "vocp",      "vfad_vavg", "vrot",    "vtfm",       "vzero_one",   "varith",
        "vscl",      "vdot",      "vhdp",    "vcmp",       "vminmax",     "vcompare3",
        "vcmov",     "vunary",    "vmmul",   "vmscl",      "vcross_quat", "vcrs_t",
        "lv_s",      "sv_s",      "lv_q",    "sv_q",       "vsgn",        "vsocp",
        "vbfy1",     "syscall",   "break_",  "vflush",     "extra",       "vfpu_unsupported",
        "unknown",
    };
    // The list and the enum must have the same length, or the loop below would read past the end
    // of names. Adding a kind therefore stops the build until this list is extended.
    static_assert(std::size(names) == 163);
    static_assert(instruction_kind_count == 163);
    // These pin the ends of the two branch ranges and the extra kind at compile time, the same
    // numbers the tests in this file use as bare literals.
    static_assert(kind_number(InstructionKind::beq) == 55);
    static_assert(kind_number(InstructionKind::jalr) == 74);
    static_assert(kind_number(InstructionKind::bc1f) == 106);
    static_assert(kind_number(InstructionKind::bvtl) == 113);
    static_assert(kind_number(InstructionKind::extra) == 160);
    for (std::uint32_t k = 0; k < instruction_kind_count; ++k) {
        EXPECT_EQ(kind_name(static_cast<InstructionKind>(k)), names[k]) << k;
    }
    // One past the last kind must give an empty name rather than read beyond the table.
    EXPECT_EQ(kind_name(static_cast<InstructionKind>(instruction_kind_count)), "");
}

// The properties other code asked by number range before the table had them.
TEST(InstructionTable, FlagsMatchTheKindsTheyAlwaysMeant) {
    using Ranges = std::initializer_list<std::pair<std::uint32_t, std::uint32_t>>;
    // Membership in a list of ranges that include both ends, so a single kind is written as a pair
    // of equal numbers, such as {72, 72} for jal.
    auto in = [](std::uint32_t k, Ranges ranges) {
        for (const auto& [first, last] : ranges)
            if (k >= first && k <= last) return true;
        return false;
    };
    // Goes two numbers past the last kind. No range below contains 163 or 164, so each flag query
    // must answer false for a number outside the table.
    for (std::uint32_t k = 0; k < instruction_kind_count + 2; ++k) {
        const auto kind = static_cast<InstructionKind>(k);
        // Kinds 71 to 74 (j, jal, jr, jalr) are left out: they have a delay slot but jump
        // unconditionally.
        EXPECT_EQ(kind_is_conditional_branch(kind), in(k, {{55, 70}, {106, 113}})) << k;
        // The likely forms, which on MIPS skip the delay slot when the branch is not taken. They
        // come in pairs after the ordinary forms: beq and bne are 55 and 56, beql and bnel are 57
        // and 58.
        EXPECT_EQ(kind_is_likely(kind),
                  in(k, {{57, 58}, {61, 62}, {65, 66}, {69, 70}, {108, 109}, {112, 113}}))
            << k;
        // The four regimm branches that store a return address, then jal and jalr. Their
        // neighbours j (71) and jr (73) do not link, so 72 to 74 cannot be written as one range.
        EXPECT_EQ(kind_links(kind), in(k, {{67, 70}, {72, 72}, {74, 74}})) << k;
        // extra (160) sits right before these two but is a recognised kind, so it must not count
        // as unknown.
        EXPECT_EQ(kind_is_unknown(kind), in(k, {{161, 162}})) << k;
        EXPECT_EQ(kind_has(kind, kind_flag::extra), k == 160) << k;
        EXPECT_EQ(kind_has_delay_slot(kind), kind_has(kind, kind_flag::delay_slot)) << k;
        EXPECT_EQ(kind_is_control_flow(kind), kind_has(kind, kind_flag::control_flow)) << k;
    }
}

// A kind's one mnemonic is the name the decoder gives every word of that kind.
TEST(InstructionTable, SingleMnemonicsAgreeWithTheDecoder) {
    std::set<std::uint32_t> checked;
    for (const Row& row : table_rows()) {
        const InstructionClass cls = classify_allegrex(row.word);
        const std::string_view mnemonic = kind_mnemonic(cls.kind);
        // A kind with several names has to report an empty mnemonic and is skipped. If varith
        // answered vadd, the vsub row of the same kind would fail the comparison below.
        if (mnemonic.empty()) continue;
        EXPECT_EQ(cls.mnemonic, mnemonic) << std::hex << row.word;
        checked.insert(kind_number(cls.kind));
    }
    // Guards against a test that passes by skipping: if kind_mnemonic returned nothing for too
    // many kinds, the loop would compare little. The set counts distinct kinds, not rows.
    EXPECT_GT(checked.size(), 120u);
}

// Decoding is total: no word throws, and unknown words always carry a marker text.
TEST(Decoder, EveryOpcodeAndFunctDecodesWithAName) {
    for (std::uint32_t opcode = 0; opcode < 64; ++opcode) {
        for (std::uint32_t low = 0; low < (1u << 12); ++low) {
            // Each of the 4096 values of low is placed twice: in bits 14 to 25, where the register
            // and selector fields are, and in bits 0 to 11, where funct and sa are. With low =
            // 0x41 the part below the opcode is 0x00104041. Bits 12 and 13 stay zero.
            const std::uint32_t word = op(opcode) | (low << 14) | (low & 0x3F) | ((low >> 6) << 6);
            const DecodedInstruction d = decode_allegrex(word);
            EXPECT_FALSE(d.mnemonic.empty()) << std::hex << word;
            // A kind outside the enum would make lookups by kind number meaningless, so the range
            // is checked for unknown words too.
            EXPECT_LT(kind_number(d.kind), instruction_kind_count);
        }
    }
}

// The interpreter's inline decoder must agree with the complete one on every word.
TEST(Decoder, InlineDecoderAgreesWithTheCompleteOne) {
    // A fixed seed makes each run test the same words, so a failure can be repeated. It must not
    // be zero, because the shift and xor steps below would then yield zero forever.
    std::uint32_t state = 0x12345678;
    auto check = [](std::uint32_t word) {
        const InstructionClass full = classify_allegrex(word);
        const InstructionClass fast = classify_allegrex_inline(word);
        EXPECT_EQ(fast.kind, full.kind) << std::hex << word;
        EXPECT_EQ(fast.mnemonic, full.mnemonic) << std::hex << word;
    };
    // The table goes first because random words rarely hit encodings that need exact bits, such as
    // nop, which is the single word 0.
    for (const Row& row : table_rows()) check(row.word);
    for (std::uint32_t opcode = 0; opcode < 64; ++opcode) {
        for (std::uint32_t i = 0; i < 20000; ++i) {
            // One xorshift step on 32 unsigned bits. The state carries over from one opcode to the
            // next, so they do not all get the same sequence of low bits.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            // The mask drops the top six random bits, so the opcode is the one from the outer loop
            // and each of the 64 gets its full 20000 words.
            check(op(opcode) | (state & 0x03FFFFFF));
        }
    }
}

}  // namespace
}  // namespace quorvex
