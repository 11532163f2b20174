// The ATRAC frame decoder: set-up failures, the float conversion on frames the test fills, and
// hand-built ATRAC3 files decoded as the ffmpeg command decodes them.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "audio/atrac_decoder.h"
#include "audio/atrac_header.h"
#include "tests/audio/atrac_fixture.h"

namespace varnel::audio {
namespace {

using testing::atrac_file;

// The 14 set-up bytes an ATRAC3 open takes. Bytes 6 and 8 both carry the joint-stereo flag, 0
// here; ATRAC3plus opens below pass an empty span instead.
const std::vector<std::uint8_t> kAtrac3Setup{1, 0, 0, 4, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};

TEST(AtracDecoder, BothDecodersAreAvailable) { EXPECT_TRUE(AtracDecoder::available()); }

TEST(AtracDecoder, ABadOpenFailsAndLeavesTheDecoderClosed) {
    struct Case {
        std::uint32_t channels;
        std::uint32_t block_align;
    };
    for (const Case& c : {Case{3, 192}, Case{0, 192}, Case{2, 0}, Case{1, 0}}) {
        AtracDecoder decoder;
        // A good open comes first, so the closed state checked afterwards must come from the
        // failed reopen and not from a decoder that never ran.
        ASSERT_TRUE(decoder.open(AtracCodec::atrac3, 1, 96, kAtrac3Setup));
        ASSERT_TRUE(decoder.is_open());
        EXPECT_FALSE(decoder.open(AtracCodec::atrac3, c.channels, c.block_align, kAtrac3Setup));
        EXPECT_FALSE(decoder.is_open()) << c.channels << " " << c.block_align;
    }
    AtracDecoder plus;
    // A decoder that was never opened already reports atrac3, so codec() alone does not tell
    // whether one is open; is_open() does.
    EXPECT_EQ(plus.codec(), AtracCodec::atrac3);
    EXPECT_TRUE(plus.open(AtracCodec::atrac3plus, 2, 760, {}));
    EXPECT_EQ(plus.codec(), AtracCodec::atrac3plus);
    // The codec library checks the ATRAC3 frame size against the channels.
    EXPECT_FALSE(plus.open(AtracCodec::atrac3, 1, 100, kAtrac3Setup));
    EXPECT_FALSE(plus.is_open());
}

TEST(AtracDecoder, NothingToDecodeWritesNothing) {
    // 0x5555 is a filler: any write by the closed decoder or by the empty frame would break the
    // pattern checked at the end.
    std::vector<std::int16_t> out(4096, 0x5555);
    const std::vector<std::uint8_t> frame(96, 0);
    AtracDecoder closed;
    EXPECT_EQ(closed.decode(frame, out), 0u);
    closed.reset();
    AtracDecoder open;
    ASSERT_TRUE(open.open(AtracCodec::atrac3, 1, 96, kAtrac3Setup));
    EXPECT_EQ(open.decode({}, out), 0u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int16_t v) { return v == 0x5555; }));
}

TEST(AtracDecoder, GarbageAndTruncatedFramesAnswerZero) {
    std::vector<std::int16_t> out(4096);
    AtracDecoder at3;
    ASSERT_TRUE(at3.open(AtracCodec::atrac3, 1, 96, kAtrac3Setup));
    EXPECT_EQ(at3.decode(std::vector<std::uint8_t>(96, 0xFF), out), 0u);
    // 40 bytes is less than the 96-byte frame size given to open. The same decoder takes it right
    // after the garbage frame, with no reset between them.
    EXPECT_EQ(at3.decode(std::vector<std::uint8_t>(40, 0), out), 0u);
    AtracDecoder at3p;
    ASSERT_TRUE(at3p.open(AtracCodec::atrac3plus, 2, 760, {}));
    EXPECT_EQ(at3p.decode(std::vector<std::uint8_t>(760, 0xFF), out), 0u);
    EXPECT_EQ(at3p.decode(std::vector<std::uint8_t>(3, 0x00), out), 0u);
}

TEST(AtracConversion, FloatSamplesBecomeSixteenBits) {
    struct Case {
        float in;
        std::int16_t out;
    };
    // Samples scale by 32768, clamp to the 16-bit range and round to nearest with ties to even.
    // 1.0 would give 32768 and clamps to 32767, while 1.5 / 32768 and 2.5 / 32768 both give 2.
    const Case cases[] = {{1.0f, 32767},   {-1.0f, -32768},   {0.5f, 16384},
                          {2.0f, 32767},   {-3.0f, -32768},   {0.0f, 0},
                          {-0.5f, -16384}, {1.5f / 32768, 2}, {2.5f / 32768, 2}};
    std::vector<float> left;
    std::vector<float> right;
    std::vector<float> interleaved;
    for (const Case& c : cases) {
        left.push_back(c.in);
        // The right side is the negated left, so swapped or shifted channels show up in either
        // layout.
        right.push_back(-c.in);
        interleaved.push_back(c.in);
        interleaved.push_back(-c.in);
    }
    const std::size_t n = std::size(cases);
    // Planar frames have one pointer per channel; interleaved ones have a single pointer with left
    // and right alternating.
    const float* planar_planes[] = {left.data(), right.data()};
    const float* interleaved_planes[] = {interleaved.data()};
    for (const FloatFrame& frame :
         {FloatFrame{planar_planes, true, 2, n}, FloatFrame{interleaved_planes, false, 2, n}}) {
        std::vector<std::int16_t> out(2 * n);
        ASSERT_EQ(convert_float_frame(frame, 2048, out), n);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(out[2 * i], cases[i].out) << cases[i].in << " planar " << frame.planar;
            const float negated = -cases[i].in;
            // Negating the expected left value is not enough at the limits, since the range is
            // lopsided: for an input of 1.0 the left is 32767 but the right is -32768, not -32767.
            const std::int16_t expected_right =
                negated >= 1.0f ? 32767 : (negated <= -1.0f ? -32768 : -cases[i].out);
            EXPECT_EQ(out[2 * i + 1], expected_right) << negated;
        }
    }
}

TEST(AtracConversion, MonoFillsBothSidesAndExtraChannelsAreDropped) {
    const std::vector<float> mono{0.25f, -0.25f};
    const float* mono_planes[] = {mono.data()};
    std::vector<std::int16_t> out(4);
    ASSERT_EQ(convert_float_frame({mono_planes, true, 1, 2}, 2048, out), 2u);
    EXPECT_EQ(out, (std::vector<std::int16_t>{8192, 8192, -8192, -8192}));
    // With one channel the planar flag must make no difference: both layouts read the same floats
    // and copy each to left and right.
    ASSERT_EQ(convert_float_frame({mono_planes, false, 1, 2}, 2048, out), 2u);
    EXPECT_EQ(out, (std::vector<std::int16_t>{8192, 8192, -8192, -8192}));
    // Six interleaved channels: only the first two are heard.
    const std::vector<float> six{0.5f, -0.5f, 0.9f, 0.9f, 0.9f, 0.9f};
    const float* six_planes[] = {six.data()};
    ASSERT_EQ(convert_float_frame({six_planes, false, 6, 1}, 2048, out), 1u);
    EXPECT_EQ(out[0], 16384);
    EXPECT_EQ(out[1], -16384);
}

TEST(AtracConversion, MoreSamplesThanAFrameAreCut) {
    const std::vector<float> left(4096, 0.5f);
    const std::vector<float> right(4096, -0.5f);
    const float* planes[] = {left.data(), right.data()};
    // The filler 7 marks where writing stops: 2048 stereo samples fill indexes 0 to 4095, so index
    // 4096 must still hold it.
    std::vector<std::int16_t> out(2 * 4096, 7);
    EXPECT_EQ(convert_float_frame({planes, true, 2, 4096}, 2048, out), 2048u);
    EXPECT_EQ(out[2 * 2047], 16384);
    EXPECT_EQ(out[2 * 2048], 7);
    // The output buffer bounds it too.
    std::vector<std::int16_t> small(10);
    // Ten values hold five left/right pairs, which is less than both the 2048 limit and the 4096
    // samples offered.
    EXPECT_EQ(convert_float_frame({planes, true, 2, 4096}, 2048, small), 5u);
}

// Reads raw samples in the host's byte order; an odd last byte would be dropped by the division.
std::vector<std::int16_t> read_s16(const std::string& name) {
    const std::vector<std::uint8_t> bytes = atrac_file(name);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

TEST(AtracDecoder, HandBuiltFramesDecodeAsTheFfmpegCommandDecodesThem) {
    for (const std::string name : {"real_mono", "real_stereo"}) {
        const std::vector<std::uint8_t> file = atrac_file(name + ".wav");
        AtracHeader header;
        ASSERT_EQ(parse_atrac_header(file, header), 0u) << name;
        AtracDecoder decoder;
        ASSERT_TRUE(
            decoder.open(header.codec, header.channels, header.block_align, header.extradata))
            << name;
        std::vector<std::int16_t> got;
        // Room for exactly one ATRAC3 frame: 1024 samples times two sides. Every decode must
        // return 1024, so the whole array can be appended each time.
        std::array<std::int16_t, 2048> out{};
        // Stops before a frame that would run past the data chunk, so only whole frames are
        // decoded.
        for (std::uint32_t at = header.data_offset;
             at + header.block_align <= header.data_offset + header.data_size;
             at += header.block_align) {
            ASSERT_EQ(decoder.decode(std::span(file).subspan(at, header.block_align), out), 1024u);
            got.insert(got.end(), out.begin(), out.end());
        }
        const std::vector<std::int16_t> ffmpeg = read_s16(name + ".s16");
        // The decoder writes stereo even for mono files, while the reference keeps the file's own
        // channels. One mono frame is 2048 values here against 1024 there.
        ASSERT_EQ(got.size(), ffmpeg.size() * (header.channels == 1 ? 2 : 1)) << name;
        std::size_t differing = 0;
        // Counts nonzero left samples in the reference. More than half of the pairs must be
        // nonzero, or two silent outputs could match and prove nothing.
        std::size_t heard = 0;
        for (std::size_t i = 0; i < got.size() / 2; ++i) {
            const std::int16_t left = header.channels == 1 ? ffmpeg[i] : ffmpeg[2 * i];
            const std::int16_t right = header.channels == 1 ? ffmpeg[i] : ffmpeg[2 * i + 1];
            // Mismatches are counted rather than checked one by one, so a broken decode gives one
            // failure line per file instead of thousands.
            differing += got[2 * i] != left || got[2 * i + 1] != right;
            heard += left != 0;
        }
        EXPECT_EQ(differing, 0u) << name;
        EXPECT_GT(heard, got.size() / 4) << name;  // the frames are not silent
    }
}

}  // namespace
}  // namespace varnel::audio
