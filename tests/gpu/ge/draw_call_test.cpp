// The draw record's defaults and copies.

#include "gpu/ge/draw_call.h"

#include <gtest/gtest.h>

namespace {

using varnel::gpu::DrawCall;

// Pins the values a record has before any command fills it, above all those that are not zero.
TEST(DrawCall, DefaultHoldsTheConsoleDefaults) {
    const DrawCall d;
    EXPECT_EQ(d.viewport.scissor_x1, 0u);
    EXPECT_EQ(d.viewport.scissor_y1, 0u);
    // The second scissor corner is inclusive: 0 to 479 and 0 to 271 cover the full 480 by 272
    // screen.
    EXPECT_EQ(d.viewport.scissor_x2, 479u);
    EXPECT_EQ(d.viewport.scissor_y2, 271u);
    EXPECT_TRUE(d.depth.write);
    EXPECT_EQ(d.depth.range_min, 0);
    EXPECT_EQ(d.depth.range_max, 0xFFFF);
    EXPECT_EQ(d.alpha_test.mask, 255u);
    EXPECT_EQ(d.material_ambient, 0xFFFFFFFFu);
    EXPECT_EQ(d.texture.scale_u, 1.0f);
    EXPECT_EQ(d.texture.scale_v, 1.0f);
    // A whole command word is kept here, not just the argument: 0xC5 in the top byte is the CLUT
    // command's number, with an argument of 0.
    EXPECT_EQ(d.texture.clut_mode, 0xC5000000u);
    EXPECT_EQ(d.lights.specular_power, 1.0f);
    EXPECT_EQ(d.lights.ambient_alpha, 255u);
    for (const auto& light : d.lights.lights) {
        EXPECT_EQ(light.attenuation[0], 1.0f);
        EXPECT_EQ(light.attenuation[1], 0.0f);
        EXPECT_EQ(light.attenuation[2], 0.0f);
    }
    EXPECT_EQ(d.target.stride, 512u);
    EXPECT_EQ(d.target.depth_stride, 512u);
    // The matrices start as all zeros, not as identity, so a draw has to fill them before they can
    // place anything.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(d.world[i], 0.0f);
        EXPECT_EQ(d.view[i], 0.0f);
        EXPECT_EQ(d.projection[i], 0.0f);
        EXPECT_EQ(d.texgen[i], 0.0f);
    }
    // A fresh interpreter counts its generations from 1, so 0 never equals the generation of its
    // first state.
    EXPECT_EQ(d.lighting_generation, 0u);
    EXPECT_EQ(d.material_generation, 0u);
    EXPECT_EQ(d.raw_vertices, nullptr);
    EXPECT_EQ(d.bone_matrices, nullptr);
    const varnel::gpu::Vertex v;
    EXPECT_EQ(v.w, 1.0f);
    EXPECT_EQ(v.color, 0xFFFFFFFFu);
}

// A copied record shares the raw vertex bytes but has its own vertices and indices. Whoever keeps
// a copy must therefore keep the raw memory alive too.
TEST(DrawCall, CopyKeepsTheRawPointerAndOwnsItsVectors) {
    const std::uint8_t bytes[8] = {};
    DrawCall source;
    source.vertices.resize(3);
    source.indices = {0, 1, 2};
    source.raw_vertices = bytes;
    source.raw_count = 1;
    DrawCall copy = source;
    EXPECT_EQ(copy.raw_vertices, bytes);
    EXPECT_EQ(copy.raw_count, 1u);
    ASSERT_EQ(copy.vertices.size(), 3u);
    EXPECT_NE(copy.vertices.data(), source.vertices.data());
    // Changing the source after the copy shows that the vectors are separate: the copy still has
    // three vertices and a first index of 0.
    source.vertices.clear();
    source.indices[0] = 7;
    EXPECT_EQ(copy.vertices.size(), 3u);
    EXPECT_EQ(copy.indices[0], 0);
}

}  // namespace
