#include "runtime/cpu/interpreter.h"

#include <array>
#include <bit>
#include <cstdint>
#include <string>

#include "runtime/base/error.h"
#include "runtime/cpu/context.h"
#include "runtime/cpu/decoder.h"
#include "runtime/cpu/decoder_inline.h"
#include "runtime/cpu/execution_host.h"
#include "runtime/cpu/extra_instructions.h"
#include "runtime/cpu/fpu.h"
#include "runtime/cpu/interpreter_state.h"
#include "runtime/cpu/vfpu/vfpu.h"
#include "runtime/memory/memory.h"

namespace quorvex {
namespace {

using K = InstructionKind;

constexpr unsigned field_rs(std::uint32_t word) { return (word >> 21) & 31u; }
constexpr unsigned field_rt(std::uint32_t word) { return (word >> 16) & 31u; }
constexpr unsigned field_rd(std::uint32_t word) { return (word >> 11) & 31u; }
constexpr unsigned field_sa(std::uint32_t word) { return (word >> 6) & 31u; }
constexpr std::uint32_t signed_imm(std::uint32_t word) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(word)));
}
constexpr std::uint32_t unsigned_imm(std::uint32_t word) { return word & 0xFFFFu; }

// Whether the 4 bytes at a guest address are mapped; RAM, the common case, is answered inline.
bool mapped(const GuestMemory& memory, const AotFastView& view, std::uint32_t address) {
    if ((address & 0x1FFFFFFFu) - GuestMemory::kRamBase <= view.fast_limit32) return true;
    return memory.contains(address, 4);
}

std::uint64_t hi_lo(const AllegrexContext& c) { return (std::uint64_t{c.hi} << 32) | c.lo; }
void set_hi_lo(AllegrexContext& c, std::uint64_t value) {
    c.hi = static_cast<std::uint32_t>(value >> 32);
    c.lo = static_cast<std::uint32_t>(value);
}

void divide_signed(AllegrexContext& c, std::uint32_t rs, std::uint32_t rt) {
    const auto dividend = static_cast<std::int32_t>(rs);
    const auto divisor = static_cast<std::int32_t>(rt);
    if (divisor == 0) {
        c.lo = dividend < 0 ? 1u : 0xFFFFFFFFu;
        c.hi = rs;
    } else if (rs == 0x80000000u && rt == 0xFFFFFFFFu) {
        c.lo = 0x80000000u;
        c.hi = 0;
    } else {
        c.lo = static_cast<std::uint32_t>(dividend / divisor);
        c.hi = static_cast<std::uint32_t>(dividend % divisor);
    }
}

void divide_unsigned(AllegrexContext& c, std::uint32_t rs, std::uint32_t rt) {
    if (rt == 0) {
        c.lo = 0xFFFFFFFFu;
        c.hi = rs;
    } else {
        c.lo = rs / rt;
        c.hi = rs % rt;
    }
}

constexpr std::uint32_t low_mask(unsigned width) {
    return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u;
}

// Stores the address in pc and reports the word as unsupported; the run ends.
bool report_unsupported(const ExecutionHost& host, AllegrexContext& c, std::uint32_t address,
                        std::uint32_t word, std::string reason) {
    c.pc = address;
    host.unsupported(host.user, address, word, reason);
    return false;
}

bool not_interpreted(const ExecutionHost& host, AllegrexContext& c, const InstructionClass& cls,
                     std::uint32_t word, std::uint32_t address) {
    return report_unsupported(host, c, address, word,
                              std::string(cls.mnemonic) + " not interpreted");
}

// A coprocessor step's answer: null when it ran, else the reason it could not.
bool finish_step(const ExecutionHost& host, AllegrexContext& c, std::uint32_t address,
                 std::uint32_t word, const char* reason) {
    if (reason == nullptr) [[likely]]
        return true;
    return report_unsupported(host, c, address, word, reason);
}

// Executes one instruction that is not a branch or jump; false ends the run. Every kind has its
// case and there is no default, so that the compiler names a kind added without one.
[[gnu::always_inline]] inline bool execute(const ExecutionHost& host, AllegrexContext& c,
                                           GuestMemory& memory, const InstructionClass& cls,
                                           std::uint32_t word, std::uint32_t address) {
    const unsigned rs = field_rs(word), rt = field_rt(word), rd = field_rd(word);
    const std::uint32_t vs = c.gpr[rs], vt = c.gpr[rt];
    switch (cls.kind) {
    case K::nop:
    case K::cache: return true;

    case K::addiu: c.set_gpr(rt, vs + signed_imm(word)); return true;
    case K::slti:
        c.set_gpr(rt, static_cast<std::int32_t>(vs) < static_cast<std::int32_t>(signed_imm(word)));
        return true;
    case K::sltiu: c.set_gpr(rt, vs < signed_imm(word)); return true;
    case K::andi: c.set_gpr(rt, vs & unsigned_imm(word)); return true;
    case K::ori: c.set_gpr(rt, vs | unsigned_imm(word)); return true;
    case K::xori: c.set_gpr(rt, vs ^ unsigned_imm(word)); return true;
    case K::lui: c.set_gpr(rt, unsigned_imm(word) << 16); return true;

    case K::add:
    case K::sub: {
        const bool ok = cls.kind == K::add ? c.execute_signed_add(rd, rs, rt)
                                           : c.execute_signed_sub(rd, rs, rt);
        if (ok) return true;
        c.pc = address;
        host.arithmetic_overflow(host.user, address, word);
        return false;
    }
    case K::addu: c.set_gpr(rd, vs + vt); return true;
    case K::subu: c.set_gpr(rd, vs - vt); return true;
    case K::and_: c.set_gpr(rd, vs & vt); return true;
    case K::or_: c.set_gpr(rd, vs | vt); return true;
    case K::xor_: c.set_gpr(rd, vs ^ vt); return true;
    case K::nor: c.set_gpr(rd, ~(vs | vt)); return true;
    case K::slt:
        c.set_gpr(rd, static_cast<std::int32_t>(vs) < static_cast<std::int32_t>(vt));
        return true;
    case K::sltu: c.set_gpr(rd, vs < vt); return true;
    case K::max:
        c.set_gpr(rd, static_cast<std::int32_t>(vs) > static_cast<std::int32_t>(vt) ? vs : vt);
        return true;
    case K::min:
        c.set_gpr(rd, static_cast<std::int32_t>(vs) < static_cast<std::int32_t>(vt) ? vs : vt);
        return true;
    case K::movz:
        if (vt == 0) c.set_gpr(rd, vs);
        return true;
    case K::movn:
        if (vt != 0) c.set_gpr(rd, vs);
        return true;

    case K::sll: c.set_gpr(rd, vt << field_sa(word)); return true;
    case K::srl: c.set_gpr(rd, vt >> field_sa(word)); return true;
    case K::sra:
        c.set_gpr(rd, static_cast<std::uint32_t>(static_cast<std::int32_t>(vt) >> field_sa(word)));
        return true;
    case K::rotr: c.set_gpr(rd, std::rotr(vt, static_cast<int>(field_sa(word)))); return true;
    case K::sllv: c.set_gpr(rd, vt << (vs & 31u)); return true;
    case K::srlv: c.set_gpr(rd, vt >> (vs & 31u)); return true;
    case K::srav:
        c.set_gpr(rd, static_cast<std::uint32_t>(static_cast<std::int32_t>(vt) >> (vs & 31u)));
        return true;
    case K::rotrv: c.set_gpr(rd, std::rotr(vt, static_cast<int>(vs & 31u))); return true;
    case K::clz: c.set_gpr(rd, static_cast<std::uint32_t>(std::countl_zero(vs))); return true;
    case K::clo: c.set_gpr(rd, static_cast<std::uint32_t>(std::countl_one(vs))); return true;
    case K::ext: c.set_gpr(rt, (vs >> field_sa(word)) & low_mask(rd + 1)); return true;
    case K::ins: {
        const unsigned lsb = field_sa(word), msb = rd;
        if (msb >= lsb) {
            const std::uint32_t mask = low_mask(msb - lsb + 1) << lsb;
            c.set_gpr(rt, (vt & ~mask) | ((vs << lsb) & mask));
        }
        return true;
    }
    case K::seb:
        c.set_gpr(rd, static_cast<std::uint32_t>(
                          static_cast<std::int32_t>(static_cast<std::int8_t>(vt))));
        return true;
    case K::seh:
        c.set_gpr(rd, static_cast<std::uint32_t>(
                          static_cast<std::int32_t>(static_cast<std::int16_t>(vt))));
        return true;
    case K::bitrev: c.set_gpr(rd, bit_reverse32(vt)); return true;
    case K::wsbh: c.set_gpr(rd, ((vt & 0x00FF00FFu) << 8) | ((vt >> 8) & 0x00FF00FFu)); return true;
    case K::wsbw: c.set_gpr(rd, __builtin_bswap32(vt)); return true;
    case K::sync: GuestMemory::memory_barrier(); return true;

    case K::lw: c.set_gpr(rt, memory.aot_load32(vs + signed_imm(word))); return true;
    case K::lh:
        c.set_gpr(rt, static_cast<std::uint32_t>(static_cast<std::int32_t>(
                          static_cast<std::int16_t>(memory.aot_load16(vs + signed_imm(word))))));
        return true;
    case K::lhu: c.set_gpr(rt, memory.aot_load16(vs + signed_imm(word))); return true;
    case K::lb:
        c.set_gpr(rt, static_cast<std::uint32_t>(static_cast<std::int32_t>(
                          static_cast<std::int8_t>(memory.aot_load8(vs + signed_imm(word))))));
        return true;
    case K::lbu: c.set_gpr(rt, memory.aot_load8(vs + signed_imm(word))); return true;
    case K::lwl: c.set_gpr(rt, memory.aot_load_word_left(vs + signed_imm(word), vt)); return true;
    case K::lwr: c.set_gpr(rt, memory.aot_load_word_right(vs + signed_imm(word), vt)); return true;
    case K::sw: memory.aot_store32(vs + signed_imm(word), vt); return true;
    case K::sh:
        memory.aot_store16(vs + signed_imm(word), static_cast<std::uint16_t>(vt));
        return true;
    case K::sb:
        memory.aot_store8(vs + signed_imm(word), static_cast<std::uint8_t>(vt));
        return true;
    case K::swl: memory.aot_store_word_left(vs + signed_imm(word), vt); return true;
    case K::swr: memory.aot_store_word_right(vs + signed_imm(word), vt); return true;
    case K::lwc1: c.fpr[rt] = memory.aot_load32(vs + signed_imm(word)); return true;
    case K::swc1: memory.aot_store32(vs + signed_imm(word), c.fpr[rt]); return true;

    case K::mfhi: c.set_gpr(rd, c.hi); return true;
    case K::mflo: c.set_gpr(rd, c.lo); return true;
    case K::mthi: c.hi = vs; return true;
    case K::mtlo: c.lo = vs; return true;
    case K::mult:
        set_hi_lo(c, static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(vs)} *
                                                static_cast<std::int32_t>(vt)));
        return true;
    case K::multu: set_hi_lo(c, std::uint64_t{vs} * vt); return true;
    case K::madd:
        set_hi_lo(
            c, hi_lo(c) + static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(vs)} *
                                                     static_cast<std::int32_t>(vt)));
        return true;
    case K::maddu: set_hi_lo(c, hi_lo(c) + std::uint64_t{vs} * vt); return true;
    case K::msub:
        set_hi_lo(
            c, hi_lo(c) - static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(vs)} *
                                                     static_cast<std::int32_t>(vt)));
        return true;
    case K::msubu: set_hi_lo(c, hi_lo(c) - std::uint64_t{vs} * vt); return true;
    case K::div: divide_signed(c, vs, vt); return true;
    case K::divu: divide_unsigned(c, vs, vt); return true;

    case K::mfc1: execute_fpu_mfc1(c, word); return true;
    case K::mtc1: execute_fpu_mtc1(c, word); return true;
    case K::cfc1:
        if (execute_fpu_cfc1(c, word)) return true;
        return report_unsupported(host, c, address, word, kUnsupportedCfc1);
    case K::ctc1:
        if (execute_fpu_ctc1(c, word)) return true;
        return report_unsupported(host, c, address, word, kUnsupportedCtc1);
    case K::add_s: execute_fpu_add_s(c, word); return true;
    case K::sub_s: execute_fpu_sub_s(c, word); return true;
    case K::mul_s: execute_fpu_mul_s(c, word); return true;
    case K::div_s: execute_fpu_div_s(c, word); return true;
    case K::sqrt_s: execute_fpu_sqrt_s(c, word); return true;
    case K::abs_s: execute_fpu_abs_s(c, word); return true;
    case K::mov_s: execute_fpu_mov_s(c, word); return true;
    case K::neg_s: execute_fpu_neg_s(c, word); return true;
    case K::round_w_s: execute_fpu_round_w_s(c, word); return true;
    case K::trunc_w_s: execute_fpu_trunc_w_s(c, word); return true;
    case K::ceil_w_s: execute_fpu_ceil_w_s(c, word); return true;
    case K::floor_w_s: execute_fpu_floor_w_s(c, word); return true;
    case K::cvt_w_s: execute_fpu_cvt_w_s(c, word); return true;
    case K::cvt_s_w: execute_fpu_cvt_s_w(c, word); return true;
    case K::c_cond_s: execute_fpu_c_cond_s(c, word); return true;

    case K::extra: execute_extra_instruction(memory, c, address, word); return true;

    case K::lv_s: execute_vfpu_lv_s(c, memory, word); return true;
    case K::sv_s: execute_vfpu_sv_s(c, memory, word); return true;
    case K::lv_q: execute_vfpu_lv_q(c, memory, word); return true;
    case K::sv_q:
        execute_vfpu_sv_q(c, memory, word);
        return true;

        // The vector unit's context-only kinds (the V rows of the instruction table) share one call
        // through the step table, which keeps this switch small.
#define QUORVEX_VFPU_STEP_CASE(kind, number, mnemonic, flags, step) case K::kind:
#define QUORVEX_NOT_A_VFPU_STEP(...)
        QUORVEX_INSTRUCTION_TABLE(QUORVEX_NOT_A_VFPU_STEP, QUORVEX_NOT_A_VFPU_STEP,
                                  QUORVEX_VFPU_STEP_CASE)
#undef QUORVEX_NOT_A_VFPU_STEP
#undef QUORVEX_VFPU_STEP_CASE
        return finish_step(host, c, address, word,
                           coprocessor_step(kind_number(cls.kind))(c, word));

    // Branches and jumps never come here from the run loop; kinds without semantics here.
    case K::beq:
    case K::bne:
    case K::beql:
    case K::bnel:
    case K::blez:
    case K::bgtz:
    case K::blezl:
    case K::bgtzl:
    case K::bltz:
    case K::bgez:
    case K::bltzl:
    case K::bgezl:
    case K::bltzal:
    case K::bgezal:
    case K::bltzall:
    case K::bgezall:
    case K::j:
    case K::jal:
    case K::jr:
    case K::jalr:
    case K::bc1f:
    case K::bc1t:
    case K::bc1fl:
    case K::bc1tl:
    case K::bvf:
    case K::bvt:
    case K::bvfl:
    case K::bvtl:
    case K::syscall:
    case K::break_:
    case K::vfpu_unsupported:
    case K::unknown: return not_interpreted(host, c, cls, word, address);
    }
    return not_interpreted(host, c, cls, word, address);  // a number that is no kind
}

struct BranchOutcome {
    bool taken;
    bool likely;
    std::uint32_t target;
};

// Evaluates a branch or jump at pc before its delay slot runs: the condition first, then every
// link register, so the slot sees the new ra and cannot change the outcome.
[[gnu::always_inline]] inline BranchOutcome resolve_branch(AllegrexContext& c, InstructionKind kind,
                                                           std::uint32_t word, std::uint32_t pc) {
    const std::uint32_t vs = c.gpr[field_rs(word)], vt = c.gpr[field_rt(word)];
    const auto s = static_cast<std::int32_t>(vs);
    const std::uint32_t relative = pc + 4 + (signed_imm(word) << 2);
    const std::uint32_t link = pc + 8;
    const bool vfpu_cc = ((c.vfpu_ctrl[AllegrexContext::kCc] >> ((word >> 18) & 7u)) & 1u) != 0;
    switch (kind) {
    case K::beq: return {vs == vt, false, relative};
    case K::beql: return {vs == vt, true, relative};
    case K::bne: return {vs != vt, false, relative};
    case K::bnel: return {vs != vt, true, relative};
    case K::blez: return {s <= 0, false, relative};
    case K::blezl: return {s <= 0, true, relative};
    case K::bgtz: return {s > 0, false, relative};
    case K::bgtzl: return {s > 0, true, relative};
    case K::bltz: return {s < 0, false, relative};
    case K::bltzl: return {s < 0, true, relative};
    case K::bgez: return {s >= 0, false, relative};
    case K::bgezl: return {s >= 0, true, relative};
    case K::bltzal: c.gpr[AllegrexContext::kRa] = link; return {s < 0, false, relative};
    case K::bltzall: c.gpr[AllegrexContext::kRa] = link; return {s < 0, true, relative};
    case K::bgezal: c.gpr[AllegrexContext::kRa] = link; return {s >= 0, false, relative};
    case K::bgezall: c.gpr[AllegrexContext::kRa] = link; return {s >= 0, true, relative};
    case K::bc1f: return {!c.fpu_condition(), false, relative};
    case K::bc1fl: return {!c.fpu_condition(), true, relative};
    case K::bc1t: return {c.fpu_condition(), false, relative};
    case K::bc1tl: return {c.fpu_condition(), true, relative};
    case K::bvf: return {!vfpu_cc, false, relative};
    case K::bvfl: return {!vfpu_cc, true, relative};
    case K::bvt: return {vfpu_cc, false, relative};
    case K::bvtl: return {vfpu_cc, true, relative};
    case K::jal: c.gpr[AllegrexContext::kRa] = link; [[fallthrough]];
    case K::j: return {true, false, ((pc + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2)};
    case K::jalr: {
        const unsigned rd = field_rd(word);
        c.gpr[rd == 0 ? 31 : rd] = link;
        return {true, false, vs};
    }
    case K::jr: return {true, false, vs};
    default: return {false, false, link};  // not reached: only kinds with a delay slot come here
    }
}

// The host's answer for pc, remembered for the rest of the run in the state's table.
class NoCodeCache {
public:
    explicit NoCodeCache(InterpreterState& state) : state(state), run(state.begin_no_code_run()) {}

    bool has_translated_code(const ExecutionHost& host, std::uint32_t pc) {
        std::uint64_t& tag = state.no_code_tag(pc);
        const std::uint64_t key = run | pc;
        if (tag == key) [[likely]]
            return false;
        if (host.has_translated_code(host.user, pc)) return true;
        tag = key;
        return false;
    }

private:
    InterpreterState& state;
    std::uint64_t run;
};

InterpreterExit exit_after_failure(const ExecutionHost& host) {
    return host.stopped(host.user) ? InterpreterExit::stopped
                                   : InterpreterExit::reached_translated_code;
}

}  // namespace

InterpreterExit interpret_allegrex(const ExecutionHost& host, AllegrexContext& context,
                                   std::uint64_t budget) {
    InterpreterState& state = *host.state;
    GuestMemory& memory = *host.memory;
    const AotFastView view = memory.aot_fast_view();
    std::uint32_t pc = context.pc;
    if (!mapped(memory, view, pc)) return InterpreterExit::unmapped;

    std::uint64_t* entry_count = state.note_entry(pc);
    const std::uint64_t limit = budget != 0 ? budget : state.instruction_budget();
    const bool watching = state.watching();
    NoCodeCache no_code(state);
    std::uint64_t n = 0;
    InterpreterExit exit;

    for (;;) {
        if (n > 0 && no_code.has_translated_code(host, pc)) {
            context.pc = pc;
            exit = InterpreterExit::reached_translated_code;
            break;
        }
        if (n >= limit) {
            context.pc = pc;
            exit = InterpreterExit::budget_exhausted;
            break;
        }
        context.pc = pc;
        if (!mapped(memory, view, pc)) {
            host.stop(host.user, "Interpreter reached unmapped guest address " + hex32(pc));
            exit = InterpreterExit::stopped;
            break;
        }
        if (watching && state.is_watched(pc)) state.report_watch_hit(context, memory, pc);
        const std::uint32_t word = view.aot_load32(pc);
        const InstructionClass cls = classify_allegrex_inline(word);
        ++n;

        if (!kind_has_delay_slot(cls.kind)) [[likely]] {
            if (!execute(host, context, memory, cls, word, pc)) {
                exit = exit_after_failure(host);
                break;
            }
            pc += 4;
            continue;
        }

        const std::uint32_t slot = pc + 4;
        if (!mapped(memory, view, slot)) {
            context.pc = slot;
            host.stop(host.user, "Interpreter reached unmapped delay slot at " + hex32(slot));
            exit = InterpreterExit::stopped;
            break;
        }
        const std::uint32_t slot_word = view.aot_load32(slot);
        const InstructionClass slot_cls = classify_allegrex_inline(slot_word);
        if (kind_is_control_flow(slot_cls.kind)) {
            report_unsupported(host, context, slot, slot_word, "control flow in delay slot");
            exit = exit_after_failure(host);
            break;
        }
        const BranchOutcome branch = resolve_branch(context, cls.kind, word, pc);
        if (branch.likely && !branch.taken) {
            pc += 8;
            continue;
        }
        ++n;
        context.pc = slot;
        if (!execute(host, context, memory, slot_cls, slot_word, slot)) {
            exit = exit_after_failure(host);
            break;
        }
        pc = branch.taken ? branch.target : pc + 8;
    }

    state.count_instructions(n);
    if (entry_count != nullptr) *entry_count += n;
    return exit;
}

}  // namespace quorvex
