#include "runtime/cpu/interpreter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/cpu/block_cache.h"
#include "runtime/cpu/context.h"
#include "runtime/cpu/decoder.h"
#include "runtime/cpu/decoder_inline.h"
#include "runtime/cpu/execution_host.h"
#include "runtime/cpu/extra_instructions.h"
#include "runtime/cpu/fpu.h"
#include "runtime/cpu/fpu_mode.h"
#include "runtime/cpu/host_code.h"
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

constexpr std::uint32_t ram_offset(std::uint32_t address) {
    return (address & 0x1FFFFFFFu) - GuestMemory::kRamBase;
}

// Whether the 4 bytes at a guest address are mapped; RAM, the common case, is answered inline.
bool mapped(const GuestMemory& memory, const AotFastView& view, std::uint32_t address) {
    if (ram_offset(address) <= view.fast_limit32) return true;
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
    case K::cfc1: execute_fpu_cfc1(c, word); return true;
    case K::ctc1: execute_fpu_ctc1(c, word); return true;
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

// The host's answer for pc, remembered for the rest of the epoch in the state's table.
class NoCodeCache {
public:
    NoCodeCache(InterpreterState& state, const ExecutionHost& host)
        : state(state), run(state.begin_no_code_run(host.code_generation)) {}

    // Blocks checked in this epoch need not ask again.
    std::uint64_t epoch() const noexcept { return run; }

    bool has_translated_code(const ExecutionHost& host, std::uint32_t pc) {
        std::uint64_t& tag = state.no_code_tag(pc);
        const std::uint64_t key = InterpreterState::no_code_key(run, pc);
        if (tag == key) [[likely]]
            return false;
        // A block that stops before a jump into translated code asks about the target, and its
        // successor's entry would ask again.
        if (has_code && pc == last_with_code) return true;
        if (host.has_translated_code(host.user, pc)) {
            has_code = true;
            last_with_code = pc;
            return true;
        }
        tag = key;
        return false;
    }

private:
    InterpreterState& state;
    std::uint64_t run;
    bool has_code = false;
    std::uint32_t last_with_code = 0;
};

InterpreterExit exit_after_failure(const ExecutionHost& host) {
    return host.stopped(host.user) ? InterpreterExit::stopped
                                   : InterpreterExit::reached_translated_code;
}

// --- one instruction at a time ------------------------------------------------------------------

// Everything one instruction at pc needs checked and done; true when the run ends (with `exit`).
bool step(const ExecutionHost& host, AllegrexContext& context, GuestMemory& memory,
          const AotFastView& view, InterpreterState& state, NoCodeCache& no_code, bool watching,
          std::uint64_t limit, std::uint32_t& pc, std::uint64_t& n, InterpreterExit& exit) {
    if (n > 0 && no_code.has_translated_code(host, pc)) {
        context.pc = pc;
        exit = InterpreterExit::reached_translated_code;
        return true;
    }
    if (n >= limit) {
        context.pc = pc;
        exit = InterpreterExit::budget_exhausted;
        return true;
    }
    context.pc = pc;
    if (!mapped(memory, view, pc)) {
        host.stop(host.user, "Interpreter reached unmapped guest address " + hex32(pc));
        exit = InterpreterExit::stopped;
        return true;
    }
    if (watching && state.is_watched(pc)) state.report_watch_hit(context, memory, pc);
    const std::uint32_t word = view.aot_load32(pc);
    const InstructionClass cls = classify_allegrex_inline(word);
    ++n;

    if (!kind_has_delay_slot(cls.kind)) [[likely]] {
        if (!execute(host, context, memory, cls, word, pc)) {
            exit = exit_after_failure(host);
            return true;
        }
        pc += 4;
        return false;
    }

    const std::uint32_t slot = pc + 4;
    if (!mapped(memory, view, slot)) {
        context.pc = slot;
        host.stop(host.user, "Interpreter reached unmapped delay slot at " + hex32(slot));
        exit = InterpreterExit::stopped;
        return true;
    }
    const std::uint32_t slot_word = view.aot_load32(slot);
    const InstructionClass slot_cls = classify_allegrex_inline(slot_word);
    if (kind_is_control_flow(slot_cls.kind)) {
        report_unsupported(host, context, slot, slot_word, "control flow in delay slot");
        exit = exit_after_failure(host);
        return true;
    }
    const BranchOutcome branch = resolve_branch(context, cls.kind, word, pc);
    if (branch.likely && !branch.taken) {
        pc += 8;
        return false;
    }
    ++n;
    context.pc = slot;
    if (!execute(host, context, memory, slot_cls, slot_word, slot)) {
        exit = exit_after_failure(host);
        return true;
    }
    pc = branch.taken ? branch.target : pc + 8;
    return false;
}

// --- pre-decoded blocks -------------------------------------------------------------------------

// clang-format off
#define QUORVEX_BLOCK_HANDLERS(X)                                                                  \
    X(nop) X(li) X(move)                                                                           \
    X(addiu) X(addu) X(subu) X(and_) X(or_) X(xor_) X(nor) X(slt) X(sltu) X(sltiu)                \
    X(andi) X(ori) X(sll) X(srl) X(sra)                                                            \
    X(lw) X(lh) X(lhu) X(lb) X(lbu) X(sw) X(sh) X(sb)                                              \
    X(mfhi) X(mflo) X(mult) X(multu)                                                               \
    X(budget_stop) X(end)                                                                          \
    X(sll_xor) X(sll_addu) X(sll_or) X(srl_xor) X(srl_addu) X(srl_or)                              \
    X(addu_lw) X(addu_sw) X(unless_taken) X(unless_taken_checked)                                  \
    X(budget_check) X(nop_end)                                                                     \
    X(lwc1) X(swc1) X(add_s) X(mul_s) X(sub_s) X(mov_s) X(c_cond_s) X(mtc1)
// Operations that the hot profiles of game code seldom or never run: the runner reaches them all
// through one handler that calls run_cold, which keeps the runner small (its compile time grows
// much faster than its size).
#define QUORVEX_COLD_HANDLERS(X)                                                                   \
    X(generic) X(unsupported) X(branch)                                                            \
    X(slti) X(xori) X(sllv) X(srlv) X(srav) X(movz) X(movn) X(max) X(min) X(seb) X(seh) X(ext)    \
    X(div) X(divu) X(div_s) X(neg_s) X(abs_s) X(sqrt_s) X(cvt_s_w) X(cvt_w_s) X(trunc_w_s)        \
    X(mfc1) X(blezl) X(bgtzl) X(bltzl) X(bc1fl)
// clang-format on

// Register operations that run in pairs as one operation: each gives the value for its
// destination from its sources (S and T register numbers, SA a shift, IMM an immediate).
#define QUORVEX_ALU_VALUE_li(S, T, SA, IMM) (IMM)
#define QUORVEX_ALU_VALUE_move(S, T, SA, IMM) (r[S])
#define QUORVEX_ALU_VALUE_addiu(S, T, SA, IMM) (r[S] + (IMM))
#define QUORVEX_ALU_VALUE_addu(S, T, SA, IMM) (r[S] + r[T])
#define QUORVEX_ALU_VALUE_subu(S, T, SA, IMM) (r[S] - r[T])
#define QUORVEX_ALU_VALUE_and_(S, T, SA, IMM) (r[S] & r[T])
#define QUORVEX_ALU_VALUE_or_(S, T, SA, IMM) (r[S] | r[T])
#define QUORVEX_ALU_VALUE_xor_(S, T, SA, IMM) (r[S] ^ r[T])
#define QUORVEX_ALU_VALUE_andi(S, T, SA, IMM) (r[S] & (IMM))
#define QUORVEX_ALU_VALUE_sll(S, T, SA, IMM) (r[T] << (SA))
#define QUORVEX_ALU_VALUE_srl(S, T, SA, IMM) (r[T] >> (SA))
#define QUORVEX_ALU_VALUE_sltu(S, T, SA, IMM) static_cast<std::uint32_t>(r[S] < r[T])
#define QUORVEX_ALU_VALUE_ori(S, T, SA, IMM) (r[S] | (IMM))
#define QUORVEX_ALU_VALUE_nor(S, T, SA, IMM) (~(r[S] | r[T]))
#define QUORVEX_ALU_VALUE_sra(S, T, SA, IMM) \
    static_cast<std::uint32_t>(static_cast<std::int32_t>(r[T]) >> (SA))
#define QUORVEX_ALU_VALUE_slt(S, T, SA, IMM) \
    static_cast<std::uint32_t>(static_cast<std::int32_t>(r[S]) < static_cast<std::int32_t>(r[T]))
// The pairs that run as one operation: the register operations, word loads and stores that
// follow each other most often in game code (every handler adds to the runner's size, so only
// those).
// clang-format off
#define QUORVEX_PAIRS(X)                                                                           \
    X(li, move) X(li, addiu) X(li, addu) X(li, lw) X(li, sw) X(li, lwc1)                           \
    X(move, li) X(move, move) X(move, addiu) X(move, lw) X(move, sw) X(move, swc1)                 \
    X(addiu, li) X(addiu, move) X(addiu, addiu) X(addiu, addu) X(addiu, andi) X(addiu, lw)        \
    X(addiu, sw) X(addiu, swc1)                                                                    \
    X(addu, li) X(addu, move) X(addu, addiu) X(addu, addu) X(addu, subu) X(addu, or_)             \
    X(addu, sll) X(addu, sltu) X(addu, lw) X(addu, sw)                                             \
    X(subu, addiu) X(subu, lw) X(subu, sw)                                                         \
    X(xor_, move) X(xor_, andi)                                                                    \
    X(andi, move) X(andi, addiu) X(andi, addu) X(andi, xor_)                                       \
    X(sll, move) X(sll, addiu) X(sll, addu) X(sll, subu) X(sll, sll) X(sll, srl) X(sll, sltu)      \
    X(srl, addiu) X(srl, andi) X(srl, sll)                                                         \
    X(lw, li) X(lw, move) X(lw, addiu) X(lw, addu) X(lw, subu)                                     \
    X(lw, lw) X(lw, sw) X(lw, lwc1) X(lw, swc1)                                                    \
    X(sw, li) X(sw, move) X(sw, addiu) X(sw, lw) X(sw, sw) X(sw, lwc1)                             \
    X(lwc1, li) X(lwc1, move) X(lwc1, lw) X(lwc1, sw) X(lwc1, lwc1) X(lwc1, swc1)                  \
    X(swc1, move) X(swc1, addiu) X(swc1, lw) X(swc1, sw) X(swc1, lwc1) X(swc1, swc1)         \
    X(mult, mflo) X(multu, mflo) X(mflo, srl) X(move, sra) X(sra, move) X(sll, li)               \
    X(addu, lb) X(addu, lbu) X(lbu, addu)                                                          \
    X(lwc1, mul_s) X(mul_s, mul_s) X(mul_s, add_s) X(mul_s, sub_s) X(mul_s, lwc1) X(add_s, add_s)
// clang-format on
// Each half of a pair as the first and as the second operation. A pair keeps the first one's pc
// and number: a fault in the second half's access, which only an address outside RAM may raise,
// is marked in `second_half`, and a store over code in it leaves through second_changed.
#define QUORVEX_ALU_FIRST(name) r[op->d] = QUORVEX_ALU_VALUE_##name(op->s, op->t, op->sa, op->imm)
#define QUORVEX_ALU_SECOND(name) \
    r[op->d2] = QUORVEX_ALU_VALUE_##name(op->s2, op->t2, op->sa2, op->word)
#define QUORVEX_PAIR_FIRST_li QUORVEX_ALU_FIRST(li)
#define QUORVEX_PAIR_FIRST_move QUORVEX_ALU_FIRST(move)
#define QUORVEX_PAIR_FIRST_addiu QUORVEX_ALU_FIRST(addiu)
#define QUORVEX_PAIR_FIRST_addu QUORVEX_ALU_FIRST(addu)
#define QUORVEX_PAIR_FIRST_subu QUORVEX_ALU_FIRST(subu)
#define QUORVEX_PAIR_FIRST_xor_ QUORVEX_ALU_FIRST(xor_)
#define QUORVEX_PAIR_FIRST_andi QUORVEX_ALU_FIRST(andi)
#define QUORVEX_PAIR_FIRST_sll QUORVEX_ALU_FIRST(sll)
#define QUORVEX_PAIR_FIRST_srl QUORVEX_ALU_FIRST(srl)
#define QUORVEX_PAIR_FIRST_mult                                                                 \
    set_hi_lo(c, static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(r[op->s])} * \
                                            static_cast<std::int32_t>(r[op->t])))
#define QUORVEX_PAIR_FIRST_multu set_hi_lo(c, std::uint64_t{r[op->s]} * r[op->t])
#define QUORVEX_PAIR_FIRST_mflo r[op->d] = c.lo
#define QUORVEX_PAIR_FIRST_sra QUORVEX_ALU_FIRST(sra)
#define QUORVEX_PAIR_FIRST_lbu r[op->d] = fast.aot_load8(r[op->s] + op->imm)
// Single-precision arithmetic: fs in d, ft in t and fd in sa (d2, t2 and sa2 for the second).
#define QUORVEX_FLOAT_FIRST(fn) \
    c.fpr[op->sa] = float_bits(fn(bits_float(c.fpr[op->d]), bits_float(c.fpr[op->t])))
#define QUORVEX_FLOAT_SECOND(fn) \
    c.fpr[op->sa2] = float_bits(fn(bits_float(c.fpr[op->d2]), bits_float(c.fpr[op->t2])))
#define QUORVEX_PAIR_FIRST_mul_s QUORVEX_FLOAT_FIRST(fpu_mul_s)
#define QUORVEX_PAIR_FIRST_add_s QUORVEX_FLOAT_FIRST(fpu_add_s)
#define QUORVEX_PAIR_SECOND_mul_s QUORVEX_FLOAT_SECOND(fpu_mul_s)
#define QUORVEX_PAIR_SECOND_add_s QUORVEX_FLOAT_SECOND(fpu_add_s)
#define QUORVEX_PAIR_SECOND_sub_s QUORVEX_FLOAT_SECOND(fpu_sub_s)
#define QUORVEX_PAIR_FIRST_lw r[op->d] = fast.aot_load32(r[op->s] + op->imm)
#define QUORVEX_PAIR_FIRST_lwc1 c.fpr[op->t] = fast.aot_load32(r[op->s] + op->imm)
#define QUORVEX_PAIR_FIRST_sw QUORVEX_STORE32(r[op->s] + op->imm, r[op->t])
#define QUORVEX_PAIR_FIRST_swc1 QUORVEX_STORE32(r[op->s] + op->imm, c.fpr[op->t])
#define QUORVEX_PAIR_SECOND_li QUORVEX_ALU_SECOND(li)
#define QUORVEX_PAIR_SECOND_move QUORVEX_ALU_SECOND(move)
#define QUORVEX_PAIR_SECOND_addiu QUORVEX_ALU_SECOND(addiu)
#define QUORVEX_PAIR_SECOND_addu QUORVEX_ALU_SECOND(addu)
#define QUORVEX_PAIR_SECOND_subu QUORVEX_ALU_SECOND(subu)
#define QUORVEX_PAIR_SECOND_or_ QUORVEX_ALU_SECOND(or_)
#define QUORVEX_PAIR_SECOND_xor_ QUORVEX_ALU_SECOND(xor_)
#define QUORVEX_PAIR_SECOND_andi QUORVEX_ALU_SECOND(andi)
#define QUORVEX_PAIR_SECOND_sll QUORVEX_ALU_SECOND(sll)
#define QUORVEX_PAIR_SECOND_srl QUORVEX_ALU_SECOND(srl)
#define QUORVEX_PAIR_SECOND_sltu QUORVEX_ALU_SECOND(sltu)
#define QUORVEX_PAIR_SECOND_mflo r[op->d2] = c.lo
#define QUORVEX_PAIR_SECOND_sra QUORVEX_ALU_SECOND(sra)
#define QUORVEX_SECOND_ACCESS(access)                   \
    do {                                                \
        const std::uint32_t at2 = r[op->s2] + op->word; \
        if (!fast.in_ram32(at2)) [[unlikely]] {         \
            second_half = true;                         \
            access;                                     \
            second_half = false;                        \
        } else {                                        \
            access;                                     \
        }                                               \
    } while (0)
#define QUORVEX_PAIR_SECOND_lw QUORVEX_SECOND_ACCESS(r[op->d2] = fast.aot_load32(at2))
#define QUORVEX_PAIR_SECOND_lwc1 QUORVEX_SECOND_ACCESS(c.fpr[op->t2] = fast.aot_load32(at2))
#define QUORVEX_PAIR_SECOND_lbu QUORVEX_SECOND_ACCESS(r[op->d2] = fast.aot_load8(at2))
#define QUORVEX_PAIR_SECOND_lb                                                              \
    QUORVEX_SECOND_ACCESS(r[op->d2] = static_cast<std::uint32_t>(static_cast<std::int32_t>( \
                              static_cast<std::int8_t>(fast.aot_load8(at2)))))
#define QUORVEX_PAIR_SECOND_sw \
    QUORVEX_SECOND_ACCESS(QUORVEX_STORE(32, at2, r[op->t2], goto second_changed))
#define QUORVEX_PAIR_SECOND_swc1 \
    QUORVEX_SECOND_ACCESS(QUORVEX_STORE(32, at2, c.fpr[op->t2], goto second_changed))
// A single register operation's write, from the operation's own fields.
#define QUORVEX_ALU_WRITE(name) r[op->d] = QUORVEX_ALU_VALUE_##name(op->s, op->t, op->sa, op->imm)
// Single register operations with a form that also ends its block when it is the last
// operation (a delay slot, most often), which saves the end's own dispatch, and (fewer) with one
// for the instruction a branch steps over, which keeps the register's value when the branch was
// taken instead of branching on an outcome the host cannot predict.
// clang-format off
#define QUORVEX_ENDING_ALU(X)                                                                      \
    X(li) X(move) X(addiu) X(addu) X(subu) X(or_) X(xor_) X(nor) X(andi) X(sll) X(sra)
#define QUORVEX_SKIPPED_ALU(X) X(li) X(move) X(addiu) X(addu) X(subu) X(xor_)
// Word accesses with the form that ends the block (a load or a store in a delay slot, most
// often).
#define QUORVEX_ENDING_ACCESS(X) X(lw) X(sw) X(swc1)
// clang-format on

// Branches with their bodies (which leave the outcome in `taken` and `target`): those the
// decoder gives their own handler and those fused with the operation before them, a compare
// that the branch tests against zero or a counter step. A likely branch not taken leaves for
// the block's fall-through at once.
#define QUORVEX_LIKELY(condition)            \
    if (!(condition)) goto not_taken_likely; \
    taken = true;                            \
    target = op->imm
#define QUORVEX_COMPARED(value)        \
    const std::uint32_t v = (value);   \
    r[op->d] = v;                      \
    taken = (v != 0) != (op->sa != 0); \
    target = op->word
// The plain branches' bodies, which also run with the register operation of their delay slot.
#define QUORVEX_BRANCH_BODY_beq   \
    taken = r[op->s] == r[op->t]; \
    target = op->imm
#define QUORVEX_BRANCH_BODY_bne   \
    taken = r[op->s] != r[op->t]; \
    target = op->imm
#define QUORVEX_BRANCH_BODY_beqz \
    taken = r[op->s] == 0;       \
    target = op->imm
#define QUORVEX_BRANCH_BODY_bnez \
    taken = r[op->s] != 0;       \
    target = op->imm
#define QUORVEX_BRANCH_BODY_blez                      \
    taken = static_cast<std::int32_t>(r[op->s]) <= 0; \
    target = op->imm
#define QUORVEX_BRANCH_BODY_bgtz                     \
    taken = static_cast<std::int32_t>(r[op->s]) > 0; \
    target = op->imm
#define QUORVEX_BRANCH_BODY_bltz                     \
    taken = static_cast<std::int32_t>(r[op->s]) < 0; \
    target = op->imm
#define QUORVEX_BRANCH_BODY_bgez                      \
    taken = static_cast<std::int32_t>(r[op->s]) >= 0; \
    target = op->imm
#define QUORVEX_BRANCH_BODY_j \
    taken = true;             \
    target = op->imm
#define QUORVEX_BRANCH_BODY_jal \
    taken = true;               \
    target = op->imm;           \
    r[AllegrexContext::kRa] = block->end
#define QUORVEX_BRANCH_BODY_jr \
    taken = true;              \
    target = r[op->s]
#define QUORVEX_BRANCH_BODY_jalr \
    taken = true;                \
    target = r[op->s];           \
    r[op->d] = block->end
// clang-format off
#define QUORVEX_SLOTTED_BRANCHES(X)                                                                \
    X(beq, QUORVEX_BRANCH_BODY_beq)                                                                \
    X(bne, QUORVEX_BRANCH_BODY_bne)                                                                \
    X(beqz, QUORVEX_BRANCH_BODY_beqz)                                                              \
    X(bnez, QUORVEX_BRANCH_BODY_bnez)                                                              \
    X(bltz, QUORVEX_BRANCH_BODY_bltz)                                                              \
    X(bgez, QUORVEX_BRANCH_BODY_bgez)                                                              \
    X(bc1f, taken = !c.fpu_condition(); target = op->imm)                                          \
    X(jr, QUORVEX_BRANCH_BODY_jr)                                                                  \
    X(jalr, QUORVEX_BRANCH_BODY_jalr)                                                              \
    X(andi_br, QUORVEX_COMPARED(r[op->s] & op->imm))                                               \
    X(slt_br, QUORVEX_COMPARED(static_cast<std::int32_t>(r[op->s]) <                               \
                               static_cast<std::int32_t>(r[op->t])))                               \
    X(sltu_br, QUORVEX_COMPARED(r[op->s] < r[op->t]))                                              \
    X(slti_br, QUORVEX_COMPARED(static_cast<std::int32_t>(r[op->s]) <                              \
                                static_cast<std::int32_t>(op->imm)))                               \
    X(sltiu_br, QUORVEX_COMPARED(r[op->s] < op->imm))
// Branches without a form for an empty delay slot (seldom before one); the rarest likely ones
// run out of line.
#define QUORVEX_RARER_BRANCHES(X)                                                                  \
    X(blez, QUORVEX_BRANCH_BODY_blez)                                                              \
    X(bgtz, QUORVEX_BRANCH_BODY_bgtz)                                                              \
    X(bc1t, taken = c.fpu_condition(); target = op->imm)                                           \
    X(beql, QUORVEX_LIKELY(r[op->s] == r[op->t]))                                                  \
    X(bnel, QUORVEX_LIKELY(r[op->s] != r[op->t]))                                                  \
    X(bgezl, QUORVEX_LIKELY(static_cast<std::int32_t>(r[op->s]) >= 0))                             \
    X(bc1tl, QUORVEX_LIKELY(c.fpu_condition()))                                                    \
    X(j, QUORVEX_BRANCH_BODY_j)                                                                    \
    X(jal, QUORVEX_BRANCH_BODY_jal)                                                                \
    X(addiu_beq, r[op->d] = r[op->s] + op->imm; taken = r[op->t] == r[op->sa]; target = op->word)  \
    X(addiu_bne, r[op->d] = r[op->s] + op->imm; taken = r[op->t] != r[op->sa]; target = op->word)
// clang-format on

// A plain branch whose delay slot holds a register operation and ends the block, as one: the
// branch's outcome (and link) first, then the slot's write from the second operation's fields.
// Only the commonest, as every handler adds to the runner's size.
// X(branch, slot) names each; the slot's operation is one of QUORVEX_ENDING_ALU.
// clang-format off
#define QUORVEX_BRANCH_SLOTS(X)                                                                    \
    X(beq, addiu) X(beq, sll)                                                                      \
    X(bne, li) X(bne, move) X(bne, addiu) X(bne, addu)                                             \
    X(beqz, addiu) X(beqz, addu) X(beqz, xor_)                                                     \
    X(bnez, addiu) X(bnez, addu)                                                                   \
    X(jr, move) X(jr, addiu) X(jr, addu) X(jr, subu) X(jr, or_) X(jr, xor_)                        \
    X(jalr, move)
// clang-format on

// Every handler by name, in the order of their numbers: QUORVEX_HANDLER_ITEM(name) is defined by
// each place that lists them (the numbers, the threaded runner's labels and the switch).
// QUORVEX_COLD_ITEM(name) names those run out of line.
#define QUORVEX_PAIR_HANDLER_NAME(first, second) QUORVEX_HANDLER_ITEM(pair_##first##_##second)
#define QUORVEX_ENDING_HANDLER_NAME(name) QUORVEX_HANDLER_ITEM(name##_end)
#define QUORVEX_UNLESS_HANDLER_NAME(name) QUORVEX_HANDLER_ITEM(name##_unless)
#define QUORVEX_BRANCH_HANDLER_NAMES(name, ...) \
    QUORVEX_HANDLER_ITEM(name) QUORVEX_HANDLER_ITEM(name##_end)
#define QUORVEX_BRANCH_HANDLER_NAME(name, ...) QUORVEX_HANDLER_ITEM(name)
#define QUORVEX_BRANCH_SLOT_NAME(branch, slot) QUORVEX_HANDLER_ITEM(branch##_with_##slot)
#define QUORVEX_EVERY_HANDLER()                            \
    QUORVEX_BLOCK_HANDLERS(QUORVEX_HANDLER_ITEM)           \
    QUORVEX_SLOTTED_BRANCHES(QUORVEX_BRANCH_HANDLER_NAMES) \
    QUORVEX_RARER_BRANCHES(QUORVEX_BRANCH_HANDLER_NAME)    \
    QUORVEX_PAIRS(QUORVEX_PAIR_HANDLER_NAME)               \
    QUORVEX_ENDING_ALU(QUORVEX_ENDING_HANDLER_NAME)        \
    QUORVEX_ENDING_ACCESS(QUORVEX_ENDING_HANDLER_NAME)     \
    QUORVEX_SKIPPED_ALU(QUORVEX_UNLESS_HANDLER_NAME)       \
    QUORVEX_BRANCH_SLOTS(QUORVEX_BRANCH_SLOT_NAME)         \
    QUORVEX_COLD_HANDLERS(QUORVEX_COLD_ITEM)

// clang-format off
enum Handler : std::uint16_t {
#define QUORVEX_HANDLER_ITEM(name) h_##name,
#define QUORVEX_COLD_ITEM(name) h_##name,
    QUORVEX_EVERY_HANDLER()
#undef QUORVEX_COLD_ITEM
#undef QUORVEX_HANDLER_ITEM
    h_count
};
// clang-format on

// Two operations and the handler that runs both.
struct FusedForm {
    Handler first, second, both;
};
constexpr FusedForm kPairs[] = {
#define QUORVEX_PAIR_ENTRY(first, second) {h_##first, h_##second, h_pair_##first##_##second},
    QUORVEX_PAIRS(QUORVEX_PAIR_ENTRY)
#undef QUORVEX_PAIR_ENTRY
};

// The handler that runs two operations as one, or h_count when the list has none.
template <std::size_t N>
constexpr Handler fused_handler(const FusedForm (&forms)[N], std::uint16_t first,
                                std::uint16_t second) {
    for (const FusedForm& form : forms)
        if (form.first == first && form.second == second) return form.both;
    return h_count;
}
static_assert(fused_handler(kPairs, h_sll, h_sltu) == h_pair_sll_sltu);

constexpr std::pair<Handler, Handler> kEndingForms[] = {
    {h_nop, h_nop_end},  // a delay slot with nothing to run
#define QUORVEX_ENDING_FORM(name) {h_##name, h_##name##_end},
    QUORVEX_ENDING_ALU(QUORVEX_ENDING_FORM) QUORVEX_ENDING_ACCESS(QUORVEX_ENDING_FORM)
#undef QUORVEX_ENDING_FORM
};
// A branch whose delay slot has nothing to run, and its form that ends the block.
constexpr std::pair<Handler, Handler> kEndingBranches[] = {
#define QUORVEX_ENDING_BRANCH(name, ...) {h_##name, h_##name##_end},
    QUORVEX_SLOTTED_BRANCHES(QUORVEX_ENDING_BRANCH)
#undef QUORVEX_ENDING_BRANCH
};
// A plain branch and the register operation that ends its block in the delay slot.
constexpr FusedForm kBranchSlots[] = {
#define QUORVEX_BRANCH_SLOT_ENTRY(branch, slot) \
    {h_##branch, h_##slot##_end, h_##branch##_with_##slot},
    QUORVEX_BRANCH_SLOTS(QUORVEX_BRANCH_SLOT_ENTRY)
#undef QUORVEX_BRANCH_SLOT_ENTRY
};
static_assert(fused_handler(kBranchSlots, h_jr, h_addiu_end) == h_jr_with_addiu);

constexpr std::pair<Handler, Handler> kSkippedForms[] = {
#define QUORVEX_SKIPPED_FORM(name) {h_##name, h_##name##_unless},
    QUORVEX_SKIPPED_ALU(QUORVEX_SKIPPED_FORM)
#undef QUORVEX_SKIPPED_FORM
};

constexpr std::uint32_t kMaxBlockInstructions = 128;
static_assert(kMaxBlockInstructions < 256, "an operation keeps its instruction number in a byte");

// Each handler's operation in host code; the others are left to the runner.
constexpr std::array<HostOp, h_count> kHostOps = [] {
    std::array<HostOp, h_count> table{};
#define QUORVEX_HOST_OP_ITEM(name) table[h_##name] = HostOp::name;
    QUORVEX_HOST_OPS(QUORVEX_HOST_OP_ITEM)
#undef QUORVEX_HOST_OP_ITEM
    return table;
}();

// Kinds whose only effect is a register write and which have a handler of their own: the
// handler, and which field names the destination.
enum class Dest : std::uint8_t { rd, rt };
struct PureForm {
    InstructionKind kind;
    Handler handler;
    Dest dest;
};
constexpr PureForm kPureForms[] = {
    {K::addiu, h_addiu, Dest::rt}, {K::slti, h_slti, Dest::rt}, {K::sltiu, h_sltiu, Dest::rt},
    {K::andi, h_andi, Dest::rt},   {K::ori, h_ori, Dest::rt},   {K::xori, h_xori, Dest::rt},
    {K::lui, h_li, Dest::rt},      {K::addu, h_addu, Dest::rd}, {K::subu, h_subu, Dest::rd},
    {K::and_, h_and_, Dest::rd},   {K::or_, h_or_, Dest::rd},   {K::xor_, h_xor_, Dest::rd},
    {K::nor, h_nor, Dest::rd},     {K::slt, h_slt, Dest::rd},   {K::sltu, h_sltu, Dest::rd},
    {K::sll, h_sll, Dest::rd},     {K::srl, h_srl, Dest::rd},   {K::sra, h_sra, Dest::rd},
    {K::sllv, h_sllv, Dest::rd},   {K::srlv, h_srlv, Dest::rd}, {K::srav, h_srav, Dest::rd},
    {K::mfhi, h_mfhi, Dest::rd},   {K::mflo, h_mflo, Dest::rd}, {K::movz, h_movz, Dest::rd},
    {K::movn, h_movn, Dest::rd},   {K::max, h_max, Dest::rd},   {K::min, h_min, Dest::rd},
    {K::seb, h_seb, Dest::rd},     {K::seh, h_seh, Dest::rd},   {K::ext, h_ext, Dest::rt},
    {K::lw, h_lw, Dest::rt},       {K::lh, h_lh, Dest::rt},     {K::lhu, h_lhu, Dest::rt},
    {K::lb, h_lb, Dest::rt},       {K::lbu, h_lbu, Dest::rt},
};
constexpr bool is_load(Handler h) { return (h >= h_lw && h <= h_lbu) || h == h_lwc1; }

// Kinds with a handler of their own that take their registers from the word's fields: the stores
// and the single-precision work of float code (its loads, stores and commonest arithmetic),
// those that address memory with their signed offset.
struct OwnForm {
    InstructionKind kind;
    Handler handler;
    bool offset;
};
constexpr OwnForm kOwnForms[] = {
    {K::sw, h_sw, true},
    {K::sh, h_sh, true},
    {K::sb, h_sb, true},
    {K::lwc1, h_lwc1, true},
    {K::swc1, h_swc1, true},
    {K::mult, h_mult, false},
    {K::multu, h_multu, false},
    {K::div, h_div, false},
    {K::divu, h_divu, false},
    {K::add_s, h_add_s, false},
    {K::sub_s, h_sub_s, false},
    {K::mul_s, h_mul_s, false},
    {K::div_s, h_div_s, false},
    {K::mov_s, h_mov_s, false},
    {K::neg_s, h_neg_s, false},
    {K::abs_s, h_abs_s, false},
    {K::sqrt_s, h_sqrt_s, false},
    {K::cvt_s_w, h_cvt_s_w, false},
    {K::cvt_w_s, h_cvt_w_s, false},
    {K::trunc_w_s, h_trunc_w_s, false},
    {K::c_cond_s, h_c_cond_s, false},
    {K::mfc1, h_mfc1, false},
    {K::mtc1, h_mtc1, false},
};

constexpr InstructionKind kUnsupportedKinds[] = {K::syscall, K::break_, K::vfpu_unsupported,
                                                 K::unknown};

BlockOp decode_body(std::uint32_t word, const InstructionClass& cls, std::uint32_t pc,
                    std::uint8_t index, bool in_slot) {
    BlockOp op{};
    op.index = index;
    op.pc = pc;
    op.word = word;
    op.slot = in_slot ? 1 : 0;
    op.s = static_cast<std::uint8_t>(field_rs(word));
    op.t = static_cast<std::uint8_t>(field_rt(word));
    op.sa = static_cast<std::uint8_t>(field_sa(word));
    op.imm = signed_imm(word);
    op.handler = h_generic;
    op.imm = kind_number(cls.kind);
    for (InstructionKind k : kUnsupportedKinds)
        if (cls.kind == k) {
            op.handler = h_unsupported;
            return op;
        }
    if (cls.kind == K::nop || cls.kind == K::cache) {
        op.handler = h_nop;
        return op;
    }
    for (const OwnForm& form : kOwnForms) {
        if (form.kind != cls.kind) continue;
        op.handler = form.handler;
        if (form.offset) op.imm = signed_imm(word);
        // For the single-precision register operations: fs in d (ft is in t and fd in sa).
        op.d = static_cast<std::uint8_t>(fpu_fs(word));
        return op;
    }
    for (const PureForm& form : kPureForms) {
        if (form.kind != cls.kind) continue;
        const unsigned dest = form.dest == Dest::rd ? field_rd(word) : field_rt(word);
        // A load into r0 still reads (and may fault): the general path keeps that.
        if (dest == 0) {
            if (!is_load(form.handler)) op.handler = h_nop;
            return op;
        }
        op.handler = form.handler;
        op.d = static_cast<std::uint8_t>(dest);
        switch (cls.kind) {
        case K::andi:
        case K::ori:
        case K::xori: op.imm = unsigned_imm(word); break;
        case K::lui: op.imm = unsigned_imm(word) << 16; break;
        case K::ext: op.imm = low_mask(field_rd(word) + 1); break;
        default: op.imm = signed_imm(word); break;
        }
        // Moves and constants.
        if (cls.kind == K::addiu && op.s == 0) op.handler = h_li;
        if (cls.kind == K::ori && op.s == 0) op.handler = h_li;
        if ((cls.kind == K::addu || cls.kind == K::or_) && (op.s == 0 || op.t == 0)) {
            op.handler = h_move;
            if (op.s == 0) op.s = op.t;
        }
        return op;
    }
    return op;  // the general path
}

// The branch at pc (its delay slot follows).
BlockOp decode_branch(std::uint32_t word, const InstructionClass& cls, std::uint32_t pc,
                      std::uint8_t index) {
    BlockOp op{};
    op.index = index;
    op.pc = pc;
    op.word = word;
    op.s = static_cast<std::uint8_t>(field_rs(word));
    op.t = static_cast<std::uint8_t>(field_rt(word));
    op.d = static_cast<std::uint8_t>(field_rd(word));
    op.imm = pc + 4 + (signed_imm(word) << 2);
    switch (cls.kind) {
    case K::beq: op.handler = op.t == 0 ? h_beqz : h_beq; break;
    case K::bne: op.handler = op.t == 0 ? h_bnez : h_bne; break;
    case K::blez: op.handler = h_blez; break;
    case K::bgtz: op.handler = h_bgtz; break;
    case K::bltz: op.handler = h_bltz; break;
    case K::bgez: op.handler = h_bgez; break;
    case K::beql: op.handler = h_beql; break;
    case K::bnel: op.handler = h_bnel; break;
    case K::blezl: op.handler = h_blezl; break;
    case K::bgtzl: op.handler = h_bgtzl; break;
    case K::bltzl: op.handler = h_bltzl; break;
    case K::bgezl: op.handler = h_bgezl; break;
    case K::bc1f: op.handler = h_bc1f; break;
    case K::bc1t: op.handler = h_bc1t; break;
    case K::bc1fl: op.handler = h_bc1fl; break;
    case K::bc1tl: op.handler = h_bc1tl; break;
    case K::j:
    case K::jal:
        op.handler = cls.kind == K::j ? h_j : h_jal;
        op.imm = ((pc + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2);
        break;
    case K::jr: op.handler = h_jr; break;
    case K::jalr:
        op.handler = h_jalr;
        if (op.d == 0) op.d = 31;
        break;
    default:
        op.handler = h_branch;
        op.imm = kind_number(cls.kind);
        break;
    }
    return op;
}

// Pairs that run as one operation: a constant built in two halves, a shift whose result the
// next operation combines, a compare that the next branch tests against zero, a counter step
// before a branch, and a sum used as the address of the next word load or store. Only the
// second half of a pair can fault (a load or store), so a fused operation carries the second
// instruction's number: a fault reports its pc, after the first half has run, as one
// instruction at a time would.
struct ShiftPair {
    Handler shift, combine, fused;
};
constexpr ShiftPair kShiftPairs[] = {
    {h_sll, h_xor_, h_sll_xor}, {h_sll, h_addu, h_sll_addu}, {h_sll, h_or_, h_sll_or},
    {h_srl, h_xor_, h_srl_xor}, {h_srl, h_addu, h_srl_addu}, {h_srl, h_or_, h_srl_or},
};
constexpr std::pair<Handler, Handler> kCompareBranches[] = {
    {h_andi, h_andi_br}, {h_slt, h_slt_br},     {h_sltu, h_sltu_br},
    {h_slti, h_slti_br}, {h_sltiu, h_sltiu_br},
};

constexpr std::pair<Handler, Handler> kStepBranches[] = {{h_beq, h_addiu_beq},
                                                         {h_bne, h_addiu_bne}};
constexpr std::pair<Handler, Handler> kAddressedAccesses[] = {{h_lw, h_addu_lw}, {h_sw, h_addu_sw}};

bool fuse_pair(const BlockOp& a, const BlockOp& b, BlockOp& fused) {
    if (a.slot != 0 || b.slot != 0) return false;
    if (a.handler == h_addiu) {
        for (const auto& [branch, handler] : kStepBranches) {
            if (b.handler != branch) continue;
            fused = a;
            fused.handler = handler;
            fused.word = b.imm;  // the branch target
            fused.t = b.s;
            fused.sa = b.t;
            return true;
        }
    }
    if (a.handler == h_addu && b.s == a.d) {
        for (const auto& [access, handler] : kAddressedAccesses) {
            if (b.handler != access) continue;
            fused = a;
            fused.handler = handler;
            fused.index = b.index;
            fused.pc = b.pc;
            fused.imm = b.imm;
            fused.sa = access == h_lw ? b.d : b.t;  // the loaded or stored register
            return true;
        }
    }
    if (a.handler == h_li && (b.handler == h_addiu || b.handler == h_ori) && b.s == a.d &&
        b.d == a.d) {
        fused = a;
        fused.imm = b.handler == h_addiu ? a.imm + b.imm : a.imm | b.imm;
        return true;
    }
    for (const ShiftPair& pair : kShiftPairs) {
        if (a.handler != pair.shift || b.handler != pair.combine) continue;
        if (b.s != a.d && b.t != a.d) return false;
        fused = a;
        fused.handler = pair.fused;
        const unsigned other = b.s == a.d ? b.t : b.s;
        fused.imm = b.d | (other << 8);
        return true;
    }
    if (b.handler != h_beqz && b.handler != h_bnez) return false;
    for (const auto& [compare, handler] : kCompareBranches) {
        if (a.handler != compare || b.s != a.d) continue;
        fused = a;
        fused.handler = handler;
        fused.word = b.imm;  // the branch target
        fused.slot = 0;
        fused.sa = b.handler == h_beqz ? 1 : 0;
        return true;
    }
    return false;
}

// Gives a fused operation the second one's operands after its own.
void take_second(BlockOp& fused, Handler handler, const BlockOp& second) {
    fused.handler = handler;
    fused.d2 = second.d;
    fused.s2 = second.s;
    fused.t2 = second.t;
    fused.sa2 = second.sa;
    fused.word = second.imm;
}

// Two register operations or word loads and stores outside delay slots and skips as one.
bool pair_registers(const BlockOp& a, const BlockOp& b, BlockOp& fused) {
    if (a.slot != 0 || b.slot != 0) return false;
    const Handler handler = fused_handler(kPairs, a.handler, b.handler);
    if (handler == h_count) return false;
    fused = a;
    take_second(fused, handler, b);
    return true;
}

// Operations that only write registers: they never fault, store or leave the block.
bool only_writes_registers(const BlockOp& op) {
    return op.handler != h_generic && op.handler != h_unsupported &&
           !is_load(static_cast<Handler>(op.handler)) && op.handler != h_sw && op.handler != h_sh &&
           op.handler != h_sb && op.handler != h_swc1;
}

// A nop the fused operations leave out (the count of the block holds it): one outside delay
// slots and skips (a compiler's hazard padding, most often), one in the slot of a jump the block
// runs through, and such a jump itself when its slot cannot store (a store there that rewrites
// code reads the jump's target). The last one stays, which goes on to the end.
bool left_out(const std::vector<BlockOp>& ops, std::size_t i) {
    if (ops[i].handler != h_nop || i + 1 >= ops.size() || ops[i + 1].handler == h_end) return false;
    if (ops[i].slot == 3) return true;
    return ops[i].slot == 0 && (ops[i + 1].slot != 3 || only_writes_registers(ops[i + 1]));
}

// Fuses pairs; the block keeps the unfused operations for runs that end inside it.
void fuse(Block& block) {
    std::vector<BlockOp> fused;
    std::vector<std::uint16_t> starts;
    fused.reserve(block.ops.size());
    const std::vector<BlockOp>& ops = block.ops;
    for (std::size_t i = 0; i < ops.size();) {
        if (left_out(ops, i)) {
            ++i;
            continue;
        }
        // Nops left out before the first operation belong to it: a run that ends inside the
        // block finds its instructions from there.
        starts.push_back(static_cast<std::uint16_t>(starts.empty() ? 0 : i));
        // The step over one instruction and that instruction, as one.
        if (ops[i].handler == h_unless_taken && i + 1 < ops.size()) {
            const auto form =
                std::find_if(std::begin(kSkippedForms), std::end(kSkippedForms),
                             [&](const auto& f) { return f.first == ops[i + 1].handler; });
            if (form != std::end(kSkippedForms)) {
                fused.push_back(ops[i + 1]);
                fused.back().handler = form->second;
                i += 2;
                continue;
            }
        }
        BlockOp pair{};
        if (i + 1 < ops.size() && fuse_pair(ops[i], ops[i + 1], pair)) {
            fused.push_back(pair);
            i += 2;
            continue;
        }
        // Any two register operations, unless the second one begins a pair of its own or is
        // a jump the block runs through (its slot's rewrite of code reads the jump's target).
        BlockOp ahead{};
        if (i + 1 < ops.size() && pair_registers(ops[i], ops[i + 1], pair) &&
            !(i + 2 < ops.size() &&
              (ops[i + 2].slot == 3 || fuse_pair(ops[i + 1], ops[i + 2], ahead)))) {
            fused.push_back(pair);
            i += 2;
            continue;
        }
        fused.push_back(ops[i++]);
    }
    // The last operation before the end goes on to the end itself, unless a branch may step
    // over it.
    if (fused.size() >= 2 && fused.back().handler == h_end && fused[fused.size() - 2].slot != 2) {
        BlockOp& last = fused[fused.size() - 2];
        for (const auto& [handler, ending] : kEndingForms)
            if (last.handler == handler) {
                last.handler = ending;
                fused.pop_back();
                break;
            }
    }
    // A plain branch before a register operation that ends the block in its slot runs it too.
    if (fused.size() >= 2 && fused.back().slot == 1) {
        const BlockOp& slot = fused.back();
        BlockOp& branch = fused[fused.size() - 2];
        const Handler both = fused_handler(kBranchSlots, branch.handler, slot.handler);
        if (both != h_count) {
            take_second(branch, both, slot);
            fused.pop_back();
        }
    }
    // A branch before an empty delay slot at the end does the slot's part too.
    if (fused.size() >= 2 && fused.back().handler == h_nop_end && fused.back().slot == 1) {
        BlockOp& branch = fused[fused.size() - 2];
        for (const auto& [handler, ending] : kEndingBranches)
            if (branch.handler == handler) {
                branch.handler = ending;
                fused.pop_back();
                break;
            }
    }
    if (fused.size() == block.ops.size()) return;
    fused.shrink_to_fit();
    starts.resize(fused.size());
    starts.push_back(static_cast<std::uint16_t>(ops.size()));
    block.op_starts = std::move(starts);
    block.plain = std::move(block.ops);
    block.ops = std::move(fused);
}

constexpr Handler kSkippingBranches[] = {h_beq,  h_bne,  h_beqz, h_bnez,
                                         h_blez, h_bgtz, h_bltz, h_bgez};

// A conditional branch over one instruction ("if (c) x = ...;"): the block goes on through it,
// its delay slot and the instruction it skips, which runs only when the branch is not taken, so
// that neither side ends the block. Slot and skipped instruction must only write registers.
bool skips_one(const BlockOp& branch, const BlockOp& slot, const BlockOp& skipped,
               std::uint32_t address) {
    bool conditional = false;
    for (Handler h : kSkippingBranches) conditional = conditional || branch.handler == h;
    return conditional && branch.imm == address + 12 && only_writes_registers(slot) &&
           only_writes_registers(skipped);
}

// The operations of a block with a branch inside for a run the budget may end in: a budget
// check before every instruction but delay slots, counting what the branches stepped over.
std::vector<BlockOp> checked_form(const std::vector<BlockOp>& plain) {
    std::vector<BlockOp> out;
    out.reserve(2 * plain.size());
    for (const BlockOp& op : plain) {
        if (op.handler == h_unless_taken) {
            out.push_back(op);
            out.back().handler = h_unless_taken_checked;  // checks before the skipped instruction
            continue;
        }
        if (op.handler != h_end && op.slot == 0) {
            BlockOp check{};
            check.handler = h_budget_check;
            check.index = op.index;
            check.pc = op.pc;
            out.push_back(check);
        }
        out.push_back(op);
    }
    return out;
}

constexpr std::size_t kMaxBlockSpans = 8;

// Where a block may run on through the jump it decoded: an unconditional direct jump to RAM
// without translated code, whose target is not decoded in the block already (a loop stays one
// pass), with room left for the target's first instruction.
bool runs_through(const ExecutionHost& host, NoCodeCache& no_code, const BlockCache& cache,
                  const Block& block, CodeSpan open, const BlockOp& jump, std::uint32_t count) {
    const bool direct =
        jump.handler == h_j || jump.handler == h_jal || (jump.handler == h_beqz && jump.s == 0);
    if (!direct || count + 3 > kMaxBlockInstructions || block.spans.size() >= kMaxBlockSpans)
        return false;
    const std::uint32_t target = jump.imm;
    if (!cache.cacheable(target) || (target >= open.start && target < open.end)) return false;
    for (const CodeSpan& span : block.spans)
        if (target >= span.start && target < span.end) return false;
    return !no_code.has_translated_code(host, target);
}

// Decodes the block entered at pc and enters it in the cache; null when pc cannot start one
// (outside RAM, or a branch whose delay slot the one-at-a-time path must report).
[[gnu::noinline]] Block* build_block(const ExecutionHost& host, NoCodeCache& no_code,
                                     const AotFastView& view, BlockCache& cache, std::uint32_t pc) {
    if (!cache.cacheable(pc)) return nullptr;
    auto block = std::make_unique<Block>();
    block->start = pc;
    std::uint32_t count = 0;
    std::uint32_t span_start = pc;
    std::uint32_t address = pc;  // the next instruction to decode
    const auto close_span = [&](std::uint32_t end) {
        if (end != span_start) block->spans.push_back({span_start, end});
    };
    while (count < kMaxBlockInstructions) {
        if (!cache.cacheable(address)) break;
        const std::uint32_t word = view.aot_load32(address);
        const InstructionClass cls = classify_allegrex_inline(word);
        const auto index = static_cast<std::uint8_t>(count);
        if (kind_has_delay_slot(cls.kind)) {
            const std::uint32_t slot = address + 4;
            if (!cache.cacheable(slot)) break;
            const std::uint32_t slot_word = view.aot_load32(slot);
            const InstructionClass slot_cls = classify_allegrex_inline(slot_word);
            if (kind_is_control_flow(slot_cls.kind)) break;
            BlockOp branch_op = decode_branch(word, cls, address, index);
            BlockOp slot_op =
                decode_body(slot_word, slot_cls, slot, static_cast<std::uint8_t>(index + 1), true);
            const std::uint32_t next = address + 8;
            if (count + 3 < kMaxBlockInstructions && cache.cacheable(next)) {
                const std::uint32_t next_word = view.aot_load32(next);
                const InstructionClass next_cls = classify_allegrex_inline(next_word);
                BlockOp skipped = decode_body(next_word, next_cls, next,
                                              static_cast<std::uint8_t>(index + 2), false);
                if (!kind_has_delay_slot(next_cls.kind) &&
                    skips_one(branch_op, slot_op, skipped, address)) {
                    BlockOp unless{};
                    unless.handler = h_unless_taken;
                    unless.index = skipped.index;
                    unless.pc = skipped.pc;
                    skipped.slot = 2;  // never fused: the skip steps over exactly one operation
                    if (!block->skips)
                        block->first_skip = static_cast<std::uint32_t>(block->ops.size());
                    block->ops.push_back(branch_op);
                    block->ops.push_back(slot_op);
                    block->ops.push_back(unless);
                    block->ops.push_back(skipped);
                    block->skips = true;
                    count += 3;
                    address += 12;
                    continue;
                }
            }
            count += 2;
            address = next;
            if (runs_through(host, no_code, cache, *block, {span_start, next}, branch_op, count)) {
                // The jump becomes its link write (or nothing), and decoding goes on at the
                // target. Its word holds the target for a store in the slot that rewrites code.
                const std::uint32_t target = branch_op.imm;
                const bool links = branch_op.handler == h_jal;
                branch_op.handler = links ? h_li : h_nop;
                branch_op.d = links ? AllegrexContext::kRa : 0;
                branch_op.imm = next;
                branch_op.word = target;
                slot_op.slot = 3;
                block->ops.push_back(branch_op);
                block->ops.push_back(slot_op);
                close_span(next);
                span_start = address = target;
                continue;
            }
            block->indirect = branch_op.handler == h_jr || branch_op.handler == h_jalr;
            block->ops.push_back(branch_op);
            block->ops.push_back(slot_op);
            break;
        }
        block->ops.push_back(decode_body(word, cls, address, index, false));
        ++count;
        address += 4;
        if (block->ops.back().handler == h_unsupported) break;
    }
    if (count == 0) return nullptr;
    close_span(address);
    // The budget is checked before each instruction but a delay slot, so a run never stops
    // between a branch and its slot.
    const bool ends_in_slot = block->ops.back().slot == 1 || block->ops.back().slot == 3;
    BlockOp end{};
    end.handler = h_end;
    end.index = static_cast<std::uint8_t>(count);
    end.pc = address;
    block->ops.push_back(end);
    block->ops.shrink_to_fit();
    fuse(*block);
    if (block->skips)
        block->checked = checked_form(block->plain.empty() ? block->ops : block->plain);
    block->instructions = count;
    block->end = address;
    block->budget_need = ends_in_slot ? count - 1 : count;
    if (cache.host_code()) {
        // One instruction per operation, so that a run the code leaves goes on at any of them.
        const std::vector<BlockOp>& plain = block->plain.empty() ? block->ops : block->plain;
        std::vector<HostOp> kinds(plain.size());
        for (std::size_t i = 0; i < plain.size(); ++i) kinds[i] = kHostOps[plain[i].handler];
        block->host_code =
            cache.host_code_arena().compile(*block, plain.data(), kinds.data(), plain.size());
        block->host_entry = block->host_code.entry();
        block->host_ops = plain.data();
    }
    return cache.insert(std::move(block));
}

// Gives every operation of the block its handler's address in the threaded runner's table.
[[gnu::noinline]] void link_handlers(Block& block, const void* const* labels) {
    for (std::vector<BlockOp>* form : {&block.ops, &block.plain, &block.checked})
        for (BlockOp& op : *form) op.code = labels[op.handler];
    block.threaded_labels = labels;
}

// What a run does after an operation run out of line, and a branch's outcome (unchanged by
// the others, as a delay slot's operation follows its branch's).
enum class ColdStep : std::uint8_t { next, failed, likely_not_taken };
struct ColdOutcome {
    ColdStep step;
    bool taken;
    std::uint32_t target;
};

// The operations the runner reaches through its one cold handler; the run checks for a store
// over code after each.
[[gnu::noinline]] ColdOutcome run_cold(const ExecutionHost& host, AllegrexContext& c,
                                       GuestMemory& memory, const BlockOp& op, bool taken,
                                       std::uint32_t target) {
    std::uint32_t* const r = c.gpr;
    const auto likely = [&](bool condition) {
        if (!condition) return ColdOutcome{ColdStep::likely_not_taken, taken, target};
        return ColdOutcome{ColdStep::next, true, op.imm};
    };
    const auto s = static_cast<std::int32_t>(r[op.s]);
    switch (static_cast<Handler>(op.handler)) {
    case h_generic: {
        const InstructionClass cls{static_cast<InstructionKind>(op.imm), {}};
        if (!execute(host, c, memory, cls, op.word, op.pc))
            return {ColdStep::failed, taken, target};
        break;
    }
    case h_branch: {
        const BranchOutcome outcome =
            resolve_branch(c, static_cast<InstructionKind>(op.imm), op.word, op.pc);
        if (outcome.likely && !outcome.taken) return {ColdStep::likely_not_taken, taken, target};
        return {ColdStep::next, outcome.taken, outcome.target};
    }
    case h_slti: r[op.d] = s < static_cast<std::int32_t>(op.imm); break;
    case h_xori: r[op.d] = r[op.s] ^ op.imm; break;
    case h_sllv: r[op.d] = r[op.t] << (r[op.s] & 31u); break;
    case h_srlv: r[op.d] = r[op.t] >> (r[op.s] & 31u); break;
    case h_srav:
        r[op.d] = static_cast<std::uint32_t>(static_cast<std::int32_t>(r[op.t]) >> (r[op.s] & 31u));
        break;
    case h_movz:
        if (r[op.t] == 0) r[op.d] = r[op.s];
        break;
    case h_movn:
        if (r[op.t] != 0) r[op.d] = r[op.s];
        break;
    case h_max: r[op.d] = s > static_cast<std::int32_t>(r[op.t]) ? r[op.s] : r[op.t]; break;
    case h_min: r[op.d] = s < static_cast<std::int32_t>(r[op.t]) ? r[op.s] : r[op.t]; break;
    case h_seb:
        r[op.d] = static_cast<std::uint32_t>(
            static_cast<std::int32_t>(static_cast<std::int8_t>(r[op.t])));
        break;
    case h_seh:
        r[op.d] = static_cast<std::uint32_t>(
            static_cast<std::int32_t>(static_cast<std::int16_t>(r[op.t])));
        break;
    case h_ext: r[op.d] = (r[op.s] >> op.sa) & op.imm; break;
    case h_div: divide_signed(c, r[op.s], r[op.t]); break;
    case h_divu: divide_unsigned(c, r[op.s], r[op.t]); break;
    case h_div_s:
        c.fpr[op.sa] = float_bits(fpu_div_s(bits_float(c.fpr[op.d]), bits_float(c.fpr[op.t])));
        break;
    case h_neg_s: c.fpr[op.sa] = c.fpr[op.d] ^ kFloatSignBit; break;
    case h_abs_s: c.fpr[op.sa] = c.fpr[op.d] & ~kFloatSignBit; break;
    case h_sqrt_s: execute_fpu_sqrt_s(c, op.word); break;
    case h_cvt_s_w: execute_fpu_cvt_s_w(c, op.word); break;
    case h_cvt_w_s: execute_fpu_cvt_w_s(c, op.word); break;
    case h_trunc_w_s: execute_fpu_trunc_w_s(c, op.word); break;
    case h_mfc1: execute_fpu_mfc1(c, op.word); break;
    case h_blezl: return likely(s <= 0);
    case h_bgtzl: return likely(s > 0);
    case h_bltzl: return likely(s < 0);
    case h_bc1fl: return likely(!c.fpu_condition());
    case h_unsupported:
    default:  // and a number that is no operation's
        execute(host, c, memory, classify_allegrex_inline(op.word), op.word, op.pc);
        return {ColdStep::failed, taken, target};
    }
    return {ColdStep::next, taken, target};
}

// What the first entry in an epoch finds inside a block.
enum class Inside { clear, one_by_one, rebuild };

// Asks about every instruction after the entry where a run may stop, in the order run; a jump
// the block runs through leads to its target's first instruction. Code translated since the
// block was built where such a jump leads needs the block built again, to stop at that jump.
[[gnu::noinline]] Inside check_inside(const ExecutionHost& host, NoCodeCache& no_code, Block& block,
                                      std::uint64_t epoch) {
    const std::vector<BlockOp>& plain = block.plain.empty() ? block.ops : block.plain;
    for (std::size_t i = 1; i < plain.size(); ++i) {
        const BlockOp& inside = plain[i];
        if (inside.index >= block.budget_need || inside.slot == 3 ||
            !no_code.has_translated_code(host, inside.pc))
            continue;
        return plain[i - 1].slot != 3 ? Inside::one_by_one : Inside::rebuild;
    }
    block.checked_inside = epoch;
    return Inside::clear;
}

// The first `left` instructions of a block that the budget does not cover whole, with a stop
// after them, in `partial`: the block's own operations as far as they fit, so that the host
// sees the sequence it sees on every pass, then single instructions. A jump the block runs
// through takes its delay slot along. `stop_code` is the stop's threaded handler.
[[gnu::noinline]] const BlockOp* partial_ops(const Block& block, std::uint32_t left,
                                             BlockOp* partial, const void* stop_code) {
    const BlockOp* const ops = block.first;
    const BlockOp* const plain = block.plain.empty() ? ops : block.plain.data();
    if (plain[left].slot == 3) ++left;
    const std::vector<std::uint16_t>& starts = block.op_starts;
    std::size_t whole = 0, rest = 0;
    if (!starts.empty()) {
        whole = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), left) -
                                         starts.begin() - 1);
        rest = starts[whole];
    }
    BlockOp* stop = std::copy(ops, ops + whole, partial);
    stop = std::copy(plain + rest, plain + left, stop);
    *stop = BlockOp{};
    stop->handler = h_budget_stop;
    stop->index = static_cast<std::uint8_t>(left);
    stop->pc = plain[left].pc;
    stop->code = stop_code;
    return partial;
}

// A fast view's RAM and limits for the block runner, kept as plain values that guest stores
// through the RAM pointer cannot alias, so that no access reloads them. Blocks run only where
// stores take no slow path for being watched, so the view's slow-store flag is clear here.
struct RunnerRam {
    std::uint8_t* ram;
    std::uint32_t limit8, limit16, limit32;
    const AotFastView* view;
    const std::uint8_t* code_lines;  // the memory's code-line marks

    // Whether a store of `bytes` at a RAM offset is the write alone: inside the limit and
    // touching no code line. The table's spare zero covers the line after RAM's last bytes.
    template <unsigned bytes>
    bool plain_store(std::uint32_t off, std::uint32_t limit) const noexcept {
        constexpr unsigned shift = GuestMemory::kCodeLineShift;
        return off <= limit &&
               (code_lines[off >> shift] | code_lines[(off + bytes - 1) >> shift]) == 0;
    }

    bool in_ram8(std::uint32_t address) const noexcept { return ram_offset(address) <= limit8; }
    bool in_ram16(std::uint32_t address) const noexcept { return ram_offset(address) <= limit16; }
    bool in_ram32(std::uint32_t address) const noexcept { return ram_offset(address) <= limit32; }
    std::uint8_t aot_load8(std::uint32_t address) const {
        if (in_ram8(address)) [[likely]]
            return ram[ram_offset(address)];
        return view->slow_paths->load8(view->owner, address);
    }
    std::uint16_t aot_load16(std::uint32_t address) const {
        if (in_ram16(address)) [[likely]]
            return AotFastView::read_le16(ram + ram_offset(address));
        return view->slow_paths->load16(view->owner, address);
    }
    std::uint32_t aot_load32(std::uint32_t address) const {
        if (in_ram32(address)) [[likely]]
            return AotFastView::read_le32(ram + ram_offset(address));
        return view->slow_paths->load32(view->owner, address);
    }
    // Writes at a RAM offset the caller checked.
    void write8_at(std::uint32_t off, std::uint8_t value) const noexcept { ram[off] = value; }
    void write16_at(std::uint32_t off, std::uint16_t value) const noexcept {
        AotFastView::write_le16(ram + off, value);
    }
    void write32_at(std::uint32_t off, std::uint32_t value) const noexcept {
        AotFastView::write_le32(ram + off, value);
    }
    // Any address, as the view stores it; out of line, and without this object's address,
    // which would let the compiler think guest stores may change it.
    void slow_store8(std::uint32_t address, std::uint8_t value) const {
        view_store8(*view, address, value);
    }
    void slow_store16(std::uint32_t address, std::uint16_t value) const {
        view_store16(*view, address, value);
    }
    void slow_store32(std::uint32_t address, std::uint32_t value) const {
        view_store32(*view, address, value);
    }

private:
    [[gnu::noinline]] static void view_store8(const AotFastView& v, std::uint32_t address,
                                              std::uint8_t value) {
        v.aot_store8(address, value);
    }
    [[gnu::noinline]] static void view_store16(const AotFastView& v, std::uint32_t address,
                                               std::uint16_t value) {
        v.aot_store16(address, value);
    }
    [[gnu::noinline]] static void view_store32(const AotFastView& v, std::uint32_t address,
                                               std::uint32_t value) {
        v.aot_store32(address, value);
    }
};

// one_by_one: the host has translated code inside the block in this run, which only the
// one-at-a-time path stops at.
enum class BlockRun { exit, one_by_one, uncacheable };

// Runs cached blocks from pc until the run ends or the next block cannot run whole here.
template <bool Threaded>
BlockRun run_blocks(const ExecutionHost& host, AllegrexContext& c, GuestMemory& memory,
                    const AotFastView& view, BlockCache& cache, NoCodeCache& no_code,
                    std::uint64_t limit, std::uint32_t& pc_io, std::uint64_t& n_io,
                    InterpreterExit& exit) {
    // Kept in locals: guest byte stores could otherwise alias them.
    std::uint32_t pc = pc_io;
    std::uint64_t n = n_io;
    Block* block = cache.find(pc);
    if (block == nullptr) block = build_block(host, no_code, view, cache, pc);
    if (block == nullptr) return BlockRun::uncacheable;
    // The first instructions of a block the budget does not cover whole, with a stop after them.
    BlockOp partial[kMaxBlockInstructions + 1];
    const BlockOp* op = nullptr;
    std::uint32_t* const r = c.gpr;
    // The view's RAM in plain locals, which guest stores through it cannot alias.
    const RunnerRam fast{view.ram, view.fast_limit8,        view.fast_limit16, view.fast_limit32,
                         &view,    memory.code_line_marks()};
    HostFrame frame;
    frame.code_lines = fast.code_lines;
    frame.limit8 = fast.limit8;
    frame.limit16 = fast.limit16;
    frame.limit32 = fast.limit32;
    frame.limit = limit;
    // A store to RAM outside code lines is the write alone; one to a code line (or outside RAM)
    // is also reported, and `changed` runs when the report dropped cached code. The lines are
    // looked at before the write, as the write cannot mark them.
#define QUORVEX_STORE(bits, address, value, changed)                           \
    do {                                                                       \
        const std::uint32_t at_ = (address);                                   \
        const std::uint32_t off_ = ram_offset(at_);                            \
        if (fast.plain_store<(bits) / 8>(off_, fast.limit##bits)) [[likely]] { \
            fast.write##bits##_at(off_, value);                                \
        } else {                                                               \
            fast.slow_store##bits(at_, value);                                 \
            memory.note_code_write(at_, (bits) / 8);                           \
            if (cache.generation() != generation) changed;                     \
        }                                                                      \
    } while (0)
#define QUORVEX_STORE32(address, value) QUORVEX_STORE(32, address, value, goto code_changed)
#define QUORVEX_STORE16(address, value) QUORVEX_STORE(16, address, value, goto code_changed)
#define QUORVEX_STORE8(address, value) QUORVEX_STORE(8, address, value, goto code_changed)
#if defined(__GNUC__)
    static const void* const labels[] = {
#define QUORVEX_HANDLER_ITEM(name) &&l_##name,
#define QUORVEX_COLD_ITEM(name) &&l_cold,
        QUORVEX_EVERY_HANDLER()
#undef QUORVEX_COLD_ITEM
#undef QUORVEX_HANDLER_ITEM
    };
#define QUORVEX_THREADED_JUMP() goto * op->code
#else
#define QUORVEX_THREADED_JUMP() goto dispatch
#endif
#define QUORVEX_DISPATCH()           \
    do {                             \
        if constexpr (Threaded)      \
            QUORVEX_THREADED_JUMP(); \
        else                         \
            goto dispatch;           \
    } while (0)
#define QUORVEX_NEXT()      \
    do {                    \
        ++op;               \
        QUORVEX_DISPATCH(); \
    } while (0)
    // A block run whole from its first operation: its host code first, when it has some (which
    // goes on into the blocks it links to as the runner would), then the runner from where that
    // code left it.
#define QUORVEX_RUN_BLOCK()                                                      \
    do {                                                                         \
        if constexpr (Threaded) {                                                \
            if (const HostEntry entry_ = block->host_entry; entry_ != nullptr) { \
                frame.taken = 0;                                                 \
                frame.skipped = 0;                                               \
                frame.n = n;                                                     \
                frame.chained = 0;                                               \
                frame.links = links_of(generation);                              \
                const std::uint32_t at_ = entry_(&c, fast.ram, &frame);          \
                block = frame.block;                                             \
                n = frame.n;                                                     \
                chained += frame.chained;                                        \
                skipped = frame.skipped;                                         \
                if (at_ == kHostLikelyNotTaken) goto not_taken_likely;           \
                taken = frame.taken != 0;                                        \
                target = frame.target;                                           \
                op = block->host_ops + at_;                                      \
            }                                                                    \
        }                                                                        \
        QUORVEX_DISPATCH();                                                      \
    } while (0)
#define QUORVEX_LEAVE(result)        \
    do {                             \
        pc_io = pc;                  \
        n_io = n;                    \
        cache.note_chained(chained); \
        return result;               \
    } while (0)
#define QUORVEX_AFTER_STORE()                              \
    do {                                                   \
        if (cache.generation() != generation) [[unlikely]] \
            goto code_changed;                             \
        QUORVEX_NEXT();                                    \
    } while (0)
    // After the runner's own stores, which check for dropped code themselves.
#define QUORVEX_AFTER_OWN_STORE() QUORVEX_NEXT()

    bool taken = false;
    std::uint32_t target = 0;
    // The cache's generation when this block was entered or last found: only a store (which
    // then leaves the block) or a build changes it during a run.
    std::uint64_t generation = cache.generation();
    // Links carry the generation they were made at and the runner that made them: a block
    // linked by the switch runner may not have this runner's handlers yet.
    const auto links_of = [](std::uint64_t at) { return at * 2 + (Threaded ? 1 : 0); };
    const std::uint64_t epoch = no_code.epoch();
    frame.epoch = epoch;
    unsigned which = 0;
    std::uint32_t skipped = 0;  // instructions a branch inside the block stepped over
    std::uint64_t chained = 0;  // blocks entered through a remembered successor
    bool second_half = false;   // a pair's second access is under way on the slow path
    try {
    enter:
        if (block->checked_run != epoch) [[unlikely]] {
            // Once per block and epoch, as the host's answers hold for one: its entry (which
            // the run's first instruction does not ask about), then inside it (delay slots are
            // never asked about).
            if (n > 0 && no_code.has_translated_code(host, pc)) {
                c.pc = pc;
                exit = InterpreterExit::reached_translated_code;
                QUORVEX_LEAVE(BlockRun::exit);
            }
            if (block->checked_inside != epoch) {
                const Inside inside = check_inside(host, no_code, *block, epoch);
                if (inside == Inside::one_by_one) QUORVEX_LEAVE(BlockRun::one_by_one);
                if (inside == Inside::rebuild) {
                    cache.invalidate(block->start, 4);
                    block = nullptr;
                    goto relookup;
                }
            }
            // The run's first block is asked about its entry when it is entered again.
            if (n > 0) block->checked_run = epoch;
        }
#if defined(__GNUC__)
        if constexpr (Threaded)
            if (block->threaded_labels != labels) [[unlikely]]
                link_handlers(*block, labels);
#endif
        taken = false;
        skipped = 0;
        op = block->first;
        if (n + block->budget_need > limit) [[unlikely]] {
            // The budget ends inside the block, before its branch: run that much of it.
            // (A branch and its delay slot may take the count one past the budget.)
            if (n >= limit) {
                c.pc = pc;
                exit = InterpreterExit::budget_exhausted;
                QUORVEX_LEAVE(BlockRun::exit);
            }
            auto left = static_cast<std::uint32_t>(limit - n);
            if (block->skips && left > block->first_skip) {
                // Past a branch inside that decides how many instructions run, each one checks.
                op = block->checked.data();
            } else {
#if defined(__GNUC__)
                op = partial_ops(*block, left, partial, labels[h_budget_stop]);
#else
                op = partial_ops(*block, left, partial, nullptr);
#endif
            }
            QUORVEX_DISPATCH();
        }
        QUORVEX_RUN_BLOCK();

        [[maybe_unused]] dispatch : switch (static_cast<Handler>(op->handler)) {
#define QUORVEX_COLD_ITEM(name) case h_##name:
#define QUORVEX_HANDLER_ITEM(name) \
    case h_##name: goto l_##name;
            QUORVEX_EVERY_HANDLER()
#undef QUORVEX_COLD_ITEM
#undef QUORVEX_HANDLER_ITEM
        case h_count: break;
        }
        goto l_cold;

    l_nop:
        QUORVEX_NEXT();
    l_li:
        QUORVEX_ALU_WRITE(li);
        QUORVEX_NEXT();
    l_move:
        QUORVEX_ALU_WRITE(move);
        QUORVEX_NEXT();
    l_addiu:
        QUORVEX_ALU_WRITE(addiu);
        QUORVEX_NEXT();
    l_addu:
        QUORVEX_ALU_WRITE(addu);
        QUORVEX_NEXT();
    l_subu:
        QUORVEX_ALU_WRITE(subu);
        QUORVEX_NEXT();
    l_and_:
        QUORVEX_ALU_WRITE(and_);
        QUORVEX_NEXT();
    l_or_:
        QUORVEX_ALU_WRITE(or_);
        QUORVEX_NEXT();
    l_xor_:
        QUORVEX_ALU_WRITE(xor_);
        QUORVEX_NEXT();
    l_nor:
        QUORVEX_ALU_WRITE(nor);
        QUORVEX_NEXT();
    l_slt:
        QUORVEX_ALU_WRITE(slt);
        QUORVEX_NEXT();
    l_sltu:
        QUORVEX_ALU_WRITE(sltu);
        QUORVEX_NEXT();
    l_sltiu:
        r[op->d] = r[op->s] < op->imm;
        QUORVEX_NEXT();
    l_andi:
        QUORVEX_ALU_WRITE(andi);
        QUORVEX_NEXT();
    l_ori:
        QUORVEX_ALU_WRITE(ori);
        QUORVEX_NEXT();
    l_sll:
        QUORVEX_ALU_WRITE(sll);
        QUORVEX_NEXT();
    l_srl:
        QUORVEX_ALU_WRITE(srl);
        QUORVEX_NEXT();
    l_sra:
        QUORVEX_ALU_WRITE(sra);
        QUORVEX_NEXT();
    l_lw:
        r[op->d] = fast.aot_load32(r[op->s] + op->imm);
        QUORVEX_NEXT();
    l_lh:
        r[op->d] = static_cast<std::uint32_t>(static_cast<std::int32_t>(
            static_cast<std::int16_t>(fast.aot_load16(r[op->s] + op->imm))));
        QUORVEX_NEXT();
    l_lhu:
        r[op->d] = fast.aot_load16(r[op->s] + op->imm);
        QUORVEX_NEXT();
    l_lb:
        r[op->d] = static_cast<std::uint32_t>(static_cast<std::int32_t>(
            static_cast<std::int8_t>(fast.aot_load8(r[op->s] + op->imm))));
        QUORVEX_NEXT();
    l_lbu:
        r[op->d] = fast.aot_load8(r[op->s] + op->imm);
        QUORVEX_NEXT();
    l_sw:
        QUORVEX_STORE32(r[op->s] + op->imm, r[op->t]);
        QUORVEX_AFTER_OWN_STORE();
    l_sh:
        QUORVEX_STORE16(r[op->s] + op->imm, static_cast<std::uint16_t>(r[op->t]));
        QUORVEX_AFTER_OWN_STORE();
    l_sb:
        QUORVEX_STORE8(r[op->s] + op->imm, static_cast<std::uint8_t>(r[op->t]));
        QUORVEX_AFTER_OWN_STORE();
    l_mfhi:
        r[op->d] = c.hi;
        QUORVEX_NEXT();
    l_mflo:
        r[op->d] = c.lo;
        QUORVEX_NEXT();
    l_mult:
        set_hi_lo(c, static_cast<std::uint64_t>(std::int64_t{static_cast<std::int32_t>(r[op->s])} *
                                                static_cast<std::int32_t>(r[op->t])));
        QUORVEX_NEXT();
    l_multu:
        set_hi_lo(c, std::uint64_t{r[op->s]} * r[op->t]);
        QUORVEX_NEXT();

    l_lwc1:
        c.fpr[op->t] = fast.aot_load32(r[op->s] + op->imm);
        QUORVEX_NEXT();
    l_swc1:
        QUORVEX_STORE32(r[op->s] + op->imm, c.fpr[op->t]);
        QUORVEX_AFTER_OWN_STORE();
#define QUORVEX_FLOAT_OP(name, value)             \
    l_##name : {                                  \
        const float a = bits_float(c.fpr[op->d]); \
        const float b = bits_float(c.fpr[op->t]); \
        c.fpr[op->sa] = float_bits(value);        \
        QUORVEX_NEXT();                           \
    }
        QUORVEX_FLOAT_OP(add_s, fpu_add_s(a, b))
        QUORVEX_FLOAT_OP(sub_s, fpu_sub_s(a, b))
        QUORVEX_FLOAT_OP(mul_s, fpu_mul_s(a, b))
#undef QUORVEX_FLOAT_OP
    l_mov_s:
        c.fpr[op->sa] = c.fpr[op->d];
        QUORVEX_NEXT();
#define QUORVEX_WORD_STEP(name)                 \
    l_##name : execute_fpu_##name(c, op->word); \
    QUORVEX_NEXT();
        QUORVEX_WORD_STEP(c_cond_s)
        QUORVEX_WORD_STEP(mtc1)
#undef QUORVEX_WORD_STEP

    l_cold : {
        const ColdOutcome cold = run_cold(host, c, memory, *op, taken, target);
        if (cold.step == ColdStep::failed) [[unlikely]]
            goto failed;
        if (cold.step == ColdStep::likely_not_taken) goto not_taken_likely;
        taken = cold.taken;
        target = cold.target;
        QUORVEX_AFTER_STORE();
    }

    // Each branch has a second form for a delay slot with nothing to run, which goes on to the
    // block's end itself.
#define QUORVEX_BRANCH_HANDLER(name, ...) \
    l_##name : {                          \
        __VA_ARGS__;                      \
        QUORVEX_NEXT();                   \
    }                                     \
    l_##name##_end : {                    \
        __VA_ARGS__;                      \
        goto l_end;                       \
    }
        QUORVEX_SLOTTED_BRANCHES(QUORVEX_BRANCH_HANDLER)
#undef QUORVEX_BRANCH_HANDLER
#define QUORVEX_BRANCH_HANDLER(name, ...) \
    l_##name : {                          \
        __VA_ARGS__;                      \
        QUORVEX_NEXT();                   \
    }
        QUORVEX_RARER_BRANCHES(QUORVEX_BRANCH_HANDLER)
#undef QUORVEX_BRANCH_HANDLER
    not_taken_likely:
        // A likely branch not taken skips its delay slot, which is not counted.
        n += block->instructions - 1 - skipped;
        pc = block->end;
        which = 0;
        goto chain;

#define QUORVEX_SHIFT_PAIR(name, shift, combine)        \
    l_##name : {                                        \
        const std::uint32_t v = r[op->t] shift op->sa;  \
        r[op->d] = v;                                   \
        r[op->imm & 0xFFu] = v combine r[op->imm >> 8]; \
        QUORVEX_NEXT();                                 \
    }
        QUORVEX_SHIFT_PAIR(sll_xor, <<, ^)
        QUORVEX_SHIFT_PAIR(sll_addu, <<, +)
        QUORVEX_SHIFT_PAIR(sll_or, <<, |)
        QUORVEX_SHIFT_PAIR(srl_xor, >>, ^)
        QUORVEX_SHIFT_PAIR(srl_addu, >>, +)
        QUORVEX_SHIFT_PAIR(srl_or, >>, |)
#undef QUORVEX_SHIFT_PAIR
    l_addu_lw : {
        const std::uint32_t sum = r[op->s] + r[op->t];
        r[op->d] = sum;
        r[op->sa] = fast.aot_load32(sum + op->imm);
        QUORVEX_NEXT();
    }
    l_addu_sw : {
        const std::uint32_t sum = r[op->s] + r[op->t];
        r[op->d] = sum;
        QUORVEX_STORE32(sum + op->imm, r[op->sa]);
        QUORVEX_AFTER_OWN_STORE();
    }

#define QUORVEX_PAIR_ITEM(first, second) \
    l_pair_##first##_##second : {        \
        QUORVEX_PAIR_FIRST_##first;      \
        QUORVEX_PAIR_SECOND_##second;    \
        QUORVEX_NEXT();                  \
    }
        QUORVEX_PAIRS(QUORVEX_PAIR_ITEM)
#undef QUORVEX_PAIR_ITEM
#define QUORVEX_BRANCH_SLOT_ITEM(branch, slot)                                   \
    l_##branch##_with_##slot : {                                                 \
        QUORVEX_BRANCH_BODY_##branch;                                            \
        r[op->d2] = QUORVEX_ALU_VALUE_##slot(op->s2, op->t2, op->sa2, op->word); \
        goto l_end;                                                              \
    }
        QUORVEX_BRANCH_SLOTS(QUORVEX_BRANCH_SLOT_ITEM)
#undef QUORVEX_BRANCH_SLOT_ITEM
#define QUORVEX_ENDING_HANDLER(name) \
    l_##name##_end : {               \
        QUORVEX_ALU_WRITE(name);     \
        goto l_end;                  \
    }
        QUORVEX_ENDING_ALU(QUORVEX_ENDING_HANDLER)
#undef QUORVEX_ENDING_HANDLER
    l_lw_end:
        r[op->d] = fast.aot_load32(r[op->s] + op->imm);
        goto l_end;
    l_sw_end:
        QUORVEX_STORE(32, r[op->s] + op->imm, r[op->t], goto ending_store_changed);
        goto l_end;
    l_swc1_end:
        QUORVEX_STORE(32, r[op->s] + op->imm, c.fpr[op->t], goto ending_store_changed);
        goto l_end;
    ending_store_changed:
        // As after any store over code, where a delay slot still ends its branch.
        if (op->slot != 1) goto code_changed;
        generation = cache.generation();
        goto l_end;
// A mask rather than a condition, which the compiler would turn back into a branch.
#define QUORVEX_UNLESS_HANDLER(name)                                                         \
    l_##name##_unless : {                                                                    \
        const std::uint32_t value = QUORVEX_ALU_VALUE_##name(op->s, op->t, op->sa, op->imm); \
        const std::uint32_t keep = 0u - static_cast<std::uint32_t>(taken);                   \
        r[op->d] = (r[op->d] & keep) | (value & ~keep);                                      \
        skipped -= keep;                                                                     \
        taken = false;                                                                       \
        QUORVEX_NEXT();                                                                      \
    }
        QUORVEX_SKIPPED_ALU(QUORVEX_UNLESS_HANDLER)
#undef QUORVEX_UNLESS_HANDLER
    l_nop_end:
        goto l_end;

    l_unless_taken:
        // The branch before the delay slot was taken: step over the one instruction.
        if (taken) {
            ++skipped;
            op += 2;
        } else {
            ++op;
        }
        taken = false;
        QUORVEX_DISPATCH();

    l_unless_taken_checked:
        if (taken) {
            ++skipped;
            op += 2;
        } else {
            ++op;
            if (n + op->index - skipped >= limit) goto budget_stop;
        }
        taken = false;
        QUORVEX_DISPATCH();
    l_budget_check:
        if (n + op->index - skipped >= limit) goto budget_stop;
        QUORVEX_NEXT();

    budget_stop:
        n += op->index - skipped;
        pc = op->pc;
        c.pc = pc;
        exit = InterpreterExit::budget_exhausted;
        QUORVEX_LEAVE(BlockRun::exit);

    l_budget_stop:
        n += op->index;
        pc = op->pc;
        c.pc = pc;
        exit = InterpreterExit::budget_exhausted;
        QUORVEX_LEAVE(BlockRun::exit);

    l_end:
        n += block->instructions - skipped;
        pc = taken ? target : block->end;
        which = taken ? 1 : 0;
    chain:
        // A remembered successor (the block itself for a loop of one) is entered straight at
        // its operations while this runner's links hold (no store changed code since, also not
        // in a delay slot) and its entry was asked about at this epoch.
        {
            Block* const next = block->next[which];
            if (block->next_start[which] == pc && block->next_generation == links_of(generation) &&
                next->checked_run == epoch && n + next->budget_need <= limit) {
                ++chained;
                block = next;
                taken = false;
                skipped = 0;
                op = next->first;
                QUORVEX_RUN_BLOCK();
            }
        }
        goto successor;

    code_changed:
        // A store rewrote cached code: what follows it is decoded again, except that a delay
        // slot still ends its branch. After the slot of a jump the block runs through, that is
        // the jump's target (which the jump's operation holds).
        if (op->slot == 1) {
            // Successors remembered before the store may be the blocks it dropped.
            generation = cache.generation();
            QUORVEX_NEXT();
        }
        n += op->index + 1u - skipped;
        pc = op->slot == 3 ? op[-1].word : op->pc + 4u;
        block = nullptr;
        goto relookup;

    second_changed:
        // The same after the second half of a pair.
        n += op->index + 2u - skipped;
        pc = op->pc + 8u;
        block = nullptr;
        goto relookup;

    failed:
        n += op->index + 1u - skipped;
        exit = exit_after_failure(host);
        QUORVEX_LEAVE(BlockRun::exit);

    successor : {
        // Either remembered successor that begins at pc: a return or other indirect jump
        // keeps its last two targets here (its host code looks further).
        Block* next = nullptr;
        if (block->next_generation == links_of(generation)) {
            if (block->next_start[which] == pc)
                next = block->next[which];
            else if (block->next_start[which ^ 1] == pc)
                next = block->next[which ^ 1];
        }
        if (next != nullptr) {
            ++chained;
            block = next;
            goto enter;
        }
    }
    relookup : {
        Block* next = cache.find(pc);
        if (next == nullptr) next = build_block(host, no_code, view, cache, pc);
        if (next == nullptr) QUORVEX_LEAVE(BlockRun::uncacheable);
        if (block != nullptr) {
            if (block->indirect) cache.note_indirect_lookup();
            if (block->next_generation != links_of(cache.generation())) {
                block->next[0] = block->next[1] = nullptr;
                block->next_start[0] = block->next_start[1] = 0;
                if (block->targets != nullptr) *block->targets = IndirectTargets{};
                block->next_generation = links_of(cache.generation());
            }
            // The further places of an indirect jump serve its host code. The runner itself finds
            // them by address: its look-up costs no more than the table's, and reads lines that
            // all of a page's blocks share.
            if (which == 1 && block->indirect && block->host_entry != nullptr)
                cache.remember_indirect(*block, pc, next);
            // A new taken target moves the last one to the fall-through's place, unless the
            // block's fall-through holds it.
            if (which == 1 && block->next_start[0] != block->end) {
                block->next[0] = block->next[1];
                block->next_start[0] = block->next_start[1];
            }
            block->next[which] = next;
            block->next_start[which] = pc;
        }
        block = next;
        generation = cache.generation();
        goto enter;
    }
    } catch (...) {
        // A memory fault leaves pc at the instruction that raised it.
        if (op != nullptr && block != nullptr) c.pc = op->pc + (second_half ? 4u : 0u);
        throw;
    }
#undef QUORVEX_STORE8
#undef QUORVEX_STORE16
#undef QUORVEX_STORE32
#undef QUORVEX_STORE
#undef QUORVEX_AFTER_STORE
#undef QUORVEX_AFTER_OWN_STORE
#undef QUORVEX_LEAVE
#undef QUORVEX_RUN_BLOCK
#undef QUORVEX_NEXT
#undef QUORVEX_DISPATCH
#undef QUORVEX_THREADED_JUMP
}

BlockRun run_blocks(bool threaded, const ExecutionHost& host, AllegrexContext& c,
                    GuestMemory& memory, const AotFastView& view, BlockCache& cache,
                    NoCodeCache& no_code, std::uint64_t limit, std::uint32_t& pc, std::uint64_t& n,
                    InterpreterExit& exit) {
#if defined(__GNUC__)
    if (threaded)
        return run_blocks<true>(host, c, memory, view, cache, no_code, limit, pc, n, exit);
#endif
    (void)threaded;
    return run_blocks<false>(host, c, memory, view, cache, no_code, limit, pc, n, exit);
}

// Ends the cache's run however the interpreter leaves.
class CacheRun {
public:
    explicit CacheRun(BlockCache* cache) : cache(cache) {
        if (cache != nullptr) cache->begin_run();
    }
    ~CacheRun() {
        if (cache != nullptr) cache->end_run();
    }
    CacheRun(const CacheRun&) = delete;
    CacheRun& operator=(const CacheRun&) = delete;

private:
    BlockCache* cache;
};

}  // namespace

InterpreterExit interpret_allegrex(const ExecutionHost& host, AllegrexContext& context,
                                   std::uint64_t budget) {
    InterpreterState& state = *host.state;
    GuestMemory& memory = *host.memory;
    const AotFastView view = memory.aot_fast_view();
    std::uint32_t pc = context.pc;
    if (!mapped(memory, view, pc)) return InterpreterExit::unmapped;

    const GuestFpuMode fpu_mode(context);
    std::uint64_t* entry_count = state.note_entry(pc);
    const std::uint64_t limit = budget != 0 ? budget : state.instruction_budget();
    const bool watching = state.watching();
    NoCodeCache no_code(state, host);
    std::uint64_t n = 0;
    InterpreterExit exit;

    // Watched addresses and the write watch's labels need the one-at-a-time path, which keeps
    // pc current before every instruction.
    BlockCache* cache = nullptr;
    if (state.block_cache_enabled() && !watching && !view.slow_stores) {
        cache = &state.block_cache();
        cache->attach(memory);
    }
    const CacheRun cache_run(cache);
    const bool threaded = state.threaded_dispatch();
    for (;;) {
        if (cache != nullptr) {
            const BlockRun run = run_blocks(threaded, host, context, memory, view, *cache, no_code,
                                            limit, pc, n, exit);
            if (run == BlockRun::exit) break;
            if (run == BlockRun::one_by_one) cache = nullptr;
        }
        if (step(host, context, memory, view, state, no_code, watching, limit, pc, n, exit)) break;
    }

    state.count_instructions(n);
    if (entry_count != nullptr) *entry_count += n;
    return exit;
}

}  // namespace quorvex
