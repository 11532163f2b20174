// Pipeline keys, blend constants, viewport, scissor, push constants and the uniform-block cache.

#include "gpu/vulkan/draw_state.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace varnel::gpu {
namespace {

void identity(float* m) {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Identity matrices and otherwise the defaults of DrawCall, so each test changes just the state it
// checks.
DrawCall plain_draw() {
    DrawCall draw;
    draw.prim = PrimitiveType::triangles;
    identity(draw.world);
    identity(draw.view);
    identity(draw.projection);
    return draw;
}

#ifdef SKRQ_CASE_NO_DEPTH
// Built on its own with SKRQ_CASE_NO_DEPTH, in place of the tests below. Ordinary draws lose their
// depth test, but a clear keeps it, since Vulkan writes depth only while the test is enabled.
TEST(PipelineKey, NoDepthKeepsTheClearsTest) {
    DrawCall draw = plain_draw();
    draw.depth.test = true;
    EXPECT_FALSE(pipeline_key_for(draw).depth_test);
    draw.clear_mode = true;
    EXPECT_TRUE(pipeline_key_for(draw).depth_test);
}
#else
// Both guest factors are 10, a fixed colour each, but Vulkan has a single blend constant. A white
// fixed colour becomes factor 16 and a black one 17, which frees the constant for the other; when
// b is the complement of a (0x404040 and 0xBFBFBF) the destination becomes 18, one minus the
// constant. With two unrelated colours both factors use the constant, which holds a.
TEST(PipelineKey, FixedColoursBecomeConstantFactors) {
    struct Case {
        std::uint32_t fix_a, fix_b, src, dst;
        float constant;
    } cases[] = {
        {0x404040, 0xBFBFBF, 10, 18, 0x40 / 255.0f}, {0xFFFFFF, 0x202020, 16, 10, 0x20 / 255.0f},
        {0x000000, 0x303030, 17, 10, 0x30 / 255.0f}, {0x101010, 0xFFFFFF, 10, 16, 0x10 / 255.0f},
        {0x101010, 0x202020, 10, 10, 0x10 / 255.0f},
    };
    for (const Case& c : cases) {
        DrawCall draw = plain_draw();
        draw.blend = {true, 10, 10, 0, c.fix_a, c.fix_b};
        const PipelineKey key = pipeline_key_for(draw);
        EXPECT_EQ(key.src_factor, c.src) << std::hex << c.fix_a;
        EXPECT_EQ(key.dst_factor, c.dst) << std::hex << c.fix_a;
        const auto constants = blend_constants(key, draw);
        EXPECT_NEAR(constants[0], c.constant, 1e-6);
        EXPECT_NEAR(constants[2], c.constant, 1e-6);
        EXPECT_EQ(constants[3], 1.0f);
    }
}

TEST(PipelineKey, ClearTakesItsMaskAndDepthFromTheFlags) {
    DrawCall draw = plain_draw();
    draw.clear_mode = true;
    draw.clear_flags = 5;
    draw.blend.enabled = true;
    draw.cull = true;
    // Test and write are both off in the draw: a clear with the depth flag has to turn them on by
    // itself. Function 1 then lets every fragment through.
    draw.depth.test = false;
    draw.depth.write = false;
    const PipelineKey key = pipeline_key_for(draw);
    // Flags 5 are colour (1) and depth (4): mask 7 is red, green and blue without alpha. Flag 2 is
    // alpha alone, mask 8.
    EXPECT_EQ(key.color_mask, 7u);
    EXPECT_TRUE(key.depth_write);
    EXPECT_TRUE(key.depth_test);
    EXPECT_EQ(key.depth_func, 1u);
    EXPECT_FALSE(key.blend);
    EXPECT_FALSE(key.cull);
    draw.clear_flags = 2;
    EXPECT_EQ(pipeline_key_for(draw).color_mask, 8u);
    EXPECT_FALSE(pipeline_key_for(draw).depth_write);
}

TEST(PipelineKey, AlphaVariantForEveryEnabledTestButAlways) {
    DrawCall draw = plain_draw();
    draw.alpha_test.enabled = true;
    for (std::uint32_t function = 0; function < 8; ++function) {
        draw.alpha_test.function = function;
        // Function 1 always passes, so it needs no test in the shader; the other seven do.
        EXPECT_EQ(pipeline_key_for(draw).alpha_test, function != 1) << function;
    }
    draw.alpha_test.enabled = false;
    draw.alpha_test.function = 0;
    EXPECT_FALSE(pipeline_key_for(draw).alpha_test);
}

TEST(PipelineKey, ThroughModeAndSpritesLoseDepthTestAndCulling) {
    DrawCall draw = plain_draw();
    draw.depth.test = true;
    draw.cull = true;
    EXPECT_TRUE(pipeline_key_for(draw).depth_test);
    EXPECT_TRUE(pipeline_key_for(draw).cull);
    // Sprites drop culling; it is through mode, set next, that drops the depth test.
    draw.prim = PrimitiveType::sprites;
    EXPECT_FALSE(pipeline_key_for(draw).cull);
    draw.through = true;
    EXPECT_FALSE(pipeline_key_for(draw).depth_test);
    draw.raw_vertices = reinterpret_cast<const std::uint8_t*>(&draw);
    EXPECT_TRUE(pipeline_key_for(draw).direct_vertices);
}

TEST(Viewport, GuestViewportScalesToTheTarget) {
    DrawCall draw = plain_draw();
    draw.viewport.scale_x = 240;
    draw.viewport.scale_y = -136;
    draw.viewport.scale_z = 32767.5f;
    draw.viewport.center_x = 2048;
    draw.viewport.center_y = 2048;
    draw.viewport.center_z = 32767.5f;
    draw.viewport.offset_x = 1808;
    draw.viewport.offset_y = 1912;
    // In x the centre is 2048 - 1808 = 240 and the half width 240, so 0..480 guest pixels become
    // 0..960. In y the centre is 136 and the scale -136: the viewport starts at 272, or 544 on the
    // target, and runs upwards with height -544.
    Viewport v = viewport_for(draw, 960, 544);
    EXPECT_FLOAT_EQ(v.x, 0);
    EXPECT_FLOAT_EQ(v.y, 544);
    EXPECT_FLOAT_EQ(v.width, 960);
    EXPECT_FLOAT_EQ(v.height, -544);
    EXPECT_FLOAT_EQ(v.min_depth, 0);
    EXPECT_FLOAT_EQ(v.max_depth, 1);
    draw.through = true;
    v = viewport_for(draw, 960, 544);
    EXPECT_FLOAT_EQ(v.y, 0);
    EXPECT_FLOAT_EQ(v.height, 544);
}

TEST(Scissor, ScaledClampedAndSqueezed) {
    ViewportState state;
    Scissor s = scissor_for(state, 960, 544, nullptr);
    EXPECT_EQ(s.x, 0);
    EXPECT_EQ(s.y, 0);
    EXPECT_EQ(s.width, 960u);
    EXPECT_EQ(s.height, 544u);
    state.scissor_x1 = 600;  // past the screen: an empty rectangle at the edge
    state.scissor_x2 = 10;
    s = scissor_for(state, 480, 272, nullptr);
    // x1 clamps to 479, the last column, and x2 lies left of it; the width still comes out as 1.
    EXPECT_EQ(s.x, 479);
    EXPECT_EQ(s.width, 1u);
    ViewportState hud;
    hud.scissor_x2 = 99;
    // The squeeze is 0.75 about x 240: the left edge 0 goes to 60 and the right edge 100 to 135,
    // which at scale 2 are 120 and 270.
    const Squeeze squeeze = fill_squeeze(960, 408);
    s = scissor_for(hud, 960, 408, &squeeze);
    EXPECT_EQ(s.x, 120);  // x 60 of the guest screen
    EXPECT_EQ(s.width, 150u);
}

TEST(PushConstants, RowVectorTransformAndViewDepthRow) {
    DrawCall draw = plain_draw();
    draw.world[12] = 5;  // translate x by 5
    draw.world[14] = 3;
    draw.view[14] = -10;
    draw.projection[0] = 2;
    const PushBlock p = push_constants(draw, draw_switches(draw));
    // (1, 0, 0, 1) -> world (6, 0, 3) -> view z -7 -> projection x 12.
    const float point[4] = {1, 0, 0, 1};
    float clip[4] = {};
    for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 4; ++k) clip[j] += point[k] * p[k * 4 + j];
    }
    EXPECT_FLOAT_EQ(clip[0], 12);
    EXPECT_FLOAT_EQ(clip[2], -7);
    EXPECT_FLOAT_EQ(p[28], 0);
    EXPECT_FLOAT_EQ(p[30], 1);
    // p[28..31] yields view z when dotted with an object-space point: for (1, 0, 0, 1) that is 3 -
    // 10 = -7.
    EXPECT_FLOAT_EQ(p[31], -7);
    EXPECT_FLOAT_EQ(p[16], 480);
    EXPECT_FLOAT_EQ(p[17], 272);
}

TEST(PushConstants, ThroughTextureScaleAndClearZeroesTextureAndAlpha) {
    DrawCall draw = plain_draw();
    draw.through = true;
    draw.texture.enabled = true;
    draw.texture.width = 64;
    draw.texture.height = 32;
    draw.texture.scale_u = 3;
    draw.texture.wrap_u = 1;
    draw.texture.function = 2;
    draw.alpha_test = {true, 4, 128, 255};
    PushBlock p = push_constants(draw, draw_switches(draw));
    // Through coordinates are in texels, so the scale is 1 over the texture size and the draw's
    // own scale_u of 3 must not show up.
    EXPECT_FLOAT_EQ(p[24], 1.0f / 64);
    EXPECT_FLOAT_EQ(p[25], 1.0f / 32);
    EXPECT_FLOAT_EQ(p[26], 0);
    // The function is passed as function + 1, since 0 means no texture, as the clear below
    // expects.
    EXPECT_FLOAT_EQ(p[20], 3);
    EXPECT_FLOAT_EQ(p[21], 2);
    EXPECT_FLOAT_EQ(p[22], 128);
    EXPECT_FLOAT_EQ(p[23], 4);
    EXPECT_FLOAT_EQ(p[18], 1);
    draw.clear_mode = true;
    p = push_constants(draw, draw_switches(draw));
    for (int i = 20; i < 23; ++i) EXPECT_EQ(p[i], 0.0f) << i;
    EXPECT_EQ(p[23], 1.0f);  // always
}

TEST(UniformBlocks, LightsOncePerGenerationUntilForgotten) {
    UniformCache cache;
    int writes = 0;
    for (int draw = 0; draw < 2; ++draw) writes += cache.lights_needed(7);
    EXPECT_EQ(writes, 1);
    writes = 0;
    cache.lights_needed(7);
    // After forget() generation 7 counts as unwritten again, though nothing about the lights
    // changed; 7 and then 8 make two writes.
    cache.forget();  // a read-back in between
    writes += cache.lights_needed(7);
    writes += cache.lights_needed(8);
    EXPECT_EQ(writes, 2);
    ObjectBlock object{};
    // The object block has no generation: it is compared by content and written when a value
    // differs.
    EXPECT_TRUE(cache.object_needed(object));
    EXPECT_FALSE(cache.object_needed(object));
    object[0] = 1;
    EXPECT_TRUE(cache.object_needed(object));
}

TEST(UniformBlocks, LayoutOfLightsMaterialAndObject) {
    DrawCall draw = plain_draw();
    draw.lighting = true;
    draw.lights.ambient_color = 0x0000FF;
    draw.lights.ambient_alpha = 51;
    draw.lights.lights[1].enabled = true;
    draw.lights.lights[1].type = 2;
    draw.lights.lights[1].kind = 1;
    draw.lights.lights[1].attenuation[1] = 0.5f;
    draw.lights.lights[1].diffuse = 0x00FF00;
    draw.material_ambient = 0x80FFFFFF;
    const LightsBlock lights = lights_block(draw);
    EXPECT_FLOAT_EQ(lights[0], 1);
    EXPECT_FLOAT_EQ(lights[3], 0.2f);
    // Per-light arrays hold four floats per light, so light 1 starts 4 past the base of each
    // array: 12 + 7 is its fourth component.
    EXPECT_FLOAT_EQ(lights[12 + 7], 1);     // light 1 enabled
    EXPECT_FLOAT_EQ(lights[28 + 7], 2);     // type
    EXPECT_FLOAT_EQ(lights[44 + 5], 0.5f);  // linear attenuation
    EXPECT_FLOAT_EQ(lights[44 + 7], 1);     // components
    EXPECT_FLOAT_EQ(lights[92 + 5], 1);     // diffuse green
    const MaterialBlock material = material_block(draw);
    EXPECT_NEAR(material[1][3], 128 / 255.0f, 1e-6);
    const ObjectBlock object = object_block(draw, material);
    EXPECT_EQ(object[0], 1);
    EXPECT_EQ(object[16], 1);
    // The material follows at 20 in the object block: 7 is row 1, component 3, the ambient alpha
    // from the top byte 0x80.
    EXPECT_NEAR(object[20 + 7], 128 / 255.0f, 1e-6);
}

#endif

}  // namespace
}  // namespace varnel::gpu
