#pragma once
// The block bookkeeping of a guest fixed-size pool: which blocks are in use, and the line of
// threads waiting for one. Plain state: it knows nothing of guest threads, memory or the clock;
// the thread manager asks it whether a waiter's turn has come.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace varnel::kernel_pools {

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
    std::uint32_t waiting() const noexcept { return static_cast<std::uint32_t>(line.size()); }
    std::uint64_t cancel_generation() const noexcept { return generation; }

    // The waiting line: a ticket per waiter, served strictly in arrival order.
    std::uint64_t enqueue();
    bool first_in_line(std::uint64_t ticket) const noexcept;
    void leave(std::uint64_t ticket);
    // Empties the line and raises the generation; how many were waiting.
    std::uint32_t cancel_waiters();

private:
    std::uint32_t base = 0;
    std::uint32_t size = 0;
    std::uint32_t stride = 0;
    std::vector<bool> used;
    std::deque<std::uint64_t> line;
    std::uint64_t next_ticket = 1;
    std::uint64_t generation = 0;
};

}  // namespace varnel::kernel_pools
