// The "scePsmf" functions on a real runtime and kernel, with headers in guest memory.

#include "movie/psmf_service.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/movie/psmf_service_fixture.h"

namespace varnel::testing {
namespace {

// Stream 0 is video and stream 1 is audio on channel 0. The longer table adds stream 2, audio on
// channel 1, so that type, channel and position in the table can be told apart.
const std::vector<Entry> kTwoStreams = {{0xE0, 0x00, 30, 17}, {0xBD, 0x00, 2, 2}};
const std::vector<Entry> kThreeStreams = {
    {0xE0, 0x00, 30, 17}, {0xBD, 0x00, 2, 2}, {0xBD, 0x01, 1, 1}};

// A header is set at kPsmf first and the calls use an address 0x40 further on. This shows that an
// object is known by its own address, not by some header having been set.
TEST_F(PsmfServiceTest, AnObjectWithoutSetPsmfIsUnknownEverywhere) {
    ASSERT_EQ(set_psmf(kTwoStreams), 0u);
    for (const char* name :
         {"scePsmfGetPsmfVersion", "scePsmfGetNumberOfStreams", "scePsmfGetNumberOfSpecificStreams",
          "scePsmfSpecifyStream", "scePsmfSpecifyStreamWithStreamType",
          "scePsmfSpecifyStreamWithStreamTypeNumber", "scePsmfGetCurrentStreamNumber",
          "scePsmfGetCurrentStreamType", "scePsmfGetVideoInfo", "scePsmfGetAudioInfo",
          "scePsmfGetHeaderSize", "scePsmfGetStreamSize", "scePsmfGetPresentationStartTime",
          "scePsmfGetPresentationEndTime"})
        EXPECT_EQ(call(name, kPsmf + 0x40, kOut, kOut + 4), kNotSet) << name;
}

TEST_F(PsmfServiceTest, TheCurrentStreamFollowsSpecifyAndSetPsmf) {
    ASSERT_EQ(set_psmf(kTwoStreams), 0u);
    EXPECT_EQ(call("scePsmfGetNumberOfStreams", kPsmf), 2u);
    // Setting a header selects no stream, not even the first.
    EXPECT_EQ(call("scePsmfGetCurrentStreamNumber", kPsmf), kNoStream);
    EXPECT_EQ(call("scePsmfSpecifyStream", kPsmf, 1), 0u);
    EXPECT_EQ(call("scePsmfGetCurrentStreamNumber", kPsmf), 1u);
    EXPECT_EQ(call("scePsmfSpecifyStream", kPsmf, 2), kNoStream);
    // -1 as a signed number: it must not pass as being below the count of 2. Neither refused call
    // moves the selection away from stream 1.
    EXPECT_EQ(call("scePsmfSpecifyStream", kPsmf, 0xFFFFFFFF), kNoStream);
    EXPECT_EQ(call("scePsmfGetCurrentStreamNumber", kPsmf), 1u);

    // A header that does not parse leaves the record and its selection as they were.
    put_header(kHeader + 0x1000, {'P', 'S', 'M', 'G'});
    EXPECT_EQ(call("scePsmfSetPsmf", kPsmf, kHeader + 0x1000), kBadHeader);
    EXPECT_EQ(call("scePsmfGetCurrentStreamNumber", kPsmf), 1u);

    // Even the same header, set again, drops the selection.
    ASSERT_EQ(set_psmf(kTwoStreams), 0u);
    EXPECT_EQ(call("scePsmfGetCurrentStreamNumber", kPsmf), kNoStream);
}

TEST_F(PsmfServiceTest, SpecificStreams) {
    ASSERT_EQ(set_psmf(kThreeStreams), 0u);
    EXPECT_EQ(call("scePsmfGetNumberOfSpecificStreams", kPsmf, 0), 1u);
    EXPECT_EQ(call("scePsmfGetNumberOfSpecificStreams", kPsmf, 1), 2u);
    EXPECT_EQ(call("scePsmfGetNumberOfSpecificStreams", kPsmf, 2), 0u);

    // The last argument counts within the type: number 1 of type 1 is the second audio stream,
    // which is stream 2 of the table. Number 2 would be a third audio stream and is refused.
    EXPECT_EQ(call("scePsmfSpecifyStreamWithStreamTypeNumber", kPsmf, 1, 1), 0u);
    EXPECT_EQ(call("scePsmfGetCurrentStreamNumber", kPsmf), 2u);
    EXPECT_EQ(call("scePsmfSpecifyStreamWithStreamTypeNumber", kPsmf, 1, 2), kNoStream);
    // Moves the selection to stream 0, so that the next call has to bring it back to 2 by itself.
    EXPECT_EQ(call("scePsmfSpecifyStreamWithStreamTypeNumber", kPsmf, 0, 0), 0u);
    EXPECT_EQ(call("scePsmfGetCurrentStreamNumber", kPsmf), 0u);

    // Here the last argument is a channel, not a position: type 1 on channel 1 is private id 0x01,
    // stream 2.
    EXPECT_EQ(call("scePsmfSpecifyStreamWithStreamType", kPsmf, 1, 1), 0u);
    EXPECT_EQ(call("scePsmfGetCurrentStreamNumber", kPsmf), 2u);
    // The only video stream is on channel 0. The failed search keeps stream 2 selected.
    EXPECT_EQ(call("scePsmfSpecifyStreamWithStreamType", kPsmf, 0, 1), kNoStream);
    EXPECT_EQ(call("scePsmfGetCurrentStreamNumber", kPsmf), 2u);

    clear_out();
    EXPECT_EQ(call("scePsmfGetCurrentStreamType", kPsmf, kOut, kOut + 4), 0u);
    EXPECT_EQ(out(0), 1u);
    EXPECT_EQ(out(1), 1u);
    // Left-out outputs are not written.
    clear_out();
    EXPECT_EQ(call("scePsmfGetCurrentStreamType", kPsmf, 0, kOut + 4), 0u);
    EXPECT_EQ(out(0), 0xEEEEEEEEu);
    EXPECT_EQ(out(1), 1u);
}

TEST_F(PsmfServiceTest, VideoAndAudioInfo) {
    ASSERT_EQ(set_psmf(kThreeStreams), 0u);
    clear_out();
    // Without a selected stream both calls give kNoStream and leave the output words alone.
    EXPECT_EQ(call("scePsmfGetVideoInfo", kPsmf, kOut), kNoStream);
    EXPECT_EQ(call("scePsmfGetCurrentStreamType", kPsmf, kOut, kOut + 4), kNoStream);
    EXPECT_EQ(out(0), 0xEEEEEEEEu);

    ASSERT_EQ(call("scePsmfSpecifyStream", kPsmf, 0), 0u);
    EXPECT_EQ(call("scePsmfGetVideoInfo", kPsmf, kOut), 0u);
    // The info bytes count blocks of 16 pixels: 30 * 16 = 480 and 17 * 16 = 272.
    EXPECT_EQ(out(0), 480u);
    EXPECT_EQ(out(1), 272u);
    // A selected stream of the other kind gives kWrongType, which is distinct from having no
    // selection.
    EXPECT_EQ(call("scePsmfGetAudioInfo", kPsmf, kOut), kWrongType);

    ASSERT_EQ(call("scePsmfSpecifyStream", kPsmf, 1), 0u);
    clear_out();
    EXPECT_EQ(call("scePsmfGetVideoInfo", kPsmf, kOut), kWrongType);
    EXPECT_EQ(out(0), 0xEEEEEEEEu);
    EXPECT_EQ(call("scePsmfGetAudioInfo", kPsmf, kOut), 0u);
    // For audio the first info byte is the channel count and the second a frequency code; code 2
    // stands for 44100 Hz.
    EXPECT_EQ(out(0), 2u);
    EXPECT_EQ(out(1), 44100u);

    ASSERT_EQ(call("scePsmfSpecifyStream", kPsmf, 2), 0u);
    EXPECT_EQ(call("scePsmfGetAudioInfo", kPsmf, kOut), 0u);
    EXPECT_EQ(out(0), 1u);
    // The call still succeeds and reports a rate of 0.
    EXPECT_EQ(out(1), 0u) << "frequency code 1 is no known rate";
}

TEST_F(PsmfServiceTest, HeaderFields) {
    ASSERT_EQ(set_psmf(kTwoStreams, (1ull << 32) + 5, 0xABCD00112233ull), 0u);
    EXPECT_EQ(call("scePsmfGetPsmfVersion", kPsmf), 0x35313030u);
    clear_out();
    EXPECT_EQ(call("scePsmfGetHeaderSize", kPsmf, kOut), 0u);
    EXPECT_EQ(call("scePsmfGetStreamSize", kPsmf, kOut + 4), 0u);
    EXPECT_EQ(call("scePsmfGetPresentationStartTime", kPsmf, kOut + 8), 0u);
    EXPECT_EQ(out(0), 0x800u);
    EXPECT_EQ(out(1), 0x12345u);
    // The output is one 32-bit word, so bit 32 of the start time is lost and 5 remains.
    EXPECT_EQ(out(2), 5u);
    // A null output address is accepted and the call still returns 0.
    EXPECT_EQ(call("scePsmfGetHeaderSize", kPsmf, 0), 0u);
}

TEST_F(PsmfServiceTest, TheUntracedNoteComesOnceAndNotForAnUnknownObject) {
    // Only this test calls these two functions, so the process has not noted them yet.
    const std::string end_note =
        "[psmf] scePsmfGetPresentationEndTime (UNVERIFIED: no game traced yet)";
    const std::string verify_note = "[psmf] scePsmfVerifyPsmf (UNVERIFIED: no game traced yet)";
    // Counts by searching again one character after each hit, until nothing is found.
    const auto count = [](const std::string& text, const std::string& line) {
        std::size_t found = 0;
        for (std::size_t at = text.find(line); at != std::string::npos;
             at = text.find(line, at + 1))
            ++found;
        return found;
    };
    ::testing::internal::CaptureStderr();
    // The unknown object comes first on purpose. A note is printed once per process, so one
    // printed here by mistake would both show up in this capture and be absent from the later one.
    const std::uint32_t unknown = call("scePsmfGetPresentationEndTime", kPsmf, kOut);
    const std::string before = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(unknown, kNotSet);
    EXPECT_EQ(count(before, end_note), 0u);

    // The end time has bit 36 set, so that its low word, 0x77, differs from the whole value.
    ASSERT_EQ(set_psmf(kTwoStreams, 0, 0x1000000077ull), 0u);
    put_header(kHeader + 0x1000, {'P', 'S', 'M', 'G'});
    ::testing::internal::CaptureStderr();
    // Three rounds make three calls of one function and six of the other. Accepted and refused
    // headers share a single note.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(call("scePsmfGetPresentationEndTime", kPsmf, kOut), 0u);
        EXPECT_EQ(out(0), 0x77u);
        // Takes the address of a header rather than of an object.
        EXPECT_EQ(call("scePsmfVerifyPsmf", kHeader), 0u);
        EXPECT_EQ(call("scePsmfVerifyPsmf", kHeader + 0x1000), kBadHeader);
    }
    const std::string noted = ::testing::internal::GetCapturedStderr();
    // The added newline requires the note to end its line, with nothing after it.
    EXPECT_EQ(count(noted, end_note + "\n"), 1u) << noted;
    EXPECT_EQ(count(noted, verify_note + "\n"), 1u) << noted;
}

TEST_F(PsmfServiceTest, AHeaderRangeOffTheEndOfGuestMemoryIsRefused) {
    const std::vector<std::uint8_t> bytes = psmf_header(kTwoStreams);
    // The header itself lies in RAM; its 2048-byte range does not.
    const std::uint32_t short_of_end = kRamEnd - 1000;
    put_header(short_of_end, bytes, 1000);
    EXPECT_EQ(call("scePsmfSetPsmf", kPsmf, short_of_end), kBadHeader);
    // A refused first call does not make the object known.
    EXPECT_EQ(call("scePsmfGetNumberOfStreams", kPsmf), kNotSet);
    // Right at the end, the whole range is guest memory.
    const std::uint32_t at_end = kRamEnd - 2048;
    put_header(at_end, bytes);
    EXPECT_EQ(call("scePsmfSetPsmf", kPsmf, at_end), 0u);
    EXPECT_EQ(call("scePsmfGetNumberOfStreams", kPsmf), 2u);
    // Nothing mapped at all.
    EXPECT_EQ(call("scePsmfSetPsmf", kPsmf + 0x40, 0x00000100), kBadHeader);
}

}  // namespace
}  // namespace varnel::testing
