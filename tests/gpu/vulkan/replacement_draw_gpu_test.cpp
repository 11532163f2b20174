// Replacements through the draw path on lavapipe: a pack folder replaces a guest texture, and a
// 2 x 1 black-and-white replacement stretched over the screen shows how it is sampled; the pack's
// font image patches the game's font texture.
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "gpu/texpack/png_codec.h"
#include "gpu/texpack/texture_pack_key.h"
#include "runtime/memory/memory.h"
#include "settings/settings.h"
#include "tests/gpu/texpack/texpack_support.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"

namespace varnel::gpu {
namespace {

namespace fs = std::filesystem;
using Impl = VulkanRenderer::Impl;

constexpr std::uint32_t vram = 0x04000000;
constexpr std::uint32_t guest_texture = 0x08800000;
constexpr std::uint32_t font_texture = 0x040CC000;

std::string png_bytes(const std::vector<std::uint32_t>& texels, std::uint32_t w, std::uint32_t h) {
    const auto png = encode_png(reinterpret_cast<const std::uint8_t*>(texels.data()), w, h);
    return std::string(reinterpret_cast<const char*>(png.data()), png.size());
}

Vertex corner(float x, float y, float u, float v) {
    Vertex c;
    c.x = x;
    c.y = y;
    c.u = u;
    c.v = v;
    return c;
}

// A through sprite over the whole 480 x 272 target showing `texture` as it is (function 3).
DrawCall screen_sprite(const TextureState& texture) {
    DrawCall d;
    d.prim = PrimitiveType::sprites;
    d.through = true;
    d.has_vertex_color = true;
    d.target.address = vram;
    d.depth.write = false;
    d.texture = texture;
    d.texture.enabled = true;
    d.texture.function = 3;
    d.vertices = {corner(0, 0, 0, 0), corner(480, 272, texture.width, texture.height)};
    d.count = 2;
    for (float* m : {d.world, d.view, d.projection})
        for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    return d;
}

std::uint8_t red(std::uint32_t pixel) { return pixel & 0xFF; }

class ReplacementDraws : public ::testing::Test {
protected:
    void SetUp() override {
        // An 8 x 8 blue guest texture.
        texture.address = guest_texture;
        texture.width = texture.height = 8;
        texture.buffer_width = 8;
        texture.format = 3;
        for (std::uint32_t i = 0; i < 64; ++i) memory.store32(guest_texture + 4 * i, 0xFFFF0000u);
    }
    void TearDown() override {
        stop();
        settings::current().texture_pack_folder.clear();
        VulkanRenderer::set_font_pack_source({});
    }
    Impl& r() { return renderer->impl(); }

    // The key under which the pack names the guest texture.
    std::string key() const {
        TextureDescription d;
        d.address = texture.address;
        d.buffer_width = texture.buffer_width;
        d.width = texture.width;
        d.height = texture.height;
        d.format = texture.format;
        TexturePackOptions options;
        options.ignore_address = true;
        TexturePackKey k;
        HashedSize hashed;
        EXPECT_TRUE(compute_texture_pack_key(memory, d, 0, options, k, hashed));
        return format_texture_pack_key(k);
    }

    // A renderer of its own over a pack that replaces the blue texture with the 2 x 1 image.
    void start(const std::string& filtering) {
        stop();
        folder.write("bw.png", png_bytes({0xFF000000u, 0xFFFFFFFFu}, 2, 1));
        folder.write("textures.ini", "[options]\nhash = xxh64\nignoreAddress = true\n[hashes]\n" +
                                         key() + " = bw.png\n" + filtering);
        settings::current().texture_pack_folder = folder.path().string();
        renderer = std::make_unique<VulkanRenderer>();
        ASSERT_TRUE(test::started(*renderer));
        renderer->set_internal_scale(1);
        ASSERT_TRUE(r().texcache.loaded_pack());
    }
    void stop() {
        if (!renderer) return;
        if (r().frames_ring.in_frame()) test::end_frame(r());
        vkDeviceWaitIdle(r().core.device());
        renderer->shutdown();
        renderer.reset();
    }

    // Draws the sprite frame after frame until its replacement is on the GPU, then reads the
    // target of one more frame.
    std::vector<std::uint32_t> draw_replaced() {
        test::keep_until([&] { return r().texcache.replacements().resident_count() != 0; },
                         [&] {
                             renderer->submit(screen_sprite(texture), memory);
                             test::end_frame(r());
                             if (r().texcache.replacements().resident_count() == 0)
                                 std::this_thread::sleep_for(std::chrono::milliseconds(5));
                         });
        EXPECT_EQ(r().texcache.replacements().resident_count(), 1u);
        renderer->submit(screen_sprite(texture), memory);
        test::end_frame(r());
        vkDeviceWaitIdle(r().core.device());
        return r().fbs.read_image(r().core, r().fbs.targets().at(vram));
    }

    texpack_test::TempFolder folder;
    quorvex::GuestMemory memory{32u << 20};
    std::unique_ptr<VulkanRenderer> renderer;
    TextureState texture;
};

// u runs 0..1 over the two texels: x 240 lies halfway between their centres, x 180 a quarter
// of the way from black and x 300 three quarters.
TEST_F(ReplacementDraws, MagnifiedReplacementIsSmoothUnlessSharpOrNearest) {
    struct Case {
        const char* name;
        bool nearest_entry;
        bool sharp;
        int at_180, at_240, at_300;  // red channel; -1: black or white, either
    };
    const Case cases[] = {
        {"smooth", false, false, 64, 128, 191},
        {"sharp", false, true, 0, -1, 255},
        {"nearest entry", true, false, 0, -1, 255},
        {"nearest entry, sharp", true, true, 0, -1, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.nearest_entry ? "[filtering]\n" + key() + " = nearest\n" : "");
        if (c.sharp) renderer->set_sharp_textures(true);
        const auto pixels = draw_replaced();
        ASSERT_EQ(pixels.size(), 480u * 272u);
        const std::uint32_t row = 136 * 480;
        const int expected[3] = {c.at_180, c.at_240, c.at_300};
        const std::uint32_t xs[3] = {180, 240, 300};
        for (int i = 0; i < 3; ++i) {
            const int got = red(pixels[row + xs[i]]);
            if (expected[i] < 0)
                EXPECT_TRUE(got == 0 || got == 255) << xs[i] << ": " << got;
            else
                EXPECT_NEAR(got, expected[i], 2) << xs[i];
        }
        // Never the guest texture's blue.
        EXPECT_EQ(pixels[row + 240] >> 16 & 0xFF, pixels[row + 240] & 0xFF);
    }
}

// The game's 256 x 256 CLUT4 font texture at 0x040CC000: glyph cells the pack's font image
// marks show the image, the others the game's own texels.
TEST_F(ReplacementDraws, FontImagePatchesTheMarkedGlyphCells) {
    std::vector<std::uint32_t> font(256 * 256, 0);
    for (std::uint32_t y = 0; y < 22; ++y)
        for (std::uint32_t x = 0; x < 20; ++x) font[y * 256 + x] = 0xFF00FF00u;  // cell 0 green
    texpack_test::TempFolder fonts;
    fonts.write("font.png", png_bytes(font, 256, 256));
    const fs::path font_folder = fonts.path();
    VulkanRenderer::set_font_pack_source(
        [font_folder] { return std::vector<fs::path>{font_folder}; });

    start("");
    ASSERT_TRUE(r().texcache.font_cells().test(0));
    EXPECT_EQ(r().texcache.font_cells().count(), 1u);

    // Every texel index 1, and palette entry 1 red.
    for (std::uint32_t i = 0; i < 256 * 256 / 2; i += 4)
        memory.store32(font_texture + i, 0x11111111);
    const std::uint32_t clut = 0x08900000;
    memory.store32(clut + 4, 0xFF0000FFu);
    texture.address = font_texture;
    texture.width = texture.height = 256;
    texture.buffer_width = 256;
    texture.format = 4;
    texture.clut_address = clut;
    texture.clut_format = 3;
    texture.clut_mask = 0xFF;

    r().texcache.decode_synchronously(true);
    renderer->set_sharp_textures(true);
    renderer->submit(screen_sprite(texture), memory);
    test::end_frame(r());
    vkDeviceWaitIdle(r().core.device());
    const auto pixels = r().fbs.read_image(r().core, r().fbs.targets().at(vram));
    ASSERT_EQ(pixels.size(), 480u * 272u);
    // Pixel (18, 11) samples texel (9, 10), in cell 0; pixel (56, 11) texel (30, 10), in cell 1.
    EXPECT_EQ(pixels[11 * 480 + 18] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(pixels[11 * 480 + 56] & 0xFFFFFF, 0x0000FFu);
}

}  // namespace
}  // namespace varnel::gpu
