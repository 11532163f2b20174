#pragma once
// The vector unit (and, for one uniform table, the FPU): everything the interpreter needs to run
// a coprocessor instruction from its decoded kind and word.
//
// Entry points for the interpreter
// --------------------------------
//   CoprocessorStep coprocessor_step(kind)          kind = InstructionKind number
//       A function `const char* step(AllegrexContext&, std::uint32_t word)` for every FPU and
//       VFPU kind that touches only the context (87-105 and 114-149, 154-156, 159), or null for
//       any other kind. The step returns null when the instruction ran, or the reason text to
//       pass to Runtime::unsupported (then nothing was changed):
//         cfc1/ctc1 with a control register other than 31, vbfy1 with 1 or 3 lanes,
//         vsocp with 3 or 4 lanes.
//   execute_vfpu_memory(ctx, memory, kind, word)     kinds 150-153 (lv.s, sv.s, lv.q, sv.q)
//       with the runtime's GuestMemory (fast path with slow fallback; may throw its errors).
//   execute_extra_instruction(runtime, ctx, address, word)  kind 160, extra_instructions.h.
//
// The named steps (interpret_fpu_add_s, interpret_vfpu_vdot, ...) behind the table are declared
// below for callers that dispatch themselves; the FPU ones are also inline in fpu.h as
// execute_fpu_<name>(ctx, word), with cfc1/ctc1 returning false for an unsupported register.
//
// Entry points for translated code and overlay modules
// ----------------------------------------------------
//   fpu.h          fpu_mul_s, fpu_add_s, fpu_compare, fpu_ctc1_value, fpu_cvt_s_w
//   vfpu_prefix.h  apply/read/write with prefixes and their `_ct` forms, eat_vfpu_prefixes
//   vfpu_ops.h     execute_vfpu_<operation>(ctx, registers..., n, ...), and the `_ct` forms
//                  execute_vfpu_vdot_ct, _vscl_ct, _vcmp_ct, _vcmov_ct
//   vfpu_matrix.h  vmmul, vtfm, vmscl, vmmov, matrix_init, vrot, cross_quat
//   vfpu_memory.h  lv.s, sv.s, lv.q, sv.q and the unaligned quad forms on any memory view Every step is built from the inline operations of
// fpu.h, vfpu_ops.h and vfpu_matrix.h, which translated code and overlay modules call directly
// (with the `_ct` forms where registers and sizes are known when the code is translated), so all
// three execution paths produce the same bits.

#include <cstdint>

#include "runtime/cpu/context.h"
#include "runtime/cpu/fpu.h"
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

// Kinds 150 lv.s, 151 sv.s, 152 lv.q, 153 sv.q; returns false for any other kind.
template <typename Memory>
bool execute_vfpu_memory(AllegrexContext& ctx, Memory& memory, std::uint32_t kind, std::uint32_t word) {
    switch (kind) {
    case 150: execute_vfpu_lv_s(ctx, memory, word); return true;
    case 151: execute_vfpu_sv_s(ctx, memory, word); return true;
    case 152: execute_vfpu_lv_q(ctx, memory, word); return true;
    case 153: execute_vfpu_sv_q(ctx, memory, word); return true;
    default: return false;
    }
}

#define QUORVEX_COPROCESSOR_STEPS(X)                                                           \
    X(87, fpu_mfc1) X(88, fpu_mtc1) X(89, fpu_cfc1) X(90, fpu_ctc1) X(91, fpu_add_s)            \
    X(92, fpu_sub_s) X(93, fpu_mul_s) X(94, fpu_div_s) X(95, fpu_sqrt_s) X(96, fpu_abs_s)       \
    X(97, fpu_mov_s) X(98, fpu_neg_s) X(99, fpu_round_w_s) X(100, fpu_trunc_w_s)                \
    X(101, fpu_ceil_w_s) X(102, fpu_floor_w_s) X(103, fpu_cvt_w_s) X(104, fpu_cvt_s_w)          \
    X(105, fpu_c_cond_s)                                                                       \
    X(114, vfpu_mfv) X(115, vfpu_mtv) X(116, vfpu_vpfx) X(117, vfpu_viim) X(118, vfpu_vfim)     \
    X(119, vfpu_vh2f) X(120, vfpu_vf2h) X(121, vfpu_vf2i) X(122, vfpu_vi2f) X(123, vfpu_vx2i)   \
    X(124, vfpu_vi2x) X(125, vfpu_vrnd) X(126, vfpu_vt5650) X(127, vfpu_vmidt)                  \
    X(128, vfpu_vmmov) X(129, vfpu_vmzero_one) X(130, vfpu_vidt) X(131, vfpu_vcst)              \
    X(132, vfpu_vocp) X(133, vfpu_vfad_vavg) X(134, vfpu_vrot) X(135, vfpu_vtfm)                \
    X(136, vfpu_vzero_one) X(137, vfpu_varith) X(138, vfpu_vscl) X(139, vfpu_vdot)              \
    X(140, vfpu_vhdp) X(141, vfpu_vcmp) X(142, vfpu_vminmax) X(143, vfpu_vcompare3)             \
    X(144, vfpu_vcmov) X(145, vfpu_vunary) X(146, vfpu_vmmul) X(147, vfpu_vmscl)                \
    X(148, vfpu_vcross_quat) X(149, vfpu_vcrs_t) X(154, vfpu_vsgn) X(155, vfpu_vsocp)           \
    X(156, vfpu_vbfy1) X(159, vfpu_vflush)

#define QUORVEX_DECLARE_STEP(kind, name) const char* interpret_##name(AllegrexContext& ctx, std::uint32_t word) noexcept;
QUORVEX_COPROCESSOR_STEPS(QUORVEX_DECLARE_STEP)
#undef QUORVEX_DECLARE_STEP

}  // namespace quorvex
