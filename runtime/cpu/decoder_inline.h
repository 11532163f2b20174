#pragma once
// The decoder's common cases inline, for the interpreter's per-instruction path: word 0, the
// SPECIAL and REGIMM groups and the opcodes that need no sub-field. Every other word (the
// coprocessor and vector groups, and the opcodes that hold extra instructions) goes to the
// complete decoder, so both always agree.

#include <cstdint>

#include "runtime/cpu/decode_table.h"
#include "runtime/cpu/decoder.h"

namespace quorvex {

inline InstructionClass classify_allegrex_inline(std::uint32_t word) {
    namespace t = decode_tables;
    if (word == 0) return {InstructionKind::nop, "nop"};
    const std::uint32_t opcode = word >> 26;
    if (opcode == 0) return t::decode_special(word);
    if (opcode == 1) return t::regimm[(word >> 16) & 0x1F];
    if (t::primary[opcode].kind != InstructionKind::unknown) return t::primary[opcode];
    return classify_allegrex(word);
}

}  // namespace quorvex
