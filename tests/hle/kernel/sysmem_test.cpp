// The system-memory modules as a guest calls them: memory blocks, the printf formatter, DMA
// copies, and the volatile-memory lock with a second thread waiting in it.

#include <gtest/gtest.h>

#include <string>

#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/sysmem.h"
#include "runtime/memory/memory.h"
#include "tests/hle/kernel/sysmem_harness.h"

namespace varnel::testing {
namespace {

using quorvex::AllegrexContext;

constexpr const char* kSysMem = "SysMemUserForUser";
constexpr const char* kSuspend = "sceSuspendForUser";

TEST_F(SysmemTest, MemoryBlockRows) {
    write_cstring(memory(), kData, "block", 16);
    const std::uint32_t free_before = kernel.free_memory();

    // Types above 1 are refused before the allocator is asked.
    EXPECT_EQ(call(kSysMem, "sceKernelAllocMemoryBlock", {kData, 2, 0x1000, 0}), 0x800200D8u);
    EXPECT_EQ(kernel.free_memory(), free_before);

    const std::uint32_t low = call(kSysMem, "sceKernelAllocMemoryBlock", {kData, 0, 0x1000, 0});
    ASSERT_LT(static_cast<std::int32_t>(low), 0x10000);
    ASSERT_GT(static_cast<std::int32_t>(low), 0);
    const std::uint32_t high =
        call(kSysMem, "sceKernelAllocPartitionMemory", {2, kData, 1, 0x2000, 0});
    ASSERT_GT(static_cast<std::int32_t>(high), 0);
    const std::uint32_t low_address = call(kSysMem, "sceKernelGetBlockHeadAddr", {low});
    const std::uint32_t high_address = call(kSysMem, "sceKernelGetBlockHeadAddr", {high});
    EXPECT_EQ(low_address, kImageEnd);
    EXPECT_GT(high_address, low_address + 0x100000);  // from the top, below the loader's stack
    EXPECT_EQ(kernel.find_block(static_cast<std::int32_t>(low))->name, "block");

    memory().store32(kData + 0x40, 0xDEADBEEF);
    EXPECT_EQ(call(kSysMem, "sceKernelGetMemoryBlockAddr", {high, kData + 0x40}), 0u);
    EXPECT_EQ(memory().load32(kData + 0x40), high_address);
    EXPECT_EQ(call(kSysMem, "sceKernelGetMemoryBlockAddr", {0x7777, kData + 0x44}), 0x800201B6u);

    EXPECT_EQ(call(kSysMem, "sceKernelTotalFreeMemSize"), free_before - 0x3000);
    EXPECT_EQ(call(kSysMem, "sceKernelMaxFreeMemSize"), kernel.largest_free_memory());

    // An id that names no block: 0 from the head address, the allocator's error from a free.
    EXPECT_EQ(call(kSysMem, "sceKernelGetBlockHeadAddr", {0x7777}), 0u);
    EXPECT_EQ(call(kSysMem, "sceKernelFreeMemoryBlock", {low}), 0u);
    EXPECT_EQ(call(kSysMem, "sceKernelFreeMemoryBlock", {low}), 0x800201B6u);
    EXPECT_EQ(call(kSysMem, "sceKernelFreePartitionMemory", {high}), 0u);
    EXPECT_EQ(kernel.free_memory(), free_before);

    EXPECT_EQ(call(kSysMem, "sceKernelAllocPartitionMemory", {2, kData, 0, 0, 0}), 0x800200D9u);
    // Larger than the largest free range: the console's "failed to allocate".
    EXPECT_EQ(call(kSysMem, "sceKernelAllocPartitionMemory", {2, kData, 0, 0x40000000, 0}),
              0x800200D9u);
    EXPECT_EQ(call(kSysMem, "sceKernelAllocMemoryBlock", {kData, 1, 0x40000000, 0}), 0x800200D9u);
}

// The memory-block calls a guest program cannot import by number: only a pointer in kernel
// space, or one whose word runs into it, is an illegal address; with NULL or a low unmapped one
// the call goes on (a name reads as empty, a word receives nothing).
TEST_F(SysmemTest, MemoryBlockPointersAreIllegalOnlyInKernelSpace) {
    write_cstring(memory(), kData, "block", 16);
    const std::uint32_t block = call(kSysMem, "sceKernelAllocMemoryBlock", {kData, 0, 0x100, 0});
    ASSERT_GT(static_cast<std::int32_t>(block), 0);
    struct Case {
        std::uint32_t pointer;
        std::uint32_t name_answer;  // 0: a block was made; kUnchecked: not tried as a name
        std::uint32_t word_answer;
    };
    constexpr std::uint32_t kUnchecked = 1;
    const Case cases[] = {
        {0, 0, 0},
        {3, 0, 0},
        {0xDEADBEEF, 0x800200D3, 0x800200D3},
        {0x7FFFFFFE, kUnchecked, 0x800200D3},
        {kData + 0x40, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pointer);
        if (c.name_answer != kUnchecked) {
            const std::uint32_t made =
                call(kSysMem, "sceKernelAllocMemoryBlock", {c.pointer, 0, 0x100, 0});
            if (c.name_answer == 0) {
                EXPECT_LT(made, 0x80000000u);
                EXPECT_EQ(call(kSysMem, "sceKernelFreeMemoryBlock", {made}), 0u);
            } else {
                EXPECT_EQ(made, c.name_answer);
            }
        }
        EXPECT_EQ(call(kSysMem, "sceKernelGetMemoryBlockAddr", {block, c.pointer}), c.word_answer);
    }
    EXPECT_EQ(memory().load32(kData + 0x40), call(kSysMem, "sceKernelGetBlockHeadAddr", {block}));
}

TEST_F(SysmemTest, FormatterConversions) {
    write_cstring(memory(), kData, "ok", 8);
    struct Case {
        const char* format;
        std::uint32_t values[7];
        const char* expected;
    };
    const Case cases[] = {
        {"hp %d/%u %s%%\n", {0xFFFFFFFF, 7, kData}, "hp -1/7 ok%\n"},
        {"%c|%p|%X", {0x141, 0, 0xabc}, "A|0x00000000|0x00000ABC"},
        {"%08x %5d %-3i %lu %hd",
         {0x1F, 42, 0x80000000, 3000000000u, 65535},
         "0x0000001F 42 -2147483648 3000000000 65535"},
        {"%u%u%u%u%u%u%u[%u]", {1, 2, 3, 4, 5, 6, 7}, "1234567[0]"},
        {"%f %u", {1, 2}, "%f 2"},  // unknown conversions use up a value
        {"%%%u", {9}, "%9"},        // %% takes none
        {"%s|", {0}, "|"},          // a null string prints nothing
        {"lone %", {}, "lone %"},   // a final % stays
        {"cut %-0", {}, "cut "},    // a conversion cut off by the end is dropped
        {"cut %5", {}, "cut "},
    };
    for (const Case& c : cases) {
        AllegrexContext context;
        for (unsigned i = 0; i < 7; ++i) context.gpr[5 + i] = c.values[i];
        EXPECT_EQ(format_guest_text(memory(), context, c.format), c.expected) << c.format;
    }
}

TEST_F(SysmemTest, PrintfWritesTheGuestLineToStandardError) {
    write_cstring(memory(), kData, "hp %d/%u %s%%\n", 32);
    write_cstring(memory(), kData + 0x40, "ok", 8);
    ::testing::internal::CaptureStderr();
    const std::uint32_t v0 = call(kSysMem, "sceKernelPrintf", {kData, 0xFFFFFFFF, 7, kData + 0x40});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[guest] hp -1/7 ok%\n");
    EXPECT_EQ(v0, 0u);
}

TEST_F(SysmemTest, DmaCopiesOverlapInBothDirections) {
    struct Case {
        std::uint32_t destination_offset;
        std::uint32_t source_offset;
        std::uint32_t count;
        const char* expected;
    };
    const Case cases[] = {
        {1, 0, 4, "11234678"},  // destination inside the source: copied from the top down
        {0, 1, 4, "23455678"}, {4, 0, 4, "12341234"},  // adjacent ranges
        {2, 2, 4, "12345678"}, {0, 4, 0, "12345678"},  // nothing copied
    };
    for (const Case& c : cases) {
        write_cstring(memory(), kData, "12345678", 9);
        EXPECT_EQ(call("sceDmac", "sceDmacMemcpy",
                       {kData + c.destination_offset, kData + c.source_offset, c.count}),
                  0u);
        EXPECT_EQ(read_cstring(memory(), kData, 9), c.expected)
            << c.destination_offset << " <- " << c.source_offset;
    }
}

TEST_F(SysmemTest, VolatileMemoryTryLockAndUnlock) {
    memory().store32(kData, 0);
    memory().store32(kData + 4, 0);
    EXPECT_EQ(call(kSuspend, "sceKernelVolatileMemTryLock", {0, kData, kData + 4}), 0u);
    EXPECT_EQ(memory().load32(kData), 0x08400000u);
    EXPECT_EQ(memory().load32(kData + 4), 0x00400000u);
    memory().store32(kData, 0);
    EXPECT_EQ(call(kSuspend, "sceKernelVolatileMemTryLock", {0, kData, kData + 4}), 0x802B0200u);
    EXPECT_EQ(memory().load32(kData), 0u);
    EXPECT_EQ(call(kSuspend, "sceKernelVolatileMemUnlock", {0}), 0u);
    // Output addresses of 0 are skipped.
    EXPECT_EQ(call(kSuspend, "sceKernelVolatileMemTryLock", {0, 0, 0}), 0u);
    EXPECT_EQ(call(kSuspend, "sceKernelVolatileMemUnlock", {0}), 0u);
    EXPECT_EQ(call(kSuspend, "sceKernelVolatileMemUnlock", {0}), 0u);
    EXPECT_FALSE(volatile_memory_locked(kernel));
}

TEST_F(SysmemTest, BlockedLockResumesWithTheAreaOnceUnlocked) {
    Thread& holder = *kernel.current_thread();
    Thread& other = spawn("other", 40);
    EXPECT_EQ(call(kSuspend, "sceKernelVolatileMemLock", {0, kData, kData + 4}), 0u);
    EXPECT_EQ(current_name(), "module_start");

    memory().store32(kData + 8, 0);
    memory().store32(kData + 12, 0);
    call(kSuspend, "sceKernelVolatileMemLock", {0, kData + 8, kData + 12});
    EXPECT_EQ(holder.status, ThreadStatus::waiting);
    EXPECT_EQ(holder.wait.kind, WaitKind::host);
    ASSERT_EQ(current_name(), "other");
    EXPECT_EQ(memory().load32(kData + 8), 0u);

    // Still held: the waiter stays.
    kernel.process_timers();
    EXPECT_EQ(holder.status, ThreadStatus::waiting);

    EXPECT_EQ(call(kSuspend, "sceKernelVolatileMemUnlock", {0}), 0u);
    kernel.process_timers();
    EXPECT_NE(holder.status, ThreadStatus::waiting);
    EXPECT_EQ(v0_of(holder), 0u);
    EXPECT_EQ(memory().load32(kData + 8), 0x08400000u);
    EXPECT_EQ(memory().load32(kData + 12), 0x00400000u);
    EXPECT_TRUE(volatile_memory_locked(kernel));
    EXPECT_EQ(other.status == ThreadStatus::running || other.status == ThreadStatus::ready, true);
    call(kSuspend, "sceKernelVolatileMemUnlock", {0});
}

}  // namespace
}  // namespace varnel::testing
