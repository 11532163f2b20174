// Guest memory blocks: placements low, high and at an address, alignment, errors, and the
// free list coming back whole.

#include <algorithm>
#include <array>

#include "tests/hle/kernel/kernel_test_support.h"

namespace varnel::testing {
namespace {

// The meaning of argument depends on type: an address for type 2, an alignment for types 3 and 4.
// The cases of types 0 and 1 pass 0.
struct PlacementCase {
    const char* label;
    std::uint32_t type;
    std::uint32_t size;
    std::uint32_t argument;
    std::uint32_t expected;  // address, or the error code when it has the top bit
};

class PlacementTest : public KernelTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PlacementTest, PlacesInTheSingleUserRange) {
    const PlacementCase& c = GetParam();
    // Checks the starting point that the expected addresses rest on: one range from 0x08900000 up
    // to 0x0A000000. The size is asserted before element 0 is read.
    ASSERT_EQ(kernel.free_ranges().size(), 1u);
    EXPECT_EQ(kernel.free_ranges()[0].start, 0x08900000u);
    EXPECT_EQ(kernel.free_ranges()[0].size, 0x01700000u);
    const int result = kernel.allocate_block("b", c.type, c.size, c.argument);
    // One field can hold both outcomes because the user range lies below 0x80000000 and the error
    // codes above it. A refused request must also leave the free total unchanged.
    if ((c.expected & 0x80000000u) != 0) {
        EXPECT_EQ(static_cast<std::uint32_t>(result), c.expected);
        EXPECT_EQ(kernel.free_memory(), 0x01700000u);
        return;
    }
    ASSERT_GT(result, 0);
    const MemoryBlock* block = kernel.find_block(result);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->address, c.expected);
    EXPECT_EQ(block->size % 256, 0u);
    // Compared with the block's own size, not the requested one, since sizes round up to 256: a
    // request for 0x101 takes 0x200.
    EXPECT_EQ(kernel.free_memory(), 0x01700000u - block->size);
}

// High placements count down from 0x0A000000: 0x101 rounds to 0x200 and lands at 0x09FFFE00, and
// with alignment 0x10000 the start 0x09FFFF00 drops to 0x09FF0000. Rounding 0xFFFFFF01 up to 256
// in 32 bits would wrap to 0, yet the request must fail as too large. "at_address_outside" would
// end at 0x0A000100, 0x100 past the range.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementTest,
    ::testing::Values(PlacementCase{"high", 1, 0x100, 0, 0x09FFFF00},
                      PlacementCase{"low", 0, 0x100, 0, 0x08900000},
                      PlacementCase{"high_rounds_size", 1, 0x101, 0, 0x09FFFE00},
                      PlacementCase{"at_address_rounds_down", 2, 0x100, 0x09000080, 0x09000000},
                      PlacementCase{"high_aligned", 4, 0x100, 0x10000, 0x09FF0000},
                      PlacementCase{"alignment_below_256_is_256", 3, 0x100, 0x10, 0x08900000},
                      PlacementCase{"size_zero", 0, 0, 0, 0x800200D2},
                      PlacementCase{"alignment_not_power_of_two", 3, 0x100, 0x300, 0x800200D2},
                      PlacementCase{"unknown_type", 5, 0x100, 0, 0x800200D8},
                      PlacementCase{"too_large", 0, 0x01700100, 0, 0x80020190},
                      PlacementCase{"size_near_4_GiB", 1, 0xFFFFFF01, 0, 0x80020190},
                      PlacementCase{"at_address_outside", 2, 0x200, 0x09FFFF00, 0x80020190}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(KernelTest, LowAlignedSkipsToTheAlignedStart) {
    // The head block moves the free start off 0x08900000, which is already a multiple of 0x1000
    // and would leave nothing to skip.
    ASSERT_GT(kernel.allocate_block("head", 0, 0x100, 0), 0);
    ASSERT_EQ(kernel.free_ranges()[0].start, 0x08900100u);
    const int uid = kernel.allocate_block("aligned", 3, 0x100, 0x1000);
    ASSERT_GT(uid, 0);
    EXPECT_EQ(kernel.find_block(uid)->address, 0x08901000u);
    ASSERT_EQ(kernel.free_ranges().size(), 2u);  // the gap before the block stays free
    EXPECT_EQ(kernel.free_ranges()[0].start, 0x08900100u);
    EXPECT_EQ(kernel.free_ranges()[0].size, 0xF00u);
}

TEST_F(KernelTest, BlocksFreedInAnyOrderLeaveTheOriginalRange) {
    // Must start sorted: next_permutation returns false after the last ordering, so the loop
    // covers all six.
    std::array<int, 3> order{0, 1, 2};
    do {
        std::array<int, 3> uids{};
        for (int& uid : uids) uid = kernel.allocate_block("b", 0, 0x300, 0);
        for (const int index : order) EXPECT_EQ(kernel.free_block(uids[index]), 0);
        ASSERT_EQ(kernel.free_ranges().size(), 1u);
        EXPECT_EQ(kernel.free_ranges()[0].start, 0x08900000u);
        // The largest range equals the full size only if the freed pieces were merged; a matching
        // total alone would not show that.
        EXPECT_EQ(kernel.largest_free_memory(), 0x01700000u);
    } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(KernelTest, FreeingAMiddleBlockMergesOnlyWithFreeNeighbours) {
    const int a = kernel.allocate_block("a", 0, 0x100, 0);
    const int b = kernel.allocate_block("b", 0, 0x100, 0);
    // Block c stays allocated to separate b from the large free tail, so freeing b leaves two
    // ranges.
    kernel.allocate_block("c", 0, 0x100, 0);
    EXPECT_EQ(kernel.free_block(b), 0);
    ASSERT_EQ(kernel.free_ranges().size(), 2u);
    EXPECT_EQ(kernel.free_ranges()[0].start, 0x08900100u);
    EXPECT_EQ(kernel.free_ranges()[0].size, 0x100u);
    // Now a touches the hole left by b, and the two 0x100 pieces become one of 0x200 at the lower
    // address.
    EXPECT_EQ(kernel.free_block(a), 0);
    EXPECT_EQ(kernel.free_ranges()[0].start, 0x08900000u);
    EXPECT_EQ(kernel.free_ranges()[0].size, 0x200u);
    // A second free of the same uid returns an error, and the lookup gives null.
    EXPECT_EQ(static_cast<std::uint32_t>(kernel.free_block(a)), kernel_error::unknown_block);
    EXPECT_EQ(kernel.find_block(a), nullptr);
}

}  // namespace
}  // namespace varnel::testing
