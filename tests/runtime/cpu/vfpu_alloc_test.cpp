// The vector-unit paths allocate nothing: a counting global operator new watches every
// interpreter step on a context with random prefixes and the direct calls of the common operations.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <random>

#include <gtest/gtest.h>

#include "runtime/cpu/vfpu/vfpu.h"
#include "tests/runtime/cpu/vfpu_ct_support.h"

namespace {
std::atomic<std::size_t> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace quorvex {
namespace {

TEST(VfpuAllocation, StepsAndDirectCallsAllocateNothing) {
    std::mt19937 rng(7);
    AllegrexContext ctx = vfpu_test::random_context(rng);
    const std::size_t before = allocations.load();
    for (std::uint32_t kind = 87; kind < 163; ++kind) {
        const CoprocessorStep step = coprocessor_step(kind);
        if (step == nullptr) continue;
        for (unsigned trial = 0; trial < 64; ++trial) {
            ctx.vfpu_ctrl[AllegrexContext::kPfxs] = rng() & 0xFFFFF;
            ctx.vfpu_ctrl[AllegrexContext::kPfxd] = rng() & 0xFFF;
            // Random fields on the kind's own opcode are enough: every step accepts any word.
            const std::uint32_t word = rng();
            (void)step(ctx, word);
        }
    }
    execute_vfpu_vdot(ctx, 16, 0, 4, 4);
    execute_vfpu_vdot_ct<16, 0, 4, 4>(ctx);
    execute_vfpu_vmmul(ctx, 8, 0, 4, 4);
    EXPECT_EQ(allocations.load(), before);
}

}  // namespace
}  // namespace quorvex
