// The H.264 decoder on the test movie, against ffmpeg's own decoding of the same stream.

#include "movie/avc_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/movie/movie_fixture.h"

namespace varnel::movie {
namespace {

using namespace testing;

// A decoder that held pictures back even by one would fail at unit 0, because each decode call
// must return true before the next unit goes in.
TEST(AvcDecoder, EveryUnitGivesItsPictureInTheSameCall) {
    ASSERT_TRUE(AvcDecoder::available());
    const std::vector<Bytes> units = split_at_delimiters(read_fixture("movie.h264"));
    const Bytes planes = read_fixture("movie.yuv");
    // The delimiter cut and ffprobe count the stream independently; they must agree before unit i
    // can be paired with frame i of movie.yuv.
    ASSERT_EQ(units.size(), ffprobe_frame_count());
    // One 4:2:0 frame is 130560 luma bytes plus two chroma planes of 32640, 195840 in all.
    const std::size_t frame_size = kLumaSize + 2 * kChromaSize;
    ASSERT_EQ(planes.size(), units.size() * frame_size);

    AvcDecoder decoder;
    ASSERT_TRUE(decoder.open());
    for (std::size_t i = 0; i < units.size(); ++i) {
        Picture picture;
        ASSERT_TRUE(decoder.decode(units[i], picture)) << "unit " << i;
        ASSERT_EQ(picture.width, kWidth);
        ASSERT_EQ(picture.height, kHeight);
        EXPECT_FALSE(picture.full_range);
        // Frames lie back to back as Y, Cb, Cr, so unit 2 is compared with the bytes from 391680
        // on.
        const auto frame = planes.begin() + static_cast<std::ptrdiff_t>(i * frame_size);
        const auto cb = frame + kLumaSize;
        const auto cr = cb + kChromaSize;
        // Passing both ends of both ranges makes std::equal compare lengths too, so a plane with
        // row padding or missing rows fails.
        EXPECT_TRUE(std::equal(picture.y.begin(), picture.y.end(), frame, cb)) << "Y of " << i;
        EXPECT_TRUE(std::equal(picture.cb.begin(), picture.cb.end(), cb, cr)) << "Cb of " << i;
        EXPECT_TRUE(std::equal(picture.cr.begin(), picture.cr.end(), cr, cr + kChromaSize))
            << "Cr of " << i;
    }
    // Nothing was held back.
    Picture rest;
    EXPECT_FALSE(decoder.drain(rest));
}

// Each unit gets a fresh Picture, so a width of 0 and an empty luma plane show that the refused
// call left it as it was constructed.
TEST(AvcDecoder, A444StreamGivesNoPicture) {
    const std::vector<Bytes> units = split_at_delimiters(read_fixture("movie444.h264"));
    ASSERT_FALSE(units.empty());
    AvcDecoder decoder;
    ASSERT_TRUE(decoder.open());
    for (const Bytes& unit : units) {
        Picture picture;
        EXPECT_FALSE(decoder.decode(unit, picture));
        EXPECT_EQ(picture.width, 0);
        EXPECT_TRUE(picture.y.empty());
    }
    // A refused unit could also mean a delayed picture; draining afterwards shows that none was
    // waiting.
    Picture picture;
    while (decoder.drain(picture)) ADD_FAILURE() << "a 4:4:4 picture came out";
}

TEST(AvcDecoder, OpenDrainResetAndClose) {
    const std::vector<Bytes> units = split_at_delimiters(read_fixture("movie.h264"));
    ASSERT_GE(units.size(), 2u);
    AvcDecoder decoder;
    Picture picture;
    EXPECT_FALSE(decoder.is_open());
    // Without open() both calls report no picture, and the decoder can still be opened afterwards.
    EXPECT_FALSE(decoder.decode(units[0], picture));
    EXPECT_FALSE(decoder.drain(picture));

    ASSERT_TRUE(decoder.open());
    EXPECT_TRUE(decoder.is_open());
    // An empty unit gives nothing and must not start a drain: units[0] still has to decode right
    // after it.
    EXPECT_FALSE(decoder.decode({}, picture));
    EXPECT_TRUE(decoder.decode(units[0], picture));
    EXPECT_FALSE(decoder.drain(picture));
    // Draining refuses further units until a reset.
    EXPECT_FALSE(decoder.decode(units[1], picture));
    // Reset ends the draining state without closing the decoder, and unit 0 then gives the same
    // luma as the first time.
    decoder.reset();
    EXPECT_TRUE(decoder.is_open());
    Picture again;
    EXPECT_TRUE(decoder.decode(units[0], again));
    EXPECT_EQ(again.y, picture.y);

    // A moved decoder keeps working; a reopened one starts afresh.
    AvcDecoder moved = std::move(decoder);
    // Unit 1 continues the stream that unit 0 began before the move, so the codec state has to
    // travel with the object.
    EXPECT_TRUE(moved.decode(units[1], again));
    // Opening an already open decoder is allowed and drops the old stream, so unit 0 can come
    // again.
    ASSERT_TRUE(moved.open());
    EXPECT_TRUE(moved.decode(units[0], again));
    EXPECT_EQ(again.y, picture.y);
    moved.close();
    EXPECT_FALSE(moved.is_open());
    EXPECT_FALSE(moved.decode(units[0], again));
}

}  // namespace
}  // namespace varnel::movie
