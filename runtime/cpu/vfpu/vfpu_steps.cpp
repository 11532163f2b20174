// The interpreter's FPU and VFPU steps: decode the fields one instruction kind needs from its
// word and run the shared inline operation.

#include "runtime/cpu/vfpu/vfpu.h"

#include <array>
#include <type_traits>

namespace quorvex {

namespace {

// Bits 16 to 20. The VFPU steps below read them as a selector rather than a register number: vrnd
// and vunary pass the value on as an operation code, vfad_vavg and vzero_one test it for 7, and
// vi2x tests it for 28.
constexpr unsigned field_rt(std::uint32_t word) { return (word >> 16) & 31u; }
// Bits 23 to 25, the sub-operation within one opcode. In vminmax the value 3 sets the last
// argument to true, and in varith under opcode 24 the values 0 and 1 mean add and sub.
constexpr unsigned field_op3(std::uint32_t word) { return (word >> 23) & 7u; }
// Bits 21 to 25. vf2i subtracts 16 and keeps two bits, so a field of 17 reaches the operation as 1
// and the argument stays within 0 to 3.
constexpr unsigned field_fmt(std::uint32_t word) { return (word >> 21) & 31u; }

// Field shorthands of the usual three-register VFPU layout.
struct Fields {
    unsigned vd, vs, vt, n;
    // Decodes the four fields whether or not the step needs them, which is why the step macro
    // marks its Fields object as maybe unused.
    explicit Fields(std::uint32_t word)
        : vd(vfpu_vd(word)), vs(vfpu_vs(word)), vt(vfpu_vt(word)), n(vfpu_lanes(word)) {}
};

// Calls body with the lane count as a compile-time constant, so that the inlined operation
// unrolls its lane loops as it does in translated code.
template <typename Body>
[[gnu::always_inline]] inline void with_lane_count(unsigned n, Body body) {
    // The body gets an integral_constant object instead of a number, so its type carries the count
    // and the operation is instantiated once per size. The default case takes 4 and also whatever
    // lies outside 1 to 3, so a caller has to pass a count from 1 to 4.
    switch (n) {
    case 1: body(std::integral_constant<unsigned, 1>{}); break;
    case 2: body(std::integral_constant<unsigned, 2>{}); break;
    case 3: body(std::integral_constant<unsigned, 3>{}); break;
    default: body(std::integral_constant<unsigned, 4>{}); break;
    }
}

}  // namespace

// --- FPU ------------------------------------------------------------------------------------

#define QUORVEX_FPU_STEP(name)                                                            \
    const char* interpret_fpu_##name(AllegrexContext& ctx, std::uint32_t word) noexcept { \
        execute_fpu_##name(ctx, word);                                                    \
        return nullptr;                                                                   \
    }
// Each use defines one function named interpret_fpu_ plus the argument, the form the step table
// pastes together again. A null result means that the step was carried out; steps that can refuse
// a word return a message text instead.
QUORVEX_FPU_STEP(mfc1)
QUORVEX_FPU_STEP(mtc1)
QUORVEX_FPU_STEP(add_s)
QUORVEX_FPU_STEP(sub_s)
QUORVEX_FPU_STEP(mul_s)
QUORVEX_FPU_STEP(div_s)
QUORVEX_FPU_STEP(sqrt_s)
QUORVEX_FPU_STEP(abs_s)
QUORVEX_FPU_STEP(mov_s)
QUORVEX_FPU_STEP(neg_s)
QUORVEX_FPU_STEP(round_w_s)
QUORVEX_FPU_STEP(trunc_w_s)
QUORVEX_FPU_STEP(ceil_w_s)
QUORVEX_FPU_STEP(floor_w_s)
QUORVEX_FPU_STEP(cvt_w_s)
QUORVEX_FPU_STEP(cvt_s_w)
QUORVEX_FPU_STEP(c_cond_s)
#undef QUORVEX_FPU_STEP

const char* interpret_fpu_cfc1(AllegrexContext& ctx, std::uint32_t word) noexcept {
    execute_fpu_cfc1(ctx, word);
    return nullptr;
}
const char* interpret_fpu_ctc1(AllegrexContext& ctx, std::uint32_t word) noexcept {
    execute_fpu_ctc1(ctx, word);
    return nullptr;
}

// --- VFPU -----------------------------------------------------------------------------------

// A step that cannot fail: decode the usual fields, run one statement.
#define QUORVEX_VFPU_STEP(name, statement)                                                 \
    const char* interpret_vfpu_##name(AllegrexContext& ctx, std::uint32_t word) noexcept { \
        [[maybe_unused]] const Fields f(word);                                             \
        statement;                                                                         \
        return nullptr;                                                                    \
    }

// The statement is pasted into the function body, so it can use ctx, word and f. Its commas have
// to stand inside parentheses, as they do in a call; a bare comma would be read as the start of a
// third macro argument.
QUORVEX_VFPU_STEP(mfv, execute_vfpu_mfv(ctx, word))
QUORVEX_VFPU_STEP(mtv, execute_vfpu_mtv(ctx, word))
QUORVEX_VFPU_STEP(vpfx, execute_vfpu_vpfx(ctx, word))
QUORVEX_VFPU_STEP(viim, execute_vfpu_viim(ctx, word))
QUORVEX_VFPU_STEP(vfim, execute_vfpu_vfim(ctx, word))
QUORVEX_VFPU_STEP(vh2f, execute_vfpu_vh2f(ctx, f.vd, f.vs, f.n))
QUORVEX_VFPU_STEP(vf2h, execute_vfpu_vf2h(ctx, f.vd, f.vs, f.n))
QUORVEX_VFPU_STEP(vf2i, execute_vfpu_vf2i(ctx, f.vd, f.vs, f.n, (field_fmt(word) - 16) & 3u,
                                          vfpu_imm5(word)))
QUORVEX_VFPU_STEP(vi2f, execute_vfpu_vi2f(ctx, f.vd, f.vs, f.n, vfpu_imm5(word)))
QUORVEX_VFPU_STEP(vx2i, execute_vfpu_vx2i(ctx, f.vd, f.vs, f.n, field_rt(word) - 24))
QUORVEX_VFPU_STEP(vrnd, execute_vfpu_vrnd(ctx, f.vd, f.n, field_rt(word)))
QUORVEX_VFPU_STEP(vt5650, execute_vfpu_vt5650(ctx, f.vd, f.vs, f.n))
QUORVEX_VFPU_STEP(vmidt, execute_vfpu_matrix_init(ctx, f.vd, f.n, kVfpuMatrixIdentity))
QUORVEX_VFPU_STEP(vmmov, execute_vfpu_vmmov(ctx, f.vd, f.vs, f.n))
QUORVEX_VFPU_STEP(vmzero_one, execute_vfpu_matrix_init(ctx, f.vd, f.n, (word >> 16) & 15u))
QUORVEX_VFPU_STEP(vidt, execute_vfpu_vidt(ctx, f.vd, f.n))
QUORVEX_VFPU_STEP(vcst, execute_vfpu_vcst(ctx, f.vd, f.n, vfpu_imm5(word)))
QUORVEX_VFPU_STEP(vocp, execute_vfpu_vocp(ctx, f.vd, f.vs, f.n))
QUORVEX_VFPU_STEP(vfad_vavg, execute_vfpu_horizontal(ctx, f.vd, f.vs, f.n, field_rt(word) == 7))
QUORVEX_VFPU_STEP(vrot, execute_vfpu_vrot(ctx, f.vd, f.vs, f.n, vfpu_imm5(word)))
QUORVEX_VFPU_STEP(vzero_one, execute_vfpu_zero_one(ctx, f.vd, f.n, field_rt(word) == 7))
QUORVEX_VFPU_STEP(vscl, with_lane_count(f.n, [&](auto n) {
                      // This n is the constant picked by with_lane_count and hides nothing of f.n
                      // but its run-time nature: a word with three lanes runs the instantiation
                      // for 3. Passing f.n here would give the operation an ordinary variable and
                      // lose the unrolling.
                      execute_vfpu_vscl(ctx, f.vd, f.vs, f.vt, n);
                  }))
QUORVEX_VFPU_STEP(vdot, with_lane_count(f.n, [&](auto n) {
                      execute_vfpu_vdot(ctx, f.vd, f.vs, f.vt, n);
                  }))
QUORVEX_VFPU_STEP(vhdp, execute_vfpu_vhdp(ctx, f.vd, f.vs, f.vt, f.n))
QUORVEX_VFPU_STEP(vcmp, execute_vfpu_vcmp(ctx, f.vs, f.vt, f.n, word & 15u))
QUORVEX_VFPU_STEP(vminmax, execute_vfpu_vminmax(ctx, f.vd, f.vs, f.vt, f.n, field_op3(word) == 3))
QUORVEX_VFPU_STEP(vcompare3, execute_vfpu_compare3(ctx, f.vd, f.vs, f.vt, f.n, field_op3(word)))
QUORVEX_VFPU_STEP(vcmov, execute_vfpu_vcmov(ctx, f.vd, f.vs, f.n, (word >> 16) & 7u,
                                            ((word >> 19) & 1u) != 0))
QUORVEX_VFPU_STEP(vmmul, with_lane_count(f.n, [&](auto n) {
                      execute_vfpu_vmmul(ctx, f.vd, f.vs, f.vt, n);
                  }))
QUORVEX_VFPU_STEP(vmscl, execute_vfpu_vmscl(ctx, f.vd, f.vs, f.vt, f.n))
QUORVEX_VFPU_STEP(vcross_quat, execute_vfpu_cross_quat(ctx, f.vd, f.vs, f.vt, f.n))
QUORVEX_VFPU_STEP(vcrs_t, execute_vfpu_vcrs_t(ctx, f.vd, f.vs, f.vt))
QUORVEX_VFPU_STEP(vsgn, execute_vfpu_vsgn(ctx, f.vd, f.vs, f.n))
QUORVEX_VFPU_STEP(vflush, execute_vfpu_vflush(ctx, word))
#undef QUORVEX_VFPU_STEP

const char* interpret_vfpu_vi2x(AllegrexContext& ctx, std::uint32_t word) noexcept {
    const Fields f(word);
    // Selector 28 takes the vi2uc operation and every other value takes vi2s. No value is refused
    // here, so the choice of words that reach this step rests with the decoder.
    if (field_rt(word) == 28)
        execute_vfpu_vi2uc(ctx, f.vd, f.vs, f.n);
    else
        execute_vfpu_vi2s(ctx, f.vd, f.vs, f.n);
    return nullptr;
}
const char* interpret_vfpu_vtfm(AllegrexContext& ctx, std::uint32_t word) noexcept {
    const Fields f(word);
    // The size comes from bits 23 and 24, not from the lane count: a field of 0 gives 1 and a
    // field of 3 gives 4, so m always fits with_lane_count. The lane count is handed over beside
    // it as an ordinary value.
    const unsigned m = ((word >> 23) & 3u) + 1;
    with_lane_count(m, [&](auto size) { execute_vfpu_vtfm(ctx, f.vd, f.vs, f.vt, f.n, size); });
    return nullptr;
}
const char* interpret_vfpu_varith(AllegrexContext& ctx, std::uint32_t word) noexcept {
    const Fields f(word);
    VfpuBinary op = VfpuBinary::mul;  // opcode 25
    // The top six bits separate the two opcodes that share this step. Under 24 a sub-operation of
    // 0 adds, 1 subtracts and the remaining values 2 to 7 divide; under any other opcode the
    // preset mul stands.
    if ((word >> 26) == 24) {
        const unsigned op3 = field_op3(word);
        op = op3 == 0 ? VfpuBinary::add : (op3 == 1 ? VfpuBinary::sub : VfpuBinary::div);
    }
    with_lane_count(f.n, [&](auto n) { execute_vfpu_binary(ctx, f.vd, f.vs, f.vt, n, op); });
    return nullptr;
}
const char* interpret_vfpu_vunary(AllegrexContext& ctx, std::uint32_t word) noexcept {
    const Fields f(word);
    const unsigned code = field_rt(word);
    // Tested before the cast, so that a code vfpu_unary_known rejects does not become a VfpuUnary
    // value. In that case the operation is not run and the caller gets the message.
    if (!vfpu_unary_known(code)) return "unknown one-operand VFPU operation";
    execute_vfpu_unary(ctx, f.vd, f.vs, f.n, static_cast<VfpuUnary>(code));
    return nullptr;
}
const char* interpret_vfpu_vsocp(AllegrexContext& ctx, std::uint32_t word) noexcept {
    const Fields f(word);
    // The operation answers with a bool, which is turned into the step convention here: true
    // becomes null, false becomes the shared message constant.
    return execute_vfpu_vsocp(ctx, f.vd, f.vs, f.n) ? nullptr : kVfpuUnsupportedVsocp;
}
const char* interpret_vfpu_vbfy1(AllegrexContext& ctx, std::uint32_t word) noexcept {
    const Fields f(word);
    return execute_vfpu_vbfy1(ctx, f.vd, f.vs, f.n) ? nullptr : kVfpuUnsupportedVbfy1;
}

namespace {

// Built from the instruction table's rows. The table starts out full of null pointers, and a row
// whose step is fpu_add_s stores the address of interpret_fpu_add_s at the index of its kind. A
// row that names a step without a matching function does not compile.
constexpr std::array<CoprocessorStep, instruction_kind_count> make_step_table() {
    std::array<CoprocessorStep, instruction_kind_count> table{};
#define QUORVEX_STEP_ENTRY(kind, number, mnemonic, flags, step) \
    table[kind_number(InstructionKind::kind)] = &interpret_##step;
// Rows of this form expand to nothing, so their kinds keep the null pointer.
#define QUORVEX_NO_STEP(kind, number, mnemonic, flags)
    QUORVEX_INSTRUCTION_TABLE(QUORVEX_NO_STEP, QUORVEX_STEP_ENTRY, QUORVEX_STEP_ENTRY)
#undef QUORVEX_NO_STEP
#undef QUORVEX_STEP_ENTRY
    return table;
}

// Computed at compile time and constant, so it needs no set-up at program start and can be read
// from several threads at once.
constexpr std::array<CoprocessorStep, instruction_kind_count> kStepTable = make_step_table();

}  // namespace

// Null stands both for a kind without a step and for a number beyond the table, so the caller has
// to test the result before calling it.
CoprocessorStep coprocessor_step(std::uint32_t kind) noexcept {
    return kind < instruction_kind_count ? kStepTable[kind] : nullptr;
}

}  // namespace quorvex
