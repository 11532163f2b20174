// The renderer's file formats: "pipeline_keys.bin", the pipeline cache header and BMP captures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "gpu/vulkan/bmp.h"
#include "gpu/vulkan/pipeline_key.h"

namespace varnel::gpu {
namespace {

// Writes the renderer's binary formats into memory or a temporary folder and checks single bytes,
// sizes and refusals. The key tests start from real serializer output, and keys_file then
// overwrites the version and the count, so that a header can disagree with the keys behind it. The
// pipeline cache test builds a header by hand and changes one part at a time against a known
// device identity. The bitmap test writes tiny pictures whose whole layout can be worked out.
std::vector<std::uint8_t> keys_file(std::uint32_t version, std::uint32_t count,
                                    std::size_t key_count) {
    std::vector<PipelineKey> keys(key_count);
    auto bytes = serialize_pipeline_keys(keys);
    // Replaces the version's low byte, which is enough for the small versions used here.
    bytes[4] = std::uint8_t(version);
    std::memcpy(bytes.data() + 12, &count, 4);
    return bytes;
}

TEST(PipelineKeysFile, RoundTripsInFieldOrder) {
    PipelineKey a;
    a.blend = true;
    a.src_factor = 2;
    a.dst_factor = 3;
    a.depth_func = 5;
    a.color_mask = 0x7;
    PipelineKey b = a;
    b.direct_vertices = true;
    PipelineKey c = a;
    c.alpha_test = true;
    const std::vector<PipelineKey> keys{a, b, c};
    const auto bytes = serialize_pipeline_keys(keys);
    // A 16-byte header and three keys of twelve 4-byte words: 16 + 3 × 48 = 160.
    ASSERT_EQ(bytes.size(), 160u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "QZPK");
    EXPECT_EQ(bytes[4], 1);
    // The header holds the number of words in a key, then the number of keys.
    EXPECT_EQ(bytes[8], 12);
    EXPECT_EQ(bytes[12], 3);
    EXPECT_EQ(bytes[16 + 4 * 1], 2);  // word 1 of the first key: the source factor
    auto back = parse_pipeline_keys(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, keys);
    // The ordering compares fields in file order: alpha test (10) before direct vertices (11).
    EXPECT_LT(a, c);
    // The keys differ in both fields, and the earlier one, alpha test, decides before direct
    // vertices is looked at.
    EXPECT_LT(b, c);
}

TEST(PipelineKeysFile, RejectsEveryBrokenShape) {
    auto good = keys_file(1, 1, 1);
    // 12 × 0x15555556 + 4 is 0x10000000C, which leaves 12 words in 32 bits: exactly the 48 bytes
    // this file is given. The size check therefore has to use wider arithmetic.
    auto count_too_big = keys_file(1, 0x15555556u, 0);  // 4 + 12 × count wraps in 32 bits
    count_too_big.resize(48, 0);
    // The size agrees with the count of 4,097 keys, so the mismatch check cannot be what refuses
    // this one.
    auto over_limit = keys_file(1, 4097, 4096);
    over_limit.resize(16 + 48 * 4097, 0);
    // A full file takes 16 + 48 × 4,096 = 196,624 bytes; this is one word longer, behind a valid
    // header.
    std::vector<std::uint8_t> long_file(196628, 0);
    std::memcpy(long_file.data(), good.data(), 16);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"15 bytes", std::vector<std::uint8_t>(good.begin(), good.begin() + 15)},
        {"196,628 bytes", long_file},
        {"version 2", keys_file(2, 1, 1)},
        {"count disagrees", keys_file(1, 2, 1)},
        {"48-byte file with a wrapping count", count_too_big},
        {"more than 4,096 keys", over_limit},
        {"not a multiple of 4",
         [&] {
             auto b = good;
             b.push_back(0);
             return b;
         }()},
        {"bad magic",
         [&] {
             auto b = good;
             b[0] = 'X';
             return b;
         }()},
    };
    for (const Case& c : cases) EXPECT_FALSE(parse_pipeline_keys(c.bytes)) << c.name;
    // A header with no keys is valid and gives an empty list, unlike a refused file, which gives
    // none.
    auto empty = parse_pipeline_keys(keys_file(1, 0, 0));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

TEST(PipelineKeysFile, BoolsAreNonZeroAndTheMaskKeepsFourBits) {
    auto bytes = keys_file(1, 1, 1);
    // 0xFF is cut down to the four colour channel bits, 0xF.
    bytes[16 + 4 * 9] = 0xFF;  // colour mask
    bytes[16 + 4 * 0] = 7;     // blend
    auto keys = parse_pipeline_keys(bytes);
    ASSERT_TRUE(keys);
    EXPECT_EQ((*keys)[0].color_mask, 0xFu);
    EXPECT_TRUE((*keys)[0].blend);
    // More keys than a file may hold: the serializer stops at the size limit.
    std::vector<PipelineKey> many(5000);
    EXPECT_EQ(serialize_pipeline_keys(many).size(), pipeline_keys_max_bytes);
}

TEST(PipelineCacheHeader, TooShortOrAnotherDevice) {
    CacheIdentity id;
    id.vendor_id = 0x10005;
    id.device_id = 7;
    id.uuid[3] = 9;
    std::vector<std::uint8_t> header(64, 0);
    // The header's length and version, then the vendor and device; the 16-byte identifier follows
    // at offset 16.
    const std::uint32_t words[4] = {32, 1, id.vendor_id, id.device_id};
    std::memcpy(header.data(), words, 16);
    std::memcpy(header.data() + 16, id.uuid, 16);
    EXPECT_EQ(check_pipeline_cache(header, id), CacheFileCheck::usable);
    EXPECT_EQ(check_pipeline_cache(std::span(header).first(31), id), CacheFileCheck::too_short);
    auto short_header = header;
    // The file itself is still 64 bytes long, so this counts as another device's header and not as
    // too short.
    short_header[0] = 16;  // a header length below 32
    EXPECT_EQ(check_pipeline_cache(short_header, id), CacheFileCheck::other_device);
    // One byte each in the version, vendor, device and identifier; 19 is 16 + 3, the identifier
    // byte set above.
    for (std::size_t at : {std::size_t(4), std::size_t(8), std::size_t(12), std::size_t(19)}) {
        auto patched = header;
        patched[at] ^= 0x40;
        EXPECT_EQ(check_pipeline_cache(patched, id), CacheFileCheck::other_device) << at;
    }
}

TEST(Bmp, HeaderPaddingAndRowOrder) {
    const auto dir = std::filesystem::temp_directory_path() / "skrq-bmp-test";
    std::filesystem::create_directories(dir);
    // Red sits in the lowest byte of a pixel, so this is red 0x30, green 0x20 and blue 0x10. The
    // file stores blue first.
    const std::uint32_t one = 0xFF102030;
    ASSERT_TRUE(write_bmp((dir / "one.bmp").string(), &one, 1, 1, false));
    std::ifstream in(dir / "one.bmp", std::ios::binary);
    std::vector<std::uint8_t> b(std::istreambuf_iterator<char>(in), {});
    // 54 header bytes and one row of 3 bytes padded to 4.
    ASSERT_EQ(b.size(), 58u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(b[2], 58);
    EXPECT_EQ(b[10], 54);
    EXPECT_EQ(b[14], 40);
    EXPECT_EQ(b[28], 24);
    EXPECT_EQ(b[34], 4);     // image size: one row padded to 4 bytes
    EXPECT_EQ(b[54], 0x10);  // blue
    EXPECT_EQ(b[55], 0x20);
    EXPECT_EQ(b[56], 0x30);  // red
    // Two rows: the bottom row comes first.
    const std::uint32_t two[2] = {0x000000FF, 0x00FF0000};
    ASSERT_TRUE(write_bmp((dir / "two.bmp").string(), two, 1, 2, false));
    std::ifstream in2(dir / "two.bmp", std::ios::binary);
    std::vector<std::uint8_t> c(std::istreambuf_iterator<char>(in2), {});
    EXPECT_EQ(c[54], 0xFF);      // blue of the bottom row
    // The second stored row starts at 54 + 4 = 58, and red is the third byte of its pixel.
    EXPECT_EQ(c[58 + 2], 0xFF);  // red of the top row
    // The folder does not exist, so the file cannot be opened and the write reports failure.
    EXPECT_FALSE(write_bmp((dir / "missing" / "x.bmp").string(), &one, 1, 1, false));
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace varnel::gpu
