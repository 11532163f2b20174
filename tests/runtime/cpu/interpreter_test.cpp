// The interpreter on hand-written guest code: run boundaries (translated code, budget, unmapped
// addresses), branch and delay-slot rules, the integer semantics the compiler never emits, the
// faults it reports, and the process-wide statistics.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/cpu/execution_host.h"
#include "runtime/cpu/interpreter_state.h"
#include "tests/runtime/cpu/interpreter_support.h"

namespace quorvex::interp_test {
namespace {

// Runs short sequences of encoded instructions through interpret_allegrex and compares the exit,
// pc, registers and counters with values worked out by hand. Placing words also sets pc to their
// start, so a test can place new code and run again with the registers left by the part before. An
// exact budget is the usual way to end a run: with run(1), budget_exhausted means that the one
// instruction completed normally. The later tests leave the fixture and build machines or a
// RecordingHost directly, to show which interpreter state a run counts in and when the host is
// asked about translated code.
constexpr std::uint32_t B = kCodeBase;

// Reads a running total, so tests subtract an earlier reading to get the count of their own runs.
std::uint64_t instructions_so_far() { return interpreter_stats().instructions; }

// GoogleTest builds a new fixture object for each test, so memory, registered functions and
// counters start fresh. The reference c is initialized from machine and must stay declared after
// it; reset_context assigns into the same context, so c remains valid across resets.
class Interpreter : public ::testing::Test {
protected:
    GuestMachine machine;
    AllegrexContext& c = machine.cpu();

    // The default of 1000 is far above what the short sequences need, so a test that omits the
    // budget expects the run to end for some other reason.
    InterpreterExit run(std::uint64_t budget = 1000) {
        return interpret_allegrex(machine.runtime(), c, budget);
    }
};

// Both B and B + 8 are registered, but the check is not applied to the entry address. The words at
// B and B + 4 run, giving t0 = 2 and a count of 2, and the run stops before the word at B + 8.
TEST_F(Interpreter, FirstInstructionRunsEvenWhereTranslatedCodeExists) {
    machine.place({addiu(t0, t0, 1), addiu(t0, t0, 1), addiu(t0, t0, 1)});
    machine.runtime().register_function(B, &host_return_stub, "at_entry");
    machine.runtime().register_function(B + 8, &host_return_stub, "two_further");
    const std::uint64_t before = instructions_so_far();
    EXPECT_EQ(run(), InterpreterExit::reached_translated_code);
    EXPECT_EQ(c.pc, B + 8);
    EXPECT_EQ(c.gpr[t0], 2u);
    EXPECT_EQ(instructions_so_far() - before, 2u);
}

// A loop entered at its translated first instruction goes round once: coming back, the run
// stops there.
TEST_F(Interpreter, LoopEnteredAtTranslatedCodeStopsWhenItComesRound) {
    // Branch offsets count words from the delay slot: the bne at B + 4 with -2 goes to B + 8 - 8 =
    // B. It is taken because t0 is 1 and t1 is 50.
    machine.place({addiu(t0, t0, 1), bne(t0, t1, -2), nop(), nop()});
    machine.runtime().register_function(B, &host_return_stub, "loop_head");
    c.gpr[t1] = 50;
    EXPECT_EQ(run(), InterpreterExit::reached_translated_code);
    EXPECT_EQ(c.pc, B);
    EXPECT_EQ(c.gpr[t0], 1u);
}

// What one run learnt about where translated code lies must not outlive a change of it.
TEST_F(Interpreter, ChangedTranslatedCodeIsSeenByTheNextRun) {
    // The beq at B + 8 goes back to B + 12 - 12 = B, so one turn is four instructions including
    // the slot, and a budget of 40 covers ten turns. That run passes every address of the loop
    // while none is registered.
    machine.place({addiu(t0, t0, 1), addiu(t0, t0, 1), beq(zero, zero, -3), nop()});
    Runtime& runtime = machine.runtime();
    EXPECT_EQ(run(40), InterpreterExit::budget_exhausted);

    // The first run has already passed B + 4 as untranslated. If that knowledge survived the
    // registration, this run would go round until its budget was gone instead of stopping after
    // one instruction.
    runtime.register_function(B + 4, &host_return_stub, "added");
    c.pc = B;
    EXPECT_EQ(run(40), InterpreterExit::reached_translated_code);
    EXPECT_EQ(c.pc, B + 4);

    // Removal has to be noticed as well: a remembered entry at B + 4 would end the next run early.
    runtime.unregister_functions(B + 4, B + 8);
    c.pc = B;
    EXPECT_EQ(run(40), InterpreterExit::budget_exhausted);

    const std::uint64_t before = runtime.code_generation();
    runtime.register_function(B + 8, &host_return_stub, "again");
    // Only a difference is required of the generation number, not a particular step or direction.
    EXPECT_NE(runtime.code_generation(), before);
    c.pc = B;
    EXPECT_EQ(run(40), InterpreterExit::reached_translated_code);
    EXPECT_EQ(c.pc, B + 8);
}

// Four words and a budget of 3 leave the last one unexecuted, with pc on it, so that a further run
// could carry on from there.
TEST_F(Interpreter, BudgetStopsBeforeTheNextInstruction) {
    machine.place({addiu(t0, t0, 1), addiu(t0, t0, 1), addiu(t0, t0, 1), addiu(t0, t0, 1)});
    const std::uint64_t before = instructions_so_far();
    EXPECT_EQ(run(3), InterpreterExit::budget_exhausted);
    EXPECT_EQ(c.pc, B + 12);
    EXPECT_EQ(c.gpr[t0], 3u);
    EXPECT_EQ(instructions_so_far() - before, 3u);
}

// The addiu and the beq use up the budget of 2, yet the slot at B + 8 still runs as a third
// instruction. Stopping between them would lose the pending branch, because pc alone cannot
// express it. A caller must therefore expect a run to exceed its budget by one.
TEST_F(Interpreter, BudgetNeverSplitsABranchFromItsDelaySlot) {
    machine.place(
        {addiu(t0, t0, 1), beq(zero, zero, 3), addiu(t1, t1, 7), nop(), nop(), addiu(t2, t2, 1)});
    const std::uint64_t before = instructions_so_far();
    EXPECT_EQ(run(2), InterpreterExit::budget_exhausted);
    EXPECT_EQ(c.pc, B + 20);  // the branch target
    EXPECT_EQ(c.gpr[t1], 7u);
    EXPECT_EQ(instructions_so_far() - before, 3u);  // the slot counts too
}

// An untaken likely branch moves pc past the slot to B + 8 and counts as one instruction, since
// the skipped slot is not executed.
TEST_F(Interpreter, BranchLikelyNotTakenSkipsItsDelaySlot) {
    c.gpr[t0] = 1;
    c.gpr[t1] = 2;
    machine.place({beql(t0, t1, 4), addiu(t2, t2, 1), addiu(t3, t3, 1)});
    const std::uint64_t before = instructions_so_far();
    EXPECT_EQ(run(1), InterpreterExit::budget_exhausted);
    EXPECT_EQ(c.pc, B + 8);
    EXPECT_EQ(c.gpr[t2], 0u);
    EXPECT_EQ(instructions_so_far() - before, 1u);

    // Taken, the slot runs as usual.
    c.gpr[t1] = 1;
    // With t0 equal to t1, the bnel is not taken and skips its slot, then the beql at B + 8 is
    // taken and runs its own. That makes three instructions, and t2 = 1 shows that just one of the
    // two slots ran. The target is the slot address B + 12 plus 4 words, or B + 28.
    machine.place({bnel(t0, t1, 4), addiu(t2, t2, 1), beql(t0, t1, 4), addiu(t2, t2, 1)});
    EXPECT_EQ(run(3), InterpreterExit::budget_exhausted);
    EXPECT_EQ(c.pc, B + 8 + 4 + 16);
    EXPECT_EQ(c.gpr[t2], 1u);
}

TEST_F(Interpreter, LinkIsWrittenBeforeTheDelaySlotRunsTakenOrNot) {
    c.gpr[t0] = 5;  // bltzal not taken
    // The slot copies ra into v0, so v0 holds B + 8 only if the link was written before the slot
    // ran. The link address is the word after the slot.
    machine.place({bltzal(t0, 8), addu(v0, ra, zero)});
    EXPECT_EQ(run(2), InterpreterExit::budget_exhausted);
    EXPECT_EQ(c.gpr[ra], B + 8);
    EXPECT_EQ(c.gpr[v0], B + 8);
    EXPECT_EQ(c.pc, B + 8);

    c.gpr[t0] = B + 0x100;  // jalr with rd = 0 links through ra
    // Clearing ra matters because the first part left B + 8 there, the same value this part
    // expects.
    c.gpr[ra] = 0;
    machine.place({jalr(zero, t0), nop()});
    EXPECT_EQ(run(2), InterpreterExit::budget_exhausted);
    EXPECT_EQ(c.gpr[ra], B + 8);
    EXPECT_EQ(c.pc, B + 0x100);

    c.gpr[ra] = B + 0x200;  // jr reads its register before the slot changes it
    // The slot raises ra by 64 (0x40), from B + 0x200 to B + 0x240. The jump must still go to B +
    // 0x200, so the target has to be saved before the slot runs.
    machine.place({jr(ra), addiu(ra, ra, 64)});
    EXPECT_EQ(run(2), InterpreterExit::budget_exhausted);
    EXPECT_EQ(c.pc, B + 0x200);
    EXPECT_EQ(c.gpr[ra], B + 0x240);

    c.gpr[t1] = B + 0x300;  // jalr reads rs before writing rd, also when they are the same
    // Writing the link first would replace the target in t1 with B + 8, and the jump would go
    // there instead of to B + 0x300.
    machine.place({jalr(t1, t1), nop()});
    EXPECT_EQ(run(2), InterpreterExit::budget_exhausted);
    EXPECT_EQ(c.pc, B + 0x300);
    EXPECT_EQ(c.gpr[t1], B + 8);
}

TEST_F(Interpreter, JumpTargetUsesTheDelaySlotRegion) {
    const std::uint32_t at = 0x08FFFFF8;  // the slot lies in the same 256 MiB region
    // A j word holds 26 bits of the target's word address, and the top four bits come from the
    // address of the slot. Here the slot is at 0x08FFFFFC, whose top four bits are 0, so the
    // target comes out as 0x08900040.
    machine.place({j(0x08900040), nop()}, at);
    EXPECT_EQ(run(2), InterpreterExit::budget_exhausted);
    EXPECT_EQ(c.pc, 0x08900040u);
}

// The stop names the slot: pc and the message both give B + 4 and the inner word, not the branch
// at B. The outer branch is not completed either, or pc would be its target.
TEST_F(Interpreter, ControlFlowInADelaySlotStopsTheRun) {
    const std::uint32_t inner = j(B + 0x40);
    machine.place({beq(zero, zero, 4), inner});
    EXPECT_EQ(run(), InterpreterExit::stopped);
    EXPECT_EQ(c.pc, B + 4);
    EXPECT_EQ(machine.runtime().stop_reason(), "Unsupported Allegrex instruction " + hex32(inner) +
                                                   " at " + hex32(B + 4) +
                                                   ": control flow in delay slot");
}

// A syscall elsewhere is reported as not interpreted; in a slot the delay-slot rule takes
// precedence, so the reason differs. Only that part of the message is compared.
TEST_F(Interpreter, SyscallInADelaySlotIsControlFlowToo) {
    machine.place({jr(ra), syscall()});
    EXPECT_EQ(run(), InterpreterExit::stopped);
    EXPECT_EQ(c.pc, B + 4);
    EXPECT_NE(machine.runtime().stop_reason().find("control flow in delay slot"),
              std::string::npos);
}

// The leading nop puts the refused word at B + 4, which shows that the run executes what it can
// and then leaves pc on the word it cannot handle.
TEST_F(Interpreter, InstructionsItDoesNotRunAreReportedWithTheirName) {
    const struct {
        std::uint32_t word;
        std::string reason;
    } rows[] = {
        {syscall(), "syscall not interpreted"},
        {0x0000000D, "break not interpreted"},
        {r_type(1, 1, 2, 3), "special? not interpreted"},
        {0x70000000 | 2, "unknown not interpreted"},
        {0xD0080000 | (1u << 15) | (1u << 7), "vfpu4 not interpreted"},
    };
    for (const auto& row : rows) {
        // A machine per row keeps one row's stopped state and reason from reaching the next.
        GuestMachine fresh;
        fresh.place({nop(), row.word});
        EXPECT_EQ(interpret_allegrex(fresh.runtime(), fresh.cpu(), 10), InterpreterExit::stopped)
            << row.reason;
        EXPECT_EQ(fresh.cpu().pc, B + 4);
        EXPECT_EQ(fresh.runtime().stop_reason(), "Unsupported Allegrex instruction " +
                                                     hex32(row.word) + " at " + hex32(B + 4) +
                                                     ": " + row.reason);
    }
}

TEST_F(Interpreter, AnUnsupportedHookThatHandlesTheWordResumesAtIt) {
    // Returning true tells the interpreter that the word was dealt with, so the runtime is not
    // stopped. The run still ends, with reached_translated_code, although no function is
    // registered at B + 4. That exit value alone therefore does not prove that a translated
    // function exists at pc.
    set_runtime_unsupported_hook(machine.runtime(), [](Runtime&, AllegrexContext&, std::uint32_t,
                                                       std::uint32_t) { return true; });
    machine.place({nop(), syscall()});
    const InterpreterExit exit = run();
    EXPECT_EQ(exit, InterpreterExit::reached_translated_code);
    EXPECT_EQ(c.pc, B + 4);
    EXPECT_FALSE(machine.runtime().stopped());
}

// lo is the expected quotient and hi the expected remainder.
struct DivisionRow {
    bool is_unsigned;
    std::uint32_t rs, rt, lo, hi;
};

TEST_F(Interpreter, DivisionEdges) {
    // A zero divisor does not fault: hi receives the dividend, and lo is all ones, except for a
    // negative signed dividend, where lo is 1. The signed case 0x80000000 / -1 has a quotient of
    // 2^31, which does not fit; C++ leaves that division undefined, so it needs its own path.
    // Otherwise signed division truncates toward zero: -7 / 2 gives -3 with remainder -1, and 7 /
    // -2 gives -3 with remainder 1.
    const DivisionRow rows[] = {
        {false, 7, 0, 0xFFFFFFFF, 7},
        {false, static_cast<std::uint32_t>(-7), 0, 1, static_cast<std::uint32_t>(-7)},
        {false, 0, 0, 0xFFFFFFFF, 0},
        {false, 0x80000000, 0xFFFFFFFF, 0x80000000, 0},
        {false, static_cast<std::uint32_t>(-7), 2, static_cast<std::uint32_t>(-3),
         static_cast<std::uint32_t>(-1)},
        {false, 7, static_cast<std::uint32_t>(-2), static_cast<std::uint32_t>(-3), 1},
        {true, 7, 0, 0xFFFFFFFF, 7},
        {true, 0x80000000, 0xFFFFFFFF, 0, 0x80000000},
        {true, 0xFFFFFFFF, 16, 0x0FFFFFFF, 15},
    };
    for (const DivisionRow& row : rows) {
        machine.reset_context();
        c.gpr[a0] = row.rs;
        c.gpr[a1] = row.rt;
        // Function code 26 is the signed div and 27 the unsigned divu. The rd field is 0 because
        // the results go to lo and hi.
        machine.place({r_type(row.is_unsigned ? 27 : 26, a0, a1, 0)});
        EXPECT_EQ(run(1), InterpreterExit::budget_exhausted);
        EXPECT_EQ(c.lo, row.lo) << row.rs << (row.is_unsigned ? " divu " : " div ") << row.rt;
        EXPECT_EQ(c.hi, row.hi) << row.rs << (row.is_unsigned ? " divu " : " div ") << row.rt;
    }
}

// Both halves compute 0x7FFFFFFF + 1. The immediate form stores 0x80000000 and goes on, while the
// register form stops the run.
TEST_F(Interpreter, AddiWrapsButAddTrapsOnOverflow) {
    c.gpr[t0] = 0x7FFFFFFF;
    machine.place({addi(t1, t0, 1)});
    EXPECT_EQ(run(1), InterpreterExit::budget_exhausted);
    EXPECT_EQ(c.gpr[t1], 0x80000000u);

    c.gpr[t1] = 1;
    // A recognizable old value in the destination shows that the trapping add writes nothing. pc
    // also stays on the add, so the state is that of just before it.
    c.gpr[t2] = 0x1234;
    const std::uint32_t word = add(t2, t0, t1);
    machine.place({word});
    EXPECT_EQ(run(), InterpreterExit::stopped);
    EXPECT_EQ(c.gpr[t2], 0x1234u);
    EXPECT_EQ(c.pc, B);
    EXPECT_EQ(machine.runtime().stop_reason(),
              "Allegrex arithmetic overflow for " + hex32(word) + " at " + hex32(B));
}

// The Allegrex additions and the rarer base instructions, one instruction per row with
// a0 = rs and a1 = rt.
struct AluRow {
    const char* name;
    std::uint32_t word;
    std::uint32_t rs, rt;
    // Number of the register to check: v0 for most rows, but a1 for ext and ins, which write their
    // rt field.
    unsigned dest;
    std::uint32_t dest_before, expected;
};

// Puts opcode 31 on top of an r_type word. For ext, rd holds the field size minus 1 and sa the
// lowest bit; for ins, rd holds the highest bit and sa the lowest.
constexpr std::uint32_t special3(std::uint32_t funct, std::uint32_t rs, std::uint32_t rt,
                                 std::uint32_t rd, std::uint32_t sa) {
    return (31u << 26) | r_type(funct, rs, rt, rd, sa);
}

TEST_F(Interpreter, AllegrexIntegerOperations) {
    // Variable shifts use the low five bits of rs, so 36 shifts by 4. A 1 in the rs field turns
    // srl into rotr, and a 1 in sa turns srlv into rotrv. Ext with rd 7 and sa 4 takes 8 bits from
    // bit 4: 0x12345678 gives 0x67. Ins with 11 and 4 puts the low byte of 0xABC, 0xBC, into bits
    // 4 to 11, giving 0xFFFFFBCF. The 32-bit ext and ins rows matter because a mask built with a
    // C++ shift by 32 would be undefined.
    const AluRow rows[] = {
        {"rotr", r_type(2, 1, a1, v0, 8), 0, 0x12345678, v0, 0, 0x78123456},
        {"rotrv", r_type(6, a0, a1, v0, 1), 36, 0x12345678, v0, 0, 0x81234567},
        {"srlv masks", r_type(6, a0, a1, v0, 0), 36, 0x80000000, v0, 0, 0x08000000},
        {"srav", r_type(7, a0, a1, v0), 4, 0x80000000, v0, 0, 0xF8000000},
        {"max", r_type(44, a0, a1, v0), static_cast<std::uint32_t>(-5), 3, v0, 0, 3},
        {"min", r_type(45, a0, a1, v0), static_cast<std::uint32_t>(-5), 3, v0, 0,
         static_cast<std::uint32_t>(-5)},
        {"clz", r_type(22, a0, 0, v0), 0x00010000, 0, v0, 0, 15},
        {"clz of 0", r_type(22, a0, 0, v0), 0, 0, v0, 0, 32},
        {"clo", r_type(23, a0, 0, v0), 0xFFF00000, 0, v0, 0, 12},
        {"clo of all ones", r_type(23, a0, 0, v0), 0xFFFFFFFF, 0, v0, 0, 32},
        {"ext", special3(0, a0, a1, 7, 4), 0x12345678, 0, a1, 0, 0x67},
        {"ext all 32 bits", special3(0, a0, a1, 31, 0), 0xCAFEBABE, 0, a1, 0, 0xCAFEBABE},
        {"ins", special3(4, a0, a1, 11, 4), 0xABC, 0xFFFFFFFF, a1, 0xFFFFFFFF, 0xFFFFFBCF},
        {"ins msb < lsb", special3(4, a0, a1, 3, 4), 0xABC, 0x55555555, a1, 0x55555555, 0x55555555},
        {"ins whole word", special3(4, a0, a1, 31, 0), 0x01234567, 0x89ABCDEF, a1, 0x89ABCDEF,
         0x01234567},
        {"seb", special3(32, 0, a1, v0, 16), 0, 0x1280, v0, 0, 0xFFFFFF80},
        {"seh", special3(32, 0, a1, v0, 24), 0, 0x18000, v0, 0, 0xFFFF8000},
        {"bitrev", special3(32, 0, a1, v0, 20), 0, 0x00000001, v0, 0, 0x80000000},
        {"wsbh", special3(32, 0, a1, v0, 2), 0, 0x11223344, v0, 0, 0x22114433},
        {"wsbw", special3(24, 0, a1, v0, 3), 0, 0x11223344, v0, 0, 0x44332211},
        {"movz moves", r_type(10, a0, a1, v0), 9, 0, v0, 1, 9},
        {"movz keeps", r_type(10, a0, a1, v0), 9, 1, v0, 1, 1},
        {"movn moves", r_type(11, a0, a1, v0), 9, 1, v0, 1, 9},
        {"sltiu compares the sign-extended immediate unsigned", i_type(11, a0, v0, -1), 0xFFFFFFF0,
         0, v0, 0, 1},
        {"slti", i_type(10, a0, v0, -1), static_cast<std::uint32_t>(-2), 0, v0, 0, 1},
        {"andi zero-extends", i_type(12, a0, v0, -1), 0xFFFFFFFF, 0, v0, 0, 0xFFFF},
        {"lui", i_type(15, 0, v0, 0x8001), 0, 0, v0, 0, 0x80010000},
        {"nor", r_type(39, a0, a1, v0), 0xF0F0F0F0, 0x0F0F0000, v0, 0, 0x00000F0F},
        {"write to r0 is dropped", r_type(33, a0, a1, zero), 1, 2, zero, 0, 0},
    };
    for (const AluRow& row : rows) {
        machine.reset_context();
        c.gpr[a0] = row.rs;
        c.gpr[a1] = row.rt;
        // This comes after rs and rt are loaded and wins if the registers coincide. In the ins
        // rows, where a1 is both rt and the destination, dest_before must therefore repeat rt.
        c.gpr[row.dest] = row.dest_before;
        machine.place({row.word});
        EXPECT_EQ(run(1), InterpreterExit::budget_exhausted) << row.name;
        EXPECT_EQ(c.gpr[row.dest], row.expected) << row.name;
    }
}

TEST_F(Interpreter, MultiplyAccumulateUsesHiLo) {
    const struct {
        const char* name;
        // hi and lo form one 64-bit accumulator with hi on top. For madd, -2 * 3 + 10 = 4. For
        // maddu, 0xFFFFFFFF * 2 + 1 = 0x1FFFFFFFF, which carries into hi. For msub, 0 - (-6) = 6,
        // and msubu wraps 0 - 1 to all ones in both halves. The mult row starts with 7 in each
        // half to show that a plain multiply replaces the old contents.
        std::uint32_t funct, rs, rt, hi, lo, hi_after, lo_after;
    } rows[] = {
        {"madd", 28, static_cast<std::uint32_t>(-2), 3, 0, 10, 0, 4},
        {"maddu", 29, 0xFFFFFFFF, 2, 0, 1, 1, 0xFFFFFFFF},
        {"msub", 46, static_cast<std::uint32_t>(-2), 3, 0, 0, 0, 6},
        {"msubu", 47, 1, 1, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF},
        {"mult", 24, static_cast<std::uint32_t>(-1), 5, 7, 7, 0xFFFFFFFF,
         static_cast<std::uint32_t>(-5)},
        {"multu", 25, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0xFFFFFFFE, 1},
    };
    for (const auto& row : rows) {
        machine.reset_context();
        c.gpr[a0] = row.rs;
        c.gpr[a1] = row.rt;
        c.hi = row.hi;
        c.lo = row.lo;
        machine.place({r_type(row.funct, a0, a1, 0)});
        EXPECT_EQ(run(1), InterpreterExit::budget_exhausted) << row.name;
        EXPECT_EQ(c.hi, row.hi_after) << row.name;
        EXPECT_EQ(c.lo, row.lo_after) << row.name;
    }
}

TEST_F(Interpreter, UnmappedAddresses) {
    const std::uint64_t before = instructions_so_far();
    const std::uint64_t entries = interpreter_stats().entries;
    // An unmapped entry address is reported to the caller through its own exit value, without
    // stopping the runtime. Since nothing ran, neither the instruction count nor the entry count
    // moves.
    c.pc = 0x00000000;
    EXPECT_EQ(run(), InterpreterExit::unmapped);
    EXPECT_FALSE(machine.runtime().stopped());
    EXPECT_EQ(instructions_so_far(), before);
    EXPECT_EQ(interpreter_stats().entries, entries);

    // Reaching an unmapped address after the run has begun is treated differently: the runtime is
    // stopped with a reason, and pc holds the bad target.
    c.gpr[t0] = 0x00000100;
    machine.place({jr(t0), nop()});
    EXPECT_EQ(run(), InterpreterExit::stopped);
    EXPECT_EQ(c.pc, 0x00000100u);
    EXPECT_EQ(machine.runtime().stop_reason(),
              "Interpreter reached unmapped guest address 0x00000100");
}

TEST_F(Interpreter, UnmappedDelaySlotStopsTheRun) {
    // RAM starts at 0x08000000, so 32 MiB end at 0x0A000000, exactly where the slot of this branch
    // would be. The branch itself is readable; the fetch of its slot is what fails, and pc names
    // the slot.
    machine.place({beq(zero, zero, 4)}, 0x09FFFFFC);  // the last word of 32 MiB of RAM
    EXPECT_EQ(run(), InterpreterExit::stopped);
    EXPECT_EQ(c.pc, 0x0A000000u);
    EXPECT_EQ(machine.runtime().stop_reason(),
              "Interpreter reached unmapped delay slot at 0x0A000000");
}

TEST_F(Interpreter, GuestMemoryFaultsPassThroughWithoutAccounting) {
    machine.place({addiu(t0, t0, 1), i_type(35, zero, t1, 0x100)});  // lw t1, 0x100(zero)
    const std::uint64_t before = instructions_so_far();
    // The exception from the memory access leaves interpret_allegrex unchanged, and the count
    // stays as it was even though an addiu comes before the load. A run that ends by an exception
    // adds nothing to the instruction total.
    EXPECT_THROW(run(), Error);
    EXPECT_EQ(instructions_so_far(), before);
}

TEST_F(Interpreter, ExtraInstructionsRunAndContinue) {
    c.gpr[a0] = B + 0x100;
    c.gpr[a1] = 0x5555;
    // The store must use the old a1 before the success flag 1 overwrites it: memory at B + 0x108
    // gets 0x5555 and a1 ends as 1. No earlier ll is needed for it to succeed here. The addiu
    // after it shows that the run goes on.
    machine.place({(56u << 26) | (a0 << 21) | (a1 << 16) | 8, addiu(t0, t0, 1)});  // sc a1, 8(a0)
    EXPECT_EQ(run(2), InterpreterExit::budget_exhausted);
    EXPECT_EQ(machine.memory().load32(B + 0x108), 0x5555u);
    EXPECT_EQ(c.gpr[a1], 1u);
    EXPECT_EQ(c.gpr[t0], 1u);
}

TEST_F(Interpreter, RunsTheFpuAndVfpuThroughTheSharedSteps) {
    // The FPU registers hold raw 32-bit patterns, so floats go in and are compared through
    // bit_cast.
    c.fpr[1] = std::bit_cast<std::uint32_t>(1.5f);
    c.fpr[2] = std::bit_cast<std::uint32_t>(2.0f);
    machine.place({0x46020842});  // mul.s $f1, $f1, $f2
    EXPECT_EQ(run(1), InterpreterExit::budget_exhausted);
    EXPECT_EQ(c.fpr[1], std::bit_cast<std::uint32_t>(3.0f));

    // vone.q C000, then sv.q C000 to memory: four words of 1.0.
    c.gpr[a0] = B + 0x200;
    machine.place({0xD0078080, (62u << 26) | (a0 << 21)});
    EXPECT_EQ(run(2), InterpreterExit::budget_exhausted);
    for (std::uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(machine.memory().load32(B + 0x200 + 4 * i), 0x3F800000u) << i;
    }
}

class InterpreterStatistics : public Interpreter {
protected:
    // SetUp runs after the fixture and its machine are constructed, so the reset reaches this
    // machine's state.
    void SetUp() override { reset_interpreter_stats(); }
};

TEST_F(InterpreterStatistics, EntryMapKeepsAtMost4096Addresses) {
    for (std::uint32_t i = 0; i < 4097; ++i) machine.memory().store32(B + 4 * i, nop());
    testing::internal::CaptureStderr();
    // Each run enters at a new address and executes one nop. The first 4096 addresses fill the
    // map; the last finds it full but still has to run and count in the totals.
    for (std::uint32_t i = 0; i < 4097; ++i) {
        c.pc = B + 4 * i;
        ASSERT_EQ(run(1), InterpreterExit::budget_exhausted);
    }
    c.pc = B + 4 * 4096;  // the unrecorded address again
    ASSERT_EQ(run(2), InterpreterExit::budget_exhausted);
    const std::string output = testing::internal::GetCapturedStderr();

    const InterpreterStats s = interpreter_stats();
    // Entries are 4097 + 1 = 4098 and instructions 4097 + 2 = 4099, because the repeated run has a
    // budget of 2. The profile adds up to 4096 only: the three instructions run from the
    // unrecorded address appear in the totals but not in the map.
    EXPECT_EQ(s.entries, 4098u);
    EXPECT_EQ(s.unique_addresses, 4096u);
    EXPECT_EQ(s.instructions, 4099u);
    std::uint64_t recorded = 0;
    for (const auto& [address, count] : interpreter_entry_profile()) recorded += count;
    EXPECT_EQ(recorded, 4096u);
    // Only the first new address since the reset is announced.
    EXPECT_EQ(output, "[interpreter] no recompiled function at " + hex32(B) +
                          "; interpreting guest code instead\n");
}

TEST_F(InterpreterStatistics, ReportListsEntriesByCountThenAddress) {
    machine.place({nop(), nop(), nop(), nop(), nop(), nop()});
    // The profile credits a whole run to the address where it was entered. The run of 3 from B
    // also passes B + 4 and B + 8, yet all three instructions count for B. The two runs of 1 from
    // B + 8 add up to 2.
    for (const auto& [pc, budget] :
         {std::pair{B + 8, 1u}, std::pair{B, 3u}, std::pair{B + 4, 3u}, std::pair{B + 8, 1u}}) {
        c.pc = pc;
        ASSERT_EQ(run(budget), InterpreterExit::budget_exhausted);
    }
    const auto profile = interpreter_entry_profile();
    ASSERT_EQ(profile.size(), 3u);
    // B and B + 4 tie at 3 instructions, so the lower address comes first.
    EXPECT_EQ(profile[0], std::make_pair(B, std::uint64_t{3}));
    EXPECT_EQ(profile[1], std::make_pair(B + 4, std::uint64_t{3}));
    EXPECT_EQ(profile[2], std::make_pair(B + 8, std::uint64_t{2}));

    testing::internal::CaptureStderr();
    // The argument limits the listed addresses only. The first line still covers everything: 3 + 3
    // + 2 = 8 instructions, 4 entries and 3 addresses, with B + 8 left out of the list.
    report_interpreter_stats(2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[interpreter] instructions=8 entries=4 unique_addresses=3\n"
              "[interpreter] " +
                  hex32(B) +
                  " instructions=3\n"
                  "[interpreter] " +
                  hex32(B + 4) + " instructions=3\n");

    reset_interpreter_stats();
    testing::internal::CaptureStderr();
    report_interpreter_stats(20);
    // With no entries recorded, the report prints nothing at all, not even a line of zeros.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(interpreter_entry_profile().empty());

    // Runs again at the address counted last before the reset, twice in a row, count anew.
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        c.pc = B + 8;
        ASSERT_EQ(run(1), InterpreterExit::budget_exhausted);
    }
    testing::internal::GetCapturedStderr();
    const auto again = interpreter_entry_profile();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0], std::make_pair(B + 8, std::uint64_t{2}));
}

// Each runtime has its own interpreter state; the free functions follow the newest living one.
TEST(InterpreterState, RuntimesBuiltOneAfterAnotherShareNothing) {
    const std::string announcement = "[interpreter] no recompiled function at " + hex32(B) +
                                     "; interpreting guest code instead\n";
    for (int round = 0; round < 2; ++round) {
        // The machine dies at the end of each round, so the second round gets a new state. Its
        // announcement appears again because being the first new address is tracked per state.
        GuestMachine machine;
        EXPECT_EQ(interpreter_stats().instructions, 0u) << round;
        EXPECT_TRUE(interpreter_entry_profile().empty()) << round;
        EXPECT_TRUE(interpreter_fallback_enabled()) << round;
        machine.place({nop(), nop(), nop()});
        testing::internal::CaptureStderr();
        ASSERT_EQ(interpret_allegrex(machine.runtime(), machine.cpu(), 3),
                  InterpreterExit::budget_exhausted);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), announcement) << round;
        EXPECT_EQ(interpreter_stats().instructions, 3u) << round;
        // Left off on purpose at the end of the round: the next round expects the fallback to be
        // enabled again, which fails if the switch is shared between runtimes.
        set_interpreter_fallback_enabled(false);
        EXPECT_FALSE(machine.runtime().interpreter().fallback_enabled());
    }
}

TEST(InterpreterState, FreeFunctionsFollowTheNewestLivingRuntime) {
    GuestMachine older;
    older.place({nop(), nop()});
    testing::internal::CaptureStderr();
    ASSERT_EQ(interpret_allegrex(older.runtime(), older.cpu(), 2),
              InterpreterExit::budget_exhausted);
    {
        GuestMachine newer;
        EXPECT_EQ(interpreter_stats().instructions, 0u);
        // A run on the older runtime counts there, not in the current state.
        older.cpu().pc = B;
        ASSERT_EQ(interpret_allegrex(older.runtime(), older.cpu(), 1),
                  InterpreterExit::budget_exhausted);
        EXPECT_EQ(interpreter_stats().instructions, 0u);
        // The 2 instructions from before newer existed plus this 1 make 3, all in the state of the
        // runtime passed to the call.
        EXPECT_EQ(older.runtime().interpreter().stats().instructions, 3u);
        // The free function changes newer alone, so the flag of older stays on.
        set_interpreter_fallback_enabled(false);
        EXPECT_TRUE(older.runtime().interpreter().fallback_enabled());
    }
    testing::internal::GetCapturedStderr();
    // Once newer is destroyed, the free functions return to older and find its totals intact: 3
    // instructions from 2 entries.
    EXPECT_EQ(interpreter_stats().instructions, 3u);
    EXPECT_EQ(interpreter_stats().entries, 2u);
    EXPECT_TRUE(interpreter_fallback_enabled());
}

// The interpreter needs no runtime: any host that fills in the execution interface will do.
struct RecordingHost {
    GuestMemory memory{0x2000000};
    InterpreterState state;
    // The single address for which the host claims to have translated code. The default 0 means
    // that it says yes for address 0.
    std::uint32_t translated_at = 0;
    // Doubles as the stop flag: the host counts as stopped as soon as this is not empty.
    std::string stop_reason;
    // Addresses in the order in which the interpreter asked about them, repeats included.
    std::vector<std::uint32_t> asked;
    // Null means that the host does not number its code changes. When set, the pointed-to counter
    // must outlive the runs that use it.
    const std::uint64_t* generation = nullptr;

    // The returned interface holds pointers into this recorder, which must stay alive and in place
    // while it is used. The callbacks capture nothing and find the recorder again through user.
    ExecutionHost host() {
        ExecutionHost h;
        h.user = this;
        h.memory = &memory;
        h.state = &state;
        h.code_generation = generation;
        h.has_translated_code = [](const void* user, std::uint32_t address) {
            // The query callback receives a const pointer, but the question has to be logged.
            // Casting const away is valid because user was set from a non-const object.
            auto& self = *static_cast<RecordingHost*>(const_cast<void*>(user));
            self.asked.push_back(address);
            return address == self.translated_at;
        };
        h.stop = [](void* user, std::string reason) {
            static_cast<RecordingHost*>(user)->stop_reason = std::move(reason);
        };
        h.stopped = [](const void* user) {
            return !static_cast<const RecordingHost*>(user)->stop_reason.empty();
        };
        h.unsupported = [](void* user, std::uint32_t pc, std::uint32_t word,
                           const std::string& reason) {
            // Recording a reason makes stopped return true, and the rows for refused words expect
            // the stopped exit.
            static_cast<RecordingHost*>(user)->stop_reason = hex32(pc) + " " + reason;
        };
        h.arithmetic_overflow = [](void* user, std::uint32_t pc, std::uint32_t) {
            static_cast<RecordingHost*>(user)->stop_reason = "overflow at " + hex32(pc);
        };
        return h;
    }
};

TEST(ExecutionHostInterface, RunsOnAHostWithoutARuntime) {
    const struct {
        const char* what;
        std::vector<std::uint32_t> code;
        // Rows that should not meet translated code use kReturnAddress, which their few words
        // never reach.
        std::uint32_t translated_at;
        InterpreterExit exit;
        std::uint32_t pc;
        std::string reason;
    } rows[] = {
        {"reaches translated code",
         {nop(), nop(), nop()},
         B + 8,
         InterpreterExit::reached_translated_code,
         B + 8,
         ""},
        {"spends its budget",
         {nop(), nop(), nop(), nop(), nop()},
         kReturnAddress,
         InterpreterExit::budget_exhausted,
         B + 16,
         ""},
        {"unsupported word",
         {nop(), syscall()},
         kReturnAddress,
         InterpreterExit::stopped,
         B + 4,
         hex32(B + 4) + " syscall not interpreted"},
        {"overflow",
         {lui(t0, 0x7FFF), ori(t0, t0, 0xFFFF), ori(t2, zero, 1), add(t1, t0, t2)},
         kReturnAddress,
         InterpreterExit::stopped,
         B + 12,
         "overflow at " + hex32(B + 12)},
        {"unmapped jump target",
         {jr(zero), nop()},
         kReturnAddress,
         InterpreterExit::stopped,
         0,
         "Interpreter reached unmapped guest address 0x00000000"},
    };
    for (const auto& row : rows) {
        RecordingHost recorder;
        recorder.translated_at = row.translated_at;
        for (std::size_t i = 0; i < row.code.size(); ++i)
            recorder.memory.store32(B + 4 * static_cast<std::uint32_t>(i), row.code[i]);
        AllegrexContext c;
        c.pc = B;
        testing::internal::CaptureStderr();
        // Every row has a budget of 4. The overflow row needs all of it: lui and ori build
        // 0x7FFFFFFF, a second ori loads 1, and the add at B + 12 overflows as the fourth
        // instruction.
        EXPECT_EQ(interpret_allegrex(recorder.host(), c, 4), row.exit) << row.what;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.pc, row.pc) << row.what;
        EXPECT_EQ(recorder.stop_reason, row.reason) << row.what;
        // A run counts as one entry however it ends, including by a stop.
        EXPECT_EQ(recorder.state.stats().entries, 1u) << row.what;
    }
}

// The host is asked about each address once per run, however often the loop passes it.
TEST(ExecutionHostInterface, AsksAboutEachAddressOncePerRun) {
    RecordingHost recorder;
    recorder.memory.store32(B, addiu(t0, t0, 1));
    recorder.memory.store32(B + 4, beq(zero, zero, -2));
    recorder.memory.store32(B + 8, nop());
    AllegrexContext c;
    c.pc = B;
    testing::internal::CaptureStderr();
    // One turn is three instructions, addiu, beq and its slot, so a budget of 300 gives 100 turns.
    ASSERT_EQ(interpret_allegrex(recorder.host(), c, 300), InterpreterExit::budget_exhausted);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.gpr[t0], 100u);
    // B comes second because it is the entry address, which is not asked about until the loop
    // returns to it. The slot at B + 8 is never asked about, since it runs as part of the branch.
    EXPECT_EQ(recorder.asked, (std::vector<std::uint32_t>{B + 4, B}));

    // A new run asks again: what the host answered is kept for one run only.
    recorder.translated_at = B;
    recorder.asked.clear();
    // Starting at B + 4 makes that word the unasked entry, so the only question left is the one
    // about B.
    c.pc = B + 4;
    EXPECT_EQ(interpret_allegrex(recorder.host(), c, 300),
              InterpreterExit::reached_translated_code);
    EXPECT_EQ(c.pc, B);
    EXPECT_EQ(recorder.asked, (std::vector<std::uint32_t>{B}));
}

// A host that numbers its code changes is asked again only after a change, in any later run.
TEST(ExecutionHostInterface, AsksAgainOnlyAfterTheCodeGenerationChanges) {
    // The cache setting may change how instructions are executed, but not which questions reach
    // the host, so both modes must pass the same checks.
    for (const bool blocks : {true, false}) {
        SCOPED_TRACE(blocks ? "blocks" : "one by one");
        RecordingHost recorder;
        recorder.state.set_block_cache_enabled(blocks);
        std::uint64_t generation = 7;
        // The host gets the address of the local counter, so the later increment is visible
        // without setting up the host again.
        recorder.generation = &generation;
        recorder.memory.store32(B, addiu(t0, t0, 1));
        recorder.memory.store32(B + 4, beq(zero, zero, -2));
        recorder.memory.store32(B + 8, nop());
        AllegrexContext c;
        c.pc = B;
        testing::internal::CaptureStderr();
        ASSERT_EQ(interpret_allegrex(recorder.host(), c, 300), InterpreterExit::budget_exhausted);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(recorder.asked, (std::vector<std::uint32_t>{B + 4, B}));

        // Same generation: the earlier answers stand, even for code changed in the host's
        // table without a bump (which the contract rules out; it shows nothing is asked).
        recorder.asked.clear();
        // B is reached by the loop here without being asked about, which shows that the answer
        // from the previous run was reused.
        c.pc = B + 4;
        ASSERT_EQ(interpret_allegrex(recorder.host(), c, 300), InterpreterExit::budget_exhausted);
        EXPECT_TRUE(recorder.asked.empty());

        // A change: the new code is found at once.
        recorder.translated_at = B;
        // The new number invalidates the old answers, so B is asked about again and ends the run.
        // Without the increment, the remembered no for B would keep the loop going until the
        // budget ran out.
        ++generation;
        recorder.asked.clear();
        c.pc = B + 4;
        EXPECT_EQ(interpret_allegrex(recorder.host(), c, 300),
                  InterpreterExit::reached_translated_code);
        EXPECT_EQ(c.pc, B);
        EXPECT_EQ(recorder.asked, (std::vector<std::uint32_t>{B}));
    }
}

}  // namespace
}  // namespace quorvex::interp_test
