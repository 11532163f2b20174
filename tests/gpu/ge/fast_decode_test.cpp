// The fast decoders' own edge cases, called straight through the table, and the dispatch
// between them and the general decoder as the statistics and the check mode report it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gpu/ge/vertex_decode.h"
#include "runtime/base/error.h"
#include "tests/gpu/ge/ge_builder.h"
#include "tests/gpu/ge/ge_child.h"

namespace {

using namespace ge_test;
using varnel::gpu::decode_vertices;
using varnel::gpu::fast_vertex_decoders;
using varnel::gpu::FastDecodeLayout;
using varnel::gpu::Vertex;
using varnel::gpu::vertex_format;

// Unpacks a vertex type word by its bit fields: texture coordinates in bits 0-1, colour in 2-4,
// weight count minus one in 14-16, and the through bit 23. The initialiser goes by position, so
// its order must follow the fields of FastDecodeLayout. For 0x180 the count field is 0, which
// gives one weight even though the weight format is absent.
FastDecodeLayout layout_for(std::uint32_t word, bool skinning) {
    const auto f = vertex_format(word);
    return {word & 3,
            (word >> 2) & 7,
            ((word >> 14) & 7) + 1,
            f.weight_offset,
            f.uv_offset,
            f.color_offset,
            f.normal_offset,
            f.position_offset,
            static_cast<std::uint32_t>(f.stride),
            (word & 0x800000) != 0,
            skinning};
}

// Decodes one vertex at kVerticesAt through the table member for the word, without going through
// decode_vertices and its choice of decoder.
Vertex run_member(const quorvex::GuestMemory& memory, std::uint32_t word, const float* bones) {
    // The index is weight format * 16 + normal format * 4 + position format. 0x180 has only
    // position format 3 and lands on entry 3; float weight, normal and position together give 48 +
    // 12 + 3 = 63.
    const auto decoder =
        fast_vertex_decoders[((word >> 9) & 3) * 16 + ((word >> 5) & 3) * 4 + ((word >> 7) & 3)];
    EXPECT_NE(decoder, nullptr);
    Vertex v;
    v.w = 5;  // every field is overwritten
    // The same bones pointer can be passed for any word: skinning also needs a weight format and a
    // clear through bit.
    const bool skinning = ((word >> 9) & 3) != 0 && bones != nullptr && !(word & 0x800000);
    // 68 bytes is the largest vertex without morphing: eight float weights (32), float texture
    // coordinates (8), a colour (4), a float normal (12) and a float position (12).
    decoder(memory.raw_pointer(kVerticesAt, 68), 1, layout_for(word, skinning), &v, bones);
    EXPECT_EQ(v.w, 1.0f);
    return v;
}

// Format 3 is float in the weight field (bits 9-10) and in the normal field (bits 5-6), as it is
// in the position field of kFloatPosition.
constexpr std::uint32_t kFloatWeight = 3u << 9;
constexpr std::uint32_t kFloatNormal = 3u << 5;

TEST(FastDecoders, TableHoldsAMemberForEveryFormatWithAPosition) {
    // The position format is the lowest two bits of the index, so every fourth entry is empty: 16
    // of the 64 are null and 48 hold a member.
    for (std::size_t i = 0; i < 64; ++i) EXPECT_EQ(fast_vertex_decoders[i] != nullptr, i % 4 != 0);
}

TEST(FastDecoders, WithoutTheSkinningFlagPositionAndNormalStayAsRead) {
    auto memory = make_memory();
    // One float weight, float normal, float position.
    ByteWriter(*memory, kVerticesAt).f32(0.5f).f32(1).f32(2).f32(3).f32(4).f32(5).f32(6);
    // A bone matrix is twelve floats: three axes of three, then the translation. This one doubles
    // each axis and moves by (1, 1, 1); the remaining seven matrices are zero.
    const float bones[96] = {2, 0, 0, 0, 2, 0, 0, 0, 2, 1, 1, 1};
    const std::uint32_t word = kFloatWeight | kFloatNormal | kFloatPosition;
    // Each pass turns skinning off by a different condition: the plain word has no bones, and the
    // word with the through bit has bones that must be ignored.
    for (const std::uint32_t w : {word, word | 0x800000}) {
        SCOPED_TRACE(w);
        const Vertex v = run_member(*memory, w, w & 0x800000 ? bones : nullptr);
        EXPECT_EQ(v.nx, 1.0f);
        EXPECT_EQ(v.nz, 3.0f);
        EXPECT_EQ(v.x, 4.0f);
        EXPECT_EQ(v.z, 6.0f);
    }
    const Vertex skinned = run_member(*memory, word, bones);
    // The position is doubled, moved by 1 and halved by the weight: (4 * 2 + 1) * 0.5 = 4.5.
    EXPECT_EQ(skinned.x, (4.0f * 2 + 1) * 0.5f);
    // The normal takes no translation: 1 * 2 * 0.5 is 1 again, where adding the translation would
    // give 1.5.
    EXPECT_EQ(skinned.nx, 1.0f);
}

TEST(FastDecoders, EightFloatWeightsUseAllEightMatrices) {
    auto memory = make_memory();
    ByteWriter w(*memory, kVerticesAt);
    for (int j = 0; j < 8; ++j) w.f32(1.0f);
    w.f32(10).f32(0).f32(0);
    float bones[96] = {};
    // Each matrix is an identity that moves x by its own number, so one that is left out or used
    // twice changes the sum.
    for (int j = 0; j < 8; ++j) {
        bones[12 * j] = bones[12 * j + 4] = bones[12 * j + 8] = 1.0f;
        bones[12 * j + 9] = static_cast<float>(j + 1);
    }
    const Vertex v = run_member(*memory, (7u << 14) | kFloatWeight | kFloatPosition, bones);
    // Weights of 1 are not normalised: eight copies of x = 10 make 80, and the moves 1 + 2 + ... +
    // 8 add 36, so x is 116.
    EXPECT_EQ(v.x, 8 * 10.0f + 36.0f);
}

TEST(FastDecoders, ZeroWeightSkipsAMatrixOfInfinities) {
    auto memory = make_memory();
    ByteWriter(*memory, kVerticesAt).f32(0.0f).f32(1.0f).f32(3).f32(4).f32(5).f32(7).f32(8).f32(9);
    float bones[96] = {};
    // Zero times infinity is NaN, which would spread through the whole sum, so the first matrix
    // must be skipped and not merely multiplied by its zero weight. The second is an identity with
    // weight 1 and hands the input back unchanged.
    for (int i = 0; i < 12; ++i) bones[i] = std::numeric_limits<float>::infinity();
    bones[12] = bones[16] = bones[20] = 1.0f;
    const Vertex v =
        run_member(*memory, (1u << 14) | kFloatWeight | kFloatNormal | kFloatPosition, bones);
    EXPECT_EQ(v.x, 7.0f);
    EXPECT_EQ(v.y, 8.0f);
    EXPECT_EQ(v.z, 9.0f);
    EXPECT_EQ(v.nx, 3.0f);
    EXPECT_EQ(v.nz, 5.0f);
}

// Weights that are zero only in part of their bits (-0, a denormal) beside matrices of
// infinities, for every weight count: the fast member must skip or add each one exactly as the
// general decoder does.
TEST(FastDecoders, UnusualFloatWeightsMatchTheGeneralDecoderForEveryCount) {
    const float specials[] = {-0.0f, std::numeric_limits<float>::denorm_min(), 0.0f, -0.5f, 0.5f};
    float bones[96];
    // Odd matrices are all infinity and even ones cycle through 0, 0.25, 0.5, 0.75 and 1, so a
    // weight wrongly skipped or added next to an odd matrix shows in the result.
    for (int i = 0; i < 96; ++i)
        bones[i] = (i / 12) % 2 ? std::numeric_limits<float>::infinity() : 0.25f * (i % 5);
    for (std::uint32_t count = 1; count <= 8; ++count) {
        // Rotating the five specials puts each of them on each weight slot in turn, so even a
        // single weight meets all five.
        for (std::uint32_t shift = 0; shift < 5; ++shift) {
            auto memory = make_memory();
            ByteWriter w(*memory, kVerticesAt);
            for (std::uint32_t j = 0; j < count; ++j) w.f32(specials[(j + shift) % 5]);
            w.f32(1).f32(-2).f32(3).f32(4).f32(5).f32(-6);
            const std::uint32_t word =
                ((count - 1) << 14) | kFloatWeight | kFloatNormal | kFloatPosition;
            // This has to run before the entry is emptied below, because run_member looks up the
            // same table.
            const Vertex fast = run_member(*memory, word, bones);
            // Entry 63, the member run_member has just used. While it is null, decode_vertices has
            // no fast member for this word and falls back to the general decoder.
            auto& entry = fast_vertex_decoders[3 * 16 + 3 * 4 + 3];
            const auto member = entry;
            entry = nullptr;
            std::vector<Vertex> general;
            decode_vertices(*memory, kVerticesAt, word, 1, general, bones);
            // Put back before the ASSERT, which leaves the test on failure and would otherwise
            // leave the table without this member for the tests that follow.
            entry = member;
            ASSERT_EQ(general.size(), 1u);
            // Bytes are compared, not floats: NaN never equals itself, and 0 equals -0, so ==
            // would both reject matching results and hide differing ones.
            EXPECT_EQ(std::memcmp(&fast, general.data(), sizeof(Vertex)), 0)
                << "count " << count << ", shift " << shift;
        }
    }
}

TEST(FastDecoders, NoNormalFormatGivesAZeroSkinnedNormal) {
    auto memory = make_memory();
    ByteWriter(*memory, kVerticesAt).f32(1.0f).f32(1).f32(2).f32(3);
    // No element of the matrix is zero, so a zero normal can only come from a zero input. x uses
    // elements 0, 3, 6 and 9: 1 + 8 + 21 + 10 = 40.
    const float bones[96] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const Vertex v = run_member(*memory, kFloatWeight | kFloatPosition, bones);
    EXPECT_EQ(v.nx, 0.0f);
    EXPECT_EQ(v.ny, 0.0f);
    EXPECT_EQ(v.nz, 0.0f);
    EXPECT_EQ(v.x, ((1.0f * 1 + 4.0f * 2) + 7.0f * 3) + 10.0f);
}

TEST(FastDecoders, AbsentColourIsWhiteAndAbsentTextureCoordinatesAreZero) {
    auto memory = make_memory();
    ByteWriter(*memory, kVerticesAt).u32(0x12345678).f32(1).f32(2).f32(3);
    // Colour formats 0 to 3 hold no colour. The colour is not part of the table index, so the same
    // member serves these words and the 8888 one, and has to tell them apart from the layout.
    for (std::uint32_t color : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(color);
        const Vertex v = run_member(*memory, (color << 2) | kFloatPosition, nullptr);
        EXPECT_EQ(v.color, 0xFFFFFFFFu);
        EXPECT_EQ(v.u, 0.0f);
        EXPECT_EQ(v.v, 0.0f);
    }
    // With the 8888 colour present the same bytes are read as the colour.
    EXPECT_EQ(run_member(*memory, (7u << 2) | kFloatPosition, nullptr).color, 0x12345678u);
}

TEST(FastDecoders, CountZeroWritesNothing) {
    auto memory = make_memory();
    Vertex v;
    v.x = 42;
    // Entry 3 is the member for a float position alone, whose vertex is 12 bytes.
    fast_vertex_decoders[3](memory->raw_pointer(kVerticesAt, 12), 0,
                            layout_for(kFloatPosition, false), &v, nullptr);
    EXPECT_EQ(v.x, 42.0f);
}

// The counters of one word after one decode, as the window report would print them.
std::string counters_of(std::uint32_t word) {
    // The counters are kept for each vertex type word, so a decode of one word leaves the line of
    // another unchanged.
    const auto& s = varnel::gpu::vertex_decode_stats().record(word);
    char line[200];
    std::snprintf(line, sizeof line,
                  "fast=%llu general=%llu morph=%llu pointer=%llu forced=%llu no_position=%llu\n",
                  static_cast<unsigned long long>(s.fast),
                  static_cast<unsigned long long>(s.general),
                  static_cast<unsigned long long>(s.morph_fallback),
                  static_cast<unsigned long long>(s.pointer_fallback),
                  static_cast<unsigned long long>(s.forced_fallback),
                  static_cast<unsigned long long>(s.no_position));
    return line;
}

// Prints its results because the tests run it through child_output and compare the text. Each step
// uses a word of its own, so each line shows exactly one decode.
void decode_dispatch_cases() {
    auto memory = make_memory();
    std::vector<Vertex> out;
    decode_vertices(*memory, kVerticesAt, kFloatPosition, 4, out, nullptr);
    std::printf("plain %s", counters_of(kFloatPosition).c_str());
    // 0x40581 has bit 18 set, which makes its morph count 2; its position is a float as in the
    // plain case.
    decode_vertices(*memory, kVerticesAt, 0x40581, 4, out, nullptr);
    std::printf("morph %s", counters_of(0x40581).c_str());
    // 0x7 has texture coordinates and a colour field but position format 0, so its table entry is
    // null.
    decode_vertices(*memory, kVerticesAt, 0x7, 4, out, nullptr);
    std::printf("no position %s", counters_of(0x7).c_str());
    try {
        // 0x1C0 is a 16-bit normal and a float position, 20 bytes with padding. Three vertices
        // need 60 bytes and only 24 are left before the end of RAM, so no pointer can cover the
        // run. An error from the decode is caught so that the counters still get printed.
        decode_vertices(*memory, kRam + kRamSize - 24, 0x1C0, 3, out, nullptr);
    } catch (const quorvex::Error&) {}
    std::printf("region end %s", counters_of(0x1C0).c_str());
}

TEST(FastDecodeDispatch, StatisticsTellFastRunsFromGeneralOnes) {
    const std::string text =
        child_output("dispatch", {{"SKRQ_TRACE_VERTEX_DECODE", "1"}}, decode_dispatch_cases);
    // Each decode counts once, as fast or as general, and a general one also names its reason.
    EXPECT_EQ(text,
              "plain fast=1 general=0 morph=0 pointer=0 forced=0 no_position=0\n"
              "morph fast=0 general=1 morph=1 pointer=0 forced=0 no_position=0\n"
              "no position fast=0 general=1 morph=0 pointer=0 forced=0 no_position=1\n"
              "region end fast=0 general=1 morph=0 pointer=1 forced=0 no_position=0\n");
}

TEST(FastDecodeDispatch, SwitchedOffFastDecodingCountsAsForced) {
    const std::string text = child_output(
        "dispatch-off", {{"SKRQ_TRACE_VERTEX_DECODE", "1"}, {"SKRQ_NO_FAST_DECODE", "1"}},
        decode_dispatch_cases);
    EXPECT_NE(text.find("plain fast=0 general=1 morph=0 pointer=0 forced=1 no_position=0\n"),
              std::string::npos)
        << text;
}

TEST(FastDecodeCheck, ReportsNoDifferenceOverAHundredThousandRuns) {
    const std::string text = child_output("check", {{"SKRQ_CHECK_DECODE", "1"}}, [] {
        auto memory = make_memory();
        // Positions are written 12 bytes apart but read back 16 apart with a colour in front. The
        // values do not matter here, only that both decoders agree on them.
        write_float_positions(*memory, kVerticesAt, 4);
        std::vector<Vertex> out;
        for (int i = 0; i < 100000; ++i)
            decode_vertices(*memory, kVerticesAt, kFloatPosition | (7u << 2), 4, out, nullptr);
    });
    EXPECT_EQ(text, "[decode-check] 100000 runs compared, 0 differed\n");
}

// Gives x = 12345, while the zeroed memory the test decodes gives x = 0, so each run differs.
void wrong_decoder(const std::uint8_t*, std::uint32_t count, const FastDecodeLayout&, Vertex* out,
                   const float*) {
    for (std::uint32_t i = 0; i < count; ++i) out[i] = Vertex{}, out[i].x = 12345;
}

TEST(FastDecodeCheck, PrintsOnlyTheFirstTwentyDifferingRuns) {
    const std::string text = child_output("check-wrong", {{"SKRQ_CHECK_DECODE", "1"}}, [] {
        // Entry 3 is the one that the word 0x180 selects.
        fast_vertex_decoders[3] = wrong_decoder;
        auto memory = make_memory();
        std::vector<Vertex> out;
        // Thirty runs go past the limit of twenty messages. The limit holds for the printing only:
        // the counter below still reaches 30.
        for (int i = 0; i < 30; ++i) {
            decode_vertices(*memory, kVerticesAt, kFloatPosition, 3, out, nullptr);
            // The records left behind are the general decoder's.
            if (out.size() != 3 || out[0].x != 0.0f) std::printf("fast records kept\n");
        }
        std::printf("differing %llu\n",
                    static_cast<unsigned long long>(varnel::gpu::decode_check_counts().differing));
    });
    EXPECT_EQ(count_of(text, "[decode-check] vertex type 0x180 differs over 3 vertices\n"), 20u);
    EXPECT_EQ(count_of(text, "fast records kept"), 0u);
    EXPECT_NE(text.find("differing 30\n"), std::string::npos) << text;
}

}  // namespace
