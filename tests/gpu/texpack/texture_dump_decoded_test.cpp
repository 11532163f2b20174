// End to end: a guest texture decoded by the graphics engine's texture decoder is dumped, and
// the dump folder, opened as a pack, gives back exactly the decoded texels.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <vector>

#include "gpu/ge/texture_decode.h"
#include "gpu/texpack/texture_dumper.h"
#include "gpu/texpack/texture_pack.h"
#include "runtime/memory/memory.h"
#include "tests/gpu/texpack/texpack_support.h"

namespace {

// Seeded random texels and palette bytes go into guest memory, decode_texture turns them into
// pixels, and a TextureDumper gets those pixels with a matching description. The dumper is
// destroyed before its folder is opened as a pack, so its pending writes are on disk by then. The
// pack must find a replacement for the same memory and description and decode it to the bytes the
// decoder produced. Each case runs this path with its own memory and folder.
constexpr std::uint32_t kTexels = 0x08200000;
constexpr std::uint32_t kClut = 0x08300000;

struct Case {
    const char* what;
    std::uint8_t format;
    std::uint32_t clut_format;  // for the palette formats
    // The texture has 2048 texels, so this is 4096 at two bytes a texel, 8192 at four, 2048 at one
    // and 1024 at half a byte.
    std::uint32_t texel_bytes;  // of the 64 x 32 texture
};

TEST(TextureDumpOfDecodedTexture, ReadsBackAsTheDecoderGaveIt) {
    const Case cases[] = {
        {"16-bit 4444", 2, 0, 64 * 32 * 2},
        {"32-bit", 3, 0, 64 * 32 * 4},
        {"CLUT8 with 32-bit entries", 5, 3, 64 * 32},
        {"CLUT4 with 5551 entries", 4, 1, 64 * 32 / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        quorvex::GuestMemory memory(0x2000000);
        // Seeding with the format number gives each case its own bytes, the same on every run.
        std::mt19937 random(c.format);
        std::vector<std::uint8_t> bytes(c.texel_bytes);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        memory.copy_in(kTexels, bytes);
        // Room for 256 four-byte entries, which the CLUT8 case needs because its indices run from
        // 0 to 255.
        std::vector<std::uint8_t> palette(1024);
        for (auto& b : palette) b = static_cast<std::uint8_t>(random());
        memory.copy_in(kClut, palette);

        const bool indexed = c.format == 4 || c.format == 5;
        varnel::gpu::TextureState state;
        state.enabled = true;
        state.address = kTexels;
        state.buffer_width = 64;
        state.width = 64;
        state.height = 32;
        state.format = c.format;
        if (indexed) {
            state.clut_address = kClut;
            state.clut_format = c.clut_format;
            state.clut_mask = 0xFF;
            // The entry format sits in the low bits and must agree with clut_format: format 3
            // gives 0xC500FF03.
            state.clut_mode = 0xC500FF00u | c.clut_format;
            state.clut_loaded_bytes = state.clut_max_loaded_bytes = 1024;
        }
        std::vector<std::uint32_t> decoded;
        ASSERT_TRUE(varnel::gpu::decode_texture(memory, state, decoded));
        ASSERT_EQ(decoded.size(), 64u * 32u);

        // Repeats the decoder's settings field by field. The same object serves dump and find, so
        // both work from one description.
        varnel::gpu::TextureDescription texture;
        texture.address = state.address;
        texture.buffer_width = state.buffer_width;
        texture.width = state.width;
        texture.height = state.height;
        texture.format = state.format;
        texture.clut_address = state.clut_address;
        texture.clut_format = state.clut_format;
        texture.clut_mode = state.clut_mode;
        texture.clut_loaded_bytes = state.clut_loaded_bytes;
        texture.clut_max_bytes = state.clut_max_loaded_bytes;

        texpack_test::TempFolder folder;
        varnel::gpu::TexturePackOptions options;
        options.ignore_address = true;
        {
            varnel::gpu::TextureDumper dumper(folder.path());
            dumper.dump(memory, texture, 0, options,
                        reinterpret_cast<const std::uint8_t*>(decoded.data()));
        }
        std::string error;
        auto pack = varnel::gpu::TexturePack::open(folder.path(), "QDKX58273", error);
        ASSERT_NE(pack, nullptr) << error;
        const auto replacement = pack->find(memory, texture, 0);
        ASSERT_NE(replacement, nullptr);
        pack->request(*replacement, false);
        ASSERT_TRUE(pack->wait_decoded(*replacement, texpack_test::decode_deadline()));
        ASSERT_EQ(replacement->state, varnel::gpu::DecodeState::decoded);
        // Checked before the comparison, because std::equal reads as many bytes from decoded as
        // texels holds: 2048 * 4 = 8192.
        ASSERT_EQ(replacement->texels.size(), decoded.size() * 4);
        EXPECT_TRUE(std::equal(replacement->texels.begin(), replacement->texels.end(),
                               reinterpret_cast<const std::uint8_t*>(decoded.data())));
    }
}

}  // namespace
