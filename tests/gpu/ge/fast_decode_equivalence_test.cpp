// Every fast decoder against the general decoder over random vertices, through the check mode
// (the executable runs with SKRQ_CHECK_DECODE set, and is also built with SKRQ_NO_SIMD_SKINNING
// and for a CPU with fused multiply-add).

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "gpu/ge/vertex_decode.h"
#include "profile/env.h"
#include "tests/gpu/ge/ge_builder.h"

namespace {

using namespace ge_test;
using varnel::gpu::decode_check_counts;
using varnel::gpu::decode_vertices;
using varnel::gpu::Vertex;

// Random words, with any word that would be a float of exponent 0xFF (infinity or NaN), or one
// large enough to overflow while skinning, given a small exponent instead. Every float of a
// vertex lies on a 4-byte boundary, so this keeps all of them finite.
std::uint32_t finite_word(std::mt19937& rng) {
    std::uint32_t w = rng();
    const std::uint32_t exponent = (w >> 23) & 0xFF;
    if (exponent > 127 + 40) w = (w & 0x807FFFFFu) | ((exponent % 150) << 23);
    return w;
}

TEST(FastDecodeEquivalence, EveryMemberMatchesTheGeneralDecoderByteForByte) {
    ASSERT_TRUE(varnel::env_set("CHECK_DECODE")) << "this test runs in check mode";
    auto memory = make_memory();
    std::mt19937 rng(20261219);
    float bones[96];
    std::uint64_t runs = 0;
    std::vector<Vertex> out;
    for (std::uint32_t weight = 0; weight < 4; ++weight)
        for (std::uint32_t normal = 0; normal < 4; ++normal)
            for (std::uint32_t position = 1; position < 4; ++position)
                for (std::uint32_t uv = 0; uv < 4; ++uv)
                    for (std::uint32_t color = 0; color < 8; ++color)
                        for (std::uint32_t weights = 1; weights <= 8; ++weights)
                            for (std::uint32_t through = 0; through < 2; ++through)
                                for (bool with_bones : {false, true}) {
                                    const std::uint32_t word =
                                        uv | (color << 2) | (normal << 5) | (position << 7) |
                                        (weight << 9) | ((weights - 1) << 14) | (through << 23);
                                    const std::uint32_t count = 1 + rng() % 6;
                                    for (std::uint32_t i = 0; i < count * 68 / 4; ++i)
                                        memory->store32(kVerticesAt + 4 * i, finite_word(rng));
                                    for (float& b : bones) {
                                        const std::uint32_t w = finite_word(rng);
                                        std::memcpy(&b, &w, 4);
                                    }
                                    decode_vertices(*memory, kVerticesAt, word, count, out,
                                                    with_bones ? bones : nullptr);
                                    ASSERT_EQ(out.size(), count);
                                    ++runs;
                                    ASSERT_EQ(decode_check_counts().differing, 0u)
                                        << "vertex type 0x" << std::hex << word;
                                }
    // Every run went through a fast member as well as the general decoder.
    EXPECT_EQ(decode_check_counts().compared, runs);
    EXPECT_EQ(runs, 48u * 4 * 8 * 8 * 2 * 2);
}

}  // namespace
