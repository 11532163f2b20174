/*
 * Builds guest textures from a table of rows and gives renderer tests a fixture that already holds
 * them. For each row the texels and any CLUT are filled from one seeded generator, then decoded to
 * get the expected result, so the decode must follow the writes. All rows share the generator's
 * state: inserting or moving a row changes the bytes of those after it. A derived test's SetUp
 * must call the one here before it uses the list.
 */
#pragma once
// Twenty guest textures for the renderer's tests and golden renders: 16- and 32-bit texels,
// CLUT4 to CLUT32 with each CLUT format, DXT1/3/5, swizzled layouts and odd buffer widths.
// Each is written into guest memory with seeded bytes; its expected texels come from the
// graphics engine's own decoder.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/ge/texture_decode.h"
#include "runtime/memory/memory.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"

namespace varnel::gpu::test {

struct TextureFixture {
    std::string name;
    TextureState state;
    std::vector<std::uint32_t> texels;
};

inline constexpr std::uint32_t fixture_texels_base = 0x08100000;
// Twenty fixtures of 0x10000 bytes end at 0x08240000, below the first CLUT at 0x08300000. A longer
// table or wider spacing must keep the two ranges apart.
inline constexpr std::uint32_t fixture_texels_spacing = 0x10000;
inline constexpr std::uint32_t fixture_clut_base = 0x08300000;

inline std::vector<TextureFixture> write_texture_fixtures(quorvex::GuestMemory& memory,
                                                          std::uint32_t seed = 1) {
    struct Row {
        const char* name;
        std::uint8_t format;
        std::uint16_t width, height;
        std::uint32_t buffer_width;
        bool swizzled;
        std::uint32_t clut_format;
    };
    static const Row rows[] = {
        {"rgb565", 0, 32, 32, 32, false, 0},         {"rgba5551", 1, 32, 32, 32, false, 0},
        {"rgba4444", 2, 32, 32, 32, false, 0},       {"rgba8888", 3, 32, 32, 32, false, 0},
        {"rgba8888_wide", 3, 64, 16, 128, false, 0}, {"clut4_8888", 4, 32, 32, 32, false, 3},
        {"clut4_565", 4, 64, 32, 64, false, 0},      {"clut8_8888", 5, 32, 32, 32, false, 3},
        {"clut8_5551", 5, 32, 32, 32, false, 1},     {"clut8_4444", 5, 16, 16, 16, false, 2},
        {"clut16_8888", 6, 32, 32, 32, false, 3},    {"clut32_8888", 7, 32, 32, 32, false, 3},
        {"dxt1", 8, 32, 32, 32, false, 0},           {"dxt3", 9, 32, 32, 32, false, 0},
        {"dxt5", 10, 32, 32, 32, false, 0},          {"swizzled_8888", 3, 32, 32, 32, true, 0},
        {"swizzled_565", 0, 64, 16, 64, true, 0},    {"swizzled_clut8", 5, 32, 32, 32, true, 3},
        {"swizzled_clut4", 4, 64, 32, 64, true, 3},  {"rgba5551_padded", 1, 16, 8, 32, false, 0},
    };
    // Unsigned arithmetic wraps, so a seed gives the same bytes on every platform.
    std::uint32_t state = seed * 2654435761u + 1;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat quickly, so they are dropped. The top byte of
        // each stored word is therefore 0.
        return state >> 8;
    };
    std::vector<TextureFixture> out;
    std::uint32_t index = 0;
    for (const Row& row : rows) {
        TextureFixture f;
        f.name = row.name;
        TextureState& s = f.state;
        s.enabled = true;
        s.address = fixture_texels_base + index * fixture_texels_spacing;
        s.buffer_width = row.buffer_width;
        s.width = row.width;
        s.height = row.height;
        s.format = row.format;
        s.swizzled = row.swizzled;
        // Formats 4 to 7 look their colours up in a CLUT. For the others the address stays 0,
        // which also skips the CLUT fill below.
        s.clut_address =
            row.format >= 4 && row.format <= 7 ? fixture_clut_base + index * 0x1000 : 0;
        s.clut_format = row.clut_format;
        s.clut_mask = 0xFF;
        // The whole spacing is filled, well beyond the largest fixture: rgba8888_wide needs 128 x
        // 16 x 4 = 8192 bytes.
        for (std::uint32_t i = 0; i < fixture_texels_spacing; i += 4)
            memory.store32(s.address + i, next());
        if (s.clut_address)
            for (std::uint32_t i = 0; i < 0x1000; i += 4)
                memory.store32(s.clut_address + i, next());
        // A failed decode is reported but does not stop the loop, so the remaining fixtures are
        // still written.
        EXPECT_TRUE(decode_texture(memory, s, f.texels)) << f.name;
        out.push_back(std::move(f));
        ++index;
    }
    return out;
}

// A started renderer whose guest memory holds the fixtures.
class TextureRendererTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        // The guest memory may not be usable if the base SetUp failed.
        if (HasFatalFailure()) return;
        fixtures = write_texture_fixtures(memory);
    }
    // A draw that samples `s` and nothing else set.
    static DrawCall draw_of(const TextureState& s) {
        DrawCall d;
        d.texture = s;
        return d;
    }

    std::vector<TextureFixture> fixtures;
};

}  // namespace varnel::gpu::test
