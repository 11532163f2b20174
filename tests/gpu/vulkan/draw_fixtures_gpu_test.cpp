// The twenty guest texture fixtures drawn 1:1 through full-size sprites: every sampled texel
// centre shows the texel the graphics engine's decoder gives, however textures are decoded and
// uploaded (the switches are set per executable).
#include "runtime/memory/memory.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"
#include "tests/gpu/vulkan/texture_fixtures.h"

namespace varnel::gpu {
namespace {

// Target address of every draw here, and the key its framebuffer is looked up under.
constexpr std::uint32_t vram = 0x04000000;

TEST(DrawFixtures, EveryFixtureDrawsItsTexels) {
    VulkanRenderer renderer;
    ASSERT_TRUE(test::started(renderer));
    renderer.set_internal_scale(1);
    auto& r = renderer.impl();
    quorvex::GuestMemory memory{32u << 20};
    const auto fixtures = test::write_texture_fixtures(memory);
    ASSERT_EQ(fixtures.size(), 20u);
    for (const auto& f : fixtures) {
        // Textures larger than the screen are cropped to 480 x 272 rather than scaled, so a texel
        // still falls on exactly one pixel.
        const std::uint32_t w = std::min<std::uint32_t>(f.state.width, 480);
        const std::uint32_t h = std::min<std::uint32_t>(f.state.height, 272);
        DrawCall d;
        d.prim = PrimitiveType::sprites;
        d.through = true;
        d.has_vertex_color = true;
        d.target.address = vram;
        d.texture = f.state;
        d.texture.function = 3;  // the texel alone
        Vertex a, b;
        // Vertex a keeps its defaults; b has u equal to x and v equal to y, so the pixel centre at
        // x + 0.5 samples the texel centre at u = x + 0.5.
        b.x = b.u = float(w);
        b.y = b.v = float(h);
        d.vertices = {a, b};
        d.count = 2;
        renderer.submit(d, memory);
        test::end_frame(r);
        // The GPU has to be done with the frame before its target is read back.
        vkDeviceWaitIdle(r.core.device());
        const auto pixels = r.fbs.read_image(r.core, r.fbs.targets().at(vram));
        ASSERT_EQ(pixels.size(), 480u * 272u);
        std::uint32_t wrong = 0;
        for (std::uint32_t y = 0; y < h; y += 3) {
            for (std::uint32_t x = 0; x < w; x += 5) {
                // The expected texels are laid out by the full texture width, not the cropped w;
                // the target's rows are 480 long.
                const std::uint32_t want = f.texels[std::size_t(y) * f.state.width + x];
                const std::uint32_t got = pixels[std::size_t(y) * 480 + x];
                for (int c = 0; c < 4; ++c) {
                    const int dw = int((want >> (8 * c)) & 0xFF), dg = int((got >> (8 * c)) & 0xFF);
                    // A channel may be off by one, which leaves room for rounding.
                    if (std::abs(dw - dg) > 1) {
                        if (++wrong <= 3) {
                            ADD_FAILURE() << f.name << " at " << x << "," << y << ": got 0x"
                                          << std::hex << got << " want 0x" << want;
                        }
                        // One bad channel is enough: leaving here counts a pixel once in wrong,
                        // while messages stop after the third.
                        break;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << f.name;
    }
    vkDeviceWaitIdle(r.core.device());
    renderer.shutdown();
}

}  // namespace
}  // namespace varnel::gpu
