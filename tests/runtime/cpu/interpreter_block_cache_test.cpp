// Pre-decoded code is never run stale: guest stores over cached code, code rewritten behind the
// write path and then invalidated, and the statistics of block runs against one-by-one runs.
// The same tests run under each dispatch form and with the block cache off (see
// interpreter.cmake).

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/cpu/execution_host.h"
#include "runtime/cpu/interpreter.h"
#include "runtime/cpu/interpreter_state.h"
#include "runtime/memory/memory.h"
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

// A loop of one block whose delay slot rewrites the loop's first instruction on every pass, to
// add one more each time: each pass runs the instruction the one before it stored.
TEST(BlockCache, LoopRewritingItsOwnFirstInstructionInTheDelaySlotRunsTheNewOne) {
    GuestMachine m;
    m.place({addiu(t0, t0, 1), addiu(t2, t2, 1), bne(t0, t1, -3), sw(t2, t3, 0), jr(ra), nop()});
    AllegrexContext& c = m.cpu();
    c.gpr[ra] = kReturnAddress;
    c.gpr[t1] = 28;  // 1, 3, 6, 10, 15, 21, 28
    c.gpr[t2] = addiu(t0, t0, 1);
    c.gpr[t3] = B;
    EXPECT_EQ(interpret_allegrex(m.runtime(), c, 1000), InterpreterExit::reached_translated_code);
    EXPECT_EQ(c.gpr[t0], 28u);
}

// The branch whose delay slot stores still ends its block, but the blocks remembered as its
// successors and theirs may be the ones the store dropped: here the one two blocks on.
TEST(BlockCache, DelaySlotStoreOverABlockTwoSuccessorsOnIsSeen) {
    GuestMachine m;
    // A: a branch never taken, its slot storing into C; B: 128 nops, as long as a block gets;
    // C: the rewritten instruction, then the return.
    m.place({bne(s0, zero, 1), sw(t1, t2, 0)});
    m.place({nop(), nop(), addiu(v0, zero, 1), jr(ra), nop()}, B + 4 * 130);
    m.cpu().pc = B;
    AllegrexContext& c = m.cpu();
    c.gpr[ra] = kReturnAddress;
    c.gpr[t2] = B + 4 * 132;
    c.gpr[t1] = addiu(v0, zero, 1);
    EXPECT_EQ(interpret_allegrex(m.runtime(), c, 1000), InterpreterExit::reached_translated_code);
    EXPECT_EQ(c.gpr[v0], 1u);
    c.pc = B;
    c.gpr[t1] = addiu(v0, zero, 9);
    EXPECT_EQ(interpret_allegrex(m.runtime(), c, 1000), InterpreterExit::reached_translated_code);
    EXPECT_EQ(c.gpr[v0], 9u);
}

// A host with its own interpreter state over any memory; kReturnAddress has translated code.
struct PlainHost {
    explicit PlainHost(GuestMemory* memory) : memory(memory) {}
    GuestMemory* memory;
    InterpreterState state;
    std::string stop_reason;

    ExecutionHost host() {
        ExecutionHost h;
        h.user = this;
        h.memory = memory;
        h.state = &state;
        h.has_translated_code = [](const void*, std::uint32_t address) {
            return address == kReturnAddress;
        };
        h.stop = [](void* user, std::string reason) {
            static_cast<PlainHost*>(user)->stop_reason = std::move(reason);
        };
        h.stopped = [](const void* user) {
            return !static_cast<const PlainHost*>(user)->stop_reason.empty();
        };
        h.unsupported = [](void* user, std::uint32_t, std::uint32_t, const std::string& reason) {
            static_cast<PlainHost*>(user)->stop_reason = reason;
        };
        h.arithmetic_overflow = [](void* user, std::uint32_t, std::uint32_t) {
            static_cast<PlainHost*>(user)->stop_reason = "overflow";
        };
        return h;
    }
    std::uint32_t call(std::uint32_t entry) {
        AllegrexContext c;
        c.pc = entry;
        c.gpr[ra] = kReturnAddress;
        EXPECT_EQ(interpret_allegrex(host(), c, 100), InterpreterExit::reached_translated_code);
        return c.gpr[v0];
    }
};

// Memory reports code writes to one cache at a time; the others must still never run stale
// code, and none may touch a memory that is gone.
TEST(BlockCache, StatesSharingAMemoryEachSeeNewCode) {
    GuestMemory memory(0x2000000);
    auto returns = [&](std::int32_t value) {
        memory.store32(B, addiu(v0, zero, value));
        memory.store32(B + 4, jr(ra));
        memory.store32(B + 8, nop());
    };
    PlainHost first(&memory);
    {
        PlainHost second(&memory);
        returns(1);
        EXPECT_EQ(first.call(B), 1u);
        EXPECT_EQ(second.call(B), 1u);
        returns(2);
        EXPECT_EQ(first.call(B), 2u);
        EXPECT_EQ(second.call(B), 2u);
        returns(3);
        EXPECT_EQ(second.call(B), 3u);
        EXPECT_EQ(first.call(B), 3u);
    }
    returns(4);
    EXPECT_EQ(first.call(B), 4u);

    // A state that outlives the memory it ran on moves on to another one.
    auto gone = std::make_unique<GuestMemory>(0x2000000);
    first.memory = gone.get();
    gone->store32(B, addiu(v0, zero, 5));
    gone->store32(B + 4, jr(ra));
    EXPECT_EQ(first.call(B), 5u);
    gone.reset();
    first.memory = &memory;
    EXPECT_EQ(first.call(B), 4u);
}

constexpr std::uint32_t sll(std::uint32_t rd, std::uint32_t rt, std::uint32_t sa) {
    return r_type(0, 0, rt, rd, sa);
}
constexpr std::uint32_t srl(std::uint32_t rd, std::uint32_t rt, std::uint32_t sa) {
    return r_type(2, 0, rt, rd, sa);
}
constexpr std::uint32_t xor_(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) {
    return r_type(38, rs, rt, rd);
}
constexpr std::uint32_t or_(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) {
    return r_type(37, rs, rt, rd);
}
constexpr std::uint32_t slt(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) {
    return r_type(42, rs, rt, rd);
}
constexpr std::uint32_t sra(std::uint32_t rd, std::uint32_t rt, std::uint32_t sa) {
    return r_type(3, 0, rt, rd, sa);
}
constexpr std::uint32_t subu(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) {
    return r_type(35, rs, rt, rd);
}
constexpr std::uint32_t and_(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) {
    return r_type(36, rs, rt, rd);
}
constexpr std::uint32_t sltu(std::uint32_t rd, std::uint32_t rs, std::uint32_t rt) {
    return r_type(43, rs, rt, rd);
}
constexpr std::uint32_t andi(std::uint32_t rt, std::uint32_t rs, std::int32_t imm) {
    return i_type(12, rs, rt, imm);
}
constexpr std::uint32_t slti(std::uint32_t rt, std::uint32_t rs, std::int32_t imm) {
    return i_type(10, rs, rt, imm);
}
constexpr std::uint32_t sltiu(std::uint32_t rt, std::uint32_t rs, std::int32_t imm) {
    return i_type(11, rs, rt, imm);
}
constexpr std::uint32_t lw(std::uint32_t rt, std::uint32_t rs, std::int32_t imm) {
    return i_type(35, rs, rt, imm);
}

constexpr std::uint32_t jal(std::uint32_t target) {
    return (3u << 26) | ((target >> 2) & 0x03FFFFFF);
}

// Blocks linked to each other under the switch runner, whose operations were never given the
// threaded runner's handlers, then run threaded on the same state: a block entered from its
// predecessor's end gets them first.
TEST(BlockCache, BlocksLinkedUnderTheSwitchRunThreadedAfterwards) {
    GuestMachine m;
    // loop: t0 += 1; if (t0 is odd) t2 += 1; if (t0 != t3) goto loop; return
    m.place({addiu(t0, t0, 1), andi(t1, t0, 1), beq(t1, zero, 2), nop(), addiu(t2, t2, 1),
             bne(t0, t3, -6), nop(), jr(ra), nop()});
    AllegrexContext& c = m.cpu();
    c.gpr[ra] = kReturnAddress;
    c.gpr[t3] = 50;
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "switch");
        m.runtime().interpreter().set_threaded_dispatch(threaded);
        c.pc = B;
        c.gpr[t0] = 0;
        c.gpr[t2] = 0;
        EXPECT_EQ(interpret_allegrex(m.runtime(), c, 10000),
                  InterpreterExit::reached_translated_code);
        EXPECT_EQ(c.gpr[t0], 50u);
        EXPECT_EQ(c.gpr[t2], 25u);
        EXPECT_EQ(c.pc, kReturnAddress);
    }
}

// Runs the code at B under every budget (so that runs also end inside every block), twice from
// B and then on from where each run stopped until the code leaves, with blocks and one
// instruction at a time: every run's exit and pc, the count, registers and memory agree.
struct Program {
    const char* what;
    std::vector<std::uint32_t> code;
};
// Blocks run with host code and by the threaded runner alone.
void expect_blocks_match_one_by_one(const Program& program) {
    const auto& [what, code] = program;
    for (const bool host_code : {true, false}) {
        for (std::uint32_t seed : {0x2545F491u, 0x00000100u, 3u}) {
            for (std::uint64_t budget = 1; budget <= code.size() + 1; ++budget) {
                SCOPED_TRACE(std::string(what) + (host_code ? " host code" : " threaded") +
                             " seed " + std::to_string(seed) + " budget " + std::to_string(budget));
                GuestMachine blocks, one_by_one;
                blocks.runtime().interpreter().set_host_code(host_code);
                one_by_one.runtime().interpreter().set_block_cache_enabled(false);
                InterpreterExit exits[2]{};
                bool faults[2] = {false, false};
                std::vector<std::pair<InterpreterExit, std::uint32_t>> resumed[2];
                GuestMachine* machines[2] = {&blocks, &one_by_one};
                for (int i = 0; i < 2; ++i) {
                    GuestMachine& m = *machines[i];
                    for (std::size_t w = 0; w < code.size(); ++w)
                        m.memory().store32(B + 4 * static_cast<std::uint32_t>(w), code[w]);
                    AllegrexContext& c = m.cpu();
                    c.pc = B;
                    c.gpr[ra] = kReturnAddress;
                    c.gpr[t0] = seed;
                    c.gpr[t3] = 0x1000;
                    // Twice: the second run starts on cached blocks.
                    for (int run = 0; run < 2; ++run) {
                        c.pc = B;
                        try {
                            exits[i] = interpret_allegrex(m.runtime(), c, budget);
                        } catch (const std::exception&) {
                            faults[i] = true;
                        }
                    }
                    // Resumed where the budget stopped it, a run may begin inside a cached block.
                    for (int run = 0;
                         run < 256 && !faults[i] && exits[i] == InterpreterExit::budget_exhausted;
                         ++run) {
                        try {
                            exits[i] = interpret_allegrex(m.runtime(), c, budget);
                        } catch (const std::exception&) {
                            faults[i] = true;
                        }
                        resumed[i].emplace_back(exits[i], c.pc);
                    }
                }
                EXPECT_EQ(faults[0], faults[1]);
                if (!faults[0]) {
                    EXPECT_EQ(exits[0], exits[1]);
                }
                EXPECT_EQ(resumed[0], resumed[1]);
                EXPECT_EQ(blocks.cpu().pc, one_by_one.cpu().pc);
                EXPECT_EQ(blocks.runtime().interpreter().stats().instructions,
                          one_by_one.runtime().interpreter().stats().instructions);
                for (std::uint32_t w = 0; w < 64; ++w)
                    EXPECT_EQ(blocks.memory().load32(0x08900000 + 4 * w),
                              one_by_one.memory().load32(0x08900000 + 4 * w))
                        << "word " << w;
                for (unsigned r = 0; r < 32; ++r) {
                    EXPECT_EQ(blocks.cpu().gpr[r], one_by_one.cpu().gpr[r]) << "r" << r;
                    EXPECT_EQ(blocks.cpu().fpr[r], one_by_one.cpu().fpr[r]) << "f" << r;
                }
                EXPECT_EQ(blocks.cpu().fcr31, one_by_one.cpu().fcr31);
                EXPECT_EQ(blocks.cpu().hi, one_by_one.cpu().hi);
                EXPECT_EQ(blocks.cpu().lo, one_by_one.cpu().lo);
            }
        }
    }
}

// Pairs that blocks run as one operation, under every budget (so that runs also end between
// the two halves), against the same code run one instruction at a time.
TEST(BlockCache, FusedPairsMatchOneByOneUnderEveryBudget) {
    const Program programs[] = {
        {"constants in halves",
         {lui(t0, 0x1234), ori(t0, t0, 0x5678), addiu(t1, t0, 1), lui(t2, 0x8000),
          addiu(t2, t2, -1), lui(t3, 1), addiu(s2, t3, 1), jr(ra), nop()}},
        {"shift and combine",
         {sll(t1, t0, 13), xor_(t0, t1, t0), srl(t1, t0, 17), xor_(t0, t0, t1), sll(t2, t0, 5),
          addu(t3, t2, t2), srl(s2, t0, 3), or_(s2, s2, s2), sll(s0, t0, 2), addu(s1, s0, t0),
          jr(ra), nop()}},
        {"compare and branch",
         {andi(t1, t0, 0x100), beq(t1, zero, 2), nop(), addiu(v0, v0, 1), slt(t2, t0, t3),
          bne(t2, zero, 1), nop(), sltiu(s2, t0, 5), beq(s2, zero, 1), addiu(v0, v0, 3), jr(ra),
          nop()}},
        {"counter step and branch",
         {addiu(s1, zero, 3), addiu(s1, s1, -1), bne(s1, zero, -2), nop(), addiu(v0, v0, 1),
          beq(v0, t3, 1), addiu(s2, s2, 2), addiu(t1, t0, 1), bne(t1, t0, 1), nop(),
          addiu(v0, v0, 4), jr(ra), nop()}},
        {"sum as an address",
         {lui(s0, 0x0890), andi(t1, t0, 0xFC), addu(t2, s0, t1), sw(t0, t2, 4), addu(t2, t2, s0),
          addu(s1, s0, t1), lw(s2, s1, 4), addu(t1, s0, t1), lw(t1, t1, 4), addu(v0, s0, t1),
          sw(v0, v0, 0), addu(v1, s0, t1), lw(v1, v1, 4), jr(ra), nop()}},
        // A branch over one instruction: the block runs through both sides.
        {"branches over one instruction",
         {andi(t1, t0, 0x100), beq(t1, zero, 2), addu(v0, v0, t0), xor_(v0, v0, t3),
          slt(t2, t0, t3), bne(t2, zero, 2), nop(), addiu(s2, s2, 7), sll(s1, t0, 3),
          sltiu(t2, t0, 5), beq(t2, zero, 2), addiu(s1, s1, 1), or_(s1, s1, t0), addiu(v0, v0, 1),
          jr(ra), nop()}},
        // The skipped instruction ends the block: a store, which cannot be stepped over.
        {"a branch over a store",
         {lui(s0, 0x0890), andi(t1, t0, 0x100), beq(t1, zero, 2), nop(), sw(t0, s0, 8),
          addiu(v0, v0, 1), jr(ra), nop()}},
        // Any two register operations, each kind first and second.
        {"register operations in pairs",
         {addiu(t1, zero, 7), sll(t2, t0, 4), addu(s0, t0, zero), subu(s1, s0, t3),
          and_(s2, t0, t3), sltu(v1, t1, t0), or_(a0, t0, t1), andi(a0, a0, 0xF0), jr(ra), nop()}},
        {"register operations in pairs, the second reading the first",
         {srl(a1, t0, 7), addiu(a1, a1, -3), xor_(a2, t0, t3), addu(a3, a2, zero), addu(v0, t0, t0),
          srl(v0, v0, 1), sltu(at, t3, t0), addiu(s2, zero, -1), addiu(t2, t0, 9), xor_(t2, t2, t0),
          jr(ra), nop()}},
        // The last operation of a block goes on to its end: in a delay slot, in a fall-through
        // into the next block and after a branch over one instruction.
        {"blocks ending in a register operation",
         {andi(t1, t0, 0x10), beq(t1, zero, 2), sra(s0, t0, 3), addiu(v0, v0, 1), slt(s1, t0, t3),
          bne(s1, zero, 1), ori(s2, t0, 0x55), xor_(v1, t0, s2), beq(t3, zero, 1), sltu(a0, t0, t3),
          jr(ra), addu(v0, v0, a0)}},
        // Branches of each kind whose delay slot ends the block with a register operation:
        // the slot sees the new link and cannot change the outcome (taken, each branch steps
        // over an instruction).
        {"branches with a register operation in the delay slot",
         {addiu(s1, zero, 1),
          bne(s1, zero, 2),
          addiu(s1, s1, -1),
          addiu(v0, v0, 100),
          sll(a2, t0, 24),
          i_type(1, a2, 0, 2),
          xor_(v0, v0, a2),
          addiu(v1, v1, 1),
          i_type(7, a2, 0, 2),
          subu(v1, v1, a2),
          addiu(v1, v1, 2),
          i_type(6, a2, 0, 2),
          slt(a3, a2, zero),
          addiu(v1, v1, 4),
          i_type(1, a2, 1, 2),
          sltu(at, a2, t0),
          addiu(v1, v1, 8),
          beq(s1, zero, 2),
          or_(v0, v0, t0),
          addiu(v1, v1, 16),
          bne(t0, zero, 2),
          andi(a1, t0, 0xFF0),
          addiu(v1, v1, 32),
          beq(a2, t0, 2),
          srl(s2, t0, 3),
          ori(v1, v1, 64),
          addu(s0, ra, zero),
          jal(B + 4 * 35),
          addu(a3, ra, zero),
          lui(t1, 0x0890),
          ori(t1, t1, 4 * 38),
          jalr(ra, t1),
          addu(t2, ra, zero),
          jr(s0),
          srl(v0, v0, 1),
          addiu(v0, v0, 3),
          jr(ra),
          sra(v1, v1, 2),
          addiu(v0, v0, 5),
          jr(ra),
          ori(at, zero, 7)}},
        // The second half faults: pc, the first half's result and the count as one by one.
        {"a load through a sum that leaves memory",
         {addiu(s1, s1, 1), lui(s0, 0x7000), addu(t2, s0, t3), lw(t1, t2, 0), jr(ra), nop()}},
        {"a store through a sum that leaves memory",
         {addiu(s1, s1, 1), lui(s0, 0x7000), addu(t2, s0, t3), sw(t1, t2, 8), jr(ra), nop()}},
        // A pair's store over the code after it: over its own second half, and after the
        // second half over the next instruction (t3 holds a word that clears v0).
        {"pairs storing over the code after them",
         {lui(s0, 0x0890), addiu(v0, v0, 1), sw(t3, s0, 12), addiu(v0, v0, 7), addiu(v1, v1, 1),
          sw(t3, s0, 24), addiu(v0, v0, 9), sw(t0, s0, 0x100), sw(t3, s0, 36), addiu(v0, v0, 5),
          lw(a0, s0, 0x100), sw(t3, s0, 48), addiu(v0, v0, 11), jr(ra), nop()}},
        // A fault in either half of a pair: pc and the first half's effect as one by one.
        {"the second load of a pair leaves memory",
         {lui(s0, 0x0890), lui(s1, 0x7000), addiu(s2, s2, 1), lw(t1, s0, 0), lw(t2, s1, 0), jr(ra),
          nop()}},
        {"the second store of a pair leaves memory",
         {lui(s0, 0x0890), lui(s1, 0x7000), addiu(s2, s2, 1), sw(t0, s0, 0x100), sw(t0, s1, 4),
          jr(ra), nop()}},
        {"the first load of a pair leaves memory",
         {lui(s1, 0x7000), addiu(s2, s2, 1), lw(t1, s1, 0), addiu(t2, t2, 1), jr(ra), nop()}},
        {"a load after a register operation leaves memory",
         {lui(s1, 0x7000), addiu(s2, s2, 1), lw(t1, s1, 0), jr(ra), nop()}},
        // Nops between operations, which blocks leave out, also right before a fault.
        {"nops between operations",
         {nop(), addiu(v0, v0, 1), nop(), nop(), addu(s1, v0, t0), nop(), sll(s2, s1, 2), nop(),
          lui(s0, 0x7000), nop(), andi(t1, t0, 0x100), beq(t1, zero, 2), nop(), nop(),
          lw(t2, s0, 0), nop(), jr(ra), nop()}},
    };
    for (const Program& program : programs) expect_blocks_match_one_by_one(program);
}

// Single-precision loads, stores and arithmetic, which blocks run as operations of their own.
constexpr std::uint32_t lwc1(std::uint32_t ft, std::uint32_t rs, std::int32_t imm) {
    return i_type(49, rs, ft, imm);
}
constexpr std::uint32_t swc1(std::uint32_t ft, std::uint32_t rs, std::int32_t imm) {
    return i_type(57, rs, ft, imm);
}
constexpr std::uint32_t fpu_s(std::uint32_t funct, std::uint32_t fd, std::uint32_t fs,
                              std::uint32_t ft) {
    return (17u << 26) | (16u << 21) | (ft << 16) | (fs << 11) | (fd << 6) | funct;
}
constexpr std::uint32_t add_s(std::uint32_t fd, std::uint32_t fs, std::uint32_t ft) {
    return fpu_s(0, fd, fs, ft);
}
constexpr std::uint32_t mul_s(std::uint32_t fd, std::uint32_t fs, std::uint32_t ft) {
    return fpu_s(2, fd, fs, ft);
}
constexpr std::uint32_t mtc1(std::uint32_t rt, std::uint32_t fs) {
    return (17u << 26) | (4u << 21) | (rt << 16) | (fs << 11);
}
constexpr std::uint32_t mfc1(std::uint32_t rt, std::uint32_t fs) {
    return (17u << 26) | (rt << 16) | (fs << 11);
}

TEST(BlockCache, FloatOperationsMatchOneByOneUnderEveryBudget) {
    const Program programs[] = {
        {"float loads, arithmetic and stores",
         {lui(s0, 0x0890), mtc1(t0, 1), sw(t3, s0, 0), lwc1(2, s0, 0), add_s(3, 1, 2),
          mul_s(4, 3, 2), swc1(4, s0, 4), lwc1(5, s0, 4), add_s(5, 5, 5), mfc1(v0, 5), jr(ra),
          swc1(5, s0, 8)}},
        // A float operation as the instruction a branch steps over.
        {"a branch over a float operation",
         {lui(s0, 0x0890), mtc1(t3, 1), andi(t1, t0, 0x100), beq(t1, zero, 2), nop(),
          mul_s(1, 1, 1), swc1(1, s0, 12), jr(ra), mfc1(v1, 1)}},
        {"a float load that leaves memory",
         {addiu(s1, s1, 1), lui(s0, 0x7000), lwc1(1, s0, 0), jr(ra), nop()}},
        {"a float store that leaves memory",
         {addiu(s1, s1, 1), lui(s0, 0x7000), swc1(1, s0, 4), jr(ra), nop()}},
        // Word loads and stores pair with each other and with register operations, integer and
        // float.
        {"loads and stores in pairs",
         {lui(s0, 0x0890),
          sw(t0, s0, 0x100),
          sw(t3, s0, 0x104),
          lw(t1, s0, 0x100),
          lw(t2, s0, 0x104),
          lw(v0, s0, 0x100),
          addiu(v0, v0, 1),
          addu(v1, t1, t2),
          sw(v1, s0, 0x108),
          mtc1(t0, 1),
          lwc1(2, s0, 0x104),
          lwc1(3, s0, 0x108),
          swc1(2, s0, 0x10C),
          swc1(3, s0, 0x110),
          sw(v0, s0, 0x114),
          lw(a0, s0, 0x114),
          lw(a1, s0, 0x110),
          lwc1(4, s0, 0x10C),
          jr(ra),
          nop()}},
        // Float stores over the code after them in either half of a pair: f1, f5 and f6 hold
        // words that clear v0, v1 and a1.
        {"float pairs storing over the code after them",
         {lui(s0, 0x0890), ori(at, zero, 0x1800), mtc1(at, 5), ori(at, zero, 0x2800), mtc1(at, 6),
          mtc1(t3, 1), lwc1(2, s0, 0x100), swc1(1, s0, 32), addiu(v0, v0, 3), swc1(5, s0, 40),
          addiu(v1, v1, 5), mfc1(a0, 2), swc1(6, s0, 52), addiu(a1, a1, 1), jr(ra), nop()}},
        {"a float store after a float load leaves memory",
         {lui(s0, 0x0890), lui(s1, 0x7000), lwc1(1, s0, 0), swc1(1, s1, 0), jr(ra), nop()}},
    };
    for (const Program& program : programs) expect_blocks_match_one_by_one(program);
}

constexpr std::uint32_t c_cond_s(unsigned condition, std::uint32_t fs, std::uint32_t ft) {
    return fpu_s(0x30u | condition, 0, fs, ft);
}
// bc1f, bc1t, bc1fl, bc1tl: the condition sought and whether the branch is likely.
constexpr std::uint32_t bc1(bool on_true, bool likely, std::int32_t offset) {
    const std::uint32_t nd_tf = (likely ? 2u : 0u) | (on_true ? 1u : 0u);
    return (17u << 26) | (8u << 21) | (nd_tf << 16) | (static_cast<std::uint32_t>(offset) & 0xFFFF);
}
constexpr std::uint32_t div(std::uint32_t rs, std::uint32_t rt) { return r_type(26, rs, rt, 0); }
constexpr std::uint32_t divu(std::uint32_t rs, std::uint32_t rt) { return r_type(27, rs, rt, 0); }
constexpr std::uint32_t mfhi(std::uint32_t rd) { return r_type(16, 0, 0, rd); }
constexpr std::uint32_t mflo(std::uint32_t rd) { return r_type(18, 0, 0, rd); }
constexpr std::uint32_t bgezl(std::uint32_t rs, std::int32_t offset) {
    return i_type(1, rs, 3, offset);
}
constexpr std::uint32_t bltzl(std::uint32_t rs, std::int32_t offset) {
    return i_type(1, rs, 2, offset);
}
constexpr std::uint32_t blezl(std::uint32_t rs, std::int32_t offset) {
    return i_type(22, rs, 0, offset);
}
constexpr std::uint32_t bgtzl(std::uint32_t rs, std::int32_t offset) {
    return i_type(23, rs, 0, offset);
}

// Every compare condition on ordered, equal and unordered operands; a likely branch on the
// condition sets the condition's bit in the relation's register from its delay slot, which
// runs only when the branch is taken.
Program float_compares() {
    Program program{"float compares of every condition, NaN included", {}};
    std::vector<std::uint32_t>& code = program.code;
    // f1 = 1.0, f2 = 2.0, f3 = a quiet NaN, f4 = -0.0 (equal to f0's +0.0)
    for (const auto& [reg, bits] : {std::pair{1u, 0x3F80u}, std::pair{2u, 0x4000u},
                                    std::pair{3u, 0x7FC0u}, std::pair{4u, 0x8000u}}) {
        code.push_back(lui(at, static_cast<std::int32_t>(bits)));
        code.push_back(mtc1(at, reg));
    }
    struct Relation {
        std::uint32_t fs, ft, bits;
    };
    const Relation relations[] = {{1, 2, s0}, {2, 1, s1}, {4, 0, s2}, {3, 1, v0}, {2, 3, v1}};
    for (const Relation& relation : relations)
        for (unsigned condition = 0; condition < 16; ++condition) {
            code.push_back(c_cond_s(condition, relation.fs, relation.ft));
            code.push_back(bc1(true, true, 1));
            code.push_back(ori(relation.bits, relation.bits, 1 << condition));
        }
    code.push_back(jr(ra));
    code.push_back(nop());
    return program;
}

// Stores of each width and form that blocks run, over the code after them in the running block
// (t3 holds a word that clears v0; its low half and byte change an immediate), outside RAM, and
// in a delay slot over code the block already ran.
TEST(BlockCache, StoresOfEveryFormOverCodeMatchOneByOneUnderEveryBudget) {
    const auto sh = [](std::uint32_t rt, std::uint32_t rs, std::int32_t imm) {
        return i_type(41, rs, rt, imm);
    };
    const auto sb = [](std::uint32_t rt, std::uint32_t rs, std::int32_t imm) {
        return i_type(40, rs, rt, imm);
    };
    const Program programs[] = {
        {"stores of every width over the code after them", {lui(s0, 0x0890),    mtc1(t3, 4),
                                                            addiu(v0, v0, 1),   sh(t3, s0, 20),
                                                            addiu(v1, v1, 1),   addiu(v0, v0, 7),
                                                            sb(t3, s0, 32),     addiu(v1, v1, 2),
                                                            addiu(v0, v0, 9),   andi(t1, t0, 0xC),
                                                            addu(t2, s0, t1),   sw(t3, t2, 52),
                                                            addiu(v1, v1, 4),   addiu(v0, v0, 16),
                                                            addiu(v0, v0, 32),  addiu(v0, v0, 64),
                                                            addiu(v0, v0, 128), swc1(4, s0, 76),
                                                            addiu(v1, v1, 8),   addiu(v0, v0, 256),
                                                            addiu(v0, v0, 3),   jr(ra),
                                                            sw(t3, s0, 8)}},
        {"stores of every width outside RAM",
         {lui(s1, 0x0001), sw(t0, s1, 0), sh(t0, s1, 4), sb(t0, s1, 6), mtc1(t0, 2), swc1(2, s1, 8),
          lw(a0, s1, 0), lw(a1, s1, 4), lw(a2, s1, 8), addiu(v0, v0, 3), jr(ra), sw(t0, s1, 12)}},
    };
    for (const Program& program : programs) expect_blocks_match_one_by_one(program);
}

// The FPU, division and likely-branch operations blocks run themselves, on the edge cases of
// their semantics, against the general path.
TEST(BlockCache, OwnOperationsMatchTheGeneralPathUnderEveryBudget) {
    const Program programs[] = {
        float_compares(),
        // Not taken, the likely branch skips its slot; bc1f/bc1t step over an instruction.
        {"float condition branches",
         {lui(at, 0x3F80),
          mtc1(at, 1),
          c_cond_s(2, 1, 0),
          bc1(false, false, 1),
          addiu(s0, s0, 1),
          addiu(s0, s0, 2),
          bc1(true, false, 1),
          addiu(s1, s1, 1),
          addiu(s1, s1, 2),
          bc1(false, true, 1),
          addiu(s2, s2, 1),
          addiu(s2, s2, 2),
          c_cond_s(6, 0, 1),
          bc1(true, false, 1),
          addiu(v0, v0, 1),
          addiu(v0, v0, 2),
          bc1(false, true, 1),
          addiu(v1, v1, 1),
          addiu(v1, v1, 2),
          jr(ra),
          nop()}},
        {"likely integer branches",
         {lui(s0, 0x8000), addiu(s1, zero, 1), bltzl(s0, 1),    addiu(v0, v0, 1),
          bgezl(s0, 1),    addiu(v0, v0, 2),   blezl(s1, 1),    addiu(v0, v0, 4),
          bgtzl(s1, 1),    addiu(v0, v0, 8),   blezl(zero, 1),  addiu(v0, v0, 16),
          bgezl(t0, 1),    addiu(v1, t0, 1),   beql(t0, s1, 1), addiu(v1, v1, 32),
          bnel(t0, s1, 1), addiu(v1, v1, 64),  jr(ra),          nop()}},
        // Division by zero of either sign, the one overflowing quotient and ordinary ones.
        {"division edges",
         {addiu(s0, zero, 7),
          addiu(s1, zero, -7),
          lui(s2, 0x8000),
          addiu(a0, zero, -1),
          div(s0, zero),
          mflo(v0),
          mfhi(v1),
          div(s1, zero),
          mflo(a1),
          mfhi(a2),
          div(s2, a0),
          mflo(a3),
          mfhi(t1),
          divu(s0, zero),
          mflo(t2),
          mfhi(12),
          divu(s2, a0),
          mflo(13),
          mfhi(14),
          div(s1, s0),
          mflo(15),
          mfhi(19),
          div(t0, s1),
          mflo(20),
          mfhi(21),
          divu(t0, s0),
          mflo(22),
          mfhi(23),
          jr(ra),
          nop()}},
        // The other single-precision operations, also in delay slots, and conversions.
        {"float arithmetic and conversions",
         {lui(at, 0x4049), ori(at, at, 0x0FDB), mtc1(at, 1), lui(at, 0xC0F0), mtc1(at, 2),
          mtc1(t0, 3), fpu_s(1, 4, 1, 2), fpu_s(3, 5, 1, 2), fpu_s(3, 6, 2, 0), fpu_s(4, 7, 1, 0),
          fpu_s(4, 8, 2, 0), fpu_s(5, 9, 2, 0), fpu_s(6, 10, 2, 0), fpu_s(7, 11, 1, 0),
          (17u << 26) | (20u << 21) | (3u << 11) | (12u << 6) | 32u, fpu_s(36, 13, 1, 0),
          fpu_s(13, 14, 2, 0), fpu_s(36, 15, 3, 0), mfc1(s0, 13), mfc1(s1, 14), mfc1(zero, 4),
          beq(zero, zero, 1), fpu_s(1, 16, 1, 1), fpu_s(3, 17, 1, 3),
          // An infinity times a zero, and NaN operands (f6 is -inf, f8 a NaN).
          mul_s(18, 6, 0), mul_s(19, 0, 6), mul_s(20, 6, 6), mul_s(21, 8, 1), mul_s(22, 1, 8),
          add_s(23, 8, 2), jr(ra), mfc1(v0, 16)}},
    };
    for (const Program& program : programs) expect_blocks_match_one_by_one(program);
}

// Encodings of the rarer register operations.
constexpr std::uint32_t xori(std::uint32_t rt, std::uint32_t rs, std::int32_t imm) {
    return i_type(14, rs, rt, imm);
}
constexpr std::uint32_t shift_variable(std::uint32_t funct, std::uint32_t rd, std::uint32_t rt,
                                       std::uint32_t rs) {
    return r_type(funct, rs, rt, rd);
}
constexpr std::uint32_t special3(std::uint32_t rs, std::uint32_t rt, std::uint32_t rd,
                                 std::uint32_t sa, std::uint32_t funct) {
    return (31u << 26) | (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
constexpr std::uint32_t seb(std::uint32_t rd, std::uint32_t rt) {
    return special3(0, rt, rd, 16, 32);
}
constexpr std::uint32_t seh(std::uint32_t rd, std::uint32_t rt) {
    return special3(0, rt, rd, 24, 32);
}
constexpr std::uint32_t ext(std::uint32_t rt, std::uint32_t rs, std::uint32_t pos,
                            std::uint32_t size) {
    return special3(rs, rt, size - 1, pos, 0);
}

// Operations that blocks run out of line, alone, in delay slots of branches taken and not taken
// (which must keep the branch's outcome), as likely branches and as a general operation that
// ends the run, against one instruction at a time.
TEST(BlockCache, OperationsRunOutOfLineMatchOneByOneUnderEveryBudget) {
    const Program programs[] = {
        {"register operations",
         {xori(s0, t0, 0xF0F0), shift_variable(4, s1, t0, t0), shift_variable(6, s2, t0, s0),
          shift_variable(7, v0, s0, t0), r_type(10, t0, zero, v1), r_type(11, t0, zero, a0),
          r_type(44, t0, s0, a1), r_type(45, t0, s0, a2), seb(a3, t0), seh(t1, t0),
          ext(t2, t0, 3, 9), jr(ra), nop()}},
        {"in delay slots and as branches",
         {addu(23, ra, zero),
          bne(t0, zero, 2),
          r_type(10, s0, zero, 12),
          addiu(13, 13, 1),
          addiu(14, 14, 1),
          beq(t0, zero, 2),
          xori(15, t0, 1),
          addiu(13, 13, 2),
          addiu(14, 14, 2),
          bltzal(t0, 1),
          seb(19, t0),
          addiu(20, 20, 1),
          bc1(false, true, 1),
          r_type(44, s0, t0, 21),
          addiu(22, 22, 1),
          c_cond_s(2, 0, 0),
          bc1(false, true, 1),
          seh(24, t0),
          addiu(25, 25, 1),
          addu(ra, 23, zero),
          jr(ra),
          ext(v0, t0, 1, 31)}},
        // An overflowing add runs on the general path and ends the run at its pc.
        {"a general operation that fails",
         {lui(s0, 0x7FFF), addiu(s1, s1, 1), add(s2, s0, s0), addiu(s1, s1, 2), jr(ra), nop()}},
    };
    for (const Program& program : programs) expect_blocks_match_one_by_one(program);
}

// Blocks run on through unconditional jumps and calls into their targets; runs that end inside
// such a block, in the delay slot of a jump it runs through or in a likely branch at its end
// stop where one instruction at a time stops.
TEST(BlockCache, JumpsABlockRunsThroughMatchOneByOneUnderEveryBudget) {
    const Program programs[] = {
        // The slot of the call reads the new ra; the jump lands past a word it never runs.
        {"a call and a jump",
         {addu(a3, ra, zero), addiu(s1, zero, 5), jal(B + 44), addiu(s2, ra, 0), addu(v0, v0, s1),
          j(B + 56), addiu(v0, v0, 1), addiu(v0, v0, 100), addu(ra, a3, zero), jr(ra), nop(),
          addiu(v0, v0, 3), jr(ra), addiu(v1, v1, 1), addiu(v0, v0, 7), j(B + 32), nop()}},
        // An unconditional branch back into code another block holds.
        {"a loop closed by an unconditional branch",
         {addiu(s1, zero, 0), addiu(s1, s1, 1), slti(t1, s1, 4), beq(t1, zero, 3), nop(),
          beq(zero, zero, -5), addiu(v0, v0, 1), jr(ra), nop()}},
        // The called code branches over one instruction, so the block checks every step.
        {"a call into a branch over one instruction",
         {addu(a3, ra, zero), jal(B + 24), addiu(s2, ra, 0), addu(ra, a3, zero), jr(ra), nop(),
          andi(t1, t0, 0x100), beq(t1, zero, 2), addu(v0, v0, t0), xor_(v0, v0, t3), jr(ra),
          addiu(v0, v0, 1)}},
        // The likely branch is taken for one seed only; not taken, its slot is skipped.
        {"a jump to a likely branch",
         {andi(t1, t0, 0x100), j(B + 16), addiu(v0, v0, 2), nop(), beql(t1, zero, 2),
          addiu(v0, v0, 1000), addiu(v0, v0, 10), addiu(v1, v1, 1), jr(ra), nop()}},
        // Translated code at the target ends the run there.
        {"a jump into translated code", {addiu(v0, v0, 1), j(kReturnAddress), addiu(v1, v1, 1)}},
    };
    for (const Program& program : programs) expect_blocks_match_one_by_one(program);
}

// Forms that end blocks or leave instructions out of them: jumps run through with empty slots
// (also as a block's first instruction, and a call), nops a block begins with, products read
// back at once, word accesses in delay slots that end their blocks, returns to more places than
// a block remembers, and a likely branch that falls through when not taken.
TEST(BlockCache, ShortenedFormsMatchOneByOneUnderEveryBudget) {
    const Program programs[] = {
        {"jumps run through with empty slots",
         {beq(zero, zero, 3), nop(), addiu(v0, v0, 9), addiu(v0, v0, 50), addiu(v0, v0, 1),
          addu(a3, ra, zero), jal(B + 48), nop(), j(B + 60), nop(), addiu(v0, v0, 100),
          addiu(v0, v0, 200), addiu(v1, v1, 2), jr(ra), nop(), addu(ra, a3, zero), jr(ra), nop()}},
        {"a block that begins with nops", {nop(), nop(), addiu(v0, v0, 1), jr(ra), nop()}},
        {"products read back at once",
         {r_type(24, t0, t3, 0), mflo(v0), r_type(25, t0, t0, 0), mflo(v1), mfhi(a0), jr(ra),
          nop()}},
        {"word accesses in delay slots",
         {lui(s0, 0x0890), andi(t1, t0, 0x100), bne(t1, zero, 2), sw(t0, s0, 4), addiu(v0, v0, 1),
          beq(t1, zero, 2), lw(v1, s0, 4), addiu(v0, v0, 2), mtc1(t0, 2), jr(ra), swc1(2, s0, 12)}},
        // Byte and float loads read the program's own words.
        {"more pairs",
         {lui(s0, 0x0890),
          r_type(24, t0, t3, 0),
          mfhi(a0),
          mflo(v0),
          srl(v1, v0, 3),
          addu(a1, t0, zero),
          sra(a2, a1, 2),
          sra(a3, t0, 5),
          addu(12, a3, zero),
          sll(13, t0, 4),
          addiu(14, zero, 77),
          andi(15, t0, 0x3C),
          addu(16, s0, 15),
          i_type(32, 16, 17, 1),
          addu(18, 15, t0),
          i_type(36, 16, 19, 2),
          i_type(36, 16, 20, 3),
          addu(21, 20, t0),
          mtc1(t0, 1),
          mtc1(t3, 2),
          lwc1(3, 16, 0),
          mul_s(4, 3, 1),
          mul_s(5, 4, 2),
          add_s(6, 5, 1),
          mul_s(7, 6, 6),
          fpu_s(1, 8, 7, 1),
          mul_s(9, 8, 2),
          lwc1(10, 16, 4),
          add_s(11, 9, 10),
          add_s(12, 11, 1),
          jr(ra),
          nop()}},
        // One function returns to four places in turn, beyond the two a block keeps.
        {"a function called from four places",
         {addu(a3, ra, zero), lui(t2, static_cast<std::int32_t>(B >> 16)),
          ori(t2, t2, static_cast<std::int32_t>((B + 56) & 0xFFFF)), jalr(ra, t2), nop(),
          jalr(ra, t2), addiu(v1, v1, 1), jalr(ra, t2), nop(), jalr(ra, t2), nop(),
          addu(ra, a3, zero), jr(ra), nop(), addiu(v0, v0, 1), jr(ra), sll(v0, v0, 1)}},
        {"a likely branch closing a loop",
         {addiu(s1, zero, 3), addiu(s1, s1, -1), bnel(s1, zero, -2), addiu(v0, v0, 1),
          addiu(v1, v1, 5), jr(ra), nop()}},
    };
    for (const Program& program : programs) expect_blocks_match_one_by_one(program);
}

// Loops that the budget stops in at every instruction, run on from each stop: the next run
// begins inside the loop's block, also between a branch over one instruction and the one it
// skips, and after a fused pair's first half.
TEST(BlockCache, RunsResumedInsideALoopMatchOneByOneUnderEveryBudget) {
    const Program programs[] = {
        {"a counted loop with fused pairs",
         {addiu(s1, zero, 9), lui(s0, 0x0890), sll(t1, t0, 3), xor_(t0, t0, t1), andi(t2, t0, 0x3C),
          addu(t2, t2, s0), lw(t1, t2, 0), addu(t1, t1, t0), addu(t3, zero, t2), sw(t1, t3, 4),
          addiu(s1, s1, -1), bne(s1, zero, -10), addiu(v0, v0, 1), jr(ra), nop()}},
        {"a loop with a branch over one instruction",
         {addiu(s1, zero, 7), srl(t1, t0, 5), xor_(t0, t0, t1), andi(t1, t0, 0x100),
          beq(t1, zero, 2), addu(v0, v0, t0), xor_(v0, v0, s1), addiu(v1, v1, 3), addiu(s1, s1, -1),
          bne(s1, zero, -9), nop(), jr(ra), nop()}},
        {"a loop through a call",
         {addu(a3, ra, zero), addiu(s1, zero, 5), jal(B + 32), addiu(v1, v1, 1), addiu(s1, s1, -1),
          bne(s1, zero, -4), nop(), j(B + 48), addiu(v0, v0, 2), jr(ra), sll(t0, t0, 1), nop(),
          addu(ra, a3, zero), jr(ra), nop()}},
    };
    for (const Program& program : programs) expect_blocks_match_one_by_one(program);
}

// The code a jump leads to is part of the block that runs through it: rewriting it, by a guest
// store from other code, by the jump's own delay slot or behind the write path followed by an
// invalidation, is seen by the next run.
TEST(BlockCache, RewrittenJumpTargetRunsNew) {
    enum class Rewrite { other_code, delay_slot, invalidation };
    constexpr std::uint32_t T = B + 0x40;  // the jump's target
    for (const Rewrite how : {Rewrite::other_code, Rewrite::delay_slot, Rewrite::invalidation})
        for (const bool links : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(how)) + (links ? " call" : " jump"));
            GuestMachine m;
            const std::uint32_t slot = how == Rewrite::delay_slot ? sw(t1, t2, 0) : nop();
            if (links) {
                // The call's link write follows a register operation.
                m.place({addu(a3, ra, zero), nop(), addiu(v0, zero, 0), jal(T), slot,
                         addu(ra, a3, zero), jr(ra), nop()});
            } else {
                m.place({addiu(v0, zero, 0), j(T), slot});
            }
            m.place({addiu(v0, v0, 1), jr(ra), nop()}, T);
            m.place({sw(t1, t2, 0), nop()}, B + 0x800);
            AllegrexContext& c = m.cpu();
            const auto call = [&] {
                c.pc = B;
                c.gpr[ra] = kReturnAddress;
                EXPECT_EQ(interpret_allegrex(m.runtime(), c, 100),
                          InterpreterExit::reached_translated_code);
                EXPECT_EQ(c.pc, kReturnAddress);
                return c.gpr[v0];
            };
            c.gpr[t1] = addiu(v0, v0, 1);  // the word already there
            c.gpr[t2] = T;
            EXPECT_EQ(call(), 1u);
            EXPECT_EQ(call(), 1u);

            const std::uint32_t replacement = addiu(v0, v0, 5);
            c.gpr[t1] = replacement;
            switch (how) {
            case Rewrite::other_code:
                c.pc = B + 0x800;
                EXPECT_EQ(interpret_allegrex(m.runtime(), c, 1), InterpreterExit::budget_exhausted);
                break;
            case Rewrite::delay_slot: break;  // the call below stores it
            case Rewrite::invalidation:
                std::memcpy(m.memory().raw_pointer(T, 4), &replacement, 4);
                invalidate_interpreter_code(m.runtime(), T, 4);
                break;
            }
            EXPECT_EQ(call(), 5u);
        }
}

// A function translated after a block that calls it was built: the run stops at the call's
// target, and the block is built again without it instead of running one instruction at a time.
TEST(BlockCache, CallTargetTranslatedLaterEndsTheRunThere) {
    GuestMachine m;
    constexpr std::uint32_t F = B + 0x40;
    m.place({addu(a3, ra, zero), jal(F), nop(), addu(ra, a3, zero), jr(ra), nop()});
    m.place({addiu(v0, v0, 1), jr(ra), nop()}, F);
    AllegrexContext& c = m.cpu();
    c.pc = B;
    EXPECT_EQ(interpret_allegrex(m.runtime(), c, 100), InterpreterExit::reached_translated_code);
    EXPECT_EQ(c.pc, kReturnAddress);
    EXPECT_EQ(c.gpr[v0], 1u);

    m.runtime().register_function(F, &host_return_stub, "translated_later");
    const std::uint64_t built = m.runtime().interpreter().block_cache_stats().built;
    c.pc = B;
    c.gpr[ra] = kReturnAddress;
    EXPECT_EQ(interpret_allegrex(m.runtime(), c, 100), InterpreterExit::reached_translated_code);
    EXPECT_EQ(c.pc, F);
    EXPECT_EQ(c.gpr[v0], 1u);
    EXPECT_EQ(c.gpr[ra], B + 12);
    if (m.runtime().interpreter().block_cache_enabled()) {
        EXPECT_GT(m.runtime().interpreter().block_cache_stats().built, built);
    }
}

// A dispatch through a jump table of eight handlers, as a bytecode machine's switch: each
// handler jumps back into the dispatch, which its block runs through, so every handler's block
// ends in the table's indirect jump with up to eight places to go. The table lies at kTable.
constexpr std::uint32_t kTable = 0x08910000;
constexpr std::uint32_t kDispatch = B + 4 * 11;
constexpr std::uint32_t kHandlers = B + 4 * 22;
constexpr std::uint32_t kHandlerWords = 6;
std::vector<std::uint32_t> jump_table_program(std::uint32_t dispatches) {
    std::vector<std::uint32_t> code = {
        lui(s0, static_cast<std::int32_t>(kTable >> 16)),
        lui(t1, static_cast<std::int32_t>(kHandlers >> 16)),
        ori(t1, t1, static_cast<std::int32_t>(kHandlers & 0xFFFF)),
        addu(t2, s0, zero),
        addiu(s2, zero, 8),
        sw(t1, t2, 0),  // the table: one handler every kHandlerWords words
        addiu(t1, t1, 4 * kHandlerWords),
        addiu(s2, s2, -1),
        bne(s2, zero, -4),
        addiu(t2, t2, 4),
        addiu(s1, zero, static_cast<std::int32_t>(dispatches)),
        // The dispatch: the handler of t0's low three bits, t0 turned by three bits.
        andi(t1, t0, 7),
        sll(t1, t1, 2),
        addu(t1, t1, s0),
        lw(t2, t1, 0),
        srl(t3, t0, 29),
        sll(t0, t0, 3),
        or_(t0, t0, t3),
        jr(t2),
        addu(v1, v1, t1),
        jr(ra),  // the way out, word 20
        nop(),
    };
    for (std::uint32_t k = 0; k < 8; ++k) {
        const auto at = static_cast<std::int32_t>(code.size());
        code.insert(code.end(), {addiu(v0, v0, static_cast<std::int32_t>(k + 1)), addiu(s1, s1, -1),
                                 beq(s1, zero, 20 - (at + 3)),
                                 xori(t0, t0, static_cast<std::int32_t>(0x10 * k + 1)),
                                 j(kDispatch), addu(v0, v0, t0)});
    }
    return code;
}

// The chain of indirect jumps, stopped by the budget at every place and resumed; with targets
// that change from one dispatch to the next (the seed's digits) and, for one seed, few of them.
TEST(BlockCache, JumpTableDispatchMatchesOneByOneUnderEveryBudget) {
    expect_blocks_match_one_by_one({"a jump table of eight handlers", jump_table_program(12)});
}

// A dispatch that has run long enough learns every place it goes, and then the table and the
// handlers change under it: a handler's code rewritten by a guest store and entries pointing
// elsewhere (data, not code) are both followed by the next run.
TEST(BlockCache, JumpTableTargetsAndHandlersRewrittenRunNew) {
    GuestMachine m;
    const std::vector<std::uint32_t> program = jump_table_program(40);
    for (std::size_t w = 0; w < program.size(); ++w)
        m.memory().store32(B + 4 * static_cast<std::uint32_t>(w), program[w]);
    // Other code that stores t1 at t2.
    m.place({sw(t1, t2, 0), nop()}, B + 0x800);
    AllegrexContext& c = m.cpu();
    const auto run = [&](std::uint32_t seed) {
        c.pc = B;
        c.gpr[ra] = kReturnAddress;
        c.gpr[t0] = seed;
        c.gpr[v0] = 0;
        EXPECT_EQ(interpret_allegrex(m.runtime(), c, 100000),
                  InterpreterExit::reached_translated_code);
        EXPECT_EQ(c.pc, kReturnAddress);
        return c.gpr[v0];
    };
    const auto store = [&](std::uint32_t address, std::uint32_t word) {
        c.gpr[t1] = word;
        c.gpr[t2] = address;
        c.pc = B + 0x800;
        EXPECT_EQ(interpret_allegrex(m.runtime(), c, 1), InterpreterExit::budget_exhausted);
    };
    constexpr std::uint32_t kSeed = 0x2545F491u;
    const std::uint32_t learnt = run(kSeed);
    EXPECT_EQ(run(kSeed), learnt);
    // Learnt: host code enters every place the dispatch goes to without looking it up.
    const auto indirect_lookups = [&] {
        return m.runtime().interpreter().block_cache_stats().indirect_lookups;
    };
    const std::uint64_t lookups = indirect_lookups();
    EXPECT_EQ(run(kSeed), learnt);
    const InterpreterState& interpreter = m.runtime().interpreter();
    if (interpreter.block_cache_enabled() && interpreter.threaded_dispatch() &&
        interpreter.host_code()) {
        EXPECT_EQ(indirect_lookups(), lookups);
    }

    // Handler 3's first instruction, rewritten by a guest store from other code; the
    // reference runs the changed program one instruction at a time.
    GuestMachine reference;
    std::vector<std::uint32_t> changed = program;
    const std::uint32_t handler3 = kHandlers + 4 * 3 * kHandlerWords;
    changed[3 * kHandlerWords + 22] = addiu(v0, v0, 1000);
    for (std::size_t w = 0; w < changed.size(); ++w)
        reference.memory().store32(B + 4 * static_cast<std::uint32_t>(w), changed[w]);
    reference.runtime().interpreter().set_block_cache_enabled(false);
    AllegrexContext& rc = reference.cpu();
    rc.pc = B;
    rc.gpr[ra] = kReturnAddress;
    rc.gpr[t0] = kSeed;
    EXPECT_EQ(interpret_allegrex(reference.runtime(), rc, 100000),
              InterpreterExit::reached_translated_code);
    store(handler3, addiu(v0, v0, 1000));
    const std::uint32_t rewritten = run(kSeed);
    EXPECT_NE(rewritten, learnt);
    EXPECT_EQ(rewritten, rc.gpr[v0]);

    // The table's entries changed: without its loop's branch back the program writes only the
    // first one, and the other seven lead to handler 5.
    store(B + 4 * 8, nop());
    const std::uint32_t handler5 = kHandlers + 4 * 5 * kHandlerWords;
    for (std::uint32_t k = 0; k < 8; ++k) m.memory().store32(kTable + 4 * k, handler5);
    const std::uint32_t all_five = run(kSeed);
    for (std::size_t w = 0; w < changed.size(); ++w)
        reference.memory().store32(B + 4 * static_cast<std::uint32_t>(w), changed[w]);
    reference.memory().store32(B + 4 * 8, nop());
    for (std::uint32_t k = 0; k < 8; ++k) reference.memory().store32(kTable + 4 * k, handler5);
    rc.pc = B;
    rc.gpr[ra] = kReturnAddress;
    rc.gpr[t0] = kSeed;
    rc.gpr[v0] = 0;
    EXPECT_EQ(interpret_allegrex(reference.runtime(), rc, 100000),
              InterpreterExit::reached_translated_code);
    EXPECT_EQ(all_five, rc.gpr[v0]);
}

}  // namespace
}  // namespace quorvex::interp_test
