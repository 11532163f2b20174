#pragma once
// Pre-decoded blocks of guest RAM for the interpreter: each block is a run of operations with
// their operands extracted, ending in a branch with its delay slot or a fall-through. A block
// runs on through unconditional direct jumps, so its code may lie in several spans. The cache is
// keyed like the dense function table (the canonical RAM word) through one table per 4 KiB page,
// and marks the spans' lines in guest memory so that any write there drops the blocks. Dropped
// blocks stay allocated until no run is under way, since a run may still be in one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "runtime/cpu/host_code.h"

namespace quorvex {

class GuestMemory;

// One operation: `handler` picks the body (`code` is its address for the threaded runner, filled
// in when that runner first enters the block), the other fields are its operands. Trivial, so
// that the runner's scratch copy costs nothing to declare; make one with BlockOp{}.
struct BlockOp {
    const void* code;
    std::uint16_t handler;
    std::uint8_t slot;   // 1 for a delay slot
    std::uint8_t index;  // instruction number within the block, from 0 (at most 128)
    std::uint8_t d, s, t, sa;
    std::uint32_t imm;
    std::uint32_t word;  // for a pair of register operations: the second one's immediate
    std::uint32_t pc;    // of the instruction (of the second one for a fused pair that can fault)
    std::uint8_t d2, s2, t2, sa2;  // the second register operation of a pair
};

// Guest code [start, end) that a block was decoded from.
struct CodeSpan {
    std::uint32_t start;
    std::uint32_t end;
};

struct Block;

// Where an indirect jump that ends a block went beyond the two remembered successors (a switch's
// jump table, a call through a table of functions, a return to many callers), by the entry pc's
// word, for the block's host code. Entries hold under the block's next_generation alone: they
// are cleared with its successors. Made for a block once its jump has gone to a third place.
struct IndirectTargets {
    static constexpr unsigned kSlots = 256;
    static constexpr unsigned slot_of(std::uint32_t pc) noexcept {
        return (pc >> 2) & (kSlots - 1);
    }
    // A place and its block side by side, so that a look-up reads one cache line.
    struct Entry {
        std::uint32_t start = 0;
        Block* block = nullptr;
    };
    Entry entries[kSlots];
};

// What a run reads on entering and leaving a block comes first, in one cache line.
struct Block {
    std::uint32_t start = 0;         // guest pc exactly as entered (alias bits kept)
    std::uint32_t end = 0;           // the pc after the last instruction (the fall-through)
    std::uint32_t instructions = 0;  // a delay slot counts as one
    std::uint32_t budget_need = 0;   // budget a run needs left to run the whole block
    // Successors remembered for branches that lead to cached blocks: [0] fall-through, [1] taken.
    std::uint32_t next_start[2] = {0, 0};  // their entry pcs, checked without loading them
    Block* next[2] = {nullptr, nullptr};
    std::uint64_t next_generation = 0;  // the cache's generation then, doubled, plus the runner
    std::uint64_t checked_run = 0;      // the last epoch that asked about translated code inside
    const BlockOp* first = nullptr;     // ops.data()
    HostEntry host_entry = nullptr;     // the block's host code, when it has some
    const BlockOp* host_ops = nullptr;  // the operations its returned numbers count
    const void* const* threaded_labels = nullptr;  // the handler table `code` was filled from
    std::uint64_t checked_inside = 0;              // checked_run for every word but the entry
    bool skips = false;                            // a branch inside steps over one instruction
    bool indirect = false;                         // ends in jr or jalr
    IndirectTargets* targets = nullptr;            // an indirect end's further successors
    std::uint32_t first_skip = 0;  // with skips: the first such branch's place in the plain ops
    std::size_t live_slot = 0;     // the cache's own bookkeeping
    std::vector<BlockOp> ops;
    std::vector<BlockOp> plain;  // one per instruction when ops fuses some; else empty
    std::vector<std::uint16_t>
        op_starts;                 // with plain: where each of ops begins in it, and its size
    std::vector<BlockOp> checked;  // with skips: a budget check before each instruction
    std::vector<CodeSpan> spans;   // the first one begins at start
    HostCode host_code;            // owns host_entry's bytes
    std::unique_ptr<IndirectTargets> owned_targets;  // owns targets
};

struct BlockCacheStats {
    std::uint64_t lookups = 0;  // blocks entered by address (a chained branch does not look up)
    std::uint64_t hits = 0;     // of those, found in the cache
    std::uint64_t chained = 0;  // blocks entered through a remembered successor
    std::uint64_t indirect_lookups = 0;  // of lookups, those after an indirect jump's block
    std::uint64_t built = 0;
    std::uint64_t dropped = 0;
    std::uint64_t live_blocks = 0;
    std::uint64_t bytes = 0;  // blocks, operations and page tables held
};

class BlockCache {
public:
    static constexpr unsigned kPageShift = 12;
    static constexpr std::uint32_t kWordsPerPage = 1u << (kPageShift - 2);

    BlockCache();
    ~BlockCache();
    BlockCache(const BlockCache&) = delete;
    BlockCache& operator=(const BlockCache&) = delete;

    // Works on this memory from now on: a different one empties the cache first.
    void attach(GuestMemory& memory);
    void detach() noexcept;
    // The attached memory is being destroyed, or reports to another cache now.
    void forget_memory();

    // The block entered at pc, or null.
    Block* find(std::uint32_t pc) noexcept {
        ++counts.lookups;
        const std::uint32_t off = (pc & 0x1FFFFFFFu) - 0x08000000u;
        if (off >= ram_size || (pc & 3u) != 0) return nullptr;
        Block** words = pages[off >> kPageShift].get();
        if (words == nullptr) return nullptr;
        Block* block = words[(off >> 2) & (kWordsPerPage - 1)];
        if (block == nullptr || block->start != pc) return nullptr;
        ++counts.hits;
        return block;
    }
    // Whether pc can start a cached block: an aligned address of attached RAM.
    bool cacheable(std::uint32_t pc) const noexcept {
        const std::uint32_t off = (pc & 0x1FFFFFFFu) - 0x08000000u;
        return (pc & 3u) == 0 && off < ram_size;
    }
    // Takes a built block (its spans lie in RAM) and enters it, replacing any other block
    // entered at the same word.
    Block* insert(std::unique_ptr<Block> block);

    // Drops every block that overlaps [address, address + size) (guest addresses, any alias).
    void invalidate(std::uint32_t address, std::uint64_t size);
    void clear();

    // Whether blocks built from now on get host code (where the host can run it).
    void set_host_code(bool enabled) noexcept {
        host_code_enabled = enabled && HostCodeArena::supported();
    }
    bool host_code() const noexcept { return host_code_enabled; }
    HostCodeArena& host_code_arena() noexcept { return arena; }

    // Bumped by every drop: remembered successors from an older generation are not followed.
    std::uint64_t generation() const noexcept { return current_generation; }
    void note_chained(std::uint64_t blocks) noexcept { counts.chained += blocks; }
    void note_indirect_lookup() noexcept { ++counts.indirect_lookups; }
    // Remembers that the indirect jump ending `from` went to `to`, entered at pc (under `from`'s
    // successors' generation), once the jump has gone to more places than its two successors.
    void remember_indirect(Block& from, std::uint32_t pc, Block* to);

    // Runs nest through host callbacks; dropped blocks are freed when the outermost one begins.
    void begin_run() noexcept;
    void end_run() noexcept { --depth; }

    BlockCacheStats stats() const noexcept;

private:
    struct PageBlocks {
        std::vector<Block*> covering;  // blocks with at least one word in the page
    };
    void drop(Block* block);
    // The pages of the block's spans, each once.
    std::vector<std::uint32_t> pages_of(const Block& block) const;
    void mark(const Block& block, bool code);

    GuestMemory* memory = nullptr;
    std::uint32_t ram_size = 0;
    std::vector<std::unique_ptr<Block*[]>> pages;
    std::vector<PageBlocks> covering;
    HostCodeArena arena;  // before the blocks, whose code it holds
    bool host_code_enabled = false;
    std::vector<std::unique_ptr<Block>> live;
    std::vector<std::unique_ptr<Block>> retired;
    std::uint64_t current_generation = 1;
    std::uint64_t op_bytes = 0;
    unsigned depth = 0;
    BlockCacheStats counts;
};

}  // namespace quorvex
