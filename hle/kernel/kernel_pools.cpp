// Pool bookkeeping: the fixed-size pool's layout, lowest-first allocation and checked frees, the
// ordered line of waiters; the variable-size pool's next-fit list in guest memory.

#include "hle/kernel/kernel_pools.h"

#include <algorithm>

#include "runtime/memory/memory.h"

namespace varnel::kernel_pools {
namespace {

using quorvex::GuestMemory;

// Hands out and takes back blocks of guest memory in two ways, and orders the requests that have
// to wait for one. VariablePool holds just its base and size: allocate and free read links, counts
// and the rover from guest memory on each call, test them with node and end_of, and write the
// changes back. FixedPool reads no guest memory; its flags decide which blocks are in use.
// WaitLine moves no blocks: enqueue gives a ticket, first tells whether its turn has come, and
// leave or cancel takes it out.
constexpr std::uint32_t kUnit = 8;
// The control block's words; the first block follows it.
namespace control {
constexpr std::uint32_t start = 0x00;
constexpr std::uint32_t start_again = 0x04;
// Allocated blocks point here; the word itself holds the start + 7.
constexpr std::uint32_t mark = 0x08;
constexpr std::uint32_t sentinel_offset = 0x0C;
constexpr std::uint32_t allocated_units = 0x10;
constexpr std::uint32_t rover = 0x14;
constexpr std::uint32_t size = 0x18;
}  // namespace control

std::uint32_t next_of(const GuestMemory& memory, std::uint32_t node) { return memory.load32(node); }
std::uint32_t units_of(const GuestMemory& memory, std::uint32_t node) {
    return memory.load32(node + 4);
}
// Worked out in 64 bits because the count comes from guest memory: 0x20000000 units would wrap to
// 0 bytes in 32 bits and pass the bounds tests.
std::uint64_t end_of(const GuestMemory& memory, std::uint32_t node) {
    return node + std::uint64_t{units_of(memory, node)} * kUnit;
}

}  // namespace

// The lower clamp leaves room for the control block and the sentinel, so 0 gives 32 bytes; the
// upper one keeps 0xFFFFFFFF, which rounds up past 32 bits, from becoming 0.
std::uint32_t VariablePool::block_bytes(std::uint32_t size) noexcept {
    const std::uint64_t units = (std::uint64_t{size} + kUnit - 1) & ~std::uint64_t{kUnit - 1};
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(units, control::size + kUnit, 0xFFFFFFF8u));
}

// 100 bytes take 104 + 8 = 112; a request for 0 still takes 8, its header.
std::uint64_t VariablePool::footprint(std::uint32_t size) noexcept {
    return ((std::uint64_t{size} + kUnit - 1) & ~std::uint64_t{kUnit - 1}) + kUnit;
}

VariablePool::VariablePool(GuestMemory& memory, std::uint32_t address, std::uint32_t bytes)
    : base(address), size(block_bytes(bytes)) {
    const std::uint32_t last = sentinel();
    const std::uint32_t first = base + control::size;
    memory.store32(base + control::start, base);
    memory.store32(base + control::start_again, base);
    memory.store32(base + control::mark, base + control::mark - 1);
    memory.store32(base + control::sentinel_offset, size - kUnit);
    memory.store32(base + control::allocated_units, 0);
    // The rover starts on the one free block, or on the sentinel when there is none.
    memory.store32(base + control::rover, first < last ? first : last);
    memory.store32(last + 4, 0);
    // A 256-byte pool has its first block at base + 24 and its sentinel at base + 248, so one free
    // block of 28 units; a 32-byte pool has both at base + 24, and the sentinel links to itself.
    if (first < last) {
        memory.store32(first, last);
        memory.store32(first + 4, (last - first) / kUnit);
        memory.store32(last, first);
    } else {
        memory.store32(last, last);
    }
}

std::uint32_t VariablePool::sentinel() const noexcept { return base + size - kUnit; }

std::uint32_t VariablePool::pool_size() const noexcept { return size - control::size - kUnit; }

std::uint32_t VariablePool::free_size(const GuestMemory& memory) const {
    const std::uint64_t used =
        std::uint64_t{memory.load32(base + control::allocated_units)} * kUnit;
    // The guest can overwrite the count, so a value beyond the pool reads as 0 free instead of
    // wrapping.
    return used < pool_size() ? pool_size() - static_cast<std::uint32_t>(used) : 0;
}

// Addresses inside the control block are refused like those past the sentinel, so a spoilt link
// cannot lead a walk outside the blocks.
bool VariablePool::node(std::uint32_t address) const noexcept {
    if (address == sentinel()) return true;
    return address >= base + control::size && address < sentinel() && (address - base) % kUnit == 0;
}

std::optional<std::uint32_t> VariablePool::allocate(GuestMemory& memory,
                                                    std::uint32_t bytes) const {
    const std::uint64_t need = footprint(bytes) / kUnit;
    if (need * kUnit > pool_size()) return std::nullopt;
    const std::uint32_t last = sentinel();
    std::uint32_t previous = memory.load32(base + control::rover);
    // From the sentinel the search starts at the lowest free block.
    if (!node(previous)) previous = last;
    std::uint32_t current = next_of(memory, previous);
    const std::uint32_t start = current;
    // Once round the list at most: a list the guest has spoilt ends the search.
    for (std::uint32_t steps = size / kUnit + 2; steps > 0 && node(current); --steps) {
        const std::uint32_t units = units_of(memory, current);
        if (current != last && units >= need && end_of(memory, current) <= last) {
            // The rover ends on the node before the free block the allocation came from,
            // whether that block is used up or only cut.
            std::uint32_t block = current;
            if (units == need) {
                memory.store32(previous, next_of(memory, current));
            } else {
                // Cutting from the high end leaves the free header and its link in place; just the
                // count changes. With 28 units at base + 24 and 100 bytes asked for, need is 14,
                // 14 stay free, and the new header lies at base + 24 + 112 = base + 136, its data
                // at base + 144.
                const auto left = static_cast<std::uint32_t>(units - need);
                memory.store32(current + 4, left);
                block = current + left * kUnit;
            }
            memory.store32(block, base + control::mark);
            memory.store32(block + 4, static_cast<std::uint32_t>(need));
            memory.store32(
                base + control::allocated_units,
                memory.load32(base + control::allocated_units) + static_cast<std::uint32_t>(need));
            memory.store32(base + control::rover, previous);
            return block + kUnit;
        }
        previous = current;
        current = next_of(memory, current);
        if (current == start) break;
    }
    return std::nullopt;
}

bool VariablePool::free(GuestMemory& memory, std::uint32_t address) const {
    const std::uint32_t last = sentinel();
    const std::uint32_t block = address - kUnit;
    if (address < kUnit || !node(block) || block == last) return false;
    // A freed header holds a link instead of the mark, so freeing the same address twice ends
    // here.
    if (memory.load32(block) != base + control::mark) return false;
    std::uint32_t units = units_of(memory, block);
    if (units == 0 || end_of(memory, block) > last) return false;

    // The free nodes on either side, in address order from the sentinel.
    std::uint32_t before_previous = last;
    std::uint32_t previous = last;
    std::uint32_t next = next_of(memory, last);
    // Stops with previous below the block and next above it, the sentinel standing for either end;
    // the step count ends a list the guest has tied into a loop.
    for (std::uint32_t steps = size / kUnit + 2; next != last && next < block; --steps) {
        if (steps == 0 || !node(next)) return false;
        before_previous = previous;
        previous = next;
        next = next_of(memory, next);
    }
    if (!node(next) || next == block) return false;
    // Overlap with a free neighbour means a spoilt header. Nothing is written until these last
    // tests pass, which leaves the pool unchanged on failure.
    if (previous != last && end_of(memory, previous) > block) return false;
    if (next != last && std::uint64_t{block} + std::uint64_t{units} * kUnit > next) return false;

    memory.store32(block, next);
    memory.store32(previous, block);
    const std::uint32_t allocated = memory.load32(base + control::allocated_units);
    // Done before the merges, because units then grows by the next block's count, which was free
    // already.
    memory.store32(base + control::allocated_units, allocated > units ? allocated - units : 0);
    std::uint32_t rover = previous;
    // Joining upward first lets the second join carry everything: with 4 free units before, 2 in
    // the block and 6 after, the block becomes 8 and previous then 12.
    if (next != last && block + units * kUnit == next) {
        units += units_of(memory, next);
        memory.store32(block, next_of(memory, next));
        memory.store32(block + 4, units);
    }
    if (previous != last && end_of(memory, previous) == block) {
        memory.store32(previous + 4, units_of(memory, previous) + units);
        memory.store32(previous, next_of(memory, block));
        // previous now holds the freed space, so the rover steps back one node for the next search
        // to begin there.
        rover = before_previous;
    }
    memory.store32(base + control::rover, rover);
    return true;
}

std::optional<FixedPoolLayout> fixed_pool_layout(std::uint32_t block_size, std::uint32_t count,
                                                 std::uint32_t alignment) {
    if (block_size == 0 || count == 0) return std::nullopt;
    // Must come before the power-of-two test, which 0 would pass, leaving a mask and a stride of
    // 0.
    if (alignment == 0) alignment = 4;
    if ((alignment & (alignment - 1)) != 0) return std::nullopt;
    const std::uint64_t stride =
        (std::uint64_t{block_size} + alignment - 1) & ~(std::uint64_t{alignment} - 1);
    // Size 10, count 3 and alignment 4 give stride 12 and total 36. The stride is at most
    // 0x100000000, so the product fits in 64 bits.
    const std::uint64_t total = stride * count;
    if (total > 0xFFFFFFFFu) return std::nullopt;
    return FixedPoolLayout{alignment, static_cast<std::uint32_t>(stride),
                           static_cast<std::uint32_t>(total)};
}

FixedPool::FixedPool(std::uint32_t address, std::uint32_t block_size, std::uint32_t count,
                     const FixedPoolLayout& layout)
    : base(address), size(block_size), stride(layout.stride), used(count, false) {}

std::optional<std::uint32_t> FixedPool::allocate() {
    const auto it = std::find(used.begin(), used.end(), false);
    if (it == used.end()) return std::nullopt;
    *it = true;
    return base + static_cast<std::uint32_t>(it - used.begin()) * stride;
}

bool FixedPool::is_block(std::uint32_t address) const noexcept {
    // A default-constructed pool has stride 0, which the remainder below cannot take.
    if (address < base || stride == 0) return false;
    const std::uint32_t offset = address - base;
    // With base 0x1000, stride 12 and 3 blocks, 0x100C is block 1; 0x1006 lies inside block 0 and
    // 0x1024 would be block 3, so both fail.
    return offset % stride == 0 && offset / stride < used.size();
}

bool FixedPool::free(std::uint32_t address) {
    if (!is_block(address)) return false;
    const std::uint32_t index = (address - base) / stride;
    if (!used[index]) return false;
    used[index] = false;
    return true;
}

std::uint32_t FixedPool::free_count() const noexcept {
    return static_cast<std::uint32_t>(std::count(used.begin(), used.end(), false));
}

// Finds the first request the newcomer goes ahead of, which relies on the line being sorted by the
// same order already. The comparisons are strict, so priority 20 joining 10, 20, 20, 30 gets index
// 3.
std::size_t WaitLine::position(std::uint32_t size, std::uint32_t priority) const noexcept {
    const auto before = [&](const PoolRequest& r) {
        switch (order) {
        case LineOrder::priority: return priority < r.priority;
        case LineOrder::size: return size < r.size;
        default: return false;
        }
    };
    return static_cast<std::size_t>(std::find_if(requests.begin(), requests.end(), before) -
                                    requests.begin());
}

// Tickets start at 1 and cancel does not reset them, so one from a cancelled line cannot match a
// later request.
std::uint64_t WaitLine::enqueue(PoolRequest request) {
    request.ticket = next_ticket++;
    const std::size_t at = position(request.size, request.priority);
    requests.insert(requests.begin() + static_cast<std::ptrdiff_t>(at), request);
    return request.ticket;
}

// Also false for a ticket that cancel dropped; a waiter needs cancels to tell that from still
// being behind others.
bool WaitLine::first(std::uint64_t ticket) const noexcept {
    return !requests.empty() && requests.front().ticket == ticket;
}

// Works from any place in the line; a ticket no longer queued changes nothing.
void WaitLine::leave(std::uint64_t ticket) {
    std::erase_if(requests, [ticket](const PoolRequest& r) { return r.ticket == ticket; });
}

std::uint32_t WaitLine::cancel() {
    const auto n = static_cast<std::uint32_t>(requests.size());
    requests.clear();
    ++cancels;
    return n;
}

}  // namespace varnel::kernel_pools
