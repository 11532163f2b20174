// The PSMF header parser: the fields it reads, the sizes it needs, and the stream types.

#include "movie/psmf_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace varnel::movie {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the lowest byte at the highest offset and moves backwards, so a count of 3 in two bytes
// at 128 becomes 00 03. Bits above `count` bytes are dropped, and the range must already lie
// inside `bytes`.
void put_be(Bytes& bytes, std::size_t offset, std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i, value >>= 8)
        bytes[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value);
}

// A header of `size` bytes declaring `count` entries (entry i: stream 0xE0 + i, private id
// 0x10 + i, info 30 + i and 17 + i, the unread bytes 0xEE).
Bytes header_bytes(std::size_t size, std::uint16_t count) {
    Bytes bytes(size, 0xEE);
    bytes[0] = 'P';
    bytes[1] = 'S';
    bytes[2] = 'M';
    bytes[3] = 'F';
    // The stream count takes bytes 128 and 129, so a shorter buffer gets the magic alone.
    if (size < 130) return bytes;
    put_be(bytes, 128, count, 2);
    // The declared count may exceed what fits: only whole 16-byte entries are filled. With 0xFFFF
    // entries in 2048 bytes the loop stops after 119, while the count field still says 0xFFFF.
    for (std::size_t i = 0; i < count && 130 + 16 * (i + 1) <= size; ++i) {
        const std::size_t entry = 130 + 16 * i;
        bytes[entry] = static_cast<std::uint8_t>(0xE0 + i);
        bytes[entry + 1] = static_cast<std::uint8_t>(0x10 + i);
        bytes[entry + 12] = static_cast<std::uint8_t>(30 + i);
        bytes[entry + 13] = static_cast<std::uint8_t>(17 + i);
    }
    return bytes;
}

// Three entries need 130 + 3 * 16 = 178 bytes, so 177 is one short and 178 is just enough.
TEST(PsmfHeader, NeedsTheMagicAndRoomForItsStreamTable) {
    EXPECT_FALSE(parse_psmf_header(header_bytes(129, 0)));
    EXPECT_TRUE(parse_psmf_header(header_bytes(130, 0)));
    EXPECT_FALSE(parse_psmf_header(header_bytes(177, 3)));
    const std::optional<PsmfHeader> fits = parse_psmf_header(header_bytes(178, 3));
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->streams.size(), 3u);
    Bytes wrong_magic = header_bytes(2048, 1);
    wrong_magic[3] = 'G';
    EXPECT_FALSE(parse_psmf_header(wrong_magic));
    EXPECT_FALSE(parse_psmf_header(Bytes{}));
    // The largest table a count can declare does not fit in a 2048-byte buffer.
    EXPECT_FALSE(parse_psmf_header(header_bytes(2048, 0xFFFF)));
}

// The version bytes 30 30 31 35 are expected as a little-endian word, 0x35313030, unlike the
// big-endian fields after them. The times are 48 bits wide: the start needs bit 32, and the end
// has its top bit set and must still come out positive.
TEST(PsmfHeader, ReadsItsFieldsBigEndianAndTheVersionAsStored) {
    Bytes bytes = header_bytes(2048, 2);
    bytes[4] = '0';
    bytes[5] = '0';
    bytes[6] = '1';
    bytes[7] = '5';
    put_be(bytes, 8, 0x00000800, 4);
    put_be(bytes, 12, 0x0001F800, 4);
    put_be(bytes, 84, (1ull << 32) + 5, 6);
    put_be(bytes, 90, 0xFEDCBA987654ull, 6);
    const std::optional<PsmfHeader> header = parse_psmf_header(bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->version, 0x35313030u);
    EXPECT_EQ(header->stream_offset, 0x800u);
    EXPECT_EQ(header->stream_size, 0x1F800u);
    EXPECT_EQ(header->start_time, (1ll << 32) + 5);
    EXPECT_EQ(header->end_time, 0xFEDCBA987654ll);
    ASSERT_EQ(header->streams.size(), 2u);
    EXPECT_EQ(header->streams[1].stream_id, 0xE1);
    EXPECT_EQ(header->streams[1].private_id, 0x11);
    EXPECT_EQ(header->streams[1].info0, 31);
    EXPECT_EQ(header->streams[1].info1, 18);
}

// For stream 0xBD the private id decides: its high nibble gives type 1, 2 or 3 (3 from 0x20 up)
// and its low nibble the channel. For 0xE0 to 0xEF the private id plays no part, which the 0x33
// entry shows, and the channel is the stream id's low nibble.
TEST(PsmfHeader, StreamTypeAndChannel) {
    struct Case {
        std::uint8_t stream_id;
        std::uint8_t private_id;
        int type;
        int channel;
    };
    const Case cases[] = {
        {0xE0, 0x00, 0, 0},  {0xE5, 0x00, 0, 5},  {0xEF, 0x33, 0, 15}, {0xBD, 0x00, 1, 0},
        {0xBD, 0x0F, 1, 15}, {0xBD, 0x10, 2, 0},  {0xBD, 0x11, 2, 1},  {0xBD, 0x1F, 2, 15},
        {0xBD, 0x20, 3, 0},  {0xBD, 0xFF, 3, 15}, {0xC3, 0x00, 3, 3},
    };
    for (const Case& c : cases) {
        const PsmfStream stream{c.stream_id, c.private_id, 0, 0};
        EXPECT_EQ(stream.type(), c.type)
            << std::hex << int{c.stream_id} << '/' << int{c.private_id};
        EXPECT_EQ(stream.channel(), c.channel)
            << std::hex << int{c.stream_id} << '/' << int{c.private_id};
    }
}

}  // namespace
}  // namespace varnel::movie
