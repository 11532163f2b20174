// PRIM commands: indices and their rebasing, address advance, sparse and raw vertices, the
// widescreen correction and the record of copies out of VRAM.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "gpu/ge/ge_state.h"
#include "tests/gpu/ge/ge_builder.h"

namespace {

using namespace ge_test;
using varnel::gpu::DrawCall;
using varnel::gpu::GeState;

// The index width sits in bits 11 and 12 of the vertex type: 1 for 8-bit, 2 for 16-bit and 3 for
// 32-bit indices. Zero there means the draw has no indices.
constexpr std::uint32_t kIndex8 = 1u << 11, kIndex16 = 2u << 11, kIndex32 = 3u << 11;
constexpr std::uint32_t kStride = 12;  // float positions

// Runs short command lists on one interpreter and collects the draws it emits. The interpreter and
// the list of draws last for a whole test, so a second run adds to the first one's draws unless
// the test clears them.
class Prim : public ::testing::Test {
protected:
    std::unique_ptr<quorvex::GuestMemory> memory = make_memory();
    GeState ge;
    std::vector<DrawCall> draws;
    bool reached_end = false;

    void SetUp() override {
        // The sink stores a copy because the record is only lent to it; the copy's vertices and
        // indices then outlive the call.
        ge.set_draw_sink([this](const DrawCall& d) { draws.push_back(d); });
        // Vertex i is written as (i, 2i, 0.5), so a decoded position tells which guest vertex it
        // came from. Tests that check positions must stay below index 2048.
        write_float_positions(*memory, kVerticesAt, 2048);
    }
    // Sets the type and both addresses, then runs the given PRIM.
    void run_prim(std::uint32_t type, std::uint32_t kind, std::uint32_t count,
                  std::uint32_t vertices = kVerticesAt) {
        // Each run writes its list at the same place and sets both addresses again, so an advance
        // left by an earlier draw does not carry over.
        ListBuilder list(*memory);
        list.vertex_type(type).vertex_address(vertices).index_address(kIndicesAt);
        list.prim(kind, count).end();
        ge.execute(*memory, kListAt, 0, reached_end);
    }
    void indices16(std::initializer_list<std::uint16_t> values) {
        ByteWriter w(*memory, kIndicesAt);
        for (auto v : values) w.u16(v);
    }
    void indices32(std::initializer_list<std::uint32_t> values) {
        ByteWriter w(*memory, kIndicesAt);
        for (auto v : values) w.u32(v);
    }
};

// Checks that v was decoded from guest vertex i, by the pattern that SetUp writes.
void expect_vertex(const varnel::gpu::Vertex& v, std::uint32_t i) {
    EXPECT_EQ(v.x, static_cast<float>(i));
    EXPECT_EQ(v.y, static_cast<float>(i) * 2);
    EXPECT_EQ(v.z, 0.5f);
}

TEST_F(Prim, CountZeroOrAddressZeroChangeNothing) {
    run_prim(kFloatPosition, 3, 0);
    ListBuilder list(*memory);
    // The first run had a good address and a count of 0; this list has a count of 3 and address 0.
    // The base is cleared as well because it supplies the upper address bits.
    list.vertex_type(kFloatPosition)
        .cmd(GeCommand::base, 0)
        .cmd(GeCommand::vertex_address, 0)
        .prim(3, 3)
        .end();
    ge.execute(*memory, kListAt, 0, reached_end);
    EXPECT_TRUE(draws.empty());
    EXPECT_EQ(ge.draw_count, 0u);
    EXPECT_EQ(ge.vertex_address, 0u);
}

// The lowest index, 100, is taken off each index, so 100, 101, 100 become 0, 1, 0 and only guest
// vertices 100 and 101 are decoded.
TEST_F(Prim, IndexedDrawIsRebasedAndAdvancesTheIndexAddress) {
    indices16({100, 101, 100});
    run_prim(kFloatPosition | kIndex16, 3, 3);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].indices, (std::vector<std::uint16_t>{0, 1, 0}));
    ASSERT_EQ(draws[0].vertices.size(), 2u);
    expect_vertex(draws[0].vertices[0], 100);
    expect_vertex(draws[0].vertices[1], 101);
    EXPECT_EQ(draws[0].index_address, kIndicesAt);
    // Three 16-bit indices take 6 bytes. An indexed draw moves only the index address; the vertex
    // address stays for the next PRIM.
    EXPECT_EQ(ge.index_address, kIndicesAt + 6);
    EXPECT_EQ(ge.vertex_address, kVerticesAt);
}

TEST_F(Prim, NonIndexedDrawAdvancesTheVertexAddress) {
    run_prim(kFloatPosition, 4, 4);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_TRUE(draws[0].indices.empty());
    EXPECT_EQ(draws[0].index_address, 0u);
    // Without indices the vertex address moves instead, here by 4 * 12 = 48 bytes, so a following
    // PRIM goes on where this one stopped.
    EXPECT_EQ(ge.vertex_address, kVerticesAt + 4 * kStride);
    EXPECT_EQ(ge.vertex_count, 4u);
}

// Indices 0 and 1000 span 1001 vertices but use two. Only those two are decoded, and the indices
// are renumbered to 0 and 1 to match, so index 1 now stands for guest vertex 1000.
TEST_F(Prim, WideSixteenBitIndexRangeDecodesSparsely) {
    indices16({0, 1000});
    run_prim(kFloatPosition | kIndex16, 1, 2);
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].vertices.size(), 2u);
    EXPECT_EQ(draws[0].indices, (std::vector<std::uint16_t>{0, 1}));
    expect_vertex(draws[0].vertices[1], 1000);
}

TEST_F(Prim, SparseDecodeSwitchedOffDecodesTheWholeSpan) {
    // This style starts the test program anew for the child, so the variable is set before any
    // draw has run there, and it does not reach the other tests in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failed expectations in the child would not be seen here, so the result travels back as the
    // exit code. If there was no draw, at(0) throws and the exit code is not 0 either.
    EXPECT_EXIT(
        {
            ::setenv("SKRQ_NO_SPARSE_DECODE", "1", 1);
            indices16({0, 1000});
            run_prim(kFloatPosition | kIndex16, 1, 2);
            const DrawCall& d = draws.at(0);
            const bool ok = d.vertices.size() == 1001 && d.indices[1] == 1000 &&
                            d.vertices[d.indices[1]].x == 1000.0f &&
                            d.vertices[d.indices[0]].x == 0.0f;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The same kind of wide gap, with the other two index widths, decodes the whole span: 0 to 200
// gives 201 vertices and 0 to 1000 gives 1001.
TEST_F(Prim, EightAndThirtyTwoBitIndicesNeverDecodeSparsely) {
    ByteWriter(*memory, kIndicesAt).u8(0).u8(200);
    run_prim(kFloatPosition | kIndex8, 1, 2);
    indices32({0, 1000});
    run_prim(kFloatPosition | kIndex32, 1, 2);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].vertices.size(), 201u);
    EXPECT_EQ(draws[1].vertices.size(), 1001u);
    EXPECT_EQ(draws[1].indices, (std::vector<std::uint16_t>{0, 1000}));
}

TEST_F(Prim, UnmappedIndicesOrVerticesDrawNothingAndAdvanceNothing) {
    // Indices at the very end of RAM, the second one past it.
    const std::uint32_t end = kRam + kRamSize;
    ListBuilder list(*memory);
    list.vertex_type(kFloatPosition | kIndex16).vertex_address(kVerticesAt);
    list.index_address(end - 2).prim(3, 2).end();
    ge.execute(*memory, kListAt, 0, reached_end);
    EXPECT_TRUE(draws.empty());
    EXPECT_EQ(ge.index_address, end - 2);
    // Three vertices need 36 bytes and only 24 are left before the end of RAM. Two would fit, but
    // the draw is refused as a whole.
    run_prim(kFloatPosition, 3, 3, end - 24);
    EXPECT_TRUE(draws.empty());
    EXPECT_EQ(ge.vertex_address, end - 24);
}

// Rebased indices are 16 bits wide: a wider span would draw wrong vertices, so it is refused.
TEST_F(Prim, ThirtyTwoBitSpanBeyond65536DrawsAndAdvancesNothing) {
    // 70000 is simply too wide. 0xFFFFFFFF is the overflow case: last minus first plus one wraps
    // to 0 in 32 bits and would pass for a small span.
    for (std::uint32_t high : {70000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(high);
        indices32({0, high, 1});
        // Keeps anything the refusal prints out of the test output; the text itself is not
        // checked.
        testing::internal::CaptureStderr();
        run_prim(kFloatPosition | kIndex32, 3, 3);
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(draws.empty());
        EXPECT_EQ(ge.index_address, kIndicesAt);
        EXPECT_EQ(ge.draw_count, 0u);
    }
    indices32({5, 65540, 6});  // span exactly 65536 still draws
    run_prim(kFloatPosition | kIndex32, 3, 3);
    ASSERT_EQ(draws.size(), 1u);
    // 65540 - 5 + 1 = 65536 vertices, and the highest rebased index is 65535, the largest that 16
    // bits can hold.
    EXPECT_EQ(draws[0].vertices.size(), 65536u);
    EXPECT_EQ(draws[0].indices, (std::vector<std::uint16_t>{0, 65535, 1}));
}

// With raw vertices on, a triangle, strip or fan hands over a pointer to guest memory and skips
// decoding unless it is asked for beside it. Sprites, lines, through mode and morphing still get
// decoded vertices and no pointer.
TEST_F(Prim, RawVerticesOnlyForUntransformedTriangleKinds) {
    struct Case {
        const char* what;
        std::uint32_t type, kind;
        bool decode_beside;
        bool raw, decoded;
    };
    const Case cases[] = {
        {"triangles", kFloatPosition, 3, false, true, false},
        {"strip", kFloatPosition, 4, false, true, false},
        {"fan, decoded beside", kFloatPosition, 5, true, true, true},
        {"sprites", kFloatPosition, 6, false, false, true},
        {"lines", kFloatPosition, 1, false, false, true},
        {"through", kFloatPosition | 0x800000, 3, false, false, true},
        {"morph", kFloatPosition | (1u << 18), 3, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        draws.clear();
        // The setting stays on the interpreter between draws, so each case sets it again.
        ge.set_raw_vertices(true, c.decode_beside);
        run_prim(c.type, c.kind, 3);
        ASSERT_EQ(draws.size(), 1u);
        const DrawCall& d = draws[0];
        EXPECT_EQ(d.raw_vertices != nullptr, c.raw);
        EXPECT_EQ(!d.vertices.empty(), c.decoded);
        if (c.raw) {
            // The pointer leads straight into guest memory and covers 3 * 12 = 36 bytes. It holds
            // no copy, so a later guest write to those bytes shows through it.
            EXPECT_EQ(d.raw_vertices, memory->raw_pointer(kVerticesAt, 36));
            EXPECT_EQ(d.raw_count, 3u);
            EXPECT_EQ(d.raw_stride, c.type == kFloatPosition ? 12u : d.raw_stride);
            // The bones are borrowed as well: the record points at the interpreter's own matrices,
            // so it must not be used after the interpreter is gone.
            EXPECT_EQ(d.bone_matrices, ge.bone_matrices);
        } else {
            EXPECT_EQ(d.raw_count, 0u);
            EXPECT_EQ(d.bone_matrices, nullptr);
        }
    }
    // Once switched off, even plain triangles carry no pointer.
    ge.set_raw_vertices(false, false);
    draws.clear();
    run_prim(kFloatPosition, 3, 3);
    EXPECT_EQ(draws.at(0).raw_vertices, nullptr);
}

TEST_F(Prim, WidescreenCorrectionOnlyOnPerspectiveDraws) {
    // The two matrices differ in what tells the projections apart: entries 11 and 15 are -1 and 0
    // for perspective, 0 and 1 for orthographic. Entries 8 and 12 are not zero, so a correction
    // that scaled only entry 0 would be caught.
    const float perspective[16] = {2, 0, 0, 0, 0, 3, 0, 0, 5, 7, 1, -1, 11, 0, 4, 0};
    const float orthographic[16] = {2, 0, 0, 0, 0, 3, 0, 0, 5, 0, 1, 0, 11, 0, 4, 1};
    varnel::gpu::set_view_aspect(16.0f / 9.0f);
    struct Case {
        const char* what;
        const float* m;
        std::uint32_t type_bits;
        bool clear;
        bool widened;
    };
    const Case cases[] = {{"perspective", perspective, 0, false, true},
                          {"orthographic", orthographic, 0, false, false},
                          {"through", perspective, 0x800000, false, false},
                          {"clear mode", perspective, 0, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new interpreter for each case keeps the clear mode and projection of one case out of
        // the next.
        GeState g;
        std::vector<DrawCall> seen;
        g.set_draw_sink([&](const DrawCall& d) { seen.push_back(d); });
        ListBuilder list(*memory);
        list.projection(*reinterpret_cast<const float(*)[16]>(c.m))
            .cmd(GeCommand::clear_mode, c.clear ? 1 : 0);
        list.vertex_type(kFloatPosition | c.type_bits).vertex_address(kVerticesAt);
        list.prim(6, 2).end();
        g.execute(*memory, kListAt, 0, reached_end);
        ASSERT_EQ(seen.size(), 1u);
        // The factor is the console's aspect over the view's, 1.76471 / 1.77778 = 0.99265, so the
        // x scale of 2 becomes about 1.9853.
        const float factor = c.widened ? (480.0f / 272.0f) / (16.0f / 9.0f) : 1.0f;
        for (int i = 0; i < 16; ++i) {
            // Entries 0, 4, 8 and 12 are the ones that make up the projected x; the other twelve
            // must come through unchanged.
            const bool x_row = i == 0 || i == 4 || i == 8 || i == 12;
            EXPECT_FLOAT_EQ(seen[0].projection[i], c.m[i] * (x_row ? factor : 1.0f)) << i;
            EXPECT_EQ(g.projection[i], c.m[i]) << i;  // the interpreter's own stays
        }
    }
    EXPECT_NEAR((480.0f / 272.0f) / (16.0f / 9.0f), 0.99265f, 0.00001f);
    // The aspect is shared by the whole process; setting it to the console's own makes the factor
    // 1 again for later tests.
    varnel::gpu::set_view_aspect(480.0f / 272.0f);
}

// The record of copies is shared by the process and holds 64 entries. A lookup finds the copy
// whose destination range contains the address, and gives back where that copy began and where it
// came from.
TEST(VramCopies, NewerCopyReplacesAnd65thPushesOutTheOldest) {
    using varnel::gpu::find_vram_copy;
    using varnel::gpu::note_vram_copy;
    std::uint32_t source = 0, destination = 0;
    note_vram_copy(0x08800000, 0x04000000, 0x100);
    note_vram_copy(0x48800000, 0x04100000, 0x100);  // same destination once masked
    // The address lies 0x10 into the range, yet both outputs are the starts of the copy; the
    // offset is left to the caller.
    ASSERT_TRUE(find_vram_copy(0x08800010, source, destination));
    EXPECT_EQ(source, 0x04100000u);
    EXPECT_EQ(destination, 0x08800000u);
    // These ranges do not overlap, and each source is simply i, so a lookup shows which entry it
    // hit. The 64 new entries fill the record and push out the one made before them.
    for (std::uint32_t i = 1; i <= 64; ++i) note_vram_copy(0x08900000 + i * 0x1000, i, 0x10);
    EXPECT_FALSE(find_vram_copy(0x08800010, source, destination));
    // The first of the 64 is still there, so only one entry was pushed out.
    ASSERT_TRUE(find_vram_copy(0x08901008, source, destination));
    EXPECT_EQ(source, 1u);
    source = 99;
    // The range 0x08901000 + 0x10 ends before this address: the end is exclusive.
    EXPECT_FALSE(find_vram_copy(0x08901010, source, destination));
    EXPECT_EQ(source, 99u);  // no match leaves the outputs alone
}

}  // namespace
