// Draw submission on lavapipe at internal scale 1 (a 480 x 272 target): golden colours of simple
// geometry worked out by hand, and the merging, splitting, pass and failure rules.
#include <cmath>
#include <cstring>

#include "gpu/vulkan/draw_submit.h"
#include "gpu/vulkan/perf_state.h"
#include "runtime/memory/memory.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"

namespace varnel::gpu {
namespace {

using test::vram;

// Builds a vertex from what these tests vary; texture coordinates and normal keep the defaults of
// Vertex, and callers that need them set them afterwards. The depth z is in guest units for
// through draws (0 to 65535) and in object space for transformed ones.
Vertex vertex(float x, float y, float z = 0, std::uint32_t color = 0xFFFFFFFF) {
    Vertex v;
    v.x = x;
    v.y = y;
    v.z = z;
    v.color = color;
    return v;
}

// A through-mode sprite over the whole screen.
DrawCall through_quad(std::uint32_t color, float z = 0) {
    DrawCall d = test::screen_draw(PrimitiveType::sprites,
                                   {vertex(0, 0, z, color), vertex(480, 272, z, color)});
    d.through = true;
    d.has_vertex_color = true;
    return d;
}

// A transformed quad covering clip space (-1..1) at depth 0.5 facing +z, lit or not.
DrawCall transform_quad(std::uint32_t color) {
    std::vector<Vertex> vertices;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (const auto& c : corners) {
        Vertex v = vertex(c[0], c[1], 0, color);
        // A unit normal along +z makes n.l equal to the z part of a unit vector towards the light,
        // which the lighting tests work out by hand.
        v.nz = 1;
        vertices.push_back(v);
    }
    DrawCall d = test::screen_draw(PrimitiveType::triangle_strip, std::move(vertices));
    d.has_vertex_color = true;
    return d;
}

// Red is the lowest byte: for 0xFF3366CC channel 0 is 0xCC, 1 is 0x66, 2 is 0x33 and 3, the alpha,
// is 0xFF.
std::uint8_t channel(std::uint32_t pixel, int c) { return (pixel >> (8 * c)) & 0xFF; }

// Fixture at internal scale 1, which the index arithmetic of the tests rests on: pixel (x, y) is
// at y * 480 + x.
class Draws : public test::RendererTest {
protected:
    Draws() : RendererTest(1) {}
    // Draws a black background then `draw`, and reads the target.
    std::vector<std::uint32_t> render(const DrawCall& draw) {
        // The black layer gives a known result where the draw leaves nothing: a rejected or unlit
        // pixel reads 0, not what an earlier case drew.
        renderer.submit(through_quad(0xFF000000), memory);
        renderer.submit(draw, memory);
        return finish();
    }
    // Compares the three colour channels and leaves alpha out. The tolerance of 1.01 steps allows
    // for rounding: a wanted 0.5 is 127.5, so 127 and 128 pass and 126 does not.
    static void expect_color(std::uint32_t pixel, float r, float g, float b, const char* what) {
        const float want[3] = {r, g, b};
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(channel(pixel, c), want[c] * 255.0f, 1.01f) << what << " channel " << c;
        }
    }
};

TEST_F(Draws, ThroughQuadFillsTheTarget) {
    renderer.submit(through_quad(0xFF3366CC), memory);
    const auto pixels = finish();
    ASSERT_EQ(pixels.size(), 480u * 272u);
    for (std::size_t at : {std::size_t(0), std::size_t(479), std::size_t(271 * 480),
                           pixels.size() - 1, std::size_t(136 * 480 + 240)}) {
        EXPECT_EQ(pixels[at] & 0xFFFFFF, 0x3366CCu) << at;
    }
}

// Depth is written by clear sprites (through draws have no depth test); a transformed quad at
// depth 0.998 with the test "less" then shows where the stored depth is 1.
TEST_F(Draws, ThroughCornerLandsBottomRightAtDepthOne) {
    // 65535 is the top of the guest depth range and 70000 lies above it; both have to be stored as
    // depth 1, so the second case asks for clamping.
    for (float z : {65535.0f, 70000.0f}) {
        // Sets depth 0 over the whole screen. Flag 4 leaves the colour alone, so the black
        // background survives and the probe alone can turn pixels white.
        DrawCall zero = through_quad(0);
        zero.clear_mode = true;
        zero.clear_flags = 4;  // depth only
        renderer.submit(through_quad(0xFF000000), memory);
        renderer.submit(zero, memory);
        DrawCall corner = zero;
        corner.vertices = {vertex(470, 262, z), vertex(480, 272, z)};
        renderer.submit(corner, memory);
        DrawCall probe = transform_quad(0xFFFFFFFF);
        // Clip z 0.996 becomes depth (0.996 + 1) / 2 = 0.998: less than a stored 1, not less than
        // a stored 0.
        for (Vertex& v : probe.vertices) v.z = 0.996f;
        probe.depth = {true, false, 4, 0, 0xFFFF};
        renderer.submit(probe, memory);
        const auto pixels = finish();
        EXPECT_EQ(pixels[271 * 480 + 479] & 0xFFFFFF, 0xFFFFFFu) << z;
        // One pixel outside the corner sprite diagonally, where the depth is still 0 and the probe
        // must fail.
        EXPECT_EQ(pixels[261 * 480 + 469] & 0xFFFFFF, 0u) << z;
        EXPECT_EQ(pixels[136 * 480 + 240] & 0xFFFFFF, 0u) << z;
    }
}

TEST_F(Draws, DirectionalLightFacingAndAtSixtyDegrees) {
    struct Case {
        const char* name;
        // Unit vector towards the light. The second, 60 degrees off the normal, has length
        // sqrt(0.75 + 0.25) = 1 and z 0.5, so the quad is half lit.
        float direction[3];
        float expected;
    } cases[] = {{"facing", {0, 0, 1}, 1.0f}, {"n.l 0.5", {0.8660254f, 0, 0.5f}, 0.5f}};
    for (const Case& c : cases) {
        DrawCall d = transform_quad(0xFFFFFFFF);
        d.has_vertex_color = false;
        d.lighting = true;
        d.lighting_generation = 1;
        d.lights.material_diffuse = 0xFFFFFF;
        d.lights.lights[0].enabled = true;
        d.lights.lights[0].type = 0;
        std::copy_n(c.direction, 3, d.lights.lights[0].position);
        d.lights.lights[0].diffuse = 0xFFFFFF;
        const auto pixels = render(d);
        expect_color(pixels[136 * 480 + 240], c.expected, c.expected, c.expected, c.name);
        renderer.begin_frame();
    }
}

TEST_F(Draws, PointAndSpotLights) {
    DrawCall d = transform_quad(0xFFFFFFFF);
    d.has_vertex_color = false;
    d.lighting = true;
    d.lighting_generation = 1;
    d.lights.material_diffuse = 0xFFFFFF;
    LightState& light = d.lights.lights[0];
    light.enabled = true;
    light.type = 1;
    // Every corner is 2 away (d^2 = 1 + 1 + 2), so attenuation 0.5 d gives scale 1 and the
    // colour is n.l = sqrt(2) / 2 everywhere.
    light.position[2] = std::sqrt(2.0f);
    // The light is sqrt(2) from the centre of the quad but 2 from its corners. Lit per pixel, the
    // centre would have n.l 1 and scale 1 / 0.707, full red; the expected 0.707 shows that the
    // corners are lit and the colour interpolated between them.
    light.attenuation[0] = 0;
    light.attenuation[1] = 0.5f;
    light.diffuse = 0x0000FF;
    auto pixels = render(d);
    expect_color(pixels[136 * 480 + 240], 0.70710678f, 0, 0, "point");
    renderer.begin_frame();
    light.type = 2;
    light.direction[2] = -1;   // pointing at the quad
    light.spot_cutoff = 0.5f;  // the corners are 45 degrees off the axis: cos 0.707
    // Exponent 1 multiplies by the cosine once: n.l 0.707 times 0.707 gives 0.5. The cosine is
    // above the cutoff, so the corners count as inside the cone.
    light.spot_exponent = 1;
    // The lights are uploaded once per generation, so a changed light needs a new number; with the
    // old one the draw could be lit by the previous values.
    d.lighting_generation = 2;
    pixels = render(d);
    expect_color(pixels[136 * 480 + 240], 0.5f, 0, 0, "spot hits");
    renderer.begin_frame();
    light.direction[2] = 1;  // pointing away: the cone misses
    // Full white ambient is added and black is still expected: outside its cone the light gives
    // nothing, ambient included.
    light.ambient = 0xFFFFFF;
    d.lighting_generation = 3;
    pixels = render(d);
    expect_color(pixels[136 * 480 + 240], 0, 0, 0, "spot misses");
}

TEST_F(Draws, FogMixesTowardsTheFogColour) {
    DrawCall d = transform_quad(0xFFFFFFFF);
    d.fog.enabled = true;
    d.fog.color = 0x0000FF;
    d.fog.far = 0.5f;  // view z 0: (0 + 0.5) x 1 = half fog
    d.fog.distance = 1;
    d.lighting_generation = 1;
    const auto pixels = render(d);
    // Half of the white quad and half of the red fog: red 0.5 + 0.5 = 1, green and blue 0.5 + 0 =
    // 0.5.
    expect_color(pixels[136 * 480 + 240], 1, 0.5f, 0.5f, "fog");
}

TEST_F(Draws, AlphaTestCodesAtReference128) {
    struct Case {
        // What the codes compare, alpha against the reference 128: 0 never passes, 1 always, 2
        // equal, 3 not equal, 4 less, 5 less or equal, 6 greater, 7 greater or equal. Codes 2 to 7
        // are each tried with one alpha that passes and one that fails.
        std::uint32_t function;
        std::uint32_t alpha;
        bool passes;
    } cases[] = {{0, 255, false}, {1, 0, true},    {2, 128, true}, {2, 125, false},
                 {3, 128, false}, {3, 100, true},  {4, 100, true}, {4, 128, false},
                 {5, 128, true},  {5, 129, false}, {6, 129, true}, {6, 128, false},
                 {7, 128, true},  {7, 125, false}};
    for (const Case& c : cases) {
        // Alpha goes in the top byte. Blending is off, so a pixel that passes is fully white even
        // at alpha 0.
        DrawCall d = through_quad((c.alpha << 24) | 0xFFFFFF);
        d.alpha_test = {true, c.function, 128, 255};
        const auto pixels = render(d);
        EXPECT_EQ(pixels[136 * 480 + 240] & 0xFFFFFF, c.passes ? 0xFFFFFFu : 0u)
            << "function " << c.function << " alpha " << c.alpha;
        renderer.begin_frame();
    }
}

TEST_F(Draws, ADisabledLightAddsNothing) {
    DrawCall d = transform_quad(0xFFFFFFFF);
    d.has_vertex_color = false;
    d.lighting = true;
    d.lighting_generation = 1;
    d.lights.material_diffuse = 0xFFFFFF;
    // Light 2 faces the quad with white diffuse and would light it fully; its enabled flag is all
    // that keeps the result black.
    d.lights.lights[2].enabled = false;
    d.lights.lights[2].position[2] = 1;
    d.lights.lights[2].diffuse = 0xFFFFFF;
    const auto pixels = render(d);
    expect_color(pixels[136 * 480 + 240], 0, 0, 0, "disabled light");
}

// An 8 x 8 texture of one texel colour in guest memory, drawn through a full-screen sprite.
class TexturedDraws : public Draws {
protected:
    // Fills the 64 texels, 4 bytes each, before the draw is made, then stretches the 8 x 8 texture
    // over the screen. Through-mode coordinates count texels, so the far corner has u and v 8
    // where a transformed draw would have 1.
    DrawCall textured(std::uint32_t texel, std::uint32_t color, std::uint32_t function,
                      std::uint32_t texture_address = 0x08800000) {
        for (std::uint32_t i = 0; i < 64; ++i) memory.store32(texture_address + 4 * i, texel);
        DrawCall d = through_quad(color);
        d.texture.enabled = true;
        d.texture.address = texture_address;
        d.texture.width = d.texture.height = 8;
        d.texture.buffer_width = 8;
        d.texture.format = 3;
        d.texture.function = function;
        d.vertices[1].u = 8;
        d.vertices[1].v = 8;
        return d;
    }
};

TEST_F(TexturedDraws, TextureFunctions) {
    // Decoding has to be done by the time of the draw, since each result is read back at once.
    r().texcache.decode_synchronously(true);
    // Vertex colour (0.251, 0.502, 0.753, 1); texel (1, 0, 0.502, 0.502).
    const std::uint32_t color = 0xFFC08040, texel = 0x808000FF;
    const float c[3] = {0x40 / 255.0f, 0x80 / 255.0f, 0xC0 / 255.0f};
    const float t[4] = {1, 0, 0x80 / 255.0f, 0x80 / 255.0f};
    struct Case {
        // 0 multiplies vertex colour and texel, 1 moves from the vertex colour to the texel by the
        // texel's alpha, and 3 takes the texel alone. For function 1 red is 0.251 + (1 - 0.251) x
        // 0.502 = 0.627.
        std::uint32_t function;
        float expected[3];
    } cases[] = {
        {0, {c[0] * t[0], c[1] * t[1], c[2] * t[2]}},
        {1,
         {c[0] + (t[0] - c[0]) * t[3], c[1] + (t[1] - c[1]) * t[3], c[2] + (t[2] - c[2]) * t[3]}},
        {2,
         {c[0] + (t[0] - c[0]) * t[0], c[1] + (t[1] - c[1]) * t[1], c[2] + (t[2] - c[2]) * t[2]}},
        {3, {t[0], t[1], t[2]}},
        {4, {t[0], t[1], t[2]}},
    };
    for (const Case& k : cases) {
        const auto pixels = render(textured(texel, color, k.function));
        expect_color(pixels[136 * 480 + 240], k.expected[0], k.expected[1], k.expected[2],
                     ("function " + std::to_string(k.function)).c_str());
    }
    // Another address keeps the white texels apart from the texture already drawn from 0x08800000.
    const auto pixels = render(textured(0xFFFFFFFF, color, 2, 0x08801000));
    expect_color(pixels[136 * 480 + 240], 1, 1, 1, "blend with a white texel");
}

TEST_F(TexturedDraws, ClampFlagsKeepTheCoordinateInsideTheTexture) {
    r().texcache.decode_synchronously(true);
    // Columns 0-3 red, 4-7 blue; u runs 0..2 across the screen, so x 288 samples u 1.2.
    const std::uint32_t address = 0x08802000;
    for (std::uint32_t i = 0; i < 64; ++i) {
        memory.store32(address + 4 * i, (i % 8) < 4 ? 0xFF0000FFu : 0xFFFF0000u);
    }
    for (std::uint32_t wrap : {0u, 1u}) {
        DrawCall d = transform_quad(0xFFFFFFFF);
        d.texture.enabled = true;
        d.texture.address = address;
        d.texture.width = d.texture.height = 8;
        d.texture.buffer_width = 8;
        d.texture.format = 3;
        d.texture.function = 3;
        d.texture.wrap_u = d.texture.wrap_v = wrap;  // flags 1 repeat, 7 clamp
        for (Vertex& v : d.vertices) {
            // x -1..1 becomes u 0..2, two texture widths. At u 1.2 repeating gives 0.2, column 1
            // and red; clamping stays at column 7 and blue.
            v.u = v.x + 1;
            v.v = 0.5f;
        }
        const auto pixels = render(d);
        const std::uint32_t p = pixels[136 * 480 + 288] & 0xFFFFFF;
        EXPECT_EQ(p, wrap ? 0xFF0000u : 0x0000FFu) << "wrap " << wrap;
    }
}

// Fill mode on a 960 x 408 target squeezes x by 0.75 about the centre: a sprite over guest x
// 0..100 lands on 60..135 (target 120..270), its scissor with it; a 480-wide background stays.
TEST_F(Draws, FillSqueezeKeepsNarrowDrawsInShape) {
    r().win.set_aspect(settings::Aspect::fill);
    // The guest screen is 480 / 272 = 1.765 wide for its height and this target 960 / 408 = 2.353,
    // hence the squeeze of 1.765 / 2.353 = 0.75.
    r().resize_targets({960, 408});
    ASSERT_EQ(r().fbs.render_extent(), (Extent{960, 408}));
    r().present_state.note_flip(vram);
    struct Case {
        std::uint32_t scissor_x2;
        // The right edge is at (240 + (100 - 240) x 0.75) x 2 = 270. The columns straddle the edge
        // and leave the edge column itself unchecked. first_black holds a background column, which
        // is red here.
        int last_white, first_black;                // target columns
    } cases[] = {{479, 269, 271}, {49, 194, 196}};  // scissor x 50 -> 97.5 -> 195
    for (const Case& c : cases) {
        DrawCall hud = through_quad(0xFFFFFFFF);
        hud.vertices[1].x = 100;
        // The bound is inclusive, so 49 cuts the sprite at x 50. Left unsqueezed, the scissor
        // would end at column 100, left of the whole sprite.
        hud.viewport.scissor_x2 = c.scissor_x2;
        renderer.submit(through_quad(0xFF0000FF), memory);
        renderer.submit(hud, memory);
        const auto pixels = finish();
        ASSERT_EQ(pixels.size(), 960u * 408u);
        const std::size_t row = 204 * 960;
        for (int x : {0, 118, c.first_black, 959}) {
            EXPECT_EQ(pixels[row + x] & 0xFFFFFF, 0x0000FFu) << "background at " << x;
        }
        for (int x : {121, c.last_white}) {
            EXPECT_EQ(pixels[row + x] & 0xFFFFFF, 0xFFFFFFu) << "squeezed sprite at " << x;
        }
    }
}

// While in-between frames are shown, every 16th draw polls the pacing with the time and no
// flags; draws that draw nothing count, draws outside those times do not.
TEST_F(Draws, PacingPolledEverySixteenthDrawWhileInBetweenFramesAreShown) {
    bool between = true;
    std::vector<std::int64_t> polls;
    r().present_state.set_pacing_hooks(
        [&] { return between; },
        [&](std::int64_t now, bool count_render_time, bool unbudgeted) {
            EXPECT_FALSE(count_render_time);
            EXPECT_FALSE(unbudgeted);
            polls.push_back(now);
            return false;
        });
    DrawCall empty = through_quad(0);
    empty.vertices.clear();
    // Every second draw is empty yet counts. The 16th polls, and the count is left at 31, one
    // short of the next poll.
    for (int i = 0; i < 31; ++i) renderer.submit(i % 2 ? empty : through_quad(0xFF000000), memory);
    EXPECT_EQ(polls.size(), 1u);
    between = false;
    // Counted, these 40 would bring the total to 71 and poll at 32, 48 and 64.
    for (int i = 0; i < 40; ++i) renderer.submit(through_quad(0xFF000000), memory);
    EXPECT_EQ(polls.size(), 1u);
    between = true;
    renderer.submit(empty, memory);  // the 32nd while shown
    ASSERT_EQ(polls.size(), 2u);
    EXPECT_GT(polls[0], 0);
    EXPECT_GE(polls[1], polls[0]);
    finish();
}

TEST_F(Draws, MergedDirectDrawsRebaseTheSecond) {
    renderer.begin_frame();
    renderer.submit(through_quad(0xFF000000), memory);
    auto strip_of = [](std::uint32_t n) {
        DrawCall d = transform_quad(0xFF00FF00);
        // Repeats the last corner until there are n vertices. The extra triangles have no area,
        // which does not matter here: counts and indices are checked, not pixels.
        d.vertices.resize(n, d.vertices.back());
        d.prim = PrimitiveType::triangles;
        d.count = n;
        return d;
    };
    const std::uint32_t before = perf::detail::frame.recorded_draws;
    renderer.submit(strip_of(99), memory);  // 33 triangles of 99 vertices
    renderer.submit(strip_of(198), memory);
    DrawGroup& g = r().draw_rec.submission().group;
    ASSERT_TRUE(g.open);
    EXPECT_EQ(g.draw_count, 2u);
    EXPECT_EQ(g.index_count, 99u + 198u);
    // index_start is a byte offset into the mapped buffer, so it is added before the cast to
    // 16-bit indices.
    const auto* indices = reinterpret_cast<const std::uint16_t*>(
        static_cast<const std::uint8_t*>(r().bufs.index_buffer().mapped) + g.index_start);
    EXPECT_EQ(indices[99], 99);  // the second draw's first index, rebased
    EXPECT_EQ(perf::detail::frame.recorded_draws - before, 0u);
    // Closing the group records it: two submitted draws become one recorded draw.
    r().draw_rec.flush_group(r().frames_ring.commands(), r().bufs);
    EXPECT_EQ(perf::detail::frame.recorded_draws - before, 1u);
    finish();
}

TEST_F(Draws, AGroupHoldsAtMost65536Vertices) {
    renderer.submit(through_quad(0xFF000000), memory);
    DrawCall big = transform_quad(0xFF00FF00);
    big.prim = PrimitiveType::triangles;
    // Two of these make 60000 vertices, under 65536; the third starts a group of its own, which is
    // why the count falls back to 1.
    big.vertices.resize(30000, big.vertices.back());
    big.count = 30000;
    renderer.submit(big, memory);
    renderer.submit(big, memory);
    EXPECT_EQ(r().draw_rec.submission().group.draw_count, 2u);
    renderer.submit(big, memory);  // 90000 vertices would not fit 16-bit indices
    EXPECT_EQ(r().draw_rec.submission().group.draw_count, 1u);
    finish();
}

TEST_F(Draws, TextureChangeAndNewFramebufferSplit) {
    renderer.submit(through_quad(0xFF000000), memory);
    DrawCall a = transform_quad(0xFFFFFFFF);
    renderer.submit(a, memory);
    // The start of the open group's indices identifies it: a different value after the next draw
    // means that a new group was begun.
    const std::uint32_t group_start = std::uint32_t(r().draw_rec.submission().group.index_start);
    DrawCall b = a;
    b.texture.enabled = true;
    b.texture.address = 0x08800000;
    b.texture.width = b.texture.height = 8;
    b.texture.buffer_width = 8;
    b.texture.format = 3;
    renderer.submit(b, memory);
    EXPECT_NE(r().draw_rec.submission().group.index_start, group_start);
    EXPECT_EQ(r().draw_rec.submission().group.draw_count, 1u);
    DrawCall c = a;
    c.target.address = 0x04088000;
    renderer.submit(c, memory);
    EXPECT_EQ(r().fbs.pass_address(), 0x04088000u);
    finish();
}

TEST_F(Draws, FullScreenClearSpriteSkipsLoading) {
    DrawCall clear = through_quad(0);
    clear.clear_mode = true;
    struct Case {
        // Clear flags: 1 colour, 2 alpha, 4 depth. In load, 1 means the old colour need not be
        // loaded and 2 the same for depth. Colour is skipped just when alpha is cleared with it:
        // flags 5 give 2, because the old alpha must survive.
        std::uint32_t flags, load;
    } cases[] = {{7, 3}, {5, 2}, {4, 2}, {3, 1}, {1, 0}};
    for (const Case& c : cases) {
        clear.clear_flags = c.flags;
        EXPECT_EQ(pass_load_flags(clear), c.load) << c.flags;
    }
    clear.clear_flags = 7;
    DrawCall small = clear;
    // Ten columns stay uncovered and keep their old contents, so nothing may be skipped.
    small.vertices[1].x = 470;
    EXPECT_EQ(pass_load_flags(small), 0u);
    DrawCall not_clear = clear;
    not_clear.clear_mode = false;
    EXPECT_EQ(pass_load_flags(not_clear), 0u);
}

TEST_F(Draws, HookReplacesADrawAndTheObserverSeesEach) {
    std::vector<std::uint32_t> seen;
    renderer.set_draw_observer(
        [&](const DrawCall& d, const quorvex::GuestMemory&) {
            seen.push_back(d.vertices[0].color);
        },
        false);
    int hook_calls = 0;
    // Swaps the white draw for three others; returning true makes them take its place. They do not
    // go through the hook again (one call), while the observer and the count see the three and not
    // the original.
    r().draw_rec.submission().hook = [&](const DrawCall&, const quorvex::GuestMemory&,
                                         std::vector<DrawCall>& out) {
        ++hook_calls;
        for (std::uint32_t color : {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u}) {
            out.push_back(through_quad(color));
        }
        return true;
    };
    const std::uint64_t before = renderer.draws_submitted();
    renderer.submit(through_quad(0xFFFFFFFF), memory);
    EXPECT_EQ(hook_calls, 1);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{0xFF0000FF, 0xFF00FF00, 0xFFFF0000}));
    EXPECT_EQ(renderer.draws_submitted() - before, 3u);
    r().draw_rec.submission().hook = nullptr;
    const auto pixels = finish();
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0xFF0000u);  // the last replacement wins
}

TEST_F(Draws, FullArenaReportsAtOneAnd601) {
    renderer.submit(through_quad(0xFF000000), memory);
    ::testing::internal::CaptureStdout();
    const VkDeviceSize saved = r().bufs.vertex_offset();
    for (int i = 0; i < 601; ++i) {
        // Moves the write position to the end, so no vertex fits. Done before each draw, so that
        // all 601 are refused.
        r().bufs.use_vertices_to(r().bufs.vertex_limit());  // the arena is full
        renderer.submit(through_quad(0xFFFFFFFF), memory);
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "[render] a frame ran out of vertex space; the draws past it are not drawn (1 so "
              "far)\n[render] a frame ran out of vertex space; the draws past it are not drawn "
              "(601 so far)\n");
    // Gives back the space before the frame ends; the background is all that was drawn, so the
    // pixel is black.
    r().bufs.use_vertices_to(saved);
    auto pixels = finish();
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0u);
    renderer.submit(through_quad(0xFF00FF00), memory);  // the next frame draws
    pixels = finish();
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0x00FF00u);
}

TEST_F(Draws, FailedPipelineDropsTheDrawAndTheNextRetries) {
    renderer.submit(through_quad(0xFF000000), memory);
    // Makes the next pipeline creation fail, once.
    r().draw_rec.submission().failing_pipelines = 1;
    const std::uint64_t before = renderer.draws_submitted();
    DrawCall d = through_quad(0xFF0000FF);
    d.blend.enabled = true;  // a key not made yet
    renderer.submit(d, memory);
    EXPECT_EQ(renderer.draws_submitted(), before);
    // The failure is not remembered for the key: the same draw tried again gets its pipeline and
    // is counted.
    renderer.submit(d, memory);
    EXPECT_EQ(renderer.draws_submitted(), before + 1);
    finish();
}

}  // namespace
}  // namespace varnel::gpu
