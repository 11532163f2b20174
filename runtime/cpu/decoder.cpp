/*
 * Classifies an instruction word in a fixed order: the zero word, then the extra instructions,
 * then the opcode in bits 26-31, which leads to a table or to a group function for encodings that
 * need more than one field. decode_allegrex builds on that result and adds the raw fields and an
 * owned copy of the name. Nothing here keeps state, and unrecognised words end in a marker entry
 * instead of an error.
 */
#include "runtime/cpu/decoder.h"

#include "runtime/cpu/decode_table.h"
#include "runtime/cpu/extra_instructions.h"

namespace quorvex {
namespace {

namespace t = decode_tables;
using K = InstructionKind;

InstructionClass decode_cop1(std::uint32_t word) {
    const std::uint32_t fmt = (word >> 21) & 0x1F;
    const std::uint32_t funct = word & 0x3F;
    switch (fmt) {
    case 0: return {K::mfc1, "mfc1"};
    case 2: return {K::cfc1, "cfc1"};
    case 4: return {K::mtc1, "mtc1"};
    case 6: return {K::ctc1, "ctc1"};
    case 8: {
        static constexpr InstructionClass branches[4] = {
            {K::bc1f, "bc1f"}, {K::bc1t, "bc1t"}, {K::bc1fl, "bc1fl"}, {K::bc1tl, "bc1tl"}};
        // Two bits index four entries, so no value is out of range. Bit 16 selects the true form
        // and bit 17 the form with the "l" suffix: value 3 is bc1tl.
        return branches[(word >> 16) & 3];
    }
    case 16: return t::cop1_single[funct];
    case 20:
        if (funct == 32) return {K::cvt_s_w, "cvt.s.w"};
        break;
    default: break;
    }
    return {K::unknown, "cop1?"};
}

InstructionClass decode_cop2(std::uint32_t word) {
    switch ((word >> 21) & 0x1F) {
    case 3: return {K::mfv, "mfv"};
    case 7: return {K::mtv, "mtv"};
    case 8: {
        static constexpr InstructionClass branches[4] = {
            {K::bvf, "bvf"}, {K::bvt, "bvt"}, {K::bvfl, "bvfl"}, {K::bvtl, "bvtl"}};
        return branches[(word >> 16) & 3];
    }
    default: return {K::vfpu_unsupported, "cop2/vfpu"};
    }
}

InstructionClass decode_vfpu1(std::uint32_t word) {
    if (((word >> 23) & 7) == 5) {
        // Size code 2 means bit 15 set and bit 7 clear. The other three sizes of op3 5 are
        // unsupported.
        if (vfpu_size_code(word) == 2) return {K::vcrs_t, "vcrs.t"};
        return {K::vfpu_unsupported, "vfpu1"};
    }
    return t::vfpu1[(word >> 23) & 7];
}

InstructionClass decode_special3(std::uint32_t word) {
    switch (word & 0x3F) {
    case 0: return {K::ext, "ext"};
    case 4: return {K::ins, "ins"};
    case 24:
    // Both functs share one table, as sa alone tells these operations apart.
    case 32: return t::allegrex0[(word >> 6) & 0x1F];
    default: return {K::unknown, "special3?"};
    }
}

InstructionClass decode_vfpu4(std::uint32_t word) {
    const std::uint32_t fmt = (word >> 21) & 0x1F;
    const std::uint32_t rt = (word >> 16) & 0x1F;
    switch (fmt) {
    case 0: return t::vfpu4_fmt0[rt];
    case 1: return t::vfpu4_fmt1[rt];
    case 2: return t::vfpu4_fmt2[rt];
    case 3: return {K::vcst, "vcst"};
    case 16: return {K::vf2i, "vf2in"};
    case 17: return {K::vf2i, "vf2iz"};
    case 18: return {K::vf2i, "vf2iu"};
    case 19: return {K::vf2i, "vf2id"};
    case 20: return {K::vi2f, "vi2f"};
    case 21:
        if (word & (1u << 19)) return {K::vcmov, "vcmovf"};
        return {K::vcmov, "vcmovt"};
    default: return {K::vfpu_unsupported, "vfpu4"};
    }
}

InstructionClass decode_vfpu6(std::uint32_t word) {
    const std::uint32_t op5 = (word >> 21) & 0x1F;
    // The range tests depend on their order, since each gives only an upper bound. op5 = 17 fails
    // the first two and stops at <= 19, giving vmscl. Values 24 to 27, 30 and 31 pass through to
    // the final fallback.
    if (op5 <= 3) return {K::vmmul, "vmmul"};
    if (op5 <= 15) return {K::vtfm, "vtfm"};
    if (op5 <= 19) return {K::vmscl, "vmscl"};
    if (op5 <= 23) {
        switch (vfpu_size_code(word)) {
        case 2: return {K::vcross_quat, "vcrsp"};
        case 3: return {K::vcross_quat, "vqmul"};
        default: return {K::vcross_quat, "vcrsp/vqmul"};
        }
    }
    if (op5 == 28) {
        switch ((word >> 16) & 0xF) {
        case 0: return {K::vmmov, "vmmov"};
        case 3: return {K::vmidt, "vmidt"};
        case 6: return {K::vmzero_one, "vmzero"};
        case 7: return {K::vmzero_one, "vmone"};
        default: return {K::vfpu_unsupported, "vfpu-matrix1"};
        }
    }
    if (op5 == 29) return {K::vrot, "vrot"};
    return {K::vfpu_unsupported, "vfpu6"};
}

}  // namespace

InstructionClass classify_allegrex(std::uint32_t word) {
    // Without this test the zero word would decode as sll.
    if (word == 0) return {K::nop, "nop"};
    // Has to precede the switch: a word that is an extra instruction would otherwise be answered
    // by its opcode's group or table.
    if (classify_extra_instruction(word) != ExtraInstruction::none) {
        return {K::extra, extra_instruction_name(word)};
    }
    switch (word >> 26) {
    case 0: return t::decode_special(word);
    case 1: return t::regimm[(word >> 16) & 0x1F];
    case 17: return decode_cop1(word);
    case 18: return decode_cop2(word);
    case 24: return t::vfpu0[(word >> 23) & 7];
    case 25: return decode_vfpu1(word);
    case 27: return t::vfpu3[(word >> 23) & 7];
    case 31: return decode_special3(word);
    case 52: return decode_vfpu4(word);
    case 55: return t::vfpu5[(word >> 23) & 7];
    case 60: return decode_vfpu6(word);
    default: return t::primary[word >> 26];
    }
}

DecodedInstruction decode_allegrex(std::uint32_t word) {
    const InstructionClass cls = classify_allegrex(word);
    DecodedInstruction out;
    out.kind = cls.kind;
    out.word = word;
    // The fields are extracted for every word whatever its format, so they overlap: rd and sa are
    // also part of imm. The kind decides which of them mean anything.
    out.rs = (word >> 21) & 0x1F;
    out.rt = (word >> 16) & 0x1F;
    out.rd = (word >> 11) & 0x1F;
    out.sa = (word >> 6) & 0x1F;
    out.imm = static_cast<std::uint16_t>(word & 0xFFFF);
    out.target = word & 0x03FFFFFF;
    // Copies the characters, so the result owns its name.
    out.mnemonic.assign(cls.mnemonic);
    return out;
}

}  // namespace quorvex
