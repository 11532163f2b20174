#pragma once
// Allegrex instruction decoding: one 32-bit guest word to its operation kind, raw fields and name.
// The interpreter and program analysis decode guest code through here.

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvex {

// Operation kinds. The numbers are fixed: tools and tests name ranges of them (the base branches
// and jumps are 55-74, the FPU and VFPU condition branches 106-113). Where one kind covers several
// mnemonics, the executor tells them apart by the word's bits.
enum class InstructionKind : std::uint32_t {
    nop = 0, addiu = 1, slti = 2, sltiu = 3, andi = 4, ori = 5, xori = 6, lui = 7,
    add = 8, addu = 9, sub = 10, subu = 11, and_ = 12, or_ = 13, xor_ = 14, nor = 15,
    slt = 16, sltu = 17, max = 18, min = 19, movz = 20, movn = 21,
    sll = 22, srl = 23, sra = 24, rotr = 25, sllv = 26, srlv = 27, srav = 28, rotrv = 29,
    clz = 30, clo = 31, ext = 32, ins = 33, seb = 34, seh = 35, bitrev = 36, wsbh = 37, wsbw = 38,
    sync = 39,
    lw = 40, lwl = 41, lwr = 42, sw = 43, swl = 44, swr = 45, lh = 46, lhu = 47, sh = 48,
    lb = 49, lbu = 50, sb = 51, lwc1 = 52, swc1 = 53, cache = 54,
    beq = 55, bne = 56, beql = 57, bnel = 58, blez = 59, bgtz = 60, blezl = 61, bgtzl = 62,
    bltz = 63, bgez = 64, bltzl = 65, bgezl = 66, bltzal = 67, bgezal = 68, bltzall = 69,
    bgezall = 70, j = 71, jal = 72, jr = 73, jalr = 74,
    mfhi = 75, mflo = 76, mthi = 77, mtlo = 78, mult = 79, multu = 80, div = 81, divu = 82,
    madd = 83, maddu = 84, msub = 85, msubu = 86,
    mfc1 = 87, mtc1 = 88, cfc1 = 89, ctc1 = 90,
    add_s = 91, sub_s = 92, mul_s = 93, div_s = 94, sqrt_s = 95, abs_s = 96, mov_s = 97,
    neg_s = 98, round_w_s = 99, trunc_w_s = 100, ceil_w_s = 101, floor_w_s = 102,
    cvt_w_s = 103, cvt_s_w = 104, c_cond_s = 105,
    bc1f = 106, bc1t = 107, bc1fl = 108, bc1tl = 109, bvf = 110, bvt = 111, bvfl = 112, bvtl = 113,
    mfv = 114, mtv = 115, vpfx = 116, viim_s = 117, vfim_s = 118, vh2f = 119, vf2h = 120,
    vf2i = 121, vi2f = 122, vx2i = 123, vi2x = 124, vrnd = 125, vt5650 = 126, vmidt = 127,
    vmmov = 128, vmzero_one = 129, vidt = 130, vcst = 131, vocp = 132, vfad_vavg = 133,
    vrot = 134, vtfm = 135, vzero_one = 136, varith = 137, vscl = 138, vdot = 139, vhdp = 140,
    vcmp = 141, vminmax = 142, vcompare3 = 143, vcmov = 144, vunary = 145, vmmul = 146,
    vmscl = 147, vcross_quat = 148, vcrs_t = 149, lv_s = 150, sv_s = 151, lv_q = 152,
    sv_q = 153, vsgn = 154, vsocp = 155, vbfy1 = 156, syscall = 157, break_ = 158,
    vflush = 159, extra = 160, vfpu_unsupported = 161, unknown = 162,
};

inline constexpr std::uint32_t instruction_kind_count = 163;

constexpr std::uint32_t kind_number(InstructionKind kind) {
    return static_cast<std::uint32_t>(kind);
}

// Branches and jumps of the base set, and the FPU/VFPU condition branches.
constexpr bool kind_has_delay_slot(InstructionKind kind) {
    const std::uint32_t k = kind_number(kind);
    return (k >= 55 && k <= 74) || (k >= 106 && k <= 113);
}

constexpr bool kind_is_control_flow(InstructionKind kind) {
    return kind_has_delay_slot(kind) || kind == InstructionKind::syscall;
}

struct DecodedInstruction {
    InstructionKind kind = InstructionKind::unknown;
    std::uint32_t word = 0;
    std::uint32_t rs = 0;      // bits 21-25
    std::uint32_t rt = 0;      // bits 16-20
    std::uint32_t rd = 0;      // bits 11-15
    std::uint32_t sa = 0;      // bits 6-10
    std::uint16_t imm = 0;     // bits 0-15, sign-extended by users where the immediate is signed
    std::uint32_t target = 0;  // bits 0-25
    std::string mnemonic;      // name, or a marker text for words the decoder does not know

    bool has_delay_slot() const { return kind_has_delay_slot(kind); }
    bool is_control_flow() const { return kind_is_control_flow(kind); }
};

// Kind and name of one word without building any text; the name views static storage.
struct InstructionClass {
    InstructionKind kind;
    std::string_view mnemonic;
};

// Never fails: words it does not know give kind 161 or 162 with a marker mnemonic.
DecodedInstruction decode_allegrex(std::uint32_t word);

// The same classification without the owned text (the interpreter's per-instruction path).
InstructionClass classify_allegrex(std::uint32_t word);

inline InstructionKind decode_allegrex_kind(std::uint32_t word) {
    return classify_allegrex(word).kind;
}

// VFPU vector size code of a word: 0 .s, 1 .p, 2 .t, 3 .q.
constexpr std::uint32_t vfpu_size_code(std::uint32_t word) {
    return ((word >> 15) & 1u) * 2u + ((word >> 7) & 1u);
}

}  // namespace quorvex
