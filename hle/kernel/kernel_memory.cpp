// Guest memory blocks: a sorted list of free ranges over the user memory, carved low, high or
// at an address, and merged again on free.

#include <iostream>

#include "hle/kernel/kernel.h"
#include "hle/kernel/kernel_state.h"
#include "runtime/base/error.h"

namespace varnel {
namespace {

constexpr std::uint64_t kBlockGranule = 256;

enum BlockType : std::uint32_t {
    low = 0,
    high = 1,
    at_address = 2,
    low_aligned = 3,
    high_aligned = 4
};

// Both helpers need a power of two as alignment. With 256, 0x101 goes up to 0x200 and 0x1FF goes
// down to 0x100. The 64-bit type keeps sums near the top of the 32-bit address space from
// wrapping.
constexpr std::uint64_t align_up(std::uint64_t value, std::uint64_t alignment) {
    return (value + alignment - 1) & ~(alignment - 1);
}
constexpr std::uint64_t align_down(std::uint64_t value, std::uint64_t alignment) {
    return value & ~(alignment - 1);
}

// Where a block of `size` bytes goes in the free list, or nothing.
std::optional<std::uint64_t> place(const std::vector<Kernel::FreeRange>& ranges, std::uint32_t type,
                                   std::uint64_t size, std::uint64_t alignment,
                                   std::uint32_t address) {
    switch (type) {
    case low:
    case low_aligned:
        for (const Kernel::FreeRange& range : ranges) {
            // First fit from the lowest range. Aligning can push the start forward, so the fit is
            // tested with the aligned start and not with the range's size alone.
            const std::uint64_t start = align_up(range.start, alignment);
            if (start + size <= std::uint64_t{range.start} + range.size) return start;
        }
        return std::nullopt;
    case high:
    case high_aligned:
        for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
            const std::uint64_t end = std::uint64_t{it->start} + it->size;
            // Must come before the subtraction below, which could otherwise go under zero and
            // wrap.
            if (it->size < size) continue;
            const std::uint64_t start = align_down(end - size, alignment);
            // Aligning down can leave the range. In 0x1000 to 0x2000, a size of 0x300 starts at
            // 0x1D00 with alignment 0x100 and at 0x1000 with alignment 0x1000; had the range begun
            // at 0x1100, the latter would not fit.
            if (start >= it->start) return start;
        }
        return std::nullopt;
    case at_address: {
        const std::uint64_t start = align_down(address, kBlockGranule);
        for (const Kernel::FreeRange& range : ranges) {
            if (start >= range.start && start + size <= std::uint64_t{range.start} + range.size)
                return start;
        }
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

}  // namespace

// Returns the new block's uid, or an error code in the same int. The last parameter is an address
// for at_address, an alignment for the two aligned types, and ignored for low and high.
int Kernel::allocate_block(const std::string& name, std::uint32_t type, std::uint32_t size,
                           std::uint32_t address_or_alignment) {
    Impl& s = *impl;
    if (size == 0) return static_cast<int>(kernel_error::illegal_size);
    std::uint64_t alignment = kBlockGranule;
    if ((type == low_aligned || type == high_aligned) && address_or_alignment != 0) {
        // A power of two has a single bit set, so clearing its lowest bit leaves zero: 0x300 &
        // 0x2FF is 0x200 and is refused.
        if ((address_or_alignment & (address_or_alignment - 1)) != 0)
            return static_cast<int>(kernel_error::illegal_size);
        // Smaller alignments are raised to the granule, so asking for 16 gives 256.
        alignment = std::max<std::uint64_t>(alignment, address_or_alignment);
    }
    if (type > high_aligned) return static_cast<int>(kernel_error::illegal_memory_type);
    const std::uint64_t rounded = align_up(size, kBlockGranule);

    const std::optional<std::uint64_t> placed =
        place(s.free_ranges, type, rounded, alignment, address_or_alignment);
    if (!placed) return static_cast<int>(kernel_error::no_memory);
    const std::uint64_t start = *placed;
    const std::uint64_t end = start + rounded;

    // Finds the one range that holds the block and replaces it with what remains on either side.
    // Taking 0x1400 to 0x1600 out of 0x1000 to 0x2000 leaves 0x1000 with size 0x400 and 0x1600
    // with size 0xA00.
    for (auto it = s.free_ranges.begin(); it != s.free_ranges.end(); ++it) {
        const std::uint64_t range_end = std::uint64_t{it->start} + it->size;
        if (start < it->start || end > range_end) continue;
        const FreeRange before{it->start, static_cast<std::uint32_t>(start - it->start)};
        const FreeRange after{static_cast<std::uint32_t>(end),
                              static_cast<std::uint32_t>(range_end - end)};
        it = s.free_ranges.erase(it);
        // The later remainder goes in first and the earlier one is then inserted in front of it,
        // which keeps the list sorted by start.
        if (after.size != 0) it = s.free_ranges.insert(it, after);
        if (before.size != 0) s.free_ranges.insert(it, before);
        break;
    }

    const std::int32_t uid = allocate_uid();
    // The rounded size is stored, so that free_block() gives back the full range that was taken.
    s.memory_blocks.emplace(uid, MemoryBlock{name, static_cast<std::uint32_t>(start),
                                             static_cast<std::uint32_t>(rounded)});
    if (impl->settings.trace) {
        std::cerr << "[kernel] alloc " << name << " size=" << quorvex::hex32(size) << " -> "
                  << quorvex::hex32(static_cast<std::uint32_t>(start)) << " uid=" << uid << '\n';
    }
    return uid;
}

int Kernel::free_block(std::int32_t uid) {
    Impl& s = *impl;
    const auto found = s.memory_blocks.find(uid);
    if (found == s.memory_blocks.end()) return static_cast<int>(kernel_error::unknown_block);
    // Copied before the erase, which destroys the block's entry.
    const FreeRange freed{found->second.address, found->second.size};
    s.memory_blocks.erase(found);

    auto it = std::lower_bound(
        s.free_ranges.begin(), s.free_ranges.end(), freed.start,
        [](const FreeRange& range, std::uint32_t start) { return range.start < start; });
    it = s.free_ranges.insert(it, freed);
    // The following range is merged first. Erasing it leaves the iterator to the freed range
    // valid, and the previous range then absorbs the combined size. With 0x1000 and 0x1200 free,
    // 0x100 each, freeing 0x1100 leaves one range of 0x300 at 0x1000.
    const auto next = it + 1;
    if (next != s.free_ranges.end() && std::uint64_t{it->start} + it->size == next->start) {
        it->size += next->size;
        s.free_ranges.erase(next);
    }
    if (it != s.free_ranges.begin()) {
        const auto previous = it - 1;
        if (std::uint64_t{previous->start} + previous->size == it->start) {
            previous->size += it->size;
            s.free_ranges.erase(it);
        }
    }
    return 0;
}

// Returns null for an unknown or already freed uid.
const MemoryBlock* Kernel::find_block(std::int32_t uid) const noexcept {
    const auto it = impl->memory_blocks.find(uid);
    return it != impl->memory_blocks.end() ? &it->second : nullptr;
}

std::uint32_t Kernel::free_memory() const noexcept {
    std::uint64_t total = 0;
    for (const FreeRange& range : impl->free_ranges) total += range.size;
    return static_cast<std::uint32_t>(total);
}

// The upper bound for a single block, unlike the sum in free_memory(): ranges of 0x300 and 0x500
// give 0x800 free but 0x500 here. An aligned request of that size can still fail.
std::uint32_t Kernel::largest_free_memory() const noexcept {
    std::uint32_t largest = 0;
    for (const FreeRange& range : impl->free_ranges) largest = std::max(largest, range.size);
    return largest;
}

const std::vector<Kernel::FreeRange>& Kernel::free_ranges() const noexcept {
    return impl->free_ranges;
}

}  // namespace varnel
