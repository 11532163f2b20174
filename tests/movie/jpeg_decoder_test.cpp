// The JPEG frame header read before decoding (size and chroma subsampling), and the build's
// test pictures decoded into RGB and planar YCbCr.
#include "movie/jpeg_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/movie/movie_fixture.h"

namespace varnel::movie {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A frame header segment: 8-bit samples, height, width, and each component's sampling factors.
Bytes frame_segment(std::uint32_t width, std::uint32_t height, const Bytes& factors) {
    // The length counts itself (2), the sample depth (1), both sizes (4) and the component count
    // (1), then 3 bytes per component: 17 for three components, 11 for one. The segment's high
    // length byte is fixed at 0, so the factors must stay few enough for one byte.
    const auto length = static_cast<std::uint8_t>(8 + 3 * factors.size());
    Bytes s = {0xFF,
               0xC0,
               0,
               length,
               8,
               static_cast<std::uint8_t>(height >> 8),
               static_cast<std::uint8_t>(height),
               static_cast<std::uint8_t>(width >> 8),
               static_cast<std::uint8_t>(width),
               static_cast<std::uint8_t>(factors.size())};
    // Each component is its id from 1 up, its factors (horizontal in the high four bits, vertical
    // in the low four) and quantization table 0.
    for (std::size_t i = 0; i < factors.size(); ++i)
        s.insert(s.end(), {static_cast<std::uint8_t>(i + 1), factors[i], 0});
    return s;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

const Bytes kStart = {0xFF, 0xD8};
// The length of 4 includes its own two bytes, so the reader must skip just the two letters to
// reach the next marker.
const Bytes kApp0 = {0xFF, 0xE0, 0, 4, 'J', 'F'};

TEST(JpegFrame, HeaderGivesSizeAndWhetherChromaIsHalvedBothWays) {
    // The value of chroma_2x2 is compared just when a header is found; for refused input it is a
    // placeholder.
    struct Case {
        const char* name;
        Bytes bytes;
        bool found;
        bool chroma_2x2;
    };
    // What counts is the ratio of luma to chroma factors, not their values: 0x44 over 0x22 is 2
    // both ways, like 0x22 over 0x11, while 0x22 over 0x12 is 2 across but 1 down. In the last
    // case the length of 8 covers the fixed fields alone, though the count of 3 components needs
    // 17.
    const Case cases[] = {
        {"4:2:0", join({kStart, frame_segment(480, 272, {0x22, 0x11, 0x11})}), true, true},
        {"4:2:0 with every factor doubled",
         join({kStart, frame_segment(480, 272, {0x44, 0x22, 0x22})}), true, true},
        {"after another segment and fill bytes",
         join({kStart, kApp0, {0xFF}, frame_segment(480, 272, {0x22, 0x11, 0x11})}), true, true},
        {"4:2:2", join({kStart, frame_segment(480, 272, {0x21, 0x11, 0x11})}), true, false},
        {"4:2:2 written relative", join({kStart, frame_segment(480, 272, {0x22, 0x12, 0x12})}),
         true, false},
        {"4:4:4", join({kStart, frame_segment(480, 272, {0x11, 0x11, 0x11})}), true, false},
        {"grayscale", join({kStart, frame_segment(480, 272, {0x11})}), true, false},
        {"chroma components differing", join({kStart, frame_segment(480, 272, {0x22, 0x11, 0x12})}),
         true, false},
        {"no start marker", frame_segment(480, 272, {0x22, 0x11, 0x11}), false, false},
        {"start marker only", kStart, false, false},
        {"frame header cut short",
         [] {
             // The whole input is 21 bytes; cutting it to 19 takes the last two bytes of the third
             // component while the segment length still says 17.
             Bytes b = join({kStart, frame_segment(480, 272, {0x22, 0x11, 0x11})});
             b.resize(b.size() - 2);
             return b;
         }(),
         false, false},
        {"a scan before any frame header", join({kStart, {0xFF, 0xDA, 0, 2}}), false, false},
        {"a segment length below 2", join({kStart, {0xFF, 0xE0, 0, 1, 0, 0}}), false, false},
        {"a frame header too short for its components",
         join({kStart, {0xFF, 0xC0, 0, 8, 8, 1, 0x10, 1, 0xE0, 3, 0, 0}}), false, false},
    };
    for (const Case& c : cases) {
        const std::optional<JpegFrame> frame = read_jpeg_frame(c.bytes);
        ASSERT_EQ(frame.has_value(), c.found) << c.name;
        if (!frame) continue;
        EXPECT_EQ(frame->width, 480u) << c.name;
        EXPECT_EQ(frame->height, 272u) << c.name;
        EXPECT_EQ(frame->chroma_2x2, c.chroma_2x2) << c.name;
    }
}

// Takes one picture through the whole path: the header gives the frame, the frame guides the RGB
// decoding, and the RGB is converted into planes.
TEST(JpegFrame, TestPicturesDecodeIntoRgbAndPlanarYCbCr) {
    const Bytes red = testing::read_fixture("picture.jpg");
    const std::optional<JpegFrame> frame = read_jpeg_frame(red);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->chroma_2x2);
    const auto rgb = decode_jpeg_rgb(red, *frame);
    ASSERT_TRUE(rgb);
    ASSERT_EQ(rgb->size(), 480u * 272 * 3);
    // JPEG is lossy, so the first pixel need only be close to pure red.
    EXPECT_GE((*rgb)[0], 0xF0);
    EXPECT_LE((*rgb)[1], 0x10);
    EXPECT_LE((*rgb)[2], 0x10);

    // The planes take 480 x 272 bytes of Y and 240 x 136 each of Cb and Cr: 130560 + 2 x 32640.
    ASSERT_EQ(jpeg_ycbcr_size(*frame), 195840u);
    // The conversion gets a bare pointer without a size, so one marker byte after the planes shows
    // whether it writes too far.
    Bytes planes(195840 + 1, 0x5A);
    jpeg_rgb_to_ycbcr(*rgb, *frame, planes.data());
    // Red in full-range YCbCr: Y 76, Cb 85, Cr 255.
    const std::size_t cb = 480 * 272;
    const std::size_t cr = cb + 240 * 136;
    // The first and last byte of each plane are checked, at 0 and 130559, 130560 and 163199,
    // 163200 and 195839, so a wrong plane offset or a short plane shows up. The tolerance of 3
    // covers JPEG loss and rounding.
    for (const auto& [at, want] : {std::pair{std::size_t{0}, 76},
                                   {cb - 1, 76},
                                   {cb, 85},
                                   {cr - 1, 85},
                                   {cr, 255},
                                   {planes.size() - 2, 255}})
        EXPECT_LE(std::abs(planes[at] - want), 3) << at;
    EXPECT_EQ(planes.back(), 0x5A);

    // A picture whose header says a size it does not decode to is refused.
    const Bytes gray = testing::read_fixture("gray.jpg");
    const std::optional<JpegFrame> gray_frame = read_jpeg_frame(gray);
    ASSERT_TRUE(gray_frame);
    EXPECT_FALSE(gray_frame->chroma_2x2);
    // A grayscale picture still decodes to RGB, although its frame has no halved chroma.
    EXPECT_TRUE(decode_jpeg_rgb(gray, *gray_frame));
    // Just the frame is altered and the bytes stay the same, so the refusal has to come from
    // comparing the frame with the decoded picture.
    JpegFrame wrong = *gray_frame;
    wrong.width = 240;
    EXPECT_FALSE(decode_jpeg_rgb(gray, wrong));
}

// A Huffman table of more than 256 symbols would make the decoder write past its tables.
TEST(JpegFrame, AHuffmanTableOfTooManySymbolsIsRefused) {
    // The frame is written by hand, so the test reaches decode_jpeg_rgb without depending on
    // read_jpeg_frame.
    const JpegFrame frame{480, 272, true};
    const auto file = [](std::uint8_t per_length) {
        // With 17 codes for each of the 16 code lengths there are 272 symbols, above the limit of
        // 256. The segment length is then 2 + 17 + 272 = 291, which needs both length bytes; it
        // matches the data, so the table is not refused for being cut short.
        const std::size_t symbols = 16 * std::size_t{per_length};
        const std::size_t length = 2 + 17 + symbols;
        Bytes table = {0xFF, 0xC4, static_cast<std::uint8_t>(length >> 8),
                       static_cast<std::uint8_t>(length), 0x00};
        // The table holds 16 counts, one per code length, followed by the symbols themselves.
        table.insert(table.end(), 16, per_length);
        table.insert(table.end(), symbols, 0);
        return join({kStart, frame_segment(480, 272, {0x22, 0x11, 0x11}), table, {0xFF, 0xD9}});
    };
    EXPECT_FALSE(decode_jpeg_rgb(file(17), frame));
}

}  // namespace
}  // namespace varnel::movie
