// Fixed-size pool bookkeeping: layout, lowest-first allocation, checked frees and the line.

#include "hle/kernel/kernel_pools.h"

#include <algorithm>

namespace varnel::kernel_pools {

std::optional<FixedPoolLayout> fixed_pool_layout(std::uint32_t block_size, std::uint32_t count,
                                                 std::uint32_t alignment) {
    if (block_size == 0 || count == 0) return std::nullopt;
    if (alignment == 0) alignment = 4;
    if ((alignment & (alignment - 1)) != 0) return std::nullopt;
    const std::uint64_t stride =
        (std::uint64_t{block_size} + alignment - 1) & ~(std::uint64_t{alignment} - 1);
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
    if (address < base || stride == 0) return false;
    const std::uint32_t offset = address - base;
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

std::uint64_t FixedPool::enqueue() {
    line.push_back(next_ticket);
    return next_ticket++;
}

bool FixedPool::first_in_line(std::uint64_t ticket) const noexcept {
    return !line.empty() && line.front() == ticket;
}

void FixedPool::leave(std::uint64_t ticket) {
    const auto it = std::find(line.begin(), line.end(), ticket);
    if (it != line.end()) line.erase(it);
}

std::uint32_t FixedPool::cancel_waiters() {
    const auto n = static_cast<std::uint32_t>(line.size());
    line.clear();
    ++generation;
    return n;
}

}  // namespace varnel::kernel_pools
