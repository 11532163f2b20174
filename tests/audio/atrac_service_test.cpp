// The "sceAtrac3plus" service over the stub decoder: headers, play positions, loops, seeks, the
// streaming ring, IDs and the low-level interface, sample for sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/base/error.h"
#include "tests/audio/atrac_service_fixture.h"

namespace varnel::testing {
namespace {

using audio::testing::atrac_file;
using audio::testing::kReset;

struct HeaderCase {
    const char* file;
    std::int64_t read_size;    // -1: the whole file
    std::int64_t buffer_size;  // -1: the read size (sceAtracSetDataAndGetID)
    std::uint32_t expected;
};

TEST_F(AtracServiceTest, HeaderFaultsAnswerTheirCodes) {
    const HeaderCase cases[] = {
        {"bad_not_riff.wav", -1, -1, 0x80630006},
        {"bad_not_wave.wav", -1, -1, 0x80630006},
        {"bad_data_late.wav", -1, -1, 0x80630006},
        {"bad_no_fmt.wav", -1, -1, 0x80630006},
        {"bad_no_samples.wav", -1, -1, 0x80630006},
        {"bad_tag.wav", -1, -1, 0x80630004},
        {"bad_channels.wav", -1, -1, 0x80630008},
        {"bad_no_channels.wav", -1, -1, 0x80630008},
        {"bad_align.wav", -1, -1, 0x80630008},
        {"index_at3.wav", 2000, 1000, 0x80630011},  // read size past the buffer
        {"index_at3.wav", 11, -1, 0x80630011},      // shorter than the RIFF header
        {"index_at3.wav", 30, -1, 0x80630011},      // the "fmt " chunk runs past the read
        {"bad_chunk_past.wav", -1, -1, 0x80630011},
    };
    for (const HeaderCase& c : cases) {
        const std::vector<std::uint8_t> file = atrac_file(c.file);
        ASSERT_FALSE(file.empty()) << c.file;
        put(kFile, file);
        const auto read = static_cast<std::uint32_t>(c.read_size < 0 ? file.size() : c.read_size);
        const std::uint32_t result = c.buffer_size < 0
                                         ? call("sceAtracSetDataAndGetID", kFile, read)
                                         : call("sceAtracSetHalfwayBufferAndGetID", kFile, read,
                                                static_cast<std::uint32_t>(c.buffer_size));
        EXPECT_EQ(result, c.expected) << c.file << " read " << read;
    }
    // None of them took an ID: the first ATRAC3 id (after the two ATRAC3plus ones) is free.
    EXPECT_EQ(load("index_at3.wav"), 2u);
}

TEST_F(AtracServiceTest, ADecoderThatRefusesTheStreamAnswersBadSetup) {
    stub->refuse = true;
    EXPECT_EQ(load("index_at3.wav"), 0x80630008u);
}

TEST_F(AtracServiceTest, TheFirstDecodeSkipsTheDecoderDelay) {
    struct Case {
        const char* file;
        std::uint32_t count;
        std::int64_t first_decoded;
        std::int64_t samples_per_frame;
    };
    for (const Case& c :
         {Case{"index_at3.wav", 955, 69, 1024}, Case{"index_at3p.wav", 1680, 368, 2048}}) {
        const std::uint32_t id = load(c.file);
        ASSERT_LT(id, 6u) << c.file;
        clear_out();
        EXPECT_EQ(call("sceAtracGetNextSample", id, kOut), 0u);
        EXPECT_EQ(out(0), c.count) << c.file;
        const Decoded d = decode(id);
        EXPECT_EQ(d.result, 0u);
        EXPECT_EQ(d.count, c.count) << c.file;
        EXPECT_EQ(d.finished, 0u);
        EXPECT_EQ(d.remain, 0xFFFFFFFFu);
        ASSERT_EQ(d.samples.size(), c.count);
        EXPECT_EQ(d.samples.front(), stub_sample(c.first_decoded, c.samples_per_frame));
        EXPECT_EQ(d.samples.back(), stub_sample(c.samples_per_frame - 1, c.samples_per_frame));
        // The next call starts the next frame.
        EXPECT_EQ(decode(id).samples.front(),
                  stub_sample(c.samples_per_frame, c.samples_per_frame));
        EXPECT_EQ(call("sceAtracReleaseAtracID", id), 0u);
    }
}

class AtracPlayTest : public AtracServiceTest {
protected:
    // Decodes until finished (or `limit` calls): each sample's stream position as the stub
    // encoded it.
    std::vector<std::int64_t> play(std::uint32_t id, std::int64_t skip, int limit = 1000) {
        std::vector<std::int64_t> stream;
        for (int i = 0; i < limit; ++i) {
            const Decoded d = decode(id);
            if (d.result != 0) break;
            for (const Sample& s : d.samples)
                stream.push_back(std::int64_t{s.first} * 1024 + s.second - skip);
            if (d.finished) break;
        }
        return stream;
    }
};

// The jumps in a run of stream positions: (from, to) wherever one is not the next.
std::vector<std::pair<std::int64_t, std::int64_t>> jumps(const std::vector<std::int64_t>& run) {
    std::vector<std::pair<std::int64_t, std::int64_t>> found;
    for (std::size_t i = 1; i < run.size(); ++i)
        if (run[i] != run[i - 1] + 1) found.emplace_back(run[i - 1], run[i]);
    return found;
}

TEST_F(AtracPlayTest, LoopsWrapForEverOrOnceThenPlayToTheEnd) {
    const std::uint32_t id = load("index_at3_loop.wav");
    ASSERT_EQ(id, 2u);
    clear_out();
    EXPECT_EQ(call("sceAtracGetSoundSample", id, kOut, kOut + 4, kOut + 8), 0u);
    EXPECT_EQ(out(0), 29999u);
    EXPECT_EQ(out(1), 3000u);
    EXPECT_EQ(out(2), 10000u);

    EXPECT_EQ(call("sceAtracSetLoopNum", id, 0xFFFFFFFF), 0u);
    const std::vector<std::int64_t> forever = play(id, 169, 60);
    EXPECT_EQ(forever.front(), 0);
    const auto forever_jumps = jumps(forever);
    ASSERT_GE(forever_jumps.size(), 3u);
    for (const auto& jump : forever_jumps)
        EXPECT_EQ(jump, (std::pair<std::int64_t, std::int64_t>{10000, 3000}));
    clear_out();
    EXPECT_EQ(call("sceAtracGetLoopStatus", id, kOut, kOut + 4), 0u);
    EXPECT_EQ(out(0), 0xFFFFFFFFu);
    EXPECT_EQ(out(1), 1u);

    EXPECT_EQ(call("sceAtracResetPlayPosition", id, 0, 0), 0u);
    EXPECT_EQ(call("sceAtracSetLoopNum", id, 1), 0u);
    const std::vector<std::int64_t> once = play(id, 169);
    EXPECT_EQ(jumps(once), (std::vector<std::pair<std::int64_t, std::int64_t>>{{10000, 3000}}));
    EXPECT_EQ(once.back(), 29999);
    EXPECT_EQ(once.size(), 30000u + 7001u);
    EXPECT_EQ(decode(id).result, 0x80630024u);
    clear_out();
    EXPECT_EQ(call("sceAtracGetLoopStatus", id, kOut, kOut + 4), 0u);
    EXPECT_EQ(out(0), 0u);
    EXPECT_EQ(out(1), 0u);
    EXPECT_EQ(call("sceAtracGetNextDecodePosition", id, kOut), 0x80630024u);
}

TEST_F(AtracServiceTest, AFileWithoutALoopRefusesALoopCount) {
    const std::uint32_t id = load("index_at3.wav");
    EXPECT_EQ(call("sceAtracSetLoopNum", id, 2), 0x80630021u);
}

TEST_F(AtracServiceTest, OutputAddressZeroAdvancesWithoutWriting) {
    const std::uint32_t id = load("index_at3.wav");
    for (std::uint32_t i = 0; i < 8; ++i) memory().store8(kPcm + i, 0x5A);
    EXPECT_EQ(decode(id, 0).count, 955u);
    EXPECT_EQ(memory().load32(kPcm), 0x5A5A5A5Au);
    clear_out();
    EXPECT_EQ(call("sceAtracGetNextDecodePosition", id, kOut), 0u);
    EXPECT_EQ(out(0), 955u);
    EXPECT_EQ(decode(id).samples.front(), stub_sample(1024, 1024));
}

TEST_F(AtracServiceTest, AResetPrimesTheDecoderWithTheTwoFramesBefore) {
    const std::uint32_t id = load("index_at3.wav");
    decode(id);
    decode(id);
    stub->events.clear();
    // Stream sample 10000 is decoded sample 10069: frame 9, sample 853.
    EXPECT_EQ(call("sceAtracResetPlayPosition", id, 10000, 0), 0u);
    const Decoded d = decode(id);
    EXPECT_EQ(stub->events, (std::vector<std::int64_t>{kReset, 7, 8, 9}));
    EXPECT_EQ(d.count, 1024u - 853u);
    EXPECT_EQ(d.samples.front(), stub_sample(10069, 1024));
    // The next frame follows on without another reset.
    stub->events.clear();
    decode(id);
    EXPECT_EQ(stub->events, (std::vector<std::int64_t>{10}));
    // Out of range.
    EXPECT_EQ(call("sceAtracResetPlayPosition", id, 40 * 1024, 0), 0x80630015u);
    EXPECT_EQ(call("sceAtracResetPlayPosition", id, 0xFFFFFFFF, 0), 0x80630015u);
}

TEST_F(AtracServiceTest, TheSecondBufferIsNeverNeeded) {
    const std::uint32_t id = load("index_at3.wav");
    clear_out();
    EXPECT_EQ(call("sceAtracGetSecondBufferInfo", id, kOut, kOut + 4), 0x80630022u);
    EXPECT_EQ(out(0), 0u);
    EXPECT_EQ(out(1), 0u);
    EXPECT_EQ(call("sceAtracGetSecondBufferInfo", 3, kOut, kOut + 4), 0x80630010u);
    EXPECT_EQ(call("sceAtracGetSecondBufferInfo", 6, kOut, kOut + 4), 0x80630005u);
}

// Each kind has its own ids: ATRAC3plus 0 and 1, then ATRAC3 2 and 3; the lowest free one of
// the file's or the asked codec's kind is handed out.
TEST_F(AtracServiceTest, IdsComeInOrderFromTheirKind) {
    EXPECT_EQ(call("sceAtracGetAtracID", 0x1000), 0u);
    EXPECT_EQ(call("sceAtracGetAtracID", 0x1001), 2u);
    // A reserved ID holds no data yet.
    EXPECT_EQ(call("sceAtracGetRemainFrame", 2, kOut), 0x80630010u);
    EXPECT_EQ(load("index_at3.wav"), 3u);
    EXPECT_EQ(load("index_at3.wav"), 0x80630003u);
    EXPECT_EQ(load("index_at3p.wav"), 1u);
    EXPECT_EQ(call("sceAtracGetAtracID", 0x1000), 0x80630003u);
    EXPECT_EQ(call("sceAtracReleaseAtracID", 0), 0u);
    EXPECT_EQ(call("sceAtracReleaseAtracID", 0), 0x80630010u);
    EXPECT_EQ(call("sceAtracReleaseAtracID", 9), 0x80630005u);
    EXPECT_EQ(load("index_at3p.wav"), 0u);
}

TEST_F(AtracServiceTest, AFailedSetDataKeepsTheOldContext) {
    const std::uint32_t id = load("index_at3.wav");
    decode(id);
    const std::vector<std::uint8_t> bad = atrac_file("bad_tag.wav");
    put(kFile + 0x10000, bad);
    EXPECT_EQ(call("sceAtracSetData", id, kFile + 0x10000, static_cast<std::uint32_t>(bad.size())),
              0x80630004u);
    clear_out();
    EXPECT_EQ(call("sceAtracGetNextDecodePosition", id, kOut), 0u);
    EXPECT_EQ(out(0), 955u);
    // A good one replaces it and starts again; an empty slot has nothing to replace.
    const std::vector<std::uint8_t> good = atrac_file("index_at3p.wav");
    put(kFile + 0x10000, good);
    EXPECT_EQ(call("sceAtracSetData", id, kFile + 0x10000, static_cast<std::uint32_t>(good.size())),
              0u);
    EXPECT_EQ(decode(id).count, 1680u);
    EXPECT_EQ(call("sceAtracSetData", 5, kFile + 0x10000, static_cast<std::uint32_t>(good.size())),
              0x80630010u);
}

TEST_F(AtracServiceTest, BitRatesFollowTheBlockAlign) {
    struct Case {
        const char* file;
        std::uint32_t kbps;
    };
    // ATRAC3: (align x 352.8 + 511) >> 10; ATRAC3plus: (align x 352.8 >> 11) + 8, low bits clear.
    for (const Case& c : {Case{"real_stereo.wav", 66}, Case{"real_mono.wav", 33},
                          Case{"index_at3.wav", 22}, Case{"index_at3p.wav", 16}}) {
        const std::uint32_t id = load(c.file);
        clear_out();
        EXPECT_EQ(call("sceAtracGetBitrate", id, kOut), 0u);
        EXPECT_EQ(out(0), c.kbps) << c.file;
        call("sceAtracReleaseAtracID", id);
    }
}

TEST_F(AtracServiceTest, TheLowLevelDecoderGetsItsSetupAndAveragesMono) {
    const std::uint32_t id = call("sceAtracGetAtracID", 0x1001);
    struct Case {
        std::uint32_t channels;
        std::uint32_t frame_size;
        std::uint8_t joint;
    };
    for (const Case& c : {Case{2, 192, 1}, Case{2, 384, 0}, Case{1, 96, 0}, Case{1, 192, 0}}) {
        memory().store32(kOut, c.channels);
        memory().store32(kOut + 4, 2);
        memory().store32(kOut + 8, c.frame_size);
        EXPECT_EQ(call("sceAtracLowLevelInitDecoder", id, kOut), 0u);
        EXPECT_EQ(stub->extradata,
                  (std::vector<std::uint8_t>{1, 0, 0, 4, 0, 0, c.joint, 0, c.joint, 0, 1, 0, 0, 0}))
            << c.channels << " " << c.frame_size;
    }
    // ATRAC3plus: no set-up bytes, mono output of a frame whose left side is -3.
    const std::uint32_t plus = call("sceAtracGetAtracID", 0x1000);
    memory().store32(kOut, 2);
    memory().store32(kOut + 4, 1);
    memory().store32(kOut + 8, 64);
    EXPECT_EQ(call("sceAtracLowLevelInitDecoder", plus, kOut), 0u);
    EXPECT_TRUE(stub->extradata.empty());
    for (std::uint32_t i = 0; i < 16; ++i) memory().store32(kFrames + 4 * i, 0xFFFFFFFD);
    clear_out();
    EXPECT_EQ(call("sceAtracLowLevelDecode", plus, kFrames, kOut, kPcm, kOut + 4), 0u);
    EXPECT_EQ(out(0), 64u);
    EXPECT_EQ(out(1), 2048u * 2);
    // (left + right) / 2 truncates toward zero: (-3 + 0) / 2 = -1, (-3 + 2047) / 2 = 1022.
    EXPECT_EQ(static_cast<std::int16_t>(memory().load16(kPcm)), -1);
    EXPECT_EQ(static_cast<std::int16_t>(memory().load16(kPcm + 2)), -1);
    EXPECT_EQ(static_cast<std::int16_t>(memory().load16(kPcm + 10)), 1);
    EXPECT_EQ(static_cast<std::int16_t>(memory().load16(kPcm + 2 * 2047)), 1022);

    // A refused set-up leaves nothing to decode with; the parameters must be mapped.
    stub->refuse = true;
    EXPECT_EQ(call("sceAtracLowLevelInitDecoder", plus, kOut), 0x80630008u);
    EXPECT_EQ(call("sceAtracLowLevelDecode", plus, kFrames, kOut, kPcm, kOut + 4), 0x80630008u);
    EXPECT_EQ(call("sceAtracLowLevelInitDecoder", plus, 0x00000004), 0x80630008u);
    EXPECT_EQ(call("sceAtracLowLevelInitDecoder", 5, kOut), 0x80630010u);
    EXPECT_EQ(call("sceAtracLowLevelDecode", 6, kFrames, kOut, kPcm, kOut + 4), 0x80630005u);
}

TEST_F(AtracServiceTest, SizesNearTheLimitsDoNotWrap) {
    // "data" says 0xFFFFFFF0 one-byte frames: the end sample stops at 0x7FFFFFFF.
    const std::uint32_t id = load("huge_data.wav");
    ASSERT_LT(id, 6u);
    clear_out();
    call("sceAtracGetSoundSample", id, kOut);
    EXPECT_EQ(out(0), 0x7FFFFFFFu);
    EXPECT_EQ(call("sceAtracResetPlayPosition", id, 0x7FFFFFFF, 0), 0u);
    const Decoded last = decode(id);
    EXPECT_EQ(last.count, 1u);
    EXPECT_EQ(last.finished, 1u);
    EXPECT_EQ(decode(id).result, 0x80630024u);

    // A RIFF size of 0xFFFFFFF8 makes a file bigger than any buffer: it is streamed.
    const std::vector<std::uint8_t> huge = atrac_file("huge_riff.wav");
    put(kFile + 0x10000, huge);
    const std::uint32_t streamed =
        call("sceAtracSetDataAndGetID", kFile + 0x10000, static_cast<std::uint32_t>(huge.size()));
    ASSERT_LT(streamed, 6u);
    clear_out();
    EXPECT_EQ(call("sceAtracGetStreamDataInfo", streamed, kOut, kOut + 4, kOut + 8), 0u);
    EXPECT_LE(out(1), 4u * 64u);
}

// Results and files outside guest memory are refused as illegal addresses; the run goes on.
TEST_F(AtracServiceTest, UnmappedAddressesAreRefusedAsIllegal) {
    constexpr std::uint32_t kIllegal = 0x800200D3;
    const std::uint32_t id = load("index_at3.wav");
    EXPECT_EQ(call("sceAtracDecodeData", id, kPcm, 0x00000004, 0, 0), kIllegal);
    EXPECT_EQ(call("sceAtracGetBitrate", id, 0), kIllegal);
    EXPECT_EQ(call("sceAtracSetDataAndGetID", 0x00000010, 64), kIllegal);
    // A streamed read size past guest memory is refused before the host copies anything.
    EXPECT_EQ(call("sceAtracSetHalfwayBufferAndGetID", kFile, 0x7FFFFFFF, 0x7FFFFFFF), kIllegal);
    EXPECT_EQ(call("sceAtracGetAtracID", 0x1000), 0u);
    // An unmapped output is skipped, the position still advances: the refused calls above
    // decoded nothing, so this is the first frame, short by the file's delay.
    clear_out();
    EXPECT_EQ(call("sceAtracDecodeData", id, 0x00000004, kOut, kOut + 4, 0), 0u);
    EXPECT_EQ(out(0), 955u);
    EXPECT_EQ(call("sceAtracDecodeData", id, 0x00000004, kOut, kOut + 4, 0), 0u);
    EXPECT_EQ(out(0), 1024u);
}

}  // namespace
}  // namespace varnel::testing
