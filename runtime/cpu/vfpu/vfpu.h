#pragma once
// The vector unit (and, for one uniform table, the FPU): everything the interpreter needs to run
// a coprocessor instruction from its decoded kind and word.
//
// Entry points for the interpreter
// --------------------------------
//   CoprocessorStep coprocessor_step(kind)          kind = InstructionKind number
//       A function `const char* step(AllegrexContext&, std::uint32_t word)` for every FPU and
//       VFPU kind that touches only the context (the F and V rows of instruction_table.h), or
//       null for any other kind. The step returns null when the instruction ran, or the reason
//       text to report as an unsupported instruction (then nothing was changed):
//         vbfy1 with 1 or 3 lanes, vsocp with 3 or 4 lanes.
//   execute_vfpu_memory(ctx, memory, kind, word)     kinds lv_s, sv_s, lv_q, sv_q
//       with the runtime's GuestMemory (fast path with slow fallback; may throw its errors).
//   execute_extra_instruction(memory, ctx, address, word)  kind extra, extra_instructions.h.
//
// The named steps (interpret_fpu_add_s, interpret_vfpu_vdot, ...) behind the table are declared
// below for callers that dispatch themselves; the FPU ones are also inline in fpu.h as
// execute_fpu_<name>(ctx, word).
//
// Entry points for translated code and overlay modules
// ----------------------------------------------------
//   fpu.h          fpu_mul_s, fpu_add_s, fpu_compare, fpu_write_fcr31, fpu_cfc1_value,
//                  fpu_cvt_s_w; the rounding mode and flush bit through fpu_mode.h
//   vfpu_prefix.h  apply/read/write with prefixes and their `_ct` forms, eat_vfpu_prefixes
//   vfpu_ops.h     execute_vfpu_<operation>(ctx, registers..., n, ...), and the `_ct` forms
//                  execute_vfpu_vdot_ct, _vscl_ct, _vcmp_ct, _vcmov_ct
//   vfpu_matrix.h  vmmul, vtfm, vmscl, vmmov, matrix_init, vrot, cross_quat
//   vfpu_memory.h  lv.s, sv.s, lv.q, sv.q and the unaligned quad forms on any memory view Every
//   step is built from the inline operations of
// fpu.h, vfpu_ops.h and vfpu_matrix.h, which translated code and overlay modules call directly
// (with the `_ct` forms where registers and sizes are known when the code is translated), so all
// three execution paths produce the same bits.

#include <cstdint>

#include "runtime/cpu/context.h"
#include "runtime/cpu/fpu.h"
#include "runtime/cpu/instruction_table.h"
#include "runtime/cpu/vfpu/vfpu_matrix.h"
#include "runtime/cpu/vfpu/vfpu_memory.h"
#include "runtime/cpu/vfpu/vfpu_numeric.h"
#include "runtime/cpu/vfpu/vfpu_ops.h"
#include "runtime/cpu/vfpu/vfpu_prefix.h"
#include "runtime/cpu/vfpu/vfpu_random.h"

namespace quorvex {

using CoprocessorStep = const char* (*)(AllegrexContext& ctx, std::uint32_t word);

// Null for kinds that are no context-only FPU or VFPU instruction.
CoprocessorStep coprocessor_step(std::uint32_t kind) noexcept;

// Kinds lv_s, sv_s, lv_q and sv_q (by number); returns false for any other kind.
template <typename Memory>
bool execute_vfpu_memory(AllegrexContext& ctx, Memory& memory, std::uint32_t kind,
                         std::uint32_t word) {
    switch (static_cast<InstructionKind>(kind)) {
    case InstructionKind::lv_s: execute_vfpu_lv_s(ctx, memory, word); return true;
    case InstructionKind::sv_s: execute_vfpu_sv_s(ctx, memory, word); return true;
    case InstructionKind::lv_q: execute_vfpu_lv_q(ctx, memory, word); return true;
    case InstructionKind::sv_q: execute_vfpu_sv_q(ctx, memory, word); return true;
    default: return false;
    }
}

// interpret_<step> for every F and V row of the instruction table.
#define QUORVEX_DECLARE_STEP(kind, number, mnemonic, flags, step) \
    const char* interpret_##step(AllegrexContext& ctx, std::uint32_t word) noexcept;
#define QUORVEX_NO_STEP(kind, number, mnemonic, flags)
QUORVEX_INSTRUCTION_TABLE(QUORVEX_NO_STEP, QUORVEX_DECLARE_STEP, QUORVEX_DECLARE_STEP)
#undef QUORVEX_NO_STEP
#undef QUORVEX_DECLARE_STEP

}  // namespace quorvex
