/*
 * Keeps decoded guest blocks findable by entry address and throws them out when the code beneath
 * them changes. insert gives ownership to live, puts a raw pointer in the page's word table, lists
 * the block under each page it covers and marks its code in guest memory. The memory's listener
 * leads to invalidate, which searches those page lists for blocks to drop. Dropped blocks move to
 * retired and the generation goes up, making remembered successors stale. attach must come before
 * insert, since it sizes the tables.
 */
#include "runtime/cpu/block_cache.h"

#include <algorithm>

#include "runtime/memory/memory.h"

namespace quorvex {
namespace {

// Clears the top three address bits so that aliases share one offset. An address below RAM wraps
// to a huge number, so one comparison with ram_size rejects both sides.
constexpr std::uint32_t ram_offset(std::uint32_t address) {
    return (address & 0x1FFFFFFFu) - GuestMemory::kRamBase;
}

// The memory a block's operations and their bookkeeping hold.
std::size_t operation_bytes(const Block& block) {
    // insert adds this sum and drop subtracts it, so a live block's vectors must keep their
    // capacity or the total drifts.
    return (block.ops.capacity() + block.plain.capacity() + block.checked.capacity()) *
               sizeof(BlockOp) +
           block.op_starts.capacity() * sizeof(std::uint16_t) +
           (block.targets != nullptr ? sizeof(IndirectTargets) : 0);
}

void on_code_write(void* user, std::uint32_t address, std::uint32_t size) {
    auto* cache = static_cast<BlockCache*>(user);
    if (size == 0)
        cache->forget_memory();
    else
        cache->invalidate(address, size);
}

}  // namespace

BlockCache::BlockCache() = default;
BlockCache::~BlockCache() { detach(); }

void BlockCache::attach(GuestMemory& target) {
    if (memory == &target) return;
    // A memory that is destroyed or taken over by another cache says so (and this cache then
    // forgets it), so a previous one still here is alive and listened to.
    clear();
    detach();
    memory = &target;
    ram_size = target.size();
    pages.clear();
    pages.resize(ram_size >> kPageShift);
    covering.clear();
    covering.resize(ram_size >> kPageShift);
    target.set_code_write_listener(&on_code_write, this);
}

// Whatever the memory had marked for this cache is now its own business.
void BlockCache::forget_memory() {
    // Set to null before clear, which would otherwise call into the memory to unmark its pages.
    memory = nullptr;
    clear();
    ram_size = 0;
}

void BlockCache::detach() noexcept {
    if (memory != nullptr) memory->set_code_write_listener(nullptr, nullptr);
    memory = nullptr;
}

std::vector<std::uint32_t> BlockCache::pages_of(const Block& block) const {
    std::vector<std::uint32_t> out;
    for (const CodeSpan& span : block.spans) {
        const std::uint32_t off = ram_offset(span.start);
        // The end is exclusive, hence the -1: a span at offsets 0xFFC to 0x1000 touches page 0
        // alone. Each page is listed once because drop erases the block once per page.
        const std::uint32_t last = (off + (span.end - span.start) - 1) >> kPageShift;
        for (std::uint32_t page = off >> kPageShift; page <= last; ++page)
            if (std::find(out.begin(), out.end(), page) == out.end()) out.push_back(page);
    }
    return out;
}

void BlockCache::mark(const Block& block, bool code) {
    for (const CodeSpan& span : block.spans)
        memory->mark_code(ram_offset(span.start), span.end - span.start, code);
}

Block* BlockCache::insert(std::unique_ptr<Block> block) {
    const std::uint32_t off = ram_offset(block->start);
    std::unique_ptr<Block*[]>& words = pages[off >> kPageShift];
    if (words == nullptr) words = std::make_unique<Block*[]>(kWordsPerPage);
    // Offset 0x1008 is page 1, word 2. Dropping the old block also empties this slot, so the new
    // one is stored afterwards.
    Block*& slot = words[(off >> 2) & (kWordsPerPage - 1)];
    if (slot != nullptr) drop(slot);
    for (std::uint32_t page : pages_of(*block)) covering[page].covering.push_back(block.get());
    if (memory != nullptr) mark(*block, true);
    slot = block.get();
    block->first = block->ops.data();
    block->live_slot = live.size();
    op_bytes += operation_bytes(*block);
    ++counts.built;
    live.push_back(std::move(block));
    return slot;
}

void BlockCache::drop(Block* block) {
    const std::uint32_t off = ram_offset(block->start);
    Block*& slot = pages[off >> kPageShift][(off >> 2) & (kWordsPerPage - 1)];
    if (slot == block) slot = nullptr;
    const std::vector<std::uint32_t> touched = pages_of(*block);
    for (std::uint32_t page : touched) {
        std::vector<Block*>& list = covering[page].covering;
        list.erase(std::find(list.begin(), list.end(), block));
    }
    // The block has already left the page lists, so the loop that marks the others again cannot
    // mark it too.
    if (memory != nullptr) {
        // Lines the block shared with others stay marked for them.
        mark(*block, false);
        for (std::uint32_t page : touched)
            for (const Block* other : covering[page].covering) mark(*other, true);
    }
    // The last live block fills the gap, so nothing else shifts. Its live_slot must follow it, or
    // its own drop would later remove the wrong block.
    const std::size_t at = block->live_slot;
    op_bytes -= operation_bytes(*block);
    std::swap(live[at], live.back());
    live[at]->live_slot = at;
    retired.push_back(std::move(live.back()));
    live.pop_back();
    ++counts.dropped;
    ++current_generation;
}

void BlockCache::remember_indirect(Block& from, std::uint32_t pc, Block* to) {
    if (from.targets == nullptr) {
        // A jump with one or two places is served by the successors alone.
        if (from.next_start[0] == 0 || from.next_start[1] == 0) return;
        from.owned_targets = std::make_unique<IndirectTargets>();
        from.targets = from.owned_targets.get();
        // A retired block's bytes are already subtracted, and its old live_slot may lie past the
        // end or belong to another block, so both are checked before counting the table.
        const bool live_block = from.live_slot < live.size() && live[from.live_slot].get() == &from;
        if (live_block) op_bytes += sizeof(IndirectTargets);
    }
    // Entry addresses 0x400 bytes apart share a slot, and the later one replaces the earlier.
    const unsigned slot = IndirectTargets::slot_of(pc);
    from.targets->entries[slot] = {pc, to};
}

void BlockCache::invalidate(std::uint32_t address, std::uint64_t size) {
    if (size == 0 || live.empty()) return;
    const std::uint64_t begin = ram_offset(address);
    if (begin >= ram_size) return;
    // The sum is 64-bit, so a large size cannot wrap before it is cut to the end of RAM.
    const std::uint64_t end = std::min<std::uint64_t>(begin + size, ram_size);
    for (std::uint64_t page = begin >> kPageShift; page <= (end - 1) >> kPageShift; ++page) {
        std::vector<Block*>& list = covering[page].covering;
        // Goes backwards because drop erases from this very list; the entries that shift down have
        // been visited already.
        for (std::size_t i = list.size(); i-- > 0;) {
            if (i >= list.size()) continue;
            Block* block = list[i];
            for (const CodeSpan& span : block->spans) {
                const std::uint64_t b = ram_offset(span.start);
                if (b < end && begin < b + (span.end - span.start)) {
                    drop(block);
                    // A second overlapping span must not drop the same block twice.
                    break;
                }
            }
        }
    }
}

void BlockCache::clear() {
    if (live.empty()) return;
    for (std::size_t page = 0; page < covering.size(); ++page) {
        if (covering[page].covering.empty()) continue;
        covering[page].covering.clear();
        if (memory != nullptr)
            memory->mark_code(static_cast<std::uint32_t>(page << kPageShift), 1u << kPageShift,
                              false);
    }
    for (std::unique_ptr<Block*[]>& words : pages) words.reset();
    counts.dropped += live.size();
    for (std::unique_ptr<Block>& block : live) retired.push_back(std::move(block));
    live.clear();
    op_bytes = 0;
    ++current_generation;
    // Inside a run the blocks wait in retired for the next outermost begin_run.
    if (depth == 0) retired.clear();
}

void BlockCache::begin_run() noexcept {
    if (depth++ == 0) retired.clear();
}

BlockCacheStats BlockCache::stats() const noexcept {
    BlockCacheStats out = counts;
    out.live_blocks = live.size();
    std::uint64_t table_bytes =
        pages.size() * sizeof(pages[0]) + covering.size() * sizeof(covering[0]);
    for (const auto& words : pages)
        if (words != nullptr) table_bytes += kWordsPerPage * sizeof(Block*);
    for (const auto& page : covering) table_bytes += page.covering.capacity() * sizeof(Block*);
    // Operations of retired blocks are not included, as drop and clear have already taken them out
    // of op_bytes.
    out.bytes = live.size() * sizeof(Block) + op_bytes + table_bytes + arena.bytes();
    return out;
}

}  // namespace quorvex
