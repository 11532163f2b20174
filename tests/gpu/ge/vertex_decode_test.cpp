// Vertex layouts, component values, colours, skinning and runs that leave mapped memory.

#include "gpu/ge/vertex_decode.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/base/error.h"
#include "tests/gpu/ge/ge_builder.h"

namespace {

using namespace ge_test;
using varnel::gpu::decode_vertices;
using varnel::gpu::Vertex;
using varnel::gpu::vertex_format;

// Checks how a vertex format word becomes component offsets and a stride, and how decode_vertices
// turns guest bytes into Vertex values. Tests write raw bytes at kVerticesAt, decode them with a
// word and read fields back; the return value is the distance from one vertex to the next. Bones
// are passed only by the skinning test. The last tests pin down what the output holds when a run
// leaves mapped memory.
TEST(VertexFormat, WorkedLayouts) {
    struct Case {
        std::uint32_t word;
        int stride, weight, uv, color, normal, position;
        std::uint32_t decode_stride;
    };
    // An offset of -1 means the component is absent. Components are aligned to their own element
    // size: in 0x83BF three 8-bit weights end at byte 3, so the float uv starts at 4, and the
    // 8-bit normal ends at 19, so the position starts at 20. 0x40581 holds two morph copies of 16
    // bytes, which is why its decode stride is 32.
    const Case cases[] = {
        {0x800102, 10, -1, 0, -1, -1, 4, 10},
        {0x83BF, 32, 0, 4, 12, 16, 20, 32},
        {0x40581, 16, 0, 2, -1, -1, 4, 32},
        // Eight float weights, float uv, 8888 colour, float normal and position: the largest.
        {(7u << 14) | (3u << 9) | (3u << 7) | (3u << 5) | (7u << 2) | 3u, 68, 0, 32, 40, 44, 56,
         68},
    };
    auto memory = make_memory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const auto f = vertex_format(c.word);
        EXPECT_EQ(f.stride, c.stride);
        EXPECT_EQ(f.weight_offset, c.weight);
        EXPECT_EQ(f.uv_offset, c.uv);
        EXPECT_EQ(f.color_offset, c.color);
        EXPECT_EQ(f.normal_offset, c.normal);
        EXPECT_EQ(f.position_offset, c.position);
        std::vector<Vertex> out;
        EXPECT_EQ(decode_vertices(*memory, kVerticesAt, c.word, 0, out, nullptr), c.decode_stride);
    }
}

// One vertex of one component, written as raw bytes, decoded and read back.
TEST(VertexDecode, ComponentValues) {
    struct Case {
        const char* what;
        std::uint32_t word;
        std::vector<std::uint8_t> bytes;
        float Vertex::*field;
        float expected;
    };
    constexpr std::uint32_t through = 0x800000;
    // Without the through bit, integers are scaled: uv16 0x8000 is 32768 / 32768 = 1, and
    // position8 0x40 is 64 / 128 = 0.5. With it, uv16 stays raw but uv8 is still divided by 128.
    // Through positions read x and y as signed and z as unsigned, so the same 0xFFFF gives -1 or
    // 65535.
    const Case cases[] = {
        {"uv16 0x8000", 0x002, {0x00, 0x80, 0, 0}, &Vertex::u, 1.0f},
        {"uv16 0x8000 through", 0x002 | through, {0x00, 0x80, 0, 0}, &Vertex::u, 32768.0f},
        {"uv8 0x80", 0x001, {0x80, 0}, &Vertex::u, 1.0f},
        {"uv8 0x80 through", 0x001 | through, {0x80, 0}, &Vertex::u, 1.0f},
        {"normal8 0x80", 0x020, {0x80, 0, 0}, &Vertex::nx, -1.0f},
        {"position16 through x",
         0x100 | through,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         &Vertex::x,
         -1.0f},
        {"position16 through y",
         0x100 | through,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         &Vertex::y,
         -1.0f},
        {"position16 through z",
         0x100 | through,
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         &Vertex::z,
         65535.0f},
        {"position8 1/128", 0x080, {0x40, 0, 0}, &Vertex::x, 0.5f},
        {"position float", 0x180, {0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0}, &Vertex::x, 1.0f},
    };
    auto memory = make_memory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteWriter w(*memory, kVerticesAt);
        for (std::uint8_t b : c.bytes) w.u8(b);
        std::vector<Vertex> out;
        decode_vertices(*memory, kVerticesAt, c.word, 1, out, nullptr);
        ASSERT_EQ(out.size(), 1u);
        // Exact comparison works because the expected values are whole numbers or binary fractions
        // that a float holds exactly.
        EXPECT_EQ(out[0].*c.field, c.expected);
        EXPECT_EQ(out[0].w, 1.0f);
    }
}

TEST(VertexDecode, ColourExpansion) {
    struct Case {
        std::uint32_t code, raw, expected;
    };
    // Short channels are widened by repeating their top bits: 5-bit red 1 becomes 0x08, and 31
    // becomes 0xFF. Code 1 reads no colour and leaves opaque white.
    const Case cases[] = {{4, 0x0001, 0xFF000008}, {4, 0xFFFF, 0xFFFFFFFF},
                          {5, 0x7FFF, 0x00FFFFFF}, {5, 0x8000, 0xFF000000},
                          {6, 0x1234, 0x11223344}, {7, 0x12345678, 0x12345678},
                          {1, 0x1234, 0xFFFFFFFF}};
    auto memory = make_memory();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        ByteWriter(*memory, kVerticesAt).u32(c.raw);
        std::vector<Vertex> out;
        // A position keeps the word describing a vertex for the colour codes that read nothing.
        decode_vertices(*memory, kVerticesAt, (c.code << 2) | 0x180, 1, out, nullptr);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].color, c.expected);
    }
}

TEST(VertexDecode, EmptyWordsLeaveTheOutputAndCountZeroReadsNothing) {
    auto memory = make_memory();
    std::vector<Vertex> out(2);
    out[0].x = 7;
    // Neither word describes a component; the second has only the through bit. The result is 0 and
    // the old vertices stay, even with a count of 5.
    for (std::uint32_t word : {0u, 0x800000u}) {
        EXPECT_EQ(decode_vertices(*memory, kVerticesAt, word, 5, out, nullptr), 0u);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(out[0].x, 7.0f);
    }
    // Address 0 is unmapped: a read would raise.
    EXPECT_EQ(decode_vertices(*memory, 0, kFloatPosition, 0, out, nullptr), 12u);
    // Unlike an empty word, a valid word with count 0 clears the output and still returns its
    // stride.
    EXPECT_TRUE(out.empty());
}

TEST(VertexDecode, SkinningWithZeroAndHalfWeights) {
    // One float weight (0x600), float position.
    const std::uint32_t word = 0x600 | 0x180;
    // Eight bones of 12 floats: nine for the 3 × 3 part, then the translation at 9 to 11.
    float bones[96] = {};
    bones[0] = bones[4] = bones[8] = 1.0f;  // identity, translation 0
    struct Case {
        float weight, x;
    };
    auto memory = make_memory();
    // Weights are not normalised: a single weight of 0.5 turns x = 4 into 2, and a weight of 0
    // collapses the vertex to the origin instead of leaving it unskinned.
    for (const Case c : {Case{0.0f, 0.0f}, Case{0.5f, 2.0f}}) {
        SCOPED_TRACE(c.weight);
        ByteWriter(*memory, kVerticesAt).f32(c.weight).f32(4).f32(-8).f32(2);
        std::vector<Vertex> out;
        ASSERT_EQ(decode_vertices(*memory, kVerticesAt, word, 1, out, bones), 16u);
        EXPECT_EQ(out[0].x, c.x);
        EXPECT_EQ(out[0].y, c.weight * -8);
        EXPECT_EQ(out[0].z, c.weight * 2);
    }
    // 8-bit weight 0xFF is 1.9921875: with a translation of 1 it lands there exactly.
    float shift[96] = {};
    shift[9] = 1.0f;
    // The 3 × 3 part is all zero, so x is only weight × translation: 255 / 128 × 1. The weight is
    // not clamped to 1. Three skipped bytes align the float position to 4.
    ByteWriter(*memory, kVerticesAt).u8(0xFF).skip(3).f32(0).f32(0).f32(0);
    std::vector<Vertex> out;
    decode_vertices(*memory, kVerticesAt, 0x200 | 0x180, 1, out, shift);
    EXPECT_EQ(out[0].x, 1.9921875f);
}

TEST(VertexDecode, MorphedVerticesReadOnlyTheFirstCopy) {
    auto memory = make_memory();
    // 0x40581: weight16 at 0, uv8 at 2, float position at 4; stride 32.
    ByteWriter(*memory, kVerticesAt).skip(4).f32(1).f32(2).f32(3).skip(16).skip(4).f32(5);
    // The second vertex starts at byte 32, so its x is the 5 written at byte 36; the 16 bytes of
    // the first vertex's second copy are stepped over. With null bones the weight has no effect.
    std::vector<Vertex> out;
    ASSERT_EQ(decode_vertices(*memory, kVerticesAt, 0x40581, 2, out, nullptr), 32u);
    EXPECT_EQ(out[0].x, 1.0f);
    EXPECT_EQ(out[1].x, 5.0f);
}

TEST(VertexDecode, RunAcrossRamEndRaisesAtTheFirstUnmappedElement) {
    auto memory = make_memory();
    const std::uint32_t end = kRam + kRamSize;
    write_float_positions(*memory, end - 24, 2);
    std::vector<Vertex> out;
    EXPECT_THROW(decode_vertices(*memory, end - 24, kFloatPosition, 3, out, nullptr),
                 quorvex::Error);
    // The two vertices that fit before the end of RAM survive the error, and the output has no
    // entry for the third.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].x, 1.0f);
    EXPECT_EQ(out[1].y, 2.0f);
}

// A count whose byte size wraps 32 bits must not look like a small mapped range.
TEST(VertexDecode, HugeCountNeverWrapsIntoMappedMemory) {
    auto memory = make_memory();
    std::vector<Vertex> out;
    // 0x15555556 × 12 = 0x100000008: 8 bytes after wrapping.
    EXPECT_THROW(
        decode_vertices(*memory, kRam + kRamSize - 64, kFloatPosition, 0x15555556u, out, nullptr),
        quorvex::Error);
    // The 64 mapped bytes hold five whole positions of 12 bytes and part of a sixth, so a larger
    // output would mean it had been sized from the count.
    EXPECT_LE(out.size(), 6u);
}

}  // namespace
