// Raw guest vertices decoded by the vertex program against the same vertices decoded on the host:
// every vertex-type combination must render alike.
#include <cstring>

#include "gpu/ge/vertex_decode.h"
#include "gpu/vulkan/draw_submit.h"
#include "runtime/memory/memory.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;

using test::vram;
constexpr std::uint32_t vertex_address = 0x08900000;
constexpr std::uint32_t texture_address = 0x08800000;

// Bytes per component: codes 1 and 2 are their own size, code 3 is a 4-byte float and code 0 means
// the component is absent.
std::uint32_t size_of(std::uint32_t code) { return code == 3 ? 4 : code; }

// Writes one component of `code` at `at`: unsigned or signed fixed point, or a float.
void put(quorvex::GuestMemory& m, std::uint32_t at, std::uint32_t code, float value) {
    // The value passes through the signed type first, because converting a negative float straight
    // to an unsigned type is undefined. For code 1, -0.75 becomes -95 and is stored as 0xA1.
    if (code == 1) m.store8(at, std::uint8_t(std::int8_t(value * 127.0f)));
    if (code == 2) m.store16(at, std::uint16_t(std::int16_t(value * 32767.0f)));
    if (code == 3) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        m.store32(at, bits);
    }
}

// Four vertices of a quad strip of the given vertex type; answers the stride.
std::uint32_t write_quad(quorvex::GuestMemory& m, std::uint32_t type) {
    // Offsets and stride come from the decoder's own layout, while the fields are unpacked here:
    // texture in bits 0-1, colour 2-4, normal 5-6, position 7-8, weight 9-10 and the weight count
    // less one in 14-16.
    const VertexFormat f = vertex_format(type);
    const std::uint32_t tex = type & 3, color = (type >> 2) & 7, normal = (type >> 5) & 3;
    const std::uint32_t position = (type >> 7) & 3, weight = (type >> 9) & 3;
    const std::uint32_t weights = ((type >> 14) & 7) + 1;
    const float corners[4][2] = {
        {-0.75f, -0.75f}, {0.75f, -0.75f}, {-0.75f, 0.75f}, {0.75f, 0.75f}};
    const std::uint32_t colors[4] = {0xFF2040E0, 0x80E04020, 0xFF40E020, 0x20C0C0C0};
    for (std::uint32_t i = 0; i < 4; ++i) {
        const std::uint32_t base = vertex_address + i * std::uint32_t(f.stride);
        // Weight code 0 skips the loop, although the count is still at least one.
        for (std::uint32_t w = 0; w < weights && weight; ++w) {
            // Each vertex leans on a different bone, so a mixed-up weight order would show. With
            // four weights, vertex 1 gets 0.0625, 0.75, 0.0625, 0.0625. The sum stays below one,
            // so a decoder that normalised the weights would differ too.
            const float k = (w == i % weights) ? 0.75f : 0.25f / float(weights);
            // Weights are unsigned with 1.0 at 128 or 32768, unlike the signed scale in put():
            // 0.75 is stored as 96 or 24576.
            if (weight == 1) m.store8(base + f.weight_offset + w, std::uint8_t(k * 128.0f));
            if (weight == 2) m.store16(base + f.weight_offset + 2 * w, std::uint16_t(k * 32768.0f));
            if (weight == 3) put(m, base + f.weight_offset + 4 * w, 3, k);
        }
        if (tex) {
            // Over the four vertices u runs from 0.1 to 0.7 and v from 0.7 down to 0.25, inside
            // the range that the unsigned fixed-point forms can hold.
            const float u = 0.1f + 0.2f * float(i), v = 0.7f - 0.15f * float(i);
            const std::uint32_t s = size_of(tex);
            if (tex == 3) {
                put(m, base + f.uv_offset, 3, u);
                put(m, base + f.uv_offset + s, 3, v);
            } else if (tex == 1) {
                m.store8(base + f.uv_offset, std::uint8_t(u * 128.0f));
                m.store8(base + f.uv_offset + 1, std::uint8_t(v * 128.0f));
            } else {
                m.store16(base + f.uv_offset, std::uint16_t(u * 32768.0f));
                m.store16(base + f.uv_offset + 2, std::uint16_t(v * 32768.0f));
            }
        }
        if (color == 7) m.store32(base + f.color_offset, colors[i]);
        if (color >= 4 && color <= 6) {
            // The product wraps at 32 bits and its upper half is stored. Any pattern serves for
            // the three 16-bit formats, since both decoders read the same bytes.
            m.store16(base + f.color_offset, std::uint16_t(colors[i] * 2654435761u >> 16));
        }
        if (normal) {
            const std::uint32_t s = size_of(normal);
            // The normal tilts left or right with the corner but faces mostly along z, towards the
            // light set up in draw_of(), so lighting varies across the quad without going dark.
            put(m, base + f.normal_offset, normal, 0.3f * corners[i][0]);
            put(m, base + f.normal_offset + s, normal, 0.2f);
            put(m, base + f.normal_offset + 2 * s, normal, 0.9f);
        }
        const std::uint32_t s = size_of(position);
        put(m, base + f.position_offset, position, corners[i][0]);
        put(m, base + f.position_offset + s, position, corners[i][1]);
        put(m, base + f.position_offset + 2 * s, position, 0.25f);
    }
    return std::uint32_t(f.stride);
}

class GpuDecode : public test::RendererTest {
protected:
    // Scale 1 gives one pixel for each guest pixel, which indices such as 136 * 480 + 240 depend
    // on.
    GpuDecode() : RendererTest(1) {}
    void SetUp() override {
        RendererTest::SetUp();
        // A fatal assertion in the base SetUp() leaves only that function, so without this check
        // the lines below would use a renderer that was not set up.
        if (HasFatalFailure()) return;
        // Both renders of a type must sample the finished texture; one decoded in the background
        // could be ready for the second picture and not for the first.
        r().texcache.decode_synchronously(true);
        for (std::uint32_t i = 0; i < 64; ++i)
            memory.store32(texture_address + 4 * i, 0xFF000000u | (i * 0x030507u));
        // Each matrix is 12 floats, three columns and a translation. Bone 0 is the identity and
        // bone 7 scales by 0.65 and shifts by (0.14, -0.07), so picking the wrong bone moves the
        // quad.
        for (int b = 0; b < 8; ++b) {
            float* bone = bones + 12 * b;
            bone[0] = bone[4] = bone[8] = 1.0f - 0.05f * float(b);
            bone[9] = 0.02f * float(b);
            bone[10] = -0.01f * float(b);
        }
    }
    // Rewrites the quad at the one shared guest address and decodes it on the host in either mode;
    // `raw` adds a pointer to the guest bytes. A test that edits those bytes afterwards has to
    // decode d.vertices again, or the two forms no longer agree.
    DrawCall draw_of(std::uint32_t type, bool raw) {
        const std::uint32_t stride = write_quad(memory, type);
        DrawCall d;
        d.prim = PrimitiveType::triangle_strip;
        d.target.address = vram;
        d.depth.write = false;
        d.vertex_type = type;
        d.vertex_address = vertex_address;
        d.count = 4;
        d.has_vertex_color = ((type >> 2) & 7) != 0;
        d.material_ambient = 0xFF80C0FF;
        // Entries 0, 5, 10 and 15 are the diagonal, so all three matrices are the identity and
        // positions are already clip coordinates.
        for (int i = 0; i < 16; ++i) d.world[i] = d.view[i] = d.projection[i] = i % 5 == 0;
        const bool skinned = ((type >> 9) & 3) != 0;
        d.bone_matrices = skinned ? bones : nullptr;
        decode_vertices(memory, vertex_address, type, 4, d.vertices, skinned ? bones : nullptr);
        if ((type >> 5) & 3) {
            d.lighting = true;
            d.lighting_generation = 1;
            d.lights.ambient_color = 0x202020;
            d.lights.material_update = 7;  // lit by the vertex colour, so that it counts
            d.lights.material_diffuse = 0xFFFFFF;
            d.lights.lights[0].enabled = true;
            d.lights.lights[0].position[2] = 1;
            d.lights.lights[0].diffuse = 0xFFFFFF;
        }
        if (type & 3) {
            d.texture.enabled = true;
            d.texture.address = texture_address;
            d.texture.width = d.texture.height = 8;
            d.texture.buffer_width = 8;
            d.texture.format = 3;
        }
        if (raw) {
            d.raw_vertices = memory.raw_pointer(vertex_address, 4 * stride);
            d.raw_count = 4;
            d.raw_stride = stride;
        }
        return d;
    }
    // Covers the 480 x 272 screen with a black sprite before the draw. Whatever the previous type
    // left is gone, and any other colour at the centre must come from `draw`.
    std::vector<std::uint32_t> render(const DrawCall& draw) {
        DrawCall background;
        background.prim = PrimitiveType::sprites;
        background.through = true;
        background.has_vertex_color = true;
        background.target.address = vram;
        Vertex a, b;
        a.color = b.color = 0xFF000000;
        b.x = 480;
        b.y = 272;
        background.vertices = {a, b};
        background.count = 2;
        renderer.submit(background, memory);
        renderer.submit(draw, memory);
        return finish();
    }

    float bones[96] = {};
};

TEST_F(GpuDecode, EveryVertexTypeRendersAsTheHostDecodes) {
    ASSERT_TRUE(r().core.vertex_buffer_storage()) << "the device cannot read vertices as storage";
    std::vector<std::uint32_t> types;
    // 4 texture, 5 colour and 3 position codes make 60 types. The normal's code follows from the
    // position's (1 to 2, 2 to 3, 3 to 1), so the two never have the same size and their alignment
    // is exercised.
    for (std::uint32_t tex = 0; tex < 4; ++tex)
        for (std::uint32_t color : {0u, 4u, 5u, 6u, 7u})
            for (std::uint32_t position = 1; position < 4; ++position)
                types.push_back(tex | color << 2 | (1 + position % 3) << 5 | position << 7);
    // Another 24 types pair each weight format with one to eight weights, on 8888 colours, 16-bit
    // normals and float positions.
    for (std::uint32_t weight = 1; weight < 4; ++weight)
        for (std::uint32_t count = 0; count < 8; ++count)
            types.push_back(weight << 9 | count << 14 | 7 << 2 | 2 << 5 | 3 << 7);
    types.push_back(3 << 7);  // position only
    for (std::uint32_t type : types) {
        const auto host = render(draw_of(type, false));
        const auto raw = render(draw_of(type, true));
        ASSERT_EQ(host.size(), raw.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < host.size(); ++i) {
            // A pixel counts once, at its first channel that is off by more than 1; smaller steps
            // are rounding.
            for (int c = 0; c < 4; ++c) {
                const int a = int((host[i] >> (8 * c)) & 0xFF), b = int((raw[i] >> (8 * c)) & 0xFF);
                if (std::abs(a - b) > 1) {
                    ++differing;
                    break;
                }
            }
        }
        // Edges may fall on either side of a pixel centre by rounding.
        EXPECT_LT(differing, 480u) << "vertex type 0x" << std::hex << type;
        // Two black pictures would also agree, so the centre pixel has to show that the quad was
        // drawn.
        EXPECT_NE(host[136 * 480 + 240], 0xFF000000u)
            << "nothing drawn, type 0x" << std::hex << type;
    }
}

TEST_F(GpuDecode, FourFourFourFourColourUnpacksToSeventeenths) {
    ASSERT_TRUE(r().core.vertex_buffer_storage());
    const std::uint32_t type = 6 << 2 | 3 << 7;
    DrawCall d = draw_of(type, true);
    // 0x8421 holds red 1, green 2, blue 4 and alpha 8 from the low nibble up. Times 17 they become
    // 0x11, 0x22, 0x44 and 0x88. All four corners get the same colour, so interpolation leaves the
    // centre unchanged.
    for (std::uint32_t i = 0; i < 4; ++i) memory.store16(vertex_address + i * d.raw_stride, 0x8421);
    // The host's vertices still hold the colours from before the overwrite, so they are decoded
    // anew.
    d.vertices.clear();
    decode_vertices(memory, vertex_address, type, 4, d.vertices, nullptr);
    EXPECT_EQ(d.vertices[0].color, 0x88442211u);
    const auto pixels = render(d);
    const std::uint32_t p = pixels[136 * 480 + 240];
    EXPECT_EQ(p & 0xFF, 17u);
    EXPECT_EQ((p >> 8) & 0xFF, 34u);
    EXPECT_EQ((p >> 16) & 0xFF, 68u);
}

TEST_F(GpuDecode, ZeroWeightsLeaveTheOrigin) {
    ASSERT_TRUE(r().core.vertex_buffer_storage());
    const std::uint32_t type = 1 << 9 | 7 << 14 | 3 << 7;  // eight 8-bit weights
    DrawCall d = draw_of(type, true);
    // The weights come first in this vertex type, so clearing bytes 0 to 7 leaves the float
    // position intact. The blended result is still zero, as each bone's share is multiplied by
    // nothing.
    for (std::uint32_t i = 0; i < 4; ++i)
        for (std::uint32_t w = 0; w < 8; ++w)
            memory.store8(vertex_address + i * d.raw_stride + w, 0);
    d.vertices.clear();
    decode_vertices(memory, vertex_address, type, 4, d.vertices, bones);
    EXPECT_EQ(d.vertices[0].x, 0.0f);
    // Every vertex at the origin: a degenerate quad draws nothing.
    const auto pixels = render(d);
    // Alpha is masked off; what remains must be the black background.
    EXPECT_EQ(pixels[136 * 480 + 240] & 0xFFFFFF, 0u);
}

#if defined(SKRQ_CASE_CHECK_GPU) || defined(SKRQ_CASE_CHECK_DIRECT)
// 300 frames of draws of several vertex types under the self-checks: none may differ.
TEST_F(GpuDecode, ThreeHundredCheckedFramesDifferNowhere) {
    ASSERT_TRUE(r().core.vertex_buffer_storage());
#ifdef SKRQ_CASE_CHECK_GPU
    // The comparison has to be switched on before the first draw, and the draws are raw so that
    // the vertex program decodes them.
    ASSERT_TRUE(renderer.check_gpu_decode()) << "the device has no room for the check output";
    const bool raw = true;
#else
    const bool raw = false;
#endif
    const std::uint32_t types[] = {3 << 7, 7 << 2 | 2 << 5 | 3 << 7, 1 | 6 << 2 | 1 << 7,
                                   2 | 4 << 2 | 3 << 5 | 2 << 7,
                                   1 << 9 | 3 << 14 | 5 << 2 | 2 << 5 | 3 << 7};
    // The five types take turns, 60 frames each, so consecutive frames differ in stride and
    // layout.
    for (std::uint32_t frame = 0; frame < 300; ++frame) {
        const DrawCall d = draw_of(types[frame % std::size(types)], raw);
        renderer.submit(d, memory);
        test::end_frame(r());
    }
    // The slots compare when they are reused.
    for (int i = 0; i < 2; ++i) {
        renderer.begin_frame();
        test::end_frame(r());
    }
    vkDeviceWaitIdle(r().core.device());
#ifdef SKRQ_CASE_CHECK_GPU
    // The lower bound matters as much as the zero below: with nothing compared, nothing could
    // differ.
    EXPECT_GE(r().draw_rec.check_tally().draws, 300u);
    EXPECT_GT(r().draw_rec.check_tally().vertices, 0u);
    EXPECT_EQ(r().draw_rec.check_tally().differed, 0u);
#else
    EXPECT_GE(r().draw_rec.direct_compared(), 300u);
    EXPECT_EQ(r().draw_rec.direct_differed(), 0u);
#endif
}
#endif

}  // namespace
}  // namespace varnel::gpu
