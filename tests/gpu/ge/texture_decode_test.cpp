// Texture decoding: colour expansion, CLUT lookups, the block formats, swizzling, failures, the
// fast decoder against the reference and snapshots, and the cache keys.

#include "gpu/ge/texture_decode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/base/error.h"
#include "tests/gpu/ge/ge_child.h"
#include "tests/gpu/ge/texture_support.h"

namespace {

using namespace ge_test;
using varnel::gpu::decode_snapshot;
using varnel::gpu::decode_texture;
using varnel::gpu::snapshot_texture;
using varnel::gpu::texture_key;
using varnel::gpu::TextureSnapshot;
using varnel::gpu::TextureState;

// Writes texel, palette and block bytes into guest memory and checks what the decoder, the
// snapshots and the keys make of them. The fixture holds the memory and one output vector, so a
// second decode in a test starts from leftover texels. Texels come by two routes, live through
// decode_texture or through snapshot_texture and then decode_snapshot, and both must agree where a
// snapshot can be taken. Tests of environment switches run in child processes and compare printed
// text. Key tests take a key, change the state or memory, and take it again.
class Texture : public ::testing::Test {
protected:
    std::unique_ptr<quorvex::GuestMemory> memory = make_memory();
    std::vector<std::uint32_t> out;

    std::vector<std::uint32_t> decoded(const TextureState& s) {
        EXPECT_TRUE(decode_texture(*memory, s, out));
        return out;
    }
    void bytes_at(std::uint32_t at, const std::vector<std::uint8_t>& bytes) {
        memory->copy_in(at, bytes);
    }
};

TEST_F(Texture, ColourFormats) {
    struct Case {
        std::uint32_t format, texel, expected;
    };
    // Red ends up in the lowest result byte and alpha in the highest. Format 0 has no alpha and
    // becomes opaque, format 1 turns its top bit into alpha 0 or 0xFF, format 2 repeats each
    // nibble (0x1234 gives 0x11223344), and format 3 passes through unchanged.
    const Case cases[] = {
        {0, 0x001F, 0xFF0000FF},     {0, 0xF800, 0xFFFF0000}, {0, 0x07E0, 0xFF00FF00},
        {1, 0x7FFF, 0x00FFFFFF},     {1, 0x8000, 0xFF000000}, {2, 0x1234, 0x11223344},
        {3, 0x12345678, 0x12345678},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texel);
        ByteWriter(*memory, kTextureAt).u32(c.texel);
        EXPECT_EQ(decoded(texture_state(c.format, 1, 1)), std::vector<std::uint32_t>{c.expected});
    }
}

TEST_F(Texture, SizesOutsideOneTo1024AndUndecodableFormatsFail) {
    for (const auto& [w, h, format] : {std::tuple{0, 8, 3}, std::tuple{2048, 8, 3},
                                       std::tuple{8, 2048, 0}, std::tuple{8, 8, 11}}) {
        SCOPED_TRACE(w);
        const TextureState s =
            texture_state(format, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
        // Three sevens mark the vector, so a decode that touches it before refusing the width
        // shows up. The cases with height 2048 and format 11 have a width of 8 and skip that
        // check: for them only the false result counts.
        out.assign(3, 7);
        EXPECT_FALSE(decode_texture(*memory, s, out));
        if (w == 0 || w == 2048) {
            EXPECT_EQ(out, std::vector<std::uint32_t>(3, 7));
        }
        TextureSnapshot snap;
        EXPECT_FALSE(snapshot_texture(*memory, s, snap));
    }
}

TEST_F(Texture, ClutIndicesWithOffsetAndMask) {
    ByteWriter clut(*memory, kClutAt);
    // Each entry carries its own index in the low byte, so a decoded texel names the entry it came
    // from.
    for (std::uint32_t e = 0; e < 32; ++e) clut.u32(0xAA000000 | e);
    // Two 4-bit indices share the byte, low nibble first: 0x21 is index 1, then index 2.
    bytes_at(kTextureAt, {0x21});
    TextureState s = texture_state(4, 2, 1);
    s.clut_mask = 0x0F;
    EXPECT_EQ(decoded(s), (std::vector<std::uint32_t>{0xAA000001, 0xAA000002}));
    // The offset counts in steps of 16 entries: index 1 with offset 1 reads entry 0x11. The mask
    // is widened as well, since 0x0F has no room for that bit.
    s.clut_offset = 1;
    s.clut_mask = 0xFF;
    EXPECT_EQ(decoded(s), (std::vector<std::uint32_t>{0xAA000011, 0xAA000012}));
    // 16-bit entries are expanded: 4444 entry 1.
    ByteWriter(*memory, kClutAt).u16(0).u16(0x1234);
    s.clut_format = 2;
    // Back to 0, because only entries 0 and 1 were rewritten as 16-bit values.
    s.clut_offset = 0;
    EXPECT_EQ(decoded(s)[0], 0x11223344u);
}

TEST_F(Texture, UnmappedClutEntryRaises) {
    bytes_at(kTextureAt, {0x05});
    TextureState s = texture_state(5, 1, 1);
    // Only two 4-byte entries fit before the end of RAM. Index 5 reads 20 bytes in, which is
    // unmapped, and this raises where an unmapped texel block merely makes the decode return
    // false.
    s.clut_address = kRam + kRamSize - 8;
    EXPECT_THROW(decode_texture(*memory, s, out), quorvex::Error);
}

TEST_F(Texture, BlockFormats) {
    struct Case {
        const char* what;
        std::uint32_t format;
        std::vector<std::uint8_t> block;
        std::uint32_t first_row[4];
    };
    // A block starts with four index bytes, then c0 and c1 in little-endian order; formats 9 and
    // 10 add eight alpha bytes. 0xE4 is 11 10 01 00 in binary, so the first row uses indices 0, 1,
    // 2, 3 from left to right. Block colours keep red in the top bits: 0xF800 is red here but blue
    // in format 0. In the first dxt5 case code 2 gives (6 × 200 + 100) / 7 = 185, or 0xB9, rounded
    // down; in the second it gives (4 × 100 + 200) / 5 = 120, or 0x78.
    const Case cases[] = {
        // c0 = c1: three colours, index 3 transparent.
        {"dxt1 c0 = c1",
         8,
         {0xE4, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8},
         {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0x00000000}},
        // c0 = white > c1 = black: thirds.
        {"dxt1 c0 > c1",
         8,
         {0xE4, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x00},
         {0xFFFFFFFF, 0xFF000000, 0xFFAAAAAA, 0xFF555555}},
        {"dxt3 nibbles",
         9,
         {0xE4, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0x21, 0xF0, 0, 0, 0, 0, 0, 0},
         {0x11FFFFFF, 0x22000000, 0x00AAAAAA, 0xFF555555}},
        // a0 200 > a1 100, codes 0, 1, 2, 7: eighths.
        {"dxt5 a0 > a1",
         10,
         {0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0x88, 0x0E, 0, 0, 0, 0, 200, 100},
         {0xC8FFFFFF, 0x64FFFFFF, 0xB9FFFFFF, 0x72FFFFFF}},
        // a0 100 <= a1 200, codes 2, 5, 6, 7: fifths, then 0 and 255.
        {"dxt5 a0 <= a1",
         10,
         {0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xAA, 0x0F, 0, 0, 0, 0, 100, 200},
         {0x78FFFFFF, 0xB4FFFFFF, 0x00FFFFFF, 0xFFFFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bytes_at(kTextureAt, c.block);
        const auto texels = decoded(texture_state(c.format, 4, 4));
        // The loop below indexes the vector directly, so a wrong size has to end the test here.
        ASSERT_EQ(texels.size(), 16u);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(texels[x], c.first_row[x]) << x;
    }
}

TEST_F(Texture, SixBySixDxt1ReadsTwoByTwoBlocks) {
    // Four solid blocks: red, green, blue, white (index 0 everywhere, c1 = 0).
    const std::uint16_t colors[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    ByteWriter w(*memory, kTextureAt);
    for (std::uint16_t c : colors) w.u32(0).u16(c).u16(0);
    w.u32(0).u16(0x1234).u16(0);  // a fifth block that belongs to no texel
    // Six texels need two blocks per row, and the parts of those blocks beyond column or row 5 are
    // dropped. Texel (x, y) is at y × 6 + x, without padding.
    const auto t = decoded(texture_state(8, 6, 6));
    ASSERT_EQ(t.size(), 36u);
    EXPECT_EQ(t[0], 0xFF0000FFu);
    EXPECT_EQ(t[5], 0xFF00FF00u);          // (5, 0): block 1
    EXPECT_EQ(t[4 * 6 + 3], 0xFFFF0000u);  // (3, 4): block 2
    EXPECT_EQ(t[35], 0xFFFFFFFFu);         // (5, 5): block 3
}

TEST_F(Texture, UnmappedBlockAndDxtSnapshotFail) {
    TextureState s = texture_state(9, 8, 8);
    s.address = kRam + kRamSize - 48;  // three of the four blocks are mapped
    EXPECT_FALSE(decode_texture(*memory, s, out));
    TextureSnapshot snap;
    // This state points at mapped memory, so it is the block format itself that a snapshot
    // refuses.
    EXPECT_FALSE(snapshot_texture(*memory, texture_state(8, 8, 8), snap));
}

TEST_F(Texture, SwizzledTextureDecodesLikeItsPlainForm) {
    std::mt19937 rng(5);
    // 8888 32 × 16: rows of 128 bytes, two block rows of eight 16-byte blocks.
    std::vector<std::uint8_t> plain(128 * 16);
    for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
    bytes_at(kTextureAt, plain);
    const auto expected = decoded(texture_state(3, 32, 16));
    // The swizzled bytes replace the plain ones at the same address, so only the layout and the
    // flag differ between the two decodes.
    bytes_at(kTextureAt, swizzle(plain, 128, 16));
    TextureState s = texture_state(3, 32, 16);
    s.swizzled = true;
    EXPECT_EQ(decoded(s), expected);
    // A snapshot of a swizzled texture must come out in plain row order too.
    TextureSnapshot snap;
    ASSERT_TRUE(snapshot_texture(*memory, s, snap));
    std::vector<std::uint32_t> from_snapshot;
    ASSERT_TRUE(decode_snapshot(snap, from_snapshot));
    EXPECT_EQ(from_snapshot, expected);

    // 5650 4 × 8 has rows of 8 bytes, off the 16-byte grid: stored as it stands.
    bytes_at(kTextureAt, plain);
    const auto as_stored = decoded(texture_state(0, 4, 8));
    TextureState off = texture_state(0, 4, 8);
    off.swizzled = true;
    EXPECT_EQ(decoded(off), as_stored);
}

TEST_F(Texture, RowsBeyondTheBufferKeepOpaqueBlack) {
    // Buffer width 2 for a 4-wide 8888 texture: 8-byte rows overlap; the last row has 2 texels.
    ByteWriter w(*memory, kTextureAt);
    // Row 1 starts 8 bytes in, at value 3, so texels 3 and 4 appear in both rows. The buffer
    // counts as 2 rows × 8 bytes = 16 bytes, and the last two texels lie past it although that
    // memory is mapped.
    for (std::uint32_t i = 0; i < 4; ++i) w.u32(i + 1);
    const auto t = decoded(texture_state(3, 4, 2, 2));
    EXPECT_EQ(t, (std::vector<std::uint32_t>{1, 2, 3, 4, 3, 4, 0xFF000000, 0xFF000000}));
}

// Over random non-block states: the snapshot path equals the live one, and a hash of all texels
// for the comparisons between processes.
std::uint64_t random_states_hash(int states) {
    auto memory = make_memory();
    // The fixed seed gives each process the same bytes and states; without it the hashes could not
    // be compared. The order of the random draws is part of that.
    std::mt19937 rng(77);
    // The 1 MiB of texels ends exactly where the CLUT begins. It covers the largest random state:
    // 514 texels of 4 bytes by 128 rows is 263168 bytes.
    fill_random(*memory, kTextureAt, 1u << 20, rng);
    fill_random(*memory, kClutAt, 2048, rng);
    std::uint64_t h = 1469598103934665603ull;
    // Both vectors outlive the loop, so textures of changing size are decoded over earlier
    // results.
    std::vector<std::uint32_t> live, copied;
    for (int i = 0; i < states; ++i) {
        const TextureState s = random_state(rng);
        if (!decode_texture(*memory, s, live)) std::abort();
        TextureSnapshot snap;
        if (!snapshot_texture(*memory, s, snap)) std::abort();
        decode_snapshot(snap, copied);
        if (copied != live) {
            std::printf("snapshot differs, format %u\n", s.format);
            // Zero marks a mismatch; the caller looks for it as the line "hash 0".
            return 0;
        }
        // The multiplication after each xor makes the order of texels count, so two swapped texels
        // also change the hash.
        for (std::uint32_t t : live) h = (h ^ t) * 0x100000001B3ull;
    }
    return h;
}

TEST(TextureEquivalence, SwitchesAndSnapshotsChangeNoTexel) {
    const auto run = [](const char* name, EnvList env) {
        return child_output(name, env, [] {
            std::printf("hash %llx\n", static_cast<unsigned long long>(random_states_hash(300)));
            const auto c = varnel::gpu::texture_check_counts();
            std::printf("checked %llu differed %llu\n", static_cast<unsigned long long>(c.compared),
                        static_cast<unsigned long long>(c.differed));
        });
    };
    const std::string plain = run("tex-plain", {});
    ASSERT_EQ(plain.find("hash 0\n"), std::string::npos) << plain;
    ASSERT_NE(plain.find("checked 0 differed 0\n"), std::string::npos) << plain;
    // Only the first line is compared, so the hash has to be printed before the counts.
    const std::string hash = plain.substr(0, plain.find('\n'));
    for (const char* variable : {"SKRQ_NO_FAST_TEXTURE_DECODE", "SKRQ_NO_BUFFER_REUSE"}) {
        SCOPED_TRACE(variable);
        const std::string text = run(variable, {{variable, "1"}});
        EXPECT_EQ(text.substr(0, text.find('\n')), hash);
    }
    // One comparison is counted per state, although each state is decoded both live and from its
    // snapshot. The 300 in these strings follows the argument of random_states_hash and must
    // change with it.
    const std::string checked = run("tex-check", {{"SKRQ_CHECK_TEXTURE_DECODE", "1"}});
    EXPECT_NE(checked.find("[texture-check] 300 textures compared, 0 differed\n"),
              std::string::npos)
        << checked;
    EXPECT_NE(checked.find("checked 300 differed 0\n"), std::string::npos) << checked;
    EXPECT_EQ(count_of(checked, "[texture-check]"), 12u);
}

// Reuses the memory and helpers of Texture under a suite name of its own.
class Key : public Texture {};

TEST_F(Key, ClutShiftMaskAndOffsetAreNotPartOfIt) {
    TextureState s = texture_state(5, 64, 64);
    const auto key = texture_key(*memory, s);
    s.clut_shift = 4;
    s.clut_mask = 0x0F;
    s.clut_offset = 3;
    // States that differ only in these fields share a key even where their texels differ, as the
    // mask and offset do in the CLUT test above. The key alone therefore does not identify decoded
    // texels.
    EXPECT_EQ(texture_key(*memory, s), key);
    s.clut_format = 1;
    EXPECT_NE(texture_key(*memory, s), key);
}

TEST_F(Key, EveryByteOfA64KiBTextureCounts) {
    const TextureState s = texture_state(3, 128, 128);  // 65536 bytes
    const auto key = texture_key(*memory, s);
    for (std::uint32_t at = 0; at < 65536; ++at) {
        memory->store8(kTextureAt + at, 1);
        ASSERT_NE(texture_key(*memory, s), key) << at;
        // Restores the zero that fresh memory holds, so each pass differs from the first key's
        // memory in one byte only.
        memory->store8(kTextureAt + at, 0);
    }
    memory->store8(kTextureAt + 65536, 1);  // just past the texture
    EXPECT_EQ(texture_key(*memory, s), key);
}

TEST_F(Key, LargeTexturesAreSampledEvery256Bytes) {
    const TextureState s = texture_state(3, 256, 128);  // 128 KiB
    const auto key = texture_key(*memory, s);
    // Byte 4 lies just after the first sampled word, bytes 0 to 3, and goes unnoticed. Byte 257
    // below is inside the word sampled at 256, so samples cover more than the byte at each
    // multiple of 256.
    memory->store8(kTextureAt + 4, 1);
    EXPECT_EQ(texture_key(*memory, s), key);
    memory->store8(kTextureAt + 257, 1);
    EXPECT_NE(texture_key(*memory, s), key);
}

TEST_F(Key, TextureRunningOffRamIsKeyedFromItsMappedWords) {
    TextureState s = texture_state(3, 256, 256);
    // Only 1 KiB of the 256 KiB is mapped. The byte changed below is 768 bytes in, at the last
    // sample position before the end of RAM.
    s.address = kRam + kRamSize - 1024;
    const auto key = texture_key(*memory, s);
    memory->store8(kRam + kRamSize - 256, 9);
    EXPECT_NE(texture_key(*memory, s), key);
}

TEST_F(Key, TextureAcrossAVramMirrorIsHashedWhole) {
    // 1 KiB from 128 bytes before the end of VRAM's first copy: the rest is its mirror.
    TextureState s = texture_state(3, 16, 16);
    // The first 128 bytes come from the end of VRAM and the other 896 from its start, through the
    // mirror.
    s.address = quorvex::GuestMemory::kVramBase + quorvex::GuestMemory::kVramSize - 128;
    const auto key = texture_key(*memory, s);
    memory->store8(quorvex::GuestMemory::kVramBase + 1, 1);  // texture byte 129
    EXPECT_NE(texture_key(*memory, s), key);
}

TEST(SampledKeys, SwitchSamplesSmallTexturesToo) {
    const std::string text = child_output("sampled-keys", {{"SKRQ_SAMPLED_TEXTURE_KEYS", "1"}}, [] {
        auto memory = make_memory();
        const TextureState s = texture_state(3, 16, 16);
        const auto key = texture_key(*memory, s);
        memory->store8(kTextureAt + 4, 1);
        const bool byte4 = texture_key(*memory, s) != key;
        // Byte 4 stays set; as it must not alter the key, the second comparison still shows the
        // effect of byte 256 alone.
        memory->store8(kTextureAt + 256, 1);
        const bool byte256 = texture_key(*memory, s) != key;
        std::printf("byte 4 %d byte 256 %d\n", byte4, byte256);
    });
    EXPECT_EQ(text, "byte 4 0 byte 256 1\n");
}

}  // namespace
