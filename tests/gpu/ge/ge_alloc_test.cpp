// Once a repeated list is warm, running it again allocates nothing: the draw record, the call
// stack and the scratch vectors keep their capacity. Every allocation of this process is counted.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "gpu/ge/ge_state.h"
#include "tests/gpu/ge/ge_builder.h"

namespace {
std::atomic<std::uint64_t> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace ge_test;

TEST(GeAllocations, WarmListAllocatesNothingPerCommand) {
    auto memory = make_memory();
    write_float_positions(*memory, kVerticesAt, 1100);
    ByteWriter(*memory, kIndicesAt).u16(3).u16(4).u16(5).u16(0).u16(1000).u16(1);
    const std::uint32_t sub = 0x08180000;
    ListBuilder(*memory, sub).cmd(GeCommand::blend_fix_a, 1).ret();

    ListBuilder list(*memory);
    list.world({1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    list.cmd(GeCommand::lighting_enable, 1)
        .cmd(GeCommand::light0_enable, 1)
        .cmd(GeCommand::material_ambient, 0x101010)
        .cmd(GeCommand::clear_mode, 0)
        .cmd(GeCommand::patch_divisions, 0x0404);
    list.vertex_type(kFloatPosition).vertex_address(kVerticesAt).prim(3, 3).prim(4, 30);
    list.vertex_type(kFloatPosition | (2u << 11)).index_address(kIndicesAt).prim(3, 3);
    list.prim(3, 3);  // {0, 1000, 1}: the sparse decode
    // A spline and a bezier patch, tessellated into the same reused draw.
    list.vertex_type(kFloatPosition).vertex_address(kVerticesAt).spline(0x0505).bezier(0x0404);
    list.base(0x080000).call(sub & 0xFFFFFF).signal(0x000001).finish(0);
    list.end();

    varnel::gpu::GeState ge;
    ge.set_draw_sink(
        [n = std::uint64_t{0}](const varnel::gpu::DrawCall& d) mutable { n += d.vertices.size(); });
    ge.set_signal_sink([](std::uint32_t, std::uint32_t) {});
    bool end = false;
    const std::uint64_t cold = allocations.load();
    ge.execute(*memory, kListAt, 0, end);
    EXPECT_GT(allocations.load(), cold);  // the counter sees the first run's growth
    ge.execute(*memory, kListAt, 0, end);
    const std::uint64_t draws_before = ge.draw_count;

    const std::uint64_t before = allocations.load();
    for (int i = 0; i < 10; ++i) ge.execute(*memory, kListAt, 0, end);
    const std::uint64_t during = allocations.load() - before;

    EXPECT_TRUE(end);
    EXPECT_EQ(ge.draw_count - draws_before, 60u);
    EXPECT_EQ(during, 0u);
}

}  // namespace
