// Files streamed through a ring in the game's buffer: the same samples as the whole file, the
// remaining frames, silence past what the game added; and the service without decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/audio/atrac_service_fixture.h"

namespace varnel::testing {
namespace {

using audio::testing::atrac_file;

// Sixteen frames of 64 bytes make a ring of 1024 bytes, which follows the file's header in the
// buffer.
constexpr std::uint32_t kRingFrames = 16;
constexpr std::uint32_t kAlign = 64;

// The first "data" in the file is taken as the chunk's tag; its 4 bytes and the 4 of the size are
// skipped, so the result is where frame 0 starts. A file without the tag would give a meaningless
// small offset, not an error.
std::uint32_t data_offset(const std::vector<std::uint8_t>& file) {
    const std::string text(file.begin(), file.end());
    return static_cast<std::uint32_t>(text.find("data") + 8);
}

// whole() and streamed() collect the samples of the same file by two routes, with the same loop
// count and the same stopping rule, so that their vectors can be compared directly.
class AtracStreamTest : public AtracServiceTest {
protected:
    std::vector<Sample> whole(const std::string& name, std::uint32_t loops) {
        const std::uint32_t id = load(name);
        if (loops != 0) {
            EXPECT_EQ(call("sceAtracSetLoopNum", id, loops), 0u);
        }
        std::vector<Sample> samples;
        // The bound stops a track that never reports its end from hanging the test. A frame's
        // samples are added before the end is checked, so those of the last frame count too.
        for (int i = 0; i < 10000; ++i) {
            const Decoded d = decode(id);
            samples.insert(samples.end(), d.samples.begin(), d.samples.end());
            if (d.result != 0 || d.finished) break;
        }
        call("sceAtracReleaseAtracID", id);
        return samples;
    }

    // The file's header and first kRingFrames frames in the buffer, the rest added as the
    // service asks for it.
    std::uint32_t open_streamed(const std::vector<std::uint8_t>& file) {
        // The same size goes in as the bytes already loaded and as the buffer's size, so the ring
        // starts full and has no room until a frame is decoded.
        const std::uint32_t size = data_offset(file) + kRingFrames * kAlign;
        put(kFile, std::vector<std::uint8_t>(file.begin(), file.begin() + size));
        return call("sceAtracSetHalfwayBufferAndGetID", kFile, size, size);
    }

    std::vector<Sample> streamed(const std::string& name, std::uint32_t loops) {
        const std::vector<std::uint8_t> file = atrac_file(name);
        const std::uint32_t id = open_streamed(file);
        // Ids run from 0 to 5. An error code such as 0x80630018 is far above that, so this also
        // catches a failed open.
        EXPECT_LT(id, 6u);
        if (loops != 0) {
            EXPECT_EQ(call("sceAtracSetLoopNum", id, loops), 0u);
        }
        std::vector<Sample> samples;
        for (int i = 0; i < 10000; ++i) {
            const Decoded d = decode(id);
            EXPECT_EQ(d.result, 0u);
            samples.insert(samples.end(), d.samples.begin(), d.samples.end());
            if (d.result != 0 || d.finished) break;
            clear_out();
            // The three answers are where to write, how many bytes fit there, and the file offset
            // they must come from; out(0) to out(2) read them back as words.
            EXPECT_EQ(call("sceAtracGetStreamDataInfo", id, kOut, kOut + 4, kOut + 8), 0u);
            const std::uint32_t address = out(0);
            const std::uint32_t bytes = out(1);
            const std::uint32_t from = out(2);
            EXPECT_GE(address, kFile);
            // The room offered must end inside the buffer, since the test writes all of it in one
            // piece: a span past the last slot would land beyond the ring.
            EXPECT_LE(address + bytes, kFile + data_offset(file) + kRingFrames * kAlign);
            if (bytes == 0) continue;
            // The test keeps no file position of its own. It copies from the offset the service
            // names, which lets a loop send the reading back to an earlier frame.
            put(address,
                std::vector<std::uint8_t>(file.begin() + from, file.begin() + from + bytes));
            // The bytes must be in place before this call, which is what tells the service that
            // they are there.
            EXPECT_EQ(call("sceAtracAddStreamData", id, bytes), 0u);
        }
        return samples;
    }
};

TEST_F(AtracStreamTest, ARingOfSixteenFramesGivesTheWholeFilesSamples) {
    struct Case {
        const char* file;
        std::uint32_t loops;
    };
    for (const Case& c :
         {Case{"index_at3.wav", 0}, Case{"index_at3p.wav", 0}, Case{"index_at3_loop.wav", 1},
          Case{"index_at3_loop.wav", 3}, Case{"index_at3p_loop.wav", 2}}) {
        const std::vector<Sample> expected = whole(c.file, c.loops);
        // Two empty results would also be equal, so a real length is required first. For
        // index_at3.wav, at 1024 samples a frame, the first 16 frames give at most 16384 samples,
        // so 20000 cannot be reached without refilling the ring.
        ASSERT_GT(expected.size(), 20000u) << c.file;
        const std::vector<Sample> got = streamed(c.file, c.loops);
        EXPECT_EQ(got.size(), expected.size()) << c.file << " loops " << c.loops;
        // Compared as a bool, so that a mismatch prints the case and not thousands of samples.
        EXPECT_TRUE(got == expected) << c.file << " loops " << c.loops;
        // streamed() leaves its id open. All six are released, whichever one it was given, and the
        // answers for ids not in use are ignored.
        for (std::uint32_t id = 0; id < 6; ++id) call("sceAtracReleaseAtracID", id);
    }
}

TEST_F(AtracStreamTest, RemainingFramesCountWhatIsLoadedAhead) {
    const std::vector<std::uint8_t> file = atrac_file("index_at3.wav");
    const std::uint32_t id = open_streamed(file);
    clear_out();
    EXPECT_EQ(call("sceAtracGetRemainFrame", id, kOut), 0u);
    EXPECT_EQ(out(0), kRingFrames);
    EXPECT_EQ(decode(id).remain, kRingFrames - 1);
    // More than the room there is.
    EXPECT_EQ(call("sceAtracAddStreamData", id, 2 * kAlign), 0x80630018u);
    // The refused call must have changed nothing: there is still room for one frame, to be read
    // from file frame 16, the first one after the 16 loaded at the start.
    clear_out();
    EXPECT_EQ(call("sceAtracGetStreamDataInfo", id, kOut, kOut + 4, kOut + 8), 0u);
    EXPECT_EQ(out(0), kFile + data_offset(file));  // the ring's first frame is free again
    EXPECT_EQ(out(1), kAlign);
    EXPECT_EQ(out(2), data_offset(file) + kRingFrames * kAlign);
    // A whole file is all loaded.
    const std::uint32_t whole_id = load("index_at3.wav");
    clear_out();
    EXPECT_EQ(call("sceAtracGetRemainFrame", whole_id, kOut), 0u);
    // All bits set takes the place of a count when no more data is needed.
    EXPECT_EQ(out(0), 0xFFFFFFFFu);
    clear_out();
    EXPECT_EQ(call("sceAtracGetStreamDataInfo", whole_id, kOut, kOut + 4, kOut + 8), 0u);
    EXPECT_EQ(out(0), kFile);
    EXPECT_EQ(out(1), 0u);
    EXPECT_EQ(out(2), static_cast<std::uint32_t>(file.size()));
    // Nothing more goes into a file loaded whole, not even nothing.
    EXPECT_EQ(call("sceAtracAddStreamData", whole_id, 4), 0x80630009u);
    EXPECT_EQ(call("sceAtracAddStreamData", whole_id, 0), 0x80630009u);
}

TEST_F(AtracStreamTest, AFrameNotYetAddedIsSilentAndSaidOnce) {
    const std::uint32_t id = open_streamed(atrac_file("index_at3.wav"));
    ::testing::internal::CaptureStderr();
    std::vector<Sample> samples;
    // Nothing is added after the open, so decodes 0 to 15 use up the ring and the last four find
    // no data. They still answer 0: running dry is silence, not an error.
    for (int i = 0; i < 20; ++i) {
        const Decoded d = decode(id);
        EXPECT_EQ(d.result, 0u);
        samples.insert(samples.end(), d.samples.begin(), d.samples.end());
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string line =
        "[atrac] a streamed track was decoded past the data the game had added; that frame is "
        "silent\n";
    // For a missing line find and rfind both return npos and would compare equal, so its presence
    // is asserted first. Equal positions then mean that four silent frames gave one message.
    ASSERT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(err.find(line), err.rfind(line));
    // Frames 0 to 15 were in the ring: 955 + 15 x 1024 samples, then silence.
    const std::size_t heard = 955 + 15 * 1024;
    // Guards the index below, and makes sure there is a tail to check, as all_of is true for an
    // empty range.
    ASSERT_GT(samples.size(), heard);
    // Output sample 16314 is decoded sample 16383: the first frame gives 955 samples and not 1024,
    // so the output runs 69 behind the decoder.
    EXPECT_EQ(samples[heard - 1], stub_sample(16 * 1024 - 1, 1024));
    EXPECT_TRUE(std::all_of(samples.begin() + heard, samples.end(), [](const Sample& s) {
        return s == Sample{0, 0};
    }));
}

TEST_F(AtracStreamTest, AResetRefillsTheRingFromTheFrameOfTheSample) {
    const std::vector<std::uint8_t> file = atrac_file("index_at3.wav");
    const std::uint32_t id = open_streamed(file);
    const std::uint32_t info = kOut + 32;
    // Stream sample 20000 is decoded 20069: frame 19, ring slot 3.
    EXPECT_EQ(call("sceAtracGetBufferInfoForResetting", id, 20000, info), 0u);
    const std::uint32_t offset = data_offset(file) + 19 * kAlign;
    EXPECT_EQ(memory().load32(info), kFile + data_offset(file) + 3 * kAlign);
    // Slots 3 to 15 are 13 frames, so the room stops at the ring's end and does not wrap to slot
    // 0. The next word is the least the game must write, one frame.
    EXPECT_EQ(memory().load32(info + 4), 13 * kAlign);
    EXPECT_EQ(memory().load32(info + 8), kAlign);
    EXPECT_EQ(memory().load32(info + 12), offset);
    EXPECT_EQ(memory().load32(info + 16), kFile);
    EXPECT_EQ(memory().load32(info + 28), 0u);
    // A null info address and a sample far past the track's end are refused with different codes.
    EXPECT_EQ(call("sceAtracGetBufferInfoForResetting", id, 20000, 0), 0x80630001u);
    EXPECT_EQ(call("sceAtracGetBufferInfoForResetting", id, 0x7FFFFFFF, info), 0x80630015u);

    // The game writes more than there was room for: only the ring's part counts.
    put(memory().load32(info),
        std::vector<std::uint8_t>(file.begin() + offset, file.begin() + offset + 13 * kAlign));
    EXPECT_EQ(call("sceAtracResetPlayPosition", id, 20000, 100 * kAlign), 0u);
    const Decoded d = decode(id);
    // Playback resumes on the very sample asked for, 613 samples into frame 19 (20069 - 19 x
    // 1024), not at the frame's start.
    EXPECT_EQ(d.samples.front(), stub_sample(20069, 1024));
    clear_out();
    EXPECT_EQ(call("sceAtracGetRemainFrame", id, kOut), 0u);
    // 13 frames counted less the one decoded. Taking the 100 frames at their word would give 99,
    // and frames left from before the reset would also raise the count.
    EXPECT_EQ(out(0), 12u);
}

TEST_F(KernelTest, WithoutDecodersNothingIsRegistered) {
    for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
        runtime.nids().add(row.module, row.nid, row.name);
    auto stub = std::make_shared<audio::testing::StubLog>();
    stub->available = false;
    // The backend is shared state outside the fixture, so it is replaced before register_atrac
    // runs and the real one is put back below.
    audio::atrac_backend() = audio::testing::stub_backend(stub);
    HleRegistrar registrar(runtime);
    ::testing::internal::CaptureStdout();
    register_atrac(registrar);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Audio: built without FFmpeg; streamed music is silent\n");
    EXPECT_EQ(registrar.bound_count(), 0u);

    audio::atrac_backend() = audio::real_atrac_backend();
    // A second registrar starts its own count, so the 24 are the bindings of this call alone. This
    // half passes only where the real backend has its decoders; a function added to the service
    // changes the number.
    HleRegistrar with_decoders(runtime);
    ::testing::internal::CaptureStdout();
    register_atrac(with_decoders);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(with_decoders.bound_count(), 24u);
}

}  // namespace
}  // namespace varnel::testing
