#pragma once
// The block bookkeeping of the guest's pools. A fixed-size pool keeps which blocks are in use and
// the line of threads waiting on a pool as plain state. A variable-size pool keeps its bookkeeping
// where the console does, in guest memory at the start of its own block, so that the guest sees
// (and may spoil) it; every walk through it is bounded and checked. Neither knows guest threads
// or the clock; the thread manager asks them whether a waiter's turn has come.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace quorvex {
class GuestMemory;
}

namespace varnel::kernel_pools {

// A variable-size pool over [address, address + size): a control block, then blocks of 8-byte
// units, each with an 8-byte header (next, units), ending at a sentinel of size 0. Free blocks
// form a circular list in address order through the sentinel; an allocated block's first header
// word holds the control block's address + 8.
class VariablePool {
public:
    // Bytes of the guest block a pool of `size` bytes lives in: the size rounded up to units.
    static std::uint32_t block_bytes(std::uint32_t size) noexcept;
    // Bytes of the pool one allocation of `size` bytes takes: its units and its header.
    static std::uint64_t footprint(std::uint32_t size) noexcept;

    VariablePool() = default;
    // Writes an empty pool's control block, one free block and the sentinel.
    VariablePool(quorvex::GuestMemory& memory, std::uint32_t address, std::uint32_t size);

    // Next fit from the rover, cut from the high end of the first free block that holds it: the
    // data address; nothing when no free block is big enough.
    std::optional<std::uint32_t> allocate(quorvex::GuestMemory& memory, std::uint32_t size) const;
    // Takes back the block whose data starts at the address, merging it with free neighbours;
    // false (and nothing changed) for an address that is no allocated block of the pool.
    bool free(quorvex::GuestMemory& memory, std::uint32_t address) const;

    std::uint32_t address() const noexcept { return base; }
    // Bytes that allocations may use, headers included.
    std::uint32_t pool_size() const noexcept;
    std::uint32_t free_size(const quorvex::GuestMemory& memory) const;

private:
    std::uint32_t sentinel() const noexcept;
    // Whether a free-list pointer read from guest memory names a node of this pool.
    bool node(std::uint32_t address) const noexcept;

    std::uint32_t base = 0;
    std::uint32_t size = 0;  // a multiple of 8
};

struct FixedPoolLayout {
    std::uint32_t alignment = 4;
    std::uint32_t stride = 0;      // the block size rounded up to the alignment
    std::uint32_t total_size = 0;  // stride times the block count
};

// Nothing for a zero block size or count, an alignment that is no power of two (0 means 4),
// or a pool larger than the 32-bit address space.
std::optional<FixedPoolLayout> fixed_pool_layout(std::uint32_t block_size, std::uint32_t count,
                                                 std::uint32_t alignment);

class FixedPool {
public:
    FixedPool() = default;
    FixedPool(std::uint32_t address, std::uint32_t block_size, std::uint32_t count,
              const FixedPoolLayout& layout);
    FixedPool(FixedPool&&) noexcept = default;
    FixedPool& operator=(FixedPool&&) noexcept = default;
    FixedPool(const FixedPool&) = delete;
    FixedPool& operator=(const FixedPool&) = delete;

    // The lowest free block's address; nothing when every block is in use.
    std::optional<std::uint32_t> allocate();
    // Whether the block starting exactly at the address was in use (it is free now).
    bool free(std::uint32_t address);
    // Whether a block of the pool starts exactly at the address, in use or not.
    bool is_block(std::uint32_t address) const noexcept;

    std::uint32_t address() const noexcept { return base; }
    std::uint32_t block_size() const noexcept { return size; }
    std::uint32_t count() const noexcept { return static_cast<std::uint32_t>(used.size()); }
    std::uint32_t free_count() const noexcept;

private:
    std::uint32_t base = 0;
    std::uint32_t size = 0;
    std::uint32_t stride = 0;
    std::vector<bool> used;
};

// How a pool's line of waiting requests is ordered: in arrival order, by the waiting thread's
// priority (smaller first), or by the size asked for (smallest first). Requests that compare
// equal stay in arrival order.
enum class LineOrder { arrival, priority, size };

// One thread's request in a pool's line, and the guest word its block's address goes to.
struct PoolRequest {
    std::uint64_t ticket = 0;
    std::int32_t thread = 0;
    std::uint32_t size = 0;
    std::uint32_t priority = 0;
    std::uint32_t result = 0;
};

// The line of requests waiting on a pool, served from its head. A newcomer that would go to the
// head may be served at once; one behind others waits. A cancel empties the line and raises the
// generation, which the waits it ended see.
struct WaitLine {
    LineOrder order = LineOrder::arrival;
    std::deque<PoolRequest> requests;
    std::uint64_t next_ticket = 1;
    std::uint64_t cancels = 0;

    // Where a newcomer goes: behind every request it does not come before.
    std::size_t position(std::uint32_t size, std::uint32_t priority) const noexcept;
    // Puts the request in its place under a ticket never used before; the ticket.
    std::uint64_t enqueue(PoolRequest request);
    bool first(std::uint64_t ticket) const noexcept;
    void leave(std::uint64_t ticket);
    // Drops every request; how many there were.
    std::uint32_t cancel();
    std::uint32_t waiting() const noexcept { return static_cast<std::uint32_t>(requests.size()); }
};

}  // namespace varnel::kernel_pools
