// A replaced button glyph drawn by the renderer on lavapipe: the sprite draw of the game's glyph
// goes through the profile's draw hook, its replacement is submitted in its place, and the
// target shows the key cap's face and shadow where the atlas texels would have been.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "game/controller_prompts.h"
#include "game/draw_hook.h"
#include "game/native_prompts.h"
#include "gpu/vulkan/draw_submit.h"
#include "runtime/memory/memory.h"
#include "settings/settings.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"

namespace {

using namespace varnel::gpu;
namespace cp = varnel::tq::controller_prompts;

constexpr std::uint32_t kVram = 0x04000000;
constexpr std::uint32_t kAtlas = 0x08900000;
constexpr std::uint16_t kWidth = 128, kHeight = 32;
constexpr std::uint32_t kAtlasColour = 0xFF00FF00;  // opaque green texels

Vertex corner(float x, float y, float u, float v) {
    Vertex c;
    c.x = x;
    c.y = y;
    c.u = u;
    c.v = v;
    return c;
}

TEST(PromptRender, ReplacedGlyphShowsTheKeyCap) {
    quorvex::GuestMemory memory{32u << 20};
    std::vector<std::uint32_t> texels(kWidth * kHeight);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        texels[i] = (i * 7 % 5) < 2 ? kAtlasColour : 0x00000000;
        memory.store32(kAtlas + static_cast<std::uint32_t>(4 * i), texels[i]);
    }
    cp::set_atlas_fingerprints({cp::alpha_mask_hash(texels, kWidth, 0, 0), 1});
    cp::set_pad_type_source([] { return std::nullopt; });
    varnel::settings::current()
        .key_bindings[static_cast<std::size_t>(varnel::input::Action::cross)] = {20, 0};  // Q
    cp::enable_native(true);

    // The game's "cross" glyph, 48 pixels square at (100, 100).
    DrawCall glyph;
    glyph.prim = PrimitiveType::sprites;
    glyph.through = true;
    glyph.has_vertex_color = true;
    glyph.target.address = kVram;
    glyph.target.format = 3;  // 8888
    glyph.depth.write = false;
    glyph.texture.enabled = true;
    glyph.texture.address = kAtlas;
    glyph.texture.width = kWidth;
    glyph.texture.height = kHeight;
    glyph.texture.buffer_width = kWidth;
    glyph.texture.format = 3;
    glyph.texture.function = 3;
    glyph.vertices = {corner(100, 100, 16, 0), corner(148, 148, 32, 16)};
    glyph.count = 2;
    for (float* m : {glyph.world, glyph.view, glyph.projection})
        for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;

    std::vector<DrawCall> replacements;
    ASSERT_TRUE(varnel::tq::observe_draw(glyph, memory, replacements));
    ASSERT_EQ(replacements.size(), 1u);
    cp::set_atlas_fingerprints({cp::alpha_mask_hash(texels, kWidth, 0, 0), 1});

    auto renderer = std::make_unique<VulkanRenderer>();
    bool ok = false;
    std::string error;
    test::initialize_captured(*renderer, ok, error);
    ASSERT_TRUE(ok) << error;
    renderer->set_internal_scale(1);
    auto& r = renderer->impl();
    // The renderer offers the game's draw to the profile's hook and submits what replaces it.
    r.draw_rec.submission().hook = varnel::tq::observe_draw;
    renderer->submit(glyph, memory);
    test::end_frame(r);
    r.draw_rec.submission().hook = {};
    vkDeviceWaitIdle(r.core.device());
    const std::vector<std::uint32_t> pixels = r.fbs.read_image(r.core, r.fbs.targets().at(kVram));
    ASSERT_EQ(pixels.size(), 480u * 272u);
    const auto at = [&](int x, int y) { return pixels[y * 480 + x] & 0xFFFFFF; };

    // Inset 2.4 and edge 1.94 of a 43.2-pixel inner box: the face starts near (104.4, 104.4),
    // the shadow shows along the bottom right.
    EXPECT_EQ(at(106, 110), 0xF1F3F2u) << std::hex << at(106, 110);  // the face
    EXPECT_EQ(at(144, 144), 0x151A1Du) << std::hex << at(144, 144);  // the shadow
    EXPECT_EQ(at(102, 124), 0x848E94u) << std::hex << at(102, 124);  // the rim
    // Somewhere on the label, the dark key text.
    bool text = false;
    for (int y = 104; y < 146 && !text; ++y)
        for (int x = 104; x < 146 && !text; ++x) text = at(x, y) == 0x212A2F;
    EXPECT_TRUE(text);
    // Nothing of the atlas' green anywhere.
    for (int y = 96; y < 152; ++y)
        for (int x = 96; x < 152; ++x)
            ASSERT_NE(at(x, y), kAtlasColour & 0xFFFFFF) << x << "," << y;

    renderer->shutdown();
    cp::enable_native(false);
    cp::set_pad_type_source(nullptr);
    cp::set_atlas_fingerprints(cp::game_atlas_fingerprints());
}

}  // namespace
