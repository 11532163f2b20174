// Bezier and spline patches: sample counts and the division cap, primitives and winding, the
// sample weights, and how control indices move the addresses.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gpu/ge/ge_state.h"
#include "tests/gpu/ge/ge_builder.h"
#include "tests/gpu/ge/ge_child.h"

namespace {

using namespace ge_test;
using varnel::gpu::DrawCall;
using varnel::gpu::GeState;
using varnel::gpu::PrimitiveType;

// Builds display lists in guest memory, runs them through GeState and examines the DrawCall that
// each Bezier or spline patch hands to the draw sink. The fixture collects the calls in `draws`,
// while `ge` keeps addresses and counters from one list to the next, so tests that run several
// patches either clear `draws` or index further into it. Control points lie at kVerticesAt,
// indices at kIndicesAt and the list at kListAt. Weights are tested by giving control points
// values of 0 or 1, which turns each sample's attributes into the weights themselves.
constexpr std::uint32_t kIndex16 = 2u << 11, kIndex32 = 3u << 11;
// Float texture coordinates, float normal, float position: 32 bytes.
constexpr std::uint32_t kFullFloat = 0x3 | (3u << 5) | (3u << 7);
// A 4-byte 8888 colour and three floats. The value is 0x1C | 0x180 = 0x19C, as the trace test
// prints it.
constexpr std::uint32_t kColorPosition = (7u << 2) | kFloatPosition;  // 16 bytes

// A fresh engine and fresh memory for every test, so addresses and counters start from their
// initial values.
class Patch : public ::testing::Test {
protected:
    std::unique_ptr<quorvex::GuestMemory> memory = make_memory();
    GeState ge;
    std::vector<DrawCall> draws;
    bool reached_end = false;

    void SetUp() override {
        // Copies each call, so its vertices and indices can still be examined after the list has
        // ended.
        ge.set_draw_sink([this](const DrawCall& d) { draws.push_back(d); });
    }
    // Control point (r, c) of a u-wide grid at position (c, r, 0) with colour `color(r, c)`.
    void grid(std::uint32_t u, std::uint32_t v, std::uint32_t at = kVerticesAt) {
        ByteWriter w(*memory, at);
        // Points are written row by row with u fastest: point (r, c) is number r * u + c. A grid
        // of one row therefore gives point i the x position i.
        for (std::uint32_t r = 0; r < v; ++r)
            for (std::uint32_t c = 0; c < u; ++c)
                w.u32(color(r, c)).f32(static_cast<float>(c)).f32(static_cast<float>(r)).f32(0);
    }
    // The column goes into red and the row into green: (4, 5) gives 0x80005096. Each stays within
    // its own byte up to column 8 and row 12; larger values spill into the next channel.
    static std::uint32_t color(std::uint32_t r, std::uint32_t c) {
        return 0x80000000u | (r * 20) << 8 | (c * 30);
    }
    // Runs one patch command after the given set-up.
    void run(GeCommand command, std::uint32_t argument, std::uint32_t type, std::uint32_t u_div = 1,
             std::uint32_t v_div = 1, std::uint32_t prim = 0, std::uint32_t facing = 0) {
        ListBuilder list(*memory);
        // All state comes before the patch command, which draws at once with whatever is set at
        // that point.
        list.vertex_type(type).vertex_address(kVerticesAt).index_address(kIndicesAt);
        list.patch_divisions(u_div, v_div).patch_primitive(prim).patch_facing(facing);
        list.cmd(command, argument).end();
        ge.execute(*memory, kListAt, 0, reached_end);
    }
};

TEST_F(Patch, SmallestBezierGivesTheCornersTwoTrianglesAndGridCoordinates) {
    grid(4, 4);
    // The low byte is the number of control points in u and the next byte the number in v, here 4
    // by 4.
    run(GeCommand::bezier, 0x0404, kColorPosition);
    ASSERT_EQ(draws.size(), 1u);
    const DrawCall& d = draws[0];
    EXPECT_EQ(d.prim, PrimitiveType::triangles);
    ASSERT_EQ(d.vertices.size(), 4u);
    const float corners[4][2] = {{0, 0}, {3, 0}, {0, 3}, {3, 3}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // Samples come row by row with u fastest. The vertex type has no texture coordinates, so u and
    // v are filled in from the sample's place on the patch, from 0 to 1.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(d.vertices[i].x, corners[i][0]);
        EXPECT_FLOAT_EQ(d.vertices[i].y, corners[i][1]);
        EXPECT_EQ(d.vertices[i].u, uv[i][0]);
        EXPECT_EQ(d.vertices[i].v, uv[i][1]);
        EXPECT_EQ(d.vertices[i].color, color(static_cast<std::uint32_t>(corners[i][1]),
                                             static_cast<std::uint32_t>(corners[i][0])));
    }
    // Sample 1 is right of sample 0 and sample 2 is below it; the square is split along the
    // diagonal from 1 to 2.
    EXPECT_EQ(d.indices, (std::vector<std::uint16_t>{0, 1, 2, 1, 3, 2}));
    // `count` keeps the 16 control points of the command, whereas vertex_count below adds the 4
    // samples produced.
    EXPECT_EQ(d.count, 16u);
    EXPECT_EQ(d.raw_vertices, nullptr);
    // The address moves past the control points read: 16 points of 16 bytes.
    EXPECT_EQ(ge.vertex_address, kVerticesAt + 16 * 16);
    EXPECT_EQ(d.vertex_address, kVerticesAt + 16 * 16);  // carries the advanced address
    EXPECT_EQ(ge.draw_count, 1u);
    EXPECT_EQ(ge.vertex_count, 4u);
}

TEST_F(Patch, SampleCountsAndTheDivisionCap) {
    struct Case {
        const char* what;
        GeCommand command;
        std::uint32_t argument, u_div, v_div;
        std::size_t vertices;  // 0: nothing drawn
    };
    // A Bezier direction needs 3n + 1 points for n patches, a spline n + 3, and each gives n *
    // division + 1 samples. For the 7 x 7 spline n is 4: 64 x 64 divisions would make 257 * 257 =
    // 66049 samples, too many for 16-bit indices, so u drops to 63 and 253 * 257 = 65021 fit. With
    // 252 patches each way, only division 1 is left: 253 * 253 = 64009.
    const Case cases[] = {
        {"bezier u count 5", GeCommand::bezier, 0x0405, 1, 1, 0},
        {"bezier u count 3", GeCommand::bezier, 0x0403, 1, 1, 0},
        {"spline u count 3", GeCommand::spline, 0x0403, 1, 1, 0},
        {"spline u count 5: two patches in u", GeCommand::spline, 0x0405, 1, 1, 3 * 2},
        {"bezier 7 x 4: two patches", GeCommand::bezier, 0x0407, 2, 3, 5 * 4},
        {"divisions 0 count as 1", GeCommand::bezier, 0x0404, 0, 0, 4},
        {"7 x 7 spline at 255 x 255 ends at 63 x 64", GeCommand::spline, 0x0707, 255, 255,
         253 * 257},
        {"255 x 255 spline at 255 x 255 ends at 1 x 1", GeCommand::spline, 0xFFFF, 255, 255,
         253 * 253},
    };
    // One grid large enough for every case. Smaller patches read its first points as if packed to
    // their own width, which is enough here since only counts and index ranges are compared.
    grid(255, 255);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        draws.clear();
        ge.vertex_address = kVerticesAt;
        run(c.command, c.argument, kColorPosition, c.u_div, c.v_div);
        if (c.vertices == 0) {
            EXPECT_TRUE(draws.empty());
            continue;
        }
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].vertices.size(), c.vertices);
        // Every index has to name a sample that exists after the divisions were lowered.
        for (std::uint16_t i : draws[0].indices) ASSERT_LT(i, c.vertices);
    }
}

TEST_F(Patch, PrimitivesAndFacing) {
    grid(4, 4);
    // The last argument is the primitive: 2 gives points, which need no indices.
    run(GeCommand::bezier, 0x0404, kColorPosition, 1, 1, 2);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].prim, PrimitiveType::points);
    EXPECT_TRUE(draws[0].indices.empty());
    EXPECT_EQ(draws[0].vertices.size(), 4u);

    run(GeCommand::bezier, 0x0404, kColorPosition, 2, 1, 1);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[1].prim, PrimitiveType::lines);
    // 3 × 2 samples: rows (0,1) (1,2) (3,4) (4,5), then columns (0,3) (1,4) (2,5).
    EXPECT_EQ(draws[1].indices,
              (std::vector<std::uint16_t>{0, 1, 1, 2, 3, 4, 4, 5, 0, 3, 1, 4, 2, 5}));

    // Primitive 3 also draws triangles. Facing 1 reverses the winding: the first triangle is 0, 3,
    // 1 where facing 0 would give 0, 1, 3.
    run(GeCommand::bezier, 0x0404, kColorPosition, 2, 1, 3, 1);
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[2].prim, PrimitiveType::triangles);
    EXPECT_EQ(draws[2].indices, (std::vector<std::uint16_t>{0, 3, 1, 3, 4, 1, 1, 4, 2, 4, 5, 2}));
}

TEST_F(Patch, NoRawVertexPointerAfterARawPrim) {
    grid(4, 4);
    // With this on, an ordinary primitive carries a pointer to its guest vertices. The patch that
    // follows produces its own vertices, so it must not inherit that pointer, the count or the
    // bone matrices.
    ge.set_raw_vertices(true, false);
    ListBuilder list(*memory);
    list.vertex_type(kColorPosition).vertex_address(kVerticesAt).prim(3, 3);
    list.vertex_address(kVerticesAt).patch_divisions(1, 1).bezier(0x0404).end();
    ge.execute(*memory, kListAt, 0, reached_end);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_NE(draws[0].raw_vertices, nullptr);
    EXPECT_EQ(draws[1].raw_vertices, nullptr);
    EXPECT_EQ(draws[1].raw_count, 0u);
    EXPECT_EQ(draws[1].bone_matrices, nullptr);
    EXPECT_EQ(draws[1].vertices.size(), 4u);
}

TEST_F(Patch, IndexedPatchAdvancesTheIndexAddressOnly) {
    grid(20, 1);
    // Control points 4..19 in order: the patch reads them rebased to the smallest index.
    ByteWriter w(*memory, kIndicesAt);
    // Written backwards, 19 down to 4, so that the corner positions below show both the order of
    // the entries and the offset from the smallest index.
    for (std::uint16_t i = 0; i < 16; ++i) w.u16(static_cast<std::uint16_t>(19 - i));
    run(GeCommand::bezier, 0x0404, kColorPosition | kIndex16);
    ASSERT_EQ(draws.size(), 1u);
    // Sixteen 16-bit indices take 32 bytes. The vertex address stays put, because the indices
    // choose the points.
    EXPECT_EQ(ge.index_address, kIndicesAt + 32);
    EXPECT_EQ(ge.vertex_address, kVerticesAt);
    EXPECT_EQ(draws[0].index_address, kIndicesAt + 32);
    // Entry 0 names control point 19, entry 15 control point 4.
    EXPECT_FLOAT_EQ(draws[0].vertices.front().x, 19.0f);
    EXPECT_FLOAT_EQ(draws[0].vertices.back().x, 4.0f);
}

// Indices far apart (one control point a million vertices on) give the same patch as the same
// points packed together: only the named points are read.
TEST_F(Patch, SparseIndicesReadOnlyTheNamedControlPoints) {
    constexpr std::uint32_t kFar = 1'000'000;
    grid(16, 1);
    // A copy of control point 15, placed 16,000,000 bytes after the first point, with the same
    // colour and position.
    ByteWriter(*memory, kVerticesAt + kFar * 16).u32(color(0, 15)).f32(15.0f).f32(0).f32(0);
    ByteWriter packed(*memory, kIndicesAt);
    for (std::uint32_t i = 0; i < 16; ++i) packed.u32(i);
    run(GeCommand::bezier, 0x0404, kColorPosition | kIndex32, 4, 4);
    ASSERT_EQ(draws.size(), 1u);
    // Copied, because `draws` is cleared before the second patch.
    const std::vector<varnel::gpu::Vertex> expected = draws[0].vertices;

    draws.clear();
    ByteWriter sparse(*memory, kIndicesAt);
    // Only the last entry differs from the packed run, so any difference in the samples comes from
    // how far points are fetched.
    for (std::uint32_t i = 0; i < 16; ++i) sparse.u32(i == 15 ? kFar : i);
    run(GeCommand::bezier, 0x0404, kColorPosition | kIndex32, 4, 4);
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].vertices.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FLOAT_EQ(draws[0].vertices[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(draws[0].vertices[i].y, expected[i].y) << i;
        EXPECT_EQ(draws[0].vertices[i].color, expected[i].color) << i;
    }
    EXPECT_EQ(ge.index_address, kIndicesAt + 64);
}

TEST_F(Patch, FailedChecksAdvanceNothing) {
    grid(4, 4);
    struct Case {
        const char* what;
        std::uint32_t type;
        std::uint32_t index_at;
    };
    // The first case leaves 8 bytes before the end of RAM, room for four of the sixteen 16-bit
    // indices.
    const Case cases[] = {
        {"indices past RAM's end", kColorPosition | kIndex16, kRam + kRamSize - 8},
        // Indices whose span times the stride wraps 32 bits: 0x10000001 × 16 = 0x100000010.
        {"span wraps 32 bits", kColorPosition | kIndex32, kIndicesAt},
        {"no vertex described", kIndex16, kIndicesAt},
    };
    ByteWriter w(*memory, kIndicesAt);
    // Indices 0 and 0x10000000 span 0x10000001 points. Cut to 32 bits, their size would be just 16
    // bytes and would pass a range check.
    for (int i = 0; i < 16; ++i) w.u32(i == 5 ? 0x10000000u : 0u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListBuilder list(*memory);
        list.vertex_type(c.type).vertex_address(kVerticesAt).index_address(c.index_at);
        list.patch_divisions(1, 1).bezier(0x0404).end();
        ge.execute(*memory, kListAt, 0, reached_end);
        EXPECT_TRUE(draws.empty());
        // Both addresses still hold what the list set and no draw is counted, so a refused patch
        // leaves no trace in the state.
        EXPECT_EQ(ge.index_address, c.index_at);
        EXPECT_EQ(ge.vertex_address, kVerticesAt);
        EXPECT_EQ(ge.draw_count, 0u);
    }
}

// Control point (r, c) carries indicators: x, y, z, nx for columns 0-3 and ny, nz, u, v for rows
// 0-3, so each sample shows its weights; w (1 everywhere) shows their sum.
void indicator_grid(quorvex::GuestMemory& memory, std::uint32_t u, std::uint32_t v,
                    std::uint32_t column, std::uint32_t row) {
    ByteWriter w(memory, kVerticesAt);
    for (std::uint32_t r = 0; r < v; ++r)
        for (std::uint32_t c = 0; c < u; ++c) {
            const auto is = [](bool b) { return b ? 1.0f : 0.0f; };
            // Unsigned on purpose: a column before `column` wraps to a huge number and matches
            // none of the tests below. Passing 99 for a small grid therefore sets every indicator
            // to 0.
            const std::uint32_t dc = c - column, dr = r - row;
            w.f32(is(dr == 2)).f32(is(dr == 3));                   // u, v
            w.f32(is(dc == 3)).f32(is(dr == 0)).f32(is(dr == 1));  // normal
            w.f32(is(dc == 0)).f32(is(dc == 1)).f32(is(dc == 2));  // position
        }
}

TEST_F(Patch, SplineWeightsSumToOneAndUniformEndsWeighASixthTwoThirdsASixth) {
    indicator_grid(*memory, 4, 4, 0, 0);
    // One patch with 5 divisions each way gives 6 * 6 = 36 samples.
    run(GeCommand::spline, 0x0404, kFullFloat, 5, 5);
    ASSERT_EQ(draws.size(), 1u);
    const auto& vs = draws[0].vertices;
    ASSERT_EQ(vs.size(), 36u);
    for (const auto& v : vs) EXPECT_NEAR(v.w, 1.0f, 1e-6f);
    // First sample: columns 0-3 weigh 1/6, 2/3, 1/6, 0 (times the v weights' sum of 1).
    const auto& first = vs.front();
    EXPECT_NEAR(first.x, 1.0f / 6, 1e-6f);
    EXPECT_NEAR(first.y, 2.0f / 3, 1e-6f);
    EXPECT_NEAR(first.z, 1.0f / 6, 1e-6f);
    EXPECT_NEAR(first.nx, 0.0f, 1e-6f);
    // ny, nz, u and v hold the weights of rows 0 to 3, the same 1/6, 2/3, 1/6, 0 as for the
    // columns.
    EXPECT_NEAR(first.ny, 1.0f / 6, 1e-6f);
    EXPECT_NEAR(first.nz, 2.0f / 3, 1e-6f);
    EXPECT_NEAR(first.u, 1.0f / 6, 1e-6f);
    EXPECT_NEAR(first.v, 0.0f, 1e-6f);
    // Last sample: 0, 1/6, 2/3, 1/6.
    const auto& last = vs.back();
    EXPECT_NEAR(last.x, 0.0f, 1e-6f);
    EXPECT_NEAR(last.y, 1.0f / 6, 1e-6f);
    EXPECT_NEAR(last.z, 2.0f / 3, 1e-6f);
    EXPECT_NEAR(last.nx, 1.0f / 6, 1e-6f);
}

TEST_F(Patch, WeightsOfEverySampleSumToOne) {
    struct Case {
        GeCommand command;
        std::uint32_t argument, u_div, v_div;
    };
    // The third byte of a spline's argument chooses which ends are open: 0x0F sets all four bits,
    // 0x05 two of them, and without it the ends are uniform.
    for (const Case c :
         {Case{GeCommand::bezier, 0x0A07, 7, 3}, Case{GeCommand::spline, 0x0609, 4, 6},
          Case{GeCommand::spline, 0x0F0609, 3, 5}, Case{GeCommand::spline, 0x050906, 9, 2}}) {
        SCOPED_TRACE(c.argument);
        draws.clear();
        // The grid size is taken from the command's own two count bytes; 99 lies outside all of
        // these grids, which leaves only w to look at.
        indicator_grid(*memory, c.argument & 0xFF, (c.argument >> 8) & 0xFF, 99, 99);
        ge.vertex_address = kVerticesAt;
        run(c.command, c.argument, kFullFloat, c.u_div, c.v_div);
        ASSERT_EQ(draws.size(), 1u);
        for (const auto& v : draws[0].vertices) ASSERT_NEAR(v.w, 1.0f, 1e-6f);
    }
}

TEST_F(Patch, OpenSplineStartsAndEndsOnItsCornerControlPoints) {
    grid(6, 5);
    // 6 by 5 points with all ends open. Uniform ends would start the surface inside the grid, at x
    // = 2/3 * 1 + 1/6 * 2 = 1 instead of 0.
    run(GeCommand::spline, 0x0F0506, kColorPosition, 3, 4);
    ASSERT_EQ(draws.size(), 1u);
    const auto& vs = draws[0].vertices;
    // Three patches of 3 divisions give 10 samples in u, two patches of 4 give 9 in v.
    ASSERT_EQ(vs.size(), std::size_t{3 * 3 + 1} * (2 * 4 + 1));
    EXPECT_NEAR(vs.front().x, 0.0f, 1e-6f);
    EXPECT_NEAR(vs.front().y, 0.0f, 1e-6f);
    EXPECT_NEAR(vs.back().x, 5.0f, 1e-6f);
    EXPECT_NEAR(vs.back().y, 4.0f, 1e-6f);
    EXPECT_EQ(vs.front().color, color(0, 0));
    EXPECT_EQ(vs.back().color, color(4, 5));
    // The other two corners too: the end of the first row and the start of the last.
    EXPECT_EQ(vs[9].color, color(0, 5));
    // Of the 90 samples, number 80 starts the last row of ten.
    EXPECT_EQ(vs[vs.size() - 10].color, color(4, 0));
}

// The trace prints each distinct patch set-up once, with the samples after the division cap
// (256 × 256 samples are one too many: u is lowered first).
TEST(PatchTrace, PrintsEachSetUpOnce) {
    // Run in a child process, which gets the trace setting in its environment and whose output is
    // captured.
    const std::string text = child_output("patch-trace", {{"SKRQ_TRACE_PATCHES", "1"}}, [] {
        auto memory = make_memory();
        GeState ge;
        bool end = false;
        // The repeated 0x0404 is the same set-up and must not print a second line; 0x0707 differs
        // and does.
        for (std::uint32_t argument : {0x0404u, 0x0404u, 0x0707u}) {
            ListBuilder list(*memory);
            list.vertex_type(kColorPosition).vertex_address(kVerticesAt);
            list.patch_divisions(255, 255).patch_primitive(0).patch_facing(1);
            list.cmd(argument == 0x0707 ? GeCommand::spline : GeCommand::bezier, argument).end();
            ge.execute(*memory, kListAt, 0, end);
        }
    });
    // The div field shows the divisions as requested, 255 in both bytes, and only the sample
    // counts reflect the cap: 256 * 256 = 65536 becomes 255 * 256 = 65280.
    EXPECT_EQ(text,
              "[patch] bezier data=0x404 div=0xffff prim=0x0 facing=0x1 vtype=0x19c -> 255x256 "
              "samples\n"
              "[patch] spline data=0x707 div=0xffff prim=0x0 facing=0x1 vtype=0x19c -> 253x257 "
              "samples\n");
}

}  // namespace
