// Host code for blocks, run on its own: what it leaves in the context and the frame at each way
// out (the mapped guest registers written back), where it leaves for the runner before doing any
// of an operation, how it links into a remembered successor only under the runner's conditions,
// and that the arena gives back chunks whose blocks are gone.

#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

#include "runtime/cpu/block_cache.h"
#include "runtime/cpu/context.h"
#include "runtime/cpu/host_code.h"
#include "runtime/memory/memory.h"

namespace quorvex {
namespace {

#if defined(__x86_64__)

constexpr std::uint32_t kStart = 0x08900000;

struct Op {
    HostOp kind;
    std::uint8_t d = 0, s = 0, t = 0, sa = 0;
    std::uint32_t imm = 0;
};

// A block of the given operations (the last one its end), compiled.
struct TestBlock {
    Block block;
    std::vector<BlockOp> ops;
    std::vector<HostOp> kinds;

    TestBlock(HostCodeArena& arena, std::uint32_t start, std::initializer_list<Op> list,
              bool indirect = false) {
        for (const Op& o : list) {
            BlockOp op{};
            op.d = o.d;
            op.s = o.s;
            op.t = o.t;
            op.sa = o.sa;
            op.imm = o.imm;
            op.index = static_cast<std::uint8_t>(ops.size());
            op.pc = start + 4 * static_cast<std::uint32_t>(ops.size());
            ops.push_back(op);
            kinds.push_back(o.kind);
        }
        block.start = start;
        block.instructions = static_cast<std::uint32_t>(ops.size() - 1);
        block.end = start + 4 * block.instructions;
        block.budget_need = block.instructions;
        block.indirect = indirect;
        block.host_code = arena.compile(block, ops.data(), kinds.data(), ops.size());
        block.host_entry = block.host_code.entry();
    }
};

struct Machine {
    GuestMemory memory{0x2000000};
    AllegrexContext c;
    HostFrame frame;
    HostCodeArena arena;

    Machine() {
        const AotFastView view = memory.aot_fast_view();
        frame.code_lines = memory.code_line_marks();
        frame.limit8 = view.fast_limit8;
        frame.limit16 = view.fast_limit16;
        frame.limit32 = view.fast_limit32;
        frame.limit = 1000;
        frame.links = 7;
        frame.epoch = 3;
        for (unsigned r = 1; r < 32; ++r) c.gpr[r] = 0x100 * r;
    }
    std::uint32_t run(const TestBlock& b) {
        return b.block.host_entry(&c, memory.aot_fast_view().ram, &frame);
    }
};

// v0, a0 and sp are kept in host registers, t1, t2 and s0 are not.
TEST(HostCode, RegistersAreInTheContextAtEveryWayOut) {
    Machine m;
    const TestBlock b(m.arena, kStart,
                      {{HostOp::li, 2, 0, 0, 0, 5},
                       {HostOp::addu, 9, 2, 4},
                       {HostOp::addiu, 29, 29, 0, 0, 0xFFFFFFF0u},
                       {HostOp::lw, 10, 16, 0, 0, 4},
                       {HostOp::end}});
    ASSERT_TRUE(b.block.host_entry);
    m.memory.store32(kStart + 0x104, 0xCAFEF00Du);
    const std::uint32_t sp = m.c.gpr[29];
    struct Case {
        const char* what;
        std::uint32_t base;     // s0
        std::uint32_t left_at;  // the operation the runner goes on with
        std::uint32_t loaded;   // t2 afterwards
    } cases[] = {
        {"load in RAM", kStart + 0x100, 4, 0xCAFEF00Du},
        {"load outside RAM", 0x00010000, 3, 0xA00},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        m.c.gpr[29] = sp;
        m.c.gpr[10] = 0xA00;
        m.c.gpr[16] = k.base;
        EXPECT_EQ(m.run(b), k.left_at);
        EXPECT_EQ(m.frame.block, &b.block);
        EXPECT_EQ(m.c.gpr[2], 5u);
        EXPECT_EQ(m.c.gpr[9], 5u + 0x400);
        EXPECT_EQ(m.c.gpr[29], sp - 16);
        EXPECT_EQ(m.c.gpr[10], k.loaded);
        EXPECT_EQ(m.c.gpr[0], 0u);
    }
}

// Each way out leaves before the operation did anything: a store over a code line, a NaN to
// pin, a division whose result the console defines, an unordered compare.
TEST(HostCode, LeavesBeforeTheOperationsTheRunnerDoes) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        Op op;
    } cases[] = {
        {"store over code", {HostOp::sw, 0, 16, 9, 0, 8}},
        {"add giving a NaN", {HostOp::add_s, 1, 0, 2, 3}},
        {"multiply giving a NaN", {HostOp::mul_s, 1, 0, 4, 3}},
        {"division by zero", {HostOp::div, 0, 9, 0}},
        {"signed division overflow", {HostOp::div, 0, 11, 12}},
        {"unsigned division by zero", {HostOp::divu, 0, 9, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Machine m;
        m.memory.mark_code(kStart - GuestMemory::kRamBase, 64, true);
        m.c.gpr[16] = kStart;
        m.c.gpr[11] = 0x80000000u;
        m.c.gpr[12] = 0xFFFFFFFFu;
        m.c.fpr[1] = std::bit_cast<std::uint32_t>(inf);
        m.c.fpr[2] = std::bit_cast<std::uint32_t>(-inf);
        m.c.fpr[4] = 0;
        m.c.fpr[3] = 0x12345678u;
        m.c.hi = 1;
        m.c.lo = 2;
        const std::uint32_t word = m.memory.load32(kStart + 8);
        const TestBlock b(m.arena, kStart, {{HostOp::addiu, 2, 2, 0, 0, 1}, k.op, {HostOp::end}});
        EXPECT_EQ(m.run(b), 1u);
        EXPECT_EQ(m.c.gpr[2], 0x201u);
        EXPECT_EQ(m.memory.load32(kStart + 8), word);
        EXPECT_EQ(m.c.fpr[3], 0x12345678u);
        EXPECT_EQ(m.c.hi, 1u);
        EXPECT_EQ(m.c.lo, 2u);
    }
}

// Runs block a (v0 += 1, then a jump to `target` at n = 10) and checks that it went on into b
// (v1 += 2) or left at its own end with the jump's outcome for the runner.
void expect_linked_or_left(Machine& m, const TestBlock& a, const TestBlock& b, bool linked,
                           std::uint32_t target) {
    const std::uint32_t left_at = m.run(a);
    EXPECT_EQ(m.c.gpr[2], 0x201u);
    if (linked) {
        EXPECT_EQ(m.frame.block, &b.block);
        EXPECT_EQ(left_at, 1u);
        EXPECT_EQ(m.frame.n, 13u);
        EXPECT_EQ(m.frame.chained, 1u);
        EXPECT_EQ(m.c.gpr[3], 0x302u);
    } else {
        EXPECT_EQ(m.frame.block, &a.block);
        EXPECT_EQ(left_at, 3u);
        EXPECT_EQ(m.frame.n, 10u);
        EXPECT_EQ(m.frame.chained, 0u);
        EXPECT_EQ(m.frame.taken, 1u);
        EXPECT_EQ(m.frame.target, target);
        EXPECT_EQ(m.c.gpr[3], 0x300u);
    }
}

// A block's end goes on into the successor the runner would enter straight: the link of the
// runner's generation, the successor asked about in this epoch, the budget covering it whole,
// and its host code; else it leaves at its own end. A jump to 0 matches the empty slot's start
// but finds no block there.
TEST(HostCode, LinksIntoTheRememberedSuccessorOnlyUnderTheRunnersConditions) {
    struct Case {
        const char* what;
        std::uint64_t links, epoch, limit;
        bool successor_has_code;
        bool linked;
        bool to_zero = false;
    } cases[] = {
        {"every condition holds", 7, 3, 1000, true, true},
        {"exactly the budget", 7, 3, 10 + 3 + 1, true, true},
        {"an older generation's link", 6, 3, 1000, true, false},
        {"not asked about in this epoch", 7, 2, 1000, true, false},
        {"one instruction past the budget", 7, 3, 10 + 3, true, false},
        {"no host code", 7, 3, 1000, false, false},
        {"a jump to the empty slot's 0", 7, 3, 1000, true, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Machine m;
        const std::uint32_t successor = kStart + 0x40;
        const std::uint32_t target = k.to_zero ? 0 : successor;
        TestBlock a(m.arena, kStart,
                    {{HostOp::addiu, 2, 2, 0, 0, 1},
                     {HostOp::j, 0, 0, 0, 0, target},
                     {HostOp::nop},
                     {HostOp::end}});
        TestBlock b(m.arena, successor, {{HostOp::addiu, 3, 3, 0, 0, 2}, {HostOp::end}});
        if (!k.successor_has_code) b.block.host_entry = nullptr;
        a.block.next_start[1] = successor;
        a.block.next[1] = &b.block;
        a.block.next_generation = k.links;
        b.block.checked_run = k.epoch;
        m.frame.n = 10;
        m.frame.limit = k.limit;
        m.frame.links = 7;
        m.frame.epoch = 3;
        expect_linked_or_left(m, a, b, k.linked, target);
    }
}

// An indirect jump's end goes on into a further place it went to, found in its table by the
// target, under the same conditions as into a remembered successor; else it leaves at its end.
TEST(HostCode, IndirectJumpLinksIntoItsFurtherTargetsOnlyUnderTheRunnersConditions) {
    constexpr std::uint32_t kTarget = kStart + 0x2040;
    constexpr std::uint32_t kSameSlot = kTarget + 4 * IndirectTargets::kSlots * 64;
    static_assert(IndirectTargets::slot_of(kSameSlot) == IndirectTargets::slot_of(kTarget));
    struct Case {
        const char* what;
        std::uint32_t jump_to;
        bool has_table;
        std::uint64_t links, epoch, limit;
        bool linked;
    } cases[] = {
        {"every condition holds", kTarget, true, 7, 3, 1000, true},
        {"exactly the budget", kTarget, true, 7, 3, 10 + 3 + 1, true},
        {"no table yet", kTarget, false, 7, 3, 1000, false},
        {"another target in the same slot", kSameSlot, true, 7, 3, 1000, false},
        {"an older generation's table", kTarget, true, 6, 3, 1000, false},
        {"not asked about in this epoch", kTarget, true, 7, 2, 1000, false},
        {"one instruction past the budget", kTarget, true, 7, 3, 10 + 3, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Machine m;
        TestBlock a(
            m.arena, kStart,
            {{HostOp::addiu, 2, 2, 0, 0, 1}, {HostOp::jr, 0, 9}, {HostOp::nop}, {HostOp::end}},
            true);
        TestBlock b(m.arena, kTarget, {{HostOp::addiu, 3, 3, 0, 0, 2}, {HostOp::end}});
        // Both successors hold other places.
        TestBlock other(m.arena, kStart + 0x80, {{HostOp::nop}, {HostOp::end}});
        for (int slot = 0; slot < 2; ++slot) {
            a.block.next_start[slot] = other.block.start + 4 * static_cast<std::uint32_t>(slot);
            a.block.next[slot] = &other.block;
        }
        IndirectTargets table;
        table.entries[IndirectTargets::slot_of(kTarget)] = {kTarget, &b.block};
        if (k.has_table) a.block.targets = &table;
        a.block.next_generation = k.links;
        b.block.checked_run = k.epoch;
        m.c.gpr[9] = k.jump_to;
        m.frame.n = 10;
        m.frame.limit = k.limit;
        expect_linked_or_left(m, a, b, k.linked, k.jump_to);
    }
}

TEST(HostCode, ArenaGivesBackChunksWhoseBlocksAreGone) {
    HostCodeArena arena;
    std::vector<std::unique_ptr<TestBlock>> blocks;
    const std::initializer_list<Op> body = {
        {HostOp::addiu, 9, 9, 0, 0, 1}, {HostOp::sw, 0, 16, 9, 0, 8},
        {HostOp::lw, 10, 16, 0, 0, 8},  {HostOp::addu, 11, 10, 9},
        {HostOp::sw, 0, 16, 11, 0, 12}, {HostOp::end}};
    while (arena.bytes() < 3 * 256 * 1024)
        blocks.push_back(std::make_unique<TestBlock>(arena, kStart, body));
    const std::size_t full = arena.bytes();
    // The oldest blocks' chunks go with them; the chunk still filled stays.
    blocks.erase(blocks.begin(), blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() / 2));
    EXPECT_LT(arena.bytes(), full);
    blocks.clear();
    EXPECT_LE(arena.bytes(), 256u * 1024);
    // A block whose first operation is the runner's gets no code.
    const TestBlock none(arena, kStart, {{HostOp::none}, {HostOp::end}});
    EXPECT_FALSE(none.block.host_entry);
}

#endif

}  // namespace
}  // namespace quorvex
