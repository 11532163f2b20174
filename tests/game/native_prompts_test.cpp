// The replacement of the game's button glyphs: which sprite draws are recognised, how a draw is
// split around its glyphs, the atlas cache, and what the replacement glyphs show, on textures
// laid out in a real guest memory with fingerprints taken from the test's own textures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "game/controller_prompts.h"
#include "game/frame_hub.h"
#include "game/native_prompts.h"
#include "settings/settings.h"
#include "tests/game/title_menu_fixture.h"
#include "tests/support/guest_fixture.h"

namespace cp = varnel::tq::controller_prompts;
using varnel::gpu::DrawCall;
using varnel::gpu::PrimitiveType;
using varnel::gpu::Vertex;
using varnel::input::Action;

namespace {

constexpr std::uint32_t kTexture = 0x09000000;
constexpr std::uint16_t kWidth = 256;
constexpr std::uint16_t kHeight = 160;

Vertex vertex(float x, float y, float u, float v, std::uint32_t colour = 0xFFFFFFFF) {
    Vertex out;
    out.x = x;
    out.y = y;
    out.z = 0.25f;
    out.u = u;
    out.v = v;
    out.color = colour;
    return out;
}

// RGBA 8888 texels with an alpha pattern that no other test texture shares.
std::vector<std::uint32_t> atlas_texels(std::uint32_t seed, std::uint32_t width,
                                        std::uint32_t height) {
    std::vector<std::uint32_t> texels(std::size_t{width} * height);
    for (std::size_t i = 0; i < texels.size(); ++i)
        texels[i] = ((i * 2654435761u + seed) >> 7) % 3 == 0 ? 0xFF80C0E0 : 0x00102030;
    return texels;
}

class NativePrompts : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = varnel::settings::current();
        cp::set_pad_type_source([] { return std::nullopt; });
        cp::enable_native(true);
        texels_ = atlas_texels(7, kWidth, kHeight);
        put_texture(kTexture, texels_);
        cp::set_atlas_fingerprints({cp::alpha_mask_hash(texels_, kWidth, 0, 0), 1});
    }
    void TearDown() override {
        varnel::settings::current() = saved_;
        cp::set_pad_type_source(nullptr);
        cp::enable_native(false);
        cp::set_atlas_fingerprints(cp::game_atlas_fingerprints());
    }

    void put_texture(std::uint32_t address, const std::vector<std::uint32_t>& texels) {
        for (std::size_t i = 0; i < texels.size(); ++i)
            guest.put32(address + static_cast<std::uint32_t>(4 * i), texels[i]);
    }

    static DrawCall sprite_draw(std::vector<Vertex> vertices, std::uint32_t address = kTexture,
                                std::uint16_t width = kWidth, std::uint16_t height = kHeight) {
        DrawCall draw;
        draw.prim = PrimitiveType::sprites;
        draw.through = true;
        draw.has_vertex_color = true;
        draw.texture.enabled = true;
        draw.texture.address = address;
        draw.texture.buffer_width = width;
        draw.texture.width = width;
        draw.texture.height = height;
        draw.texture.format = 3;  // 8888
        draw.vertices = std::move(vertices);
        return draw;
    }

    // The "cross" glyph of atlas 0 drawn 16 pixels wide at (x, 100).
    static std::vector<Vertex> glyph(float x, std::uint32_t colour = 0xFFFFFFFF) {
        return {vertex(x, 100, 16, 0, colour), vertex(x + 16, 116, 32, 16, colour)};
    }
    // A sprite from a part of the atlas that holds no glyph.
    static std::vector<Vertex> plain(float x) {
        return {vertex(x, 100, 130, 60), vertex(x + 16, 116, 146, 76)};
    }

    skrq_test::GuestFixture guest;
    std::vector<std::uint32_t> texels_;

private:
    varnel::settings::Settings saved_;
};

template <typename... Parts>
std::vector<Vertex> join(const Parts&... parts) {
    std::vector<Vertex> all;
    (all.insert(all.end(), parts.begin(), parts.end()), ...);
    return all;
}

TEST(NativeAction, RegionsOfBothAtlases) {
    const struct {
        int atlas;
        float ua, va, ub, vb;
        std::optional<Action> action;
    } cases[] = {
        {0, 64, 16, 80, 32, Action::dpad_up},
        {0, 80, 32, 64, 16, Action::dpad_up},  // corners in either order
        {0, 0, 16, 20, 24, Action::start},
        {0, 20, 16, 40, 24, Action::select},
        {0, 0, 16, 10, 24, std::nullopt},  // start is at least 12 wide
        {0, 0, 0, 16, 16, Action::circle},
        {0, 16, 0, 32, 16, Action::cross},
        {0, 32, 0, 48, 16, Action::triangle},
        {0, 48, 0, 64, 16, Action::square},
        {0, 64, 0, 84, 16, Action::l},
        {0, 84, 0, 104, 16, Action::r},
        {0, 104, 0, 120, 16, Action::stick_up},
        {0, 16, 0, 21, 16, std::nullopt},  // narrower than 6
        {0, 10, 0, 20, 16, std::nullopt},  // straddles two slots
        {0, 16, 0, 32, 17, std::nullopt},  // below the row
        {1, 120, 144, 136, 160, Action::cross},
        {1, 208, 144, 224, 160, Action::stick_up},
        {1, 16, 0, 32, 16, std::nullopt},  // atlas 1's row lies elsewhere
        {1, 168, 16, 184, 32, std::nullopt},
        {0, NAN, 0, 16, 16, std::nullopt},
        {0, INFINITY, 0, 16, 16, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cp::native_action(c.atlas, c.ua, c.va, c.ub, c.vb), c.action)
            << c.atlas << " " << c.ua << "," << c.va << ".." << c.ub << "," << c.vb;
}

TEST_F(NativePrompts, GlyphInTheMiddleSplitsTheDrawInOrder) {
    DrawCall draw = sprite_draw(join(plain(10), glyph(40), plain(70)));
    // The GE's count and raw block describe the whole draw; no part may keep them.
    const std::uint8_t raw[96] = {};
    draw.count = 6;
    draw.raw_vertices = raw;
    draw.raw_count = 6;
    std::vector<DrawCall> out;
    ASSERT_TRUE(cp::transform_native(draw, guest.memory, out));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].prim, PrimitiveType::sprites);
    ASSERT_EQ(out[0].vertices.size(), 2u);
    EXPECT_EQ(out[0].vertices[0].x, 10);
    EXPECT_TRUE(out[0].texture.enabled);
    EXPECT_EQ(out[1].prim, PrimitiveType::triangles);
    EXPECT_FALSE(out[1].texture.enabled);
    EXPECT_TRUE(out[1].has_vertex_color);
    EXPECT_EQ(out[1].vertices.size() % 3, 0u);
    for (const Vertex& v : out[1].vertices) {
        EXPECT_GE(v.x, 40);
        EXPECT_LE(v.x, 56);
        EXPECT_EQ(v.z, 0.25f);
    }
    ASSERT_EQ(out[2].vertices.size(), 2u);
    EXPECT_EQ(out[2].vertices[0].x, 70);
    for (const DrawCall& part : out) {
        EXPECT_EQ(part.count, part.vertices.size());
        EXPECT_EQ(part.raw_vertices, nullptr);
        EXPECT_EQ(part.raw_count, 0u);
    }
}

TEST_F(NativePrompts, DrawsLeftToTheGame) {
    const auto with = [&](auto change) {
        DrawCall draw = sprite_draw(glyph(40));
        change(draw);
        return draw;
    };
    const struct {
        const char* what;
        DrawCall draw;
    } cases[] = {
        {"3 pixels wide", with([](DrawCall& d) { d.vertices[1].x = d.vertices[0].x + 3; })},
        {"65 pixels wide", with([](DrawCall& d) { d.vertices[1].x = d.vertices[0].x + 65; })},
        {"index list", with([](DrawCall& d) {
             d.indices = {0, 1};
         })},
        {"triangles", with([](DrawCall& d) {
             d.prim = PrimitiveType::triangles;
             d.vertices.push_back(d.vertices[0]);
         })},
        {"100-texel texture", with([](DrawCall& d) { d.texture.width = 100; })},
        {"clear mode", with([](DrawCall& d) { d.clear_mode = true; })},
        {"not through", with([](DrawCall& d) { d.through = false; })},
        {"untextured", with([](DrawCall& d) { d.texture.enabled = false; })},
        {"odd vertex count", with([](DrawCall& d) { d.vertices.push_back(d.vertices[0]); })},
        {"no glyph region", sprite_draw(plain(10))},
    };
    for (const auto& c : cases) {
        std::vector<DrawCall> out;
        EXPECT_FALSE(cp::transform_native(c.draw, guest.memory, out)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
    cp::enable_native(false);
    std::vector<DrawCall> out;
    EXPECT_FALSE(cp::transform_native(sprite_draw(glyph(40)), guest.memory, out));
}

// A texture of more than 64 KiB is keyed by a sample of its bytes, so a texel outside the sample
// changes what a decode would see but not the key: a cached answer shows the texture was not
// decoded again.
TEST_F(NativePrompts, NonAtlasTextureIsCachedAndDecodedOnce) {
    constexpr std::uint32_t address = 0x09100000;
    constexpr std::uint16_t width = 512, height = 64;
    std::vector<std::uint32_t> texels(std::size_t{width} * height, 0);
    put_texture(address, texels);
    std::vector<std::uint32_t> changed = texels;
    changed[1] = 0xFF000000;
    cp::set_atlas_fingerprints({cp::alpha_mask_hash(changed, width, 0, 0), 1});
    const DrawCall draw = sprite_draw(glyph(40), address, width, height);
    std::vector<DrawCall> out;
    EXPECT_FALSE(cp::transform_native(draw, guest.memory, out));
    EXPECT_EQ(cp::atlas_cache_size(), 1u);
    guest.put32(address + 4, 0xFF000000);
    EXPECT_EQ(cp::native_atlas(draw.texture, guest.memory), -1);
    EXPECT_EQ(cp::atlas_cache_size(), 1u);
    // A fresh cache decodes it and finds the fingerprint.
    cp::set_atlas_fingerprints({cp::alpha_mask_hash(changed, width, 0, 0), 1});
    EXPECT_EQ(cp::native_atlas(draw.texture, guest.memory), 0);
}

TEST_F(NativePrompts, CacheEmptiesPastOneHundredAndTwentySevenKeys) {
    varnel::gpu::TextureState texture = sprite_draw(glyph(0)).texture;
    texture.width = 104;
    texture.height = 16;
    texture.buffer_width = 104;
    for (std::uint32_t i = 0; i < 128; ++i) {
        texture.address = 0x09200000 + 0x2000 * i;
        (void)cp::native_atlas(texture, guest.memory);
    }
    EXPECT_EQ(cp::atlas_cache_size(), 128u);
    texture.address = 0x09200000 + 0x2000 * 128;
    (void)cp::native_atlas(texture, guest.memory);
    EXPECT_EQ(cp::atlas_cache_size(), 1u);
}

// The texture key hashes every texel, so it is taken once per texture and frame: a texture
// changed in place is seen from the next frame on, and a texture changed back is known again by
// its key.
TEST_F(NativePrompts, TextureIsLookedAtOncePerFrame) {
    const DrawCall draw = sprite_draw(glyph(40));
    const auto replaced = [&] {
        std::vector<DrawCall> out;
        return cp::transform_native(draw, guest.memory, out);
    };
    cp::begin_native_frame();
    EXPECT_TRUE(replaced());
    EXPECT_EQ(cp::atlas_cache_size(), 1u);
    put_texture(kTexture, atlas_texels(200, kWidth, kHeight));
    EXPECT_TRUE(replaced()) << "the same frame keeps its answer";
    EXPECT_EQ(cp::atlas_cache_size(), 1u) << "no second key in the same frame";
    cp::begin_native_frame();
    EXPECT_FALSE(replaced()) << "the changed texture is no atlas";
    EXPECT_EQ(cp::atlas_cache_size(), 2u);
    put_texture(kTexture, texels_);
    EXPECT_FALSE(replaced());
    cp::begin_native_frame();
    EXPECT_TRUE(replaced()) << "the atlas is back";
    EXPECT_EQ(cp::atlas_cache_size(), 2u) << "known by its key, not decoded again";
}

// More textures in one frame than the frame's answers hold, the same address in another guest
// memory, a narrower texture there and one palette texture under two palettes: each keeps its own
// answer, however often drawn.
TEST_F(NativePrompts, TexturesOfAFrameKeepTheirOwnAnswers) {
    const std::vector<std::uint32_t> other = atlas_texels(200, kWidth, kHeight);
    constexpr std::uint32_t textures = 12;
    const auto address = [](std::uint32_t i) { return 0x09400000 + 0x40000 * i; };
    for (std::uint32_t i = 0; i < textures; ++i) put_texture(address(i), i % 2 ? other : texels_);
    skrq_test::GuestFixture second;
    for (std::size_t i = 0; i < other.size(); ++i)
        second.put32(kTexture + static_cast<std::uint32_t>(4 * i), other[i]);
    // 8-bit indices of the atlas' texels, under a palette of its two colours and one all clear.
    constexpr std::uint32_t indices = 0x09700000, atlas_clut = 0x09780000, clear_clut = 0x09780400;
    for (std::size_t i = 0; i < texels_.size(); ++i)
        guest.put8(indices + static_cast<std::uint32_t>(i), (texels_[i] >> 24) != 0 ? 1 : 0);
    guest.put32(atlas_clut, 0x00102030).put32(atlas_clut + 4, 0xFF80C0E0);
    guest.put32(clear_clut, 0).put32(clear_clut + 4, 0);
    varnel::gpu::TextureState indexed = sprite_draw(glyph(40), indices).texture;
    indexed.format = 5;
    indexed.clut_format = 3;
    indexed.clut_mask = 0xFF;
    varnel::gpu::TextureState cleared = indexed;
    indexed.clut_address = atlas_clut;
    cleared.clut_address = clear_clut;
    cp::begin_native_frame();
    for (int pass = 0; pass < 3; ++pass) {
        for (std::uint32_t i = 0; i < textures; ++i)
            EXPECT_EQ(cp::native_atlas(sprite_draw(glyph(40), address(i)).texture, guest.memory),
                      i % 2 ? -1 : 0)
                << "texture " << i << ", pass " << pass;
        const varnel::gpu::TextureState texture = sprite_draw(glyph(40)).texture;
        EXPECT_EQ(cp::native_atlas(texture, guest.memory), 0) << "pass " << pass;
        EXPECT_EQ(cp::native_atlas(texture, second.memory), -1) << "pass " << pass;
        varnel::gpu::TextureState narrower = texture;
        narrower.width = 128;
        narrower.buffer_width = 128;
        EXPECT_EQ(cp::native_atlas(narrower, guest.memory), -1) << "pass " << pass;
        EXPECT_EQ(cp::native_atlas(indexed, guest.memory), 0) << "pass " << pass;
        EXPECT_EQ(cp::native_atlas(cleared, guest.memory), -1) << "pass " << pass;
    }
}

// The program's frame signal is the per-frame hub, run on every display flip.
TEST_F(NativePrompts, TheFrameHubStartsANewFrame) {
    varnel::tq::testing::GuestFixture game;
    const std::vector<std::uint32_t> other = atlas_texels(200, kWidth, kHeight);
    const auto put = [&](const std::vector<std::uint32_t>& texels) {
        for (std::size_t i = 0; i < texels.size(); ++i)
            game.memory().store32(kTexture + static_cast<std::uint32_t>(4 * i), texels[i]);
    };
    put(texels_);
    const varnel::gpu::TextureState texture = sprite_draw(glyph(40)).texture;
    EXPECT_EQ(cp::native_atlas(texture, game.memory()), 0);
    put(other);
    EXPECT_EQ(cp::native_atlas(texture, game.memory()), 0);
    varnel::tq::portrait_camera_driver()->frame(game.runtime);
    EXPECT_EQ(cp::native_atlas(texture, game.memory()), -1);
}

TEST_F(NativePrompts, SecondAtlasIsFoundByItsLowerBlock) {
    const std::vector<std::uint32_t> other = atlas_texels(99, kWidth, kHeight);
    put_texture(0x09300000, other);
    cp::set_atlas_fingerprints({1, cp::alpha_mask_hash(other, kWidth, 104, 144)});
    const DrawCall draw =
        sprite_draw({vertex(40, 100, 120, 144), vertex(56, 116, 136, 160)}, 0x09300000);
    EXPECT_EQ(cp::native_atlas(draw.texture, guest.memory), 1);
    std::vector<DrawCall> out;
    EXPECT_TRUE(cp::transform_native(draw, guest.memory, out));
    // Atlas 0's fingerprint no longer matches the first texture.
    EXPECT_EQ(cp::native_atlas(sprite_draw(glyph(0)).texture, guest.memory), -1);
}

// The text of a glyph read back from its pixel squares of one colour: squares are grouped into
// texts by the centre nearest to them, and each text decoded with the pixel font.
struct Square {
    float x, y, size;
};

std::vector<Square> squares_of(const DrawCall& draw, std::uint32_t colour) {
    std::vector<Square> squares;
    for (std::size_t i = 0; i + 5 < draw.vertices.size(); i += 6) {
        const Vertex& a = draw.vertices[i];
        if (a.color != colour || draw.vertices[i + 5].color != colour) continue;
        const float w = draw.vertices[i + 1].x - a.x;
        const float h = draw.vertices[i + 2].y - a.y;
        if (w > 0 && std::fabs(w - h) < 1e-4f) squares.push_back({a.x, a.y, w});
    }
    return squares;
}

std::string decode_text(const std::vector<Square>& squares) {
    if (squares.empty()) return {};
    float left = squares[0].x, top = squares[0].y;
    for (const Square& s : squares) {
        left = std::min(left, s.x);
        top = std::min(top, s.y);
    }
    const float p = squares[0].size;
    // The highest square may lie below the text's top row ("--"): the first row offset at which
    // every character is one of the font's decides.
    for (int offset = 0; offset < 5; ++offset) {
        std::map<int, std::uint16_t> glyphs;
        bool fits = true;
        for (const Square& s : squares) {
            const int column = static_cast<int>(std::lround((s.x - left) / p));
            const int row = static_cast<int>(std::lround((s.y - top) / p)) + offset;
            if (row > 4 || column % 4 == 3)
                fits = false;
            else
                glyphs[column / 4] |= static_cast<std::uint16_t>(1u << (14 - 3 * row - column % 4));
        }
        std::string text;
        for (const auto& [index, bits] : glyphs) {
            char found = 0;
            for (int c = 32; c < 127 && found == 0; ++c)
                if (cp::key_pixels(static_cast<char>(c)) == bits) found = static_cast<char>(c);
            if (found == 0) fits = false;
            text += found;
        }
        if (fits) return text;
    }
    return "(unreadable)";
}

std::vector<std::string> texts_near(const DrawCall& draw, std::uint32_t colour,
                                    const std::vector<std::pair<float, float>>& centres) {
    std::vector<std::vector<Square>> groups(centres.size());
    for (const Square& s : squares_of(draw, colour)) {
        std::size_t best = 0;
        float best_distance = 1e9f;
        for (std::size_t i = 0; i < centres.size(); ++i) {
            const float d = std::hypot(s.x - centres[i].first, s.y - centres[i].second);
            if (d < best_distance) {
                best_distance = d;
                best = i;
            }
        }
        groups[best].push_back(s);
    }
    std::vector<std::string> texts;
    for (const auto& group : groups) texts.push_back(decode_text(group));
    return texts;
}

// A 48-pixel glyph at (0, 0): the inset is 2.4, so the centres of the D-pad cluster's keys are
// those of the inner box's up, left, down and right.
const std::vector<std::pair<float, float>> cluster_centres = {{24, 24 - 0.31f * 43.2f},
                                                              {24 - 0.27f * 43.2f, 24},
                                                              {24, 24 + 0.31f * 43.2f},
                                                              {24 + 0.27f * 43.2f, 24}};

DrawCall big_glyph(std::string_view label, cp::Family family, std::uint32_t colour) {
    DrawCall draw;
    draw.has_vertex_color = true;
    return cp::build_glyph(draw, vertex(0, 0, 0, 0, colour), vertex(48, 48, 16, 16, colour), label,
                           family);
}

TEST_F(NativePrompts, DpadShowsFourKeysOnTheKeyboardAndOnAPad) {
    auto& keys = varnel::settings::current().key_bindings;
    keys[static_cast<std::size_t>(Action::dpad_up)] = {82, 0};
    keys[static_cast<std::size_t>(Action::dpad_left)] = {80, 0};
    keys[static_cast<std::size_t>(Action::dpad_down)] = {81, 0};
    keys[static_cast<std::size_t>(Action::dpad_right)] = {79, 0};
    const std::string keyboard = cp::mapped_label(Action::dpad_up);
    const DrawCall on_keys = big_glyph(keyboard, cp::Family::keyboard, 0xFF102030);
    EXPECT_EQ(texts_near(on_keys, 0xFF102030, cluster_centres),
              (std::vector<std::string>{"UP", "LT", "DN", "RT"}));

    auto& pads = varnel::settings::current().pad_bindings;
    pads[static_cast<std::size_t>(Action::dpad_up)] = {11, 255};
    pads[static_cast<std::size_t>(Action::dpad_left)] = {13, 255};
    pads[static_cast<std::size_t>(Action::dpad_down)] = {12, 255};
    pads[static_cast<std::size_t>(Action::dpad_right)] = {14, 255};
    cp::set_pad_type_source([] { return 5; });  // a PS4 pad
    const DrawCall on_pad =
        big_glyph(cp::mapped_label(Action::dpad_up), cp::Family::playstation, 0xFF102030);
    EXPECT_EQ(texts_near(on_pad, 0xFF102030, cluster_centres),
              (std::vector<std::string>{"UP", "LT", "DN", "RT"}));
    // The key bodies are light on the keyboard and dark on a pad.
    EXPECT_FALSE(squares_of(on_keys, 0xFFE8ECEE).empty());
    EXPECT_FALSE(squares_of(on_pad, 0xFF3C454A).empty());
}

TEST_F(NativePrompts, StickIsAPillOnAPadAndFourKeysOnTheKeyboard) {
    auto& keys = varnel::settings::current().key_bindings;
    keys[static_cast<std::size_t>(Action::stick_up)] = {26, 0};
    keys[static_cast<std::size_t>(Action::stick_left)] = {4, 0};
    keys[static_cast<std::size_t>(Action::stick_down)] = {22, 0};
    keys[static_cast<std::size_t>(Action::stick_right)] = {7, 0};
    const DrawCall on_keys =
        big_glyph(cp::mapped_label(Action::stick_up), cp::Family::keyboard, 0xFFFFFFFF);
    EXPECT_EQ(texts_near(on_keys, 0xFFFFFFFF, cluster_centres),
              (std::vector<std::string>{"W", "A", "S", "D"}));

    cp::set_pad_type_source([] { return 1; });  // an Xbox 360 pad
    ASSERT_EQ(cp::mapped_label(Action::stick_up), "LS");
    const DrawCall pill = big_glyph("LS", cp::Family::xbox, 0xFFFFFFFF);
    EXPECT_EQ(decode_text(squares_of(pill, 0xFFF1F3F4)), "LS");
    EXPECT_FALSE(squares_of(pill, 0xFF31393E).empty());  // the Xbox pill body
}

TEST_F(NativePrompts, LabelsOfEachLook) {
    const struct {
        const char* label;
        cp::Family family;
        std::uint32_t text_colour;  // the colour of the label's pixels
        const char* text;
    } cases[] = {
        {"Escape", cp::Family::keyboard, 0xFF212A2F, "ESC"},
        {"", cp::Family::keyboard, 0xFF212A2F, "--"},
        {"A", cp::Family::xbox, 0xFFFFFFFF, "A"},
        {"B", cp::Family::nintendo, 0xFFF0F2F3, "B"},
        {"SHR", cp::Family::playstation, 0xFF32373D, "SHR"},
        {"MNU", cp::Family::generic, 0xFFF1F3F4, "MNU"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_text(squares_of(big_glyph(c.label, c.family, 0xFFFFFFFF), c.text_colour)),
                  c.text)
            << c.label;
    // PlayStation faces are drawn symbols in their colours, without letters.
    const DrawCall cross = big_glyph("Cross", cp::Family::playstation, 0xFFFFFFFF);
    EXPECT_TRUE(std::any_of(cross.vertices.begin(), cross.vertices.end(),
                            [](const Vertex& v) { return v.color == 0xFF5CB2EE; }));
}

TEST_F(NativePrompts, ReplacementFadesWithTheSource) {
    for (std::uint32_t alpha : {0xFFu, 0x80u, 0x10u}) {
        const std::uint32_t colour = alpha << 24 | 0x406080;
        const DrawCall draw = sprite_draw(glyph(40, colour));
        std::vector<DrawCall> out;
        ASSERT_TRUE(cp::transform_native(draw, guest.memory, out));
        ASSERT_EQ(out.size(), 1u);
        ASSERT_FALSE(out[0].vertices.empty());
        for (const Vertex& v : out[0].vertices) ASSERT_EQ(v.color >> 24, alpha);
    }
    // Without vertex colours the material colour is the source.
    DrawCall draw = sprite_draw(glyph(40));
    draw.has_vertex_color = false;
    draw.material_ambient = 0x40FFFFFF;
    std::vector<DrawCall> out;
    ASSERT_TRUE(cp::transform_native(draw, guest.memory, out));
    for (const Vertex& v : out[0].vertices) ASSERT_EQ(v.color >> 24, 0x40u);
}

}  // namespace
