// Pre-decoded code is never run stale: guest stores over cached code, code rewritten behind the
// write path and then invalidated, and the statistics of block runs against one-by-one runs.
// The same tests run under each dispatch form and with the block cache off (see
// interpreter.cmake).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "runtime/cpu/interpreter.h"
#include "runtime/cpu/interpreter_state.h"
#include "tests/runtime/cpu/interpreter_support.h"

namespace quorvex::interp_test {
namespace {

constexpr std::uint32_t B = kCodeBase;
constexpr std::uint32_t sw(std::uint32_t rt, std::uint32_t rs, std::int32_t imm) {
    return i_type(43, rs, rt, imm);
}

TEST(BlockCache, StoreRewritesALaterInstructionOfTheRunningBlock) {
    GuestMachine m;
    m.place({sw(t1, t2, 8), nop(), addiu(t0, zero, 1), nop()});
    AllegrexContext& c = m.cpu();
    // First run: the store writes the word that is already there, and the block is cached.
    c.gpr[t1] = addiu(t0, zero, 1);
    c.gpr[t2] = B;
    EXPECT_EQ(interpret_allegrex(m.runtime(), c, 3), InterpreterExit::budget_exhausted);
    EXPECT_EQ(c.gpr[t0], 1u);
    // Second run: the store replaces the instruction two words on, which must run new.
    c.pc = B;
    c.gpr[t1] = addiu(t0, zero, 7);
    EXPECT_EQ(interpret_allegrex(m.runtime(), c, 3), InterpreterExit::budget_exhausted);
    EXPECT_EQ(c.gpr[t0], 7u);
    EXPECT_EQ(c.pc, B + 12);
    EXPECT_EQ(interpreter_stats().instructions, 6u);
}

TEST(BlockCache, LoopRewrittenWhileCachedRunsTheNewCode) {
    GuestMachine m;
    // loop: t0 += 1; if (t0 != t3) goto loop; return
    m.place({addiu(t0, t0, 1), bne(t0, t3, -2), nop(), jr(ra), nop()});
    AllegrexContext& c = m.cpu();
    c.gpr[t3] = 50;
    c.gpr[ra] = kReturnAddress;
    EXPECT_EQ(interpret_allegrex(m.runtime(), c, 1000), InterpreterExit::reached_translated_code);
    EXPECT_EQ(c.gpr[t0], 50u);

    // A guest store from other code (the loop's page holds cached blocks) changes the step.
    m.place({sw(t1, t2, 0), nop()}, B + 0x800);
    c.gpr[t1] = addiu(t0, t0, 5);
    c.gpr[t2] = B;
    EXPECT_EQ(interpret_allegrex(m.runtime(), c, 2), InterpreterExit::budget_exhausted);
    c.pc = B;
    c.gpr[t0] = 0;
    EXPECT_EQ(interpret_allegrex(m.runtime(), c, 1000), InterpreterExit::reached_translated_code);
    EXPECT_EQ(c.gpr[t0], 50u);
    EXPECT_EQ(c.pc, kReturnAddress);
    EXPECT_EQ(interpreter_stats().instructions, 152u + 2u + 32u);
}

TEST(BlockCache, OverlaySlotRewrittenBehindTheWritePathRunsAfterInvalidation) {
    GuestMachine m;
    m.place({addiu(v0, zero, 1), jr(ra), nop()});
    AllegrexContext& c = m.cpu();
    c.gpr[ra] = kReturnAddress;
    EXPECT_EQ(interpret_allegrex(m.runtime(), c, 100), InterpreterExit::reached_translated_code);
    EXPECT_EQ(c.gpr[v0], 1u);

    // A new overlay image copied in through raw host bytes, as a loader or a DMA would.
    const std::uint32_t replacement[] = {addiu(v0, zero, 2), jr(ra), nop()};
    std::memcpy(m.memory().raw_pointer(B, sizeof replacement), replacement, sizeof replacement);
    invalidate_interpreter_code(m.runtime(), B, sizeof replacement);
    c.pc = B;
    EXPECT_EQ(interpret_allegrex(m.runtime(), c, 100), InterpreterExit::reached_translated_code);
    EXPECT_EQ(c.gpr[v0], 2u);

    // Bulk writes through the memory (file reads, relocation) need no call.
    const std::uint32_t third[] = {addiu(v0, zero, 3)};
    m.memory().copy_in(B, {reinterpret_cast<const std::uint8_t*>(third), sizeof third});
    c.pc = B;
    EXPECT_EQ(interpret_allegrex(m.runtime(), c, 100), InterpreterExit::reached_translated_code);
    EXPECT_EQ(c.gpr[v0], 3u);
}

TEST(BlockCache, DelaySlotStoreOverTheBranchTargetIsSeen) {
    GuestMachine m;
    // beq to B+16, whose instruction the delay slot's store rewrites first.
    m.place({beq(zero, zero, 3), sw(t1, t2, 16), nop(), nop(), addiu(v0, zero, 1), nop()});
    AllegrexContext& c = m.cpu();
    c.gpr[t1] = addiu(v0, zero, 1);
    c.gpr[t2] = B;
    EXPECT_EQ(interpret_allegrex(m.runtime(), c, 3), InterpreterExit::budget_exhausted);
    EXPECT_EQ(c.gpr[v0], 1u);
    c.pc = B;
    c.gpr[t1] = addiu(v0, zero, 9);
    EXPECT_EQ(interpret_allegrex(m.runtime(), c, 3), InterpreterExit::budget_exhausted);
    EXPECT_EQ(c.gpr[v0], 9u);
}

}  // namespace
}  // namespace quorvex::interp_test
