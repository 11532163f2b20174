// Triangulation, sprite expansion and clamping, vertex compaction and the fill squeeze.

#include "gpu/vulkan/primitives.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace varnel::gpu {
namespace {

using Indices = std::vector<std::uint16_t>;

// Runs the geometry steps on small hand-made draws and compares the results with literal values.
// The helpers draw_of and at build a guest draw, expand_primitives turns it into a flat vertex
// list, and the clamp and squeeze steps then edit that list in place, so expansion comes first.
// Among the clamp steps open_clamp has to run before clamp_sprites, which leaves the open
// rectangle standing where it cannot narrow it. The compaction and frame rate cycle tests work on
// data of their own.
struct TriangleCase {
    const char* name;
    PrimitiveType prim;
    std::uint32_t count;
    Indices indices;
    std::uint32_t vertex_count;
    bool accepted;
    Indices expected;
};

TEST(TriangleIndices, FollowsEachPrimitivesOrder) {
    // A strip swaps two corners of its odd triangles to keep the winding, hence 1, 3, 2 in the
    // middle. Seven loose vertices make two triangles and the seventh is dropped. Index 70 among
    // 50 vertices is clamped to 49. Too few vertices is an accepted draw with no triangles, while
    // points, lines and sprites are refused.
    const TriangleCase cases[] = {
        {"strip of 5", PrimitiveType::triangle_strip, 5, {}, 5, true, {0, 1, 2, 1, 3, 2, 2, 3, 4}},
        {"fan of 4", PrimitiveType::triangle_fan, 4, {}, 4, true, {0, 1, 2, 0, 2, 3}},
        {"seven triangles", PrimitiveType::triangles, 7, {}, 7, true, {0, 1, 2, 3, 4, 5}},
        {"index past the end", PrimitiveType::triangles, 3, {0, 70, 1}, 50, true, {0, 49, 1}},
        {"fan of 2", PrimitiveType::triangle_fan, 2, {}, 2, true, {}},
        {"strip of 2", PrimitiveType::triangle_strip, 2, {}, 2, true, {}},
        {"no vertices", PrimitiveType::triangles, 3, {}, 0, true, {}},
        {"points", PrimitiveType::points, 3, {}, 3, false, {}},
        {"lines", PrimitiveType::lines, 4, {}, 4, false, {}},
        {"line strip", PrimitiveType::line_strip, 4, {}, 4, false, {}},
        {"sprites", PrimitiveType::sprites, 4, {}, 4, false, {}},
    };
    for (const TriangleCase& c : cases) {
        // Starts with stale entries, so the comparison also shows that the list is emptied, even
        // for a refused primitive.
        Indices out = {9, 9, 9};
        EXPECT_EQ(triangle_indices(c.prim, c.count, c.indices, c.vertex_count, out), c.accepted)
            << c.name;
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

DrawCall draw_of(PrimitiveType prim, std::vector<Vertex> vertices) {
    DrawCall draw;
    draw.prim = prim;
    // The size is read before the vector is moved from on the next line.
    draw.count = static_cast<std::uint32_t>(vertices.size());
    draw.vertices = std::move(vertices);
    // Without this the expansion would take the material colour in place of the vertices' own.
    draw.has_vertex_color = true;
    return draw;
}

Vertex at(float x, float y, float u = 0, float v = 0) {
    Vertex vertex;
    vertex.x = x;
    vertex.y = y;
    vertex.u = u;
    vertex.v = v;
    return vertex;
}

TEST(ExpandPrimitives, MatchesTheIndexListAndRefusesPointsAndLines) {
    std::vector<Vertex> vertices;
    // The x of a vertex equals its index, so an expanded x tells which source vertex it came from.
    for (int i = 0; i < 5; ++i) vertices.push_back(at(float(i), float(i * 10)));
    for (PrimitiveType prim :
         {PrimitiveType::triangles, PrimitiveType::triangle_strip, PrimitiveType::triangle_fan}) {
        DrawCall draw = draw_of(prim, vertices);
        std::vector<GpuVertex> out;
        ASSERT_TRUE(expand_primitives(draw, out));
        Indices indices;
        triangle_indices(prim, draw.count, draw.indices, 5, indices);
        ASSERT_EQ(out.size(), indices.size());
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].x, float(indices[i]));
    }
    for (PrimitiveType prim :
         {PrimitiveType::points, PrimitiveType::lines, PrimitiveType::line_strip}) {
        std::vector<GpuVertex> out;
        EXPECT_FALSE(expand_primitives(draw_of(prim, vertices), out));
        EXPECT_TRUE(out.empty());
    }
}

TEST(ExpandPrimitives, SpritesBecomeTwoTrianglesTakingTheSecondVertexsAttributes) {
    Vertex a = at(10, 20, 0, 0);
    Vertex b = at(42, 36, 32, 16);
    b.z = 7;
    b.color = 0x11223344;
    a.color = 0xFFFFFFFF;
    DrawCall draw = draw_of(PrimitiveType::sprites, {a, b, at(99, 99)});
    std::vector<GpuVertex> out;
    ASSERT_TRUE(expand_primitives(draw, out));
    ASSERT_EQ(out.size(), 6u);  // the third vertex has no partner
    // The two other corners mix the pair: (42, 20) takes x and u from the second vertex and y and
    // v from the first, giving u 32 and v 0.
    const float expected[6][4] = {{10, 20, 0, 0}, {42, 20, 32, 0},  {42, 36, 32, 16},
                                  {10, 20, 0, 0}, {42, 36, 32, 16}, {10, 36, 0, 16}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(out[i].x, expected[i][0]) << i;
        EXPECT_EQ(out[i].y, expected[i][1]) << i;
        EXPECT_EQ(out[i].u, expected[i][2]) << i;
        EXPECT_EQ(out[i].v, expected[i][3]) << i;
        EXPECT_EQ(out[i].z, 7.0f);
        std::uint32_t color;
        std::memcpy(&color, out[i].color, 4);
        EXPECT_EQ(color, 0x11223344u);
    }
}

TEST(ExpandPrimitives, MaterialColourReplacesVertexColourWithoutColourOrLighting) {
    Vertex v = at(0, 0);
    v.color = 0x12345678;
    DrawCall draw = draw_of(PrimitiveType::triangles, {v, v, v});
    draw.material_ambient = 0x80FF0000;
    struct Case {
        bool has_color, lighting;
        std::uint32_t expected;
    } cases[] = {{false, false, 0x80FF0000}, {true, false, 0x12345678}, {false, true, 0x12345678}};
    for (const Case& c : cases) {
        draw.has_vertex_color = c.has_color;
        draw.lighting = c.lighting;
        std::vector<GpuVertex> out;
        ASSERT_TRUE(expand_primitives(draw, out));
        std::uint32_t color;
        std::memcpy(&color, out[0].color, 4);
        EXPECT_EQ(color, c.expected);
        // Expansion leaves w at 1; the clamp steps later store the upper v bound there.
        EXPECT_EQ(out[0].w, 1.0f);
    }
}

// One sprite's texture corners in texels, and whether its rectangle is expected to be narrowed.
// The corners may run backwards, as in the mirrored case.
struct ClampCase {
    const char* name;
    float u0, v0, u1, v1;
    bool clamped;
};

TEST(SpriteClamp, HalfATexelInsideTheSpritesTextureRectangle) {
    const ClampCase cases[] = {
        {"one to one", 0, 0, 64, 32, true},
        {"mirrored", 64, 0, 0, 32, true},
        {"past the texture", 0, 0, 65, 32, false},
        {"negative", -1, 0, 64, 32, false},
    };
    for (const ClampCase& c : cases) {
        // The sprite covers 10 to 74 by 20 to 52, which is 64 x 32 pixels, the same size as the
        // texture set below.
        DrawCall draw =
            draw_of(PrimitiveType::sprites, {at(10, 20, c.u0, c.v0), at(74, 52, c.u1, c.v1)});
        draw.through = true;
        draw.texture.enabled = true;
        draw.texture.width = 64;
        draw.texture.height = 32;
        std::vector<GpuVertex> out;
        ASSERT_TRUE(expand_primitives(draw, out));
        // Gives the vertices the open rectangle first; the cases that are not clamped read exactly
        // these values back.
        open_clamp(out);
        clamp_sprites(draw, out);
        for (const GpuVertex& v : out) {
            if (c.clamped) {
                // The bounds are the lower and upper texture edges moved in by half a texel: 0 +
                // 0.5 for both lows, 64 - 0.5 = 63.5 and 32 - 0.5 = 31.5 for the highs. Mirroring
                // swaps the corners but not the bounds.
                EXPECT_FLOAT_EQ(v.nx, 0.5f) << c.name;
                EXPECT_FLOAT_EQ(v.ny, 0.5f) << c.name;
                EXPECT_FLOAT_EQ(v.nz, 63.5f) << c.name;
                EXPECT_FLOAT_EQ(v.w, 31.5f) << c.name;
            } else {
                // Compares bit patterns, so the open bounds must match exactly. The lows and highs
                // differ in the sign bit alone: the same magnitude, negative and positive.
                std::uint32_t bits[4];
                std::memcpy(&bits[0], &v.nx, 4);
                std::memcpy(&bits[1], &v.ny, 4);
                std::memcpy(&bits[2], &v.nz, 4);
                std::memcpy(&bits[3], &v.w, 4);
                EXPECT_EQ(bits[0], 0xF149F2CAu) << c.name;
                EXPECT_EQ(bits[1], 0xF149F2CAu) << c.name;
                EXPECT_EQ(bits[2], 0x7149F2CAu) << c.name;
                EXPECT_EQ(bits[3], 0x7149F2CAu) << c.name;
            }
        }
    }
}

TEST(SpriteClamp, OnlyTexturedNonClearSpritesAndFourElementStrips) {
    DrawCall draw = draw_of(PrimitiveType::sprites, {at(0, 0), at(1, 1)});
    draw.texture.enabled = true;
    EXPECT_TRUE(wants_sprite_clamp(draw));
    draw.clear_mode = true;
    EXPECT_FALSE(wants_sprite_clamp(draw));
    draw.clear_mode = false;
    draw.texture.enabled = false;
    EXPECT_FALSE(wants_sprite_clamp(draw));
    DrawCall strip =
        draw_of(PrimitiveType::triangle_strip, {at(0, 0), at(1, 0), at(0, 1), at(1, 1)});
    strip.texture.enabled = true;
    EXPECT_TRUE(wants_sprite_clamp(strip));
    // The element count decides here, as the strip still holds its four vertices.
    strip.count = 5;
    EXPECT_FALSE(wants_sprite_clamp(strip));
}

TEST(SpriteClamp, SkewedQuadKeepsTheOpenRectangle) {
    std::vector<GpuVertex> six(6);
    // The last corner is (3, 10) where an upright rectangle would have (0, 10), so the two
    // triangles do not form one.
    const float xy[6][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 0}, {10, 10}, {3, 10}};
    for (int i = 0; i < 6; ++i) {
        six[i].x = xy[i][0];
        six[i].y = xy[i][1];
    }
    open_clamp(six);
    clamp_sprite_uvs(six, 0, 64, 64);
    EXPECT_EQ(six[0].nx, open_clamp_low);
    // From index 1 five vertices remain, one short of a sprite's two triangles.
    clamp_sprite_uvs(six, 1, 64, 64);  // fewer than six left: nothing
    EXPECT_EQ(six[1].nz, open_clamp_high);
}

TEST(CompactVertices, KeepsUsedVerticesInFirstUseOrder) {
    std::vector<Vertex> vertices(1000);
    for (int i = 0; i < 1000; ++i) vertices[i].x = float(i);
    Indices indices;
    // Sixty indices over 40 distinct vertices: 900, 893 and so on down to 627, then the first
    // twenty again. Falling indices tell first-use order apart from sorted order.
    for (int i = 0; i < 60; ++i) indices.push_back(static_cast<std::uint16_t>(900 - (i % 40) * 7));
    Indices remap;
    std::vector<Vertex> compacted;
    Indices rewritten = indices;
    ASSERT_TRUE(compact_vertices(vertices, rewritten, remap, compacted));
    ASSERT_EQ(compacted.size(), 40u);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(compacted[i].x, float(900 - i * 7));
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // The rewritten indices must reach the same vertices through the compacted list as the old
        // ones did through the full list.
        EXPECT_EQ(compacted[rewritten[i]].x, vertices[indices[i]].x);
    }
    // The same 40 used vertices out of 150 are not compacted, and a refusal must leave the index
    // list as it was.
    std::vector<Vertex> few(vertices.begin(), vertices.begin() + 150);
    Indices small;
    for (int i = 0; i < 60; ++i) small.push_back(static_cast<std::uint16_t>(i % 40));
    Indices before = small;
    EXPECT_FALSE(compact_vertices(few, small, remap, compacted));
    EXPECT_EQ(small, before);
}

TEST(FillSqueeze, NarrowDrawsKeepTheirShapeBackgroundsStretch) {
    // 960 x 408 is wider than the guest's 480 x 272, so x shrinks by (480 / 272) / (960 / 408) =
    // 0.75 and y stays.
    const Squeeze squeeze = fill_squeeze(960, 408);
    EXPECT_FLOAT_EQ(squeeze.sx, 0.75f);
    EXPECT_FLOAT_EQ(squeeze.sy, 1.0f);
    std::vector<GpuVertex> hud(2);
    hud[0].x = 0;
    hud[1].x = 100;
    hud[0].y = 10;
    ASSERT_TRUE(squeeze_vertices(squeeze, hud));
    // x is squeezed about the screen's centre: 240 + (0 - 240) × 0.75 = 60, and 240 + (100 - 240)
    // × 0.75 = 135.
    EXPECT_FLOAT_EQ(hud[0].x, 60);
    EXPECT_FLOAT_EQ(hud[1].x, 135);
    EXPECT_FLOAT_EQ(hud[0].y, 10);
    std::vector<GpuVertex> background(2);
    // Spans the full width from 0 to 480, which marks it as a background; it is refused and keeps
    // its x.
    background[1].x = 480;
    EXPECT_FALSE(squeeze_vertices(squeeze, background));
    EXPECT_EQ(background[1].x, 480);
    // 960 x 544 is exactly twice 480 x 272, so there is nothing to squeeze.
    EXPECT_FALSE(fill_squeeze(960, 544).active());
}

TEST(FrameRateCycle, SkipsUnknownAndEmptyPieces) {
    using settings::FrameRate;
    // The unknown 75 and the empty piece are dropped, order is kept, and a repeated 60 stays in as
    // a step of its own.
    EXPECT_EQ(parse_frame_rate_cycle("60,display,,75,60"),
              (std::vector<FrameRate>{FrameRate::fps60, FrameRate::display, FrameRate::fps60}));
    EXPECT_EQ(parse_frame_rate_cycle("30,45,90,120"),
              (std::vector<FrameRate>{FrameRate::fps30, FrameRate::fps45, FrameRate::fps90,
                                      FrameRate::fps120}));
    EXPECT_TRUE(parse_frame_rate_cycle("").empty());
    // Pieces are not trimmed, so a leading space makes this one unknown.
    EXPECT_TRUE(parse_frame_rate_cycle(" 60").empty());
}

}  // namespace
}  // namespace varnel::gpu
