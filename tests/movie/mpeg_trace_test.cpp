// The "[mpeg] " and "[psmfplayer] " trace lines under SKRQ_TRACE_MPEG (set for this executable):
// the argument registers each function shows and the details of its answers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/movie/mpeg_fixture.h"

namespace varnel::testing {
namespace {

// Guest calls go through the fixture's mpeg() and player() while stderr is captured, and the
// captured text is compared as one string with the expected lines. That pins the order of the
// lines, the arguments shown, the result and the detail after it, so one extra or missing line
// fails a test. The constants are guest addresses shared by both tests, and kRecord serves several
// calls in turn, so what it holds at each call matters.
constexpr std::uint32_t kHandle = 0x08A00000;
constexpr std::uint32_t kWork = 0x08A10000;
constexpr std::uint32_t kRing = 0x08A30000;
constexpr std::uint32_t kRecord = 0x08A32000;
constexpr std::uint32_t kOut = 0x08A33000;
constexpr std::uint32_t kPath = 0x08A34000;

class MpegTraceTest : public MpegTest {
protected:
    // Returns what reached stderr while the callback ran. Output from setup done before the
    // capture starts is left out, so memory can be prepared outside the callback without touching
    // the expected text.
    std::string traced(const std::function<void()>& calls) {
        ::testing::internal::CaptureStderr();
        calls();
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST_F(MpegTraceTest, MpegLinesShowTheirArgumentsAndDetails) {
    fill(kRecord, 64, 0);
    // One record feeds two details: the word at +4 gives "pixel mode 4", and the one at +12 gives
    // "size=65537".
    memory().store32(kRecord + 4, 4);
    memory().store32(kRecord + 12, 0x01000100);  // big-endian 0x00010001
    const std::string lines = traced([&] {
        mpeg("sceMpegInit", {});
        mpeg("sceMpegRingbufferQueryMemSize", {10});
        mpeg("sceMpegCreate", {kHandle, kWork, 0x10000, 0, 512, 6, 7});
        mpeg("sceMpegAvcDecodeMode", {kHandle, kRecord});
        mpeg("sceMpegAvcDecode", {kHandle, kRecord, 0, kOut, kOut + 4});
        mpeg("sceMpegAtracDecode", {kHandle, kRecord, kOut + 64, 0});
        mpeg("sceMpegQueryStreamSize", {kRecord, kOut});
        mpeg("sceMpegAvcConvertToYuv420", {kHandle, kOut, kRecord, 0});
        mpeg("sceJpegCsc", {kOut, kRecord, (480u << 16) | 272, 256, 0});
        mpeg("sceMpegRingbufferConstruct", {kRing, 2, kOut, 2 * 2152, 0x08800000, 0});
        // Marks both packs of the two-pack ring as filled, so the Put that follows has no room and
        // its line ends in packets=0.
        memory().store32(kRing + 12, 2);
        mpeg("sceMpegRingbufferPut", {kRing, 2, 0});
        mpeg("sceMpegGetAvcAu", {kHandle, 0, kRecord, 0});
    });
    // Put was given three arguments, yet its line shows empty parentheses. The query for 10 packs
    // gives 10 * 2152 = 21520, which is 0x5410.
    EXPECT_EQ(lines,
              "[mpeg] sceMpegInit() -> 0x00000000\n"
              "[mpeg] sceMpegRingbufferQueryMemSize(0x0000000A) -> 0x00005410\n"
              "[mpeg] sceMpegCreate(0x08A00000, 0x08A10000, 0x00010000, 0x00000000, 0x00000200, "
              "0x00000006, 0x00000007) -> 0x00000000\n"
              "[mpeg] sceMpegAvcDecodeMode(0x08A00000, 0x08A32000) -> 0x00000000 pixel mode 4\n"
              "[mpeg] sceMpegAvcDecode(0x08A00000, 0x08A32000, 0x00000000, 0x08A33000, "
              "0x08A33004) -> 0x00000000 none\n"
              "[mpeg] sceMpegAtracDecode(0x08A00000, 0x08A32000, 0x08A33040, 0x00000000) -> "
              "0x807F00FD\n"
              "[mpeg] sceMpegQueryStreamSize(0x08A32000, 0x08A33000) -> 0x806101FE "
              "size=65537\n"
              "[mpeg] sceMpegAvcConvertToYuv420(0x08A00000, 0x08A33000, 0x08A32000, "
              "0x00000000) -> 0x00000000 no picture\n"
              "[mpeg] sceJpegCsc(0x08A33000, 0x08A32000, 0x01E00110, 0x00000100, 0x00000000) -> "
              "0x80650013\n"
              "[mpeg] sceMpegRingbufferConstruct(0x08A30000, 0x00000002, 0x08A33000, "
              "0x000010D0, 0x08800000, 0x00000000) -> 0x00000000\n"
              "[mpeg] sceMpegRingbufferPut() -> 0x00000000 packets=0\n"
              "[mpeg] sceMpegGetAvcAu(0x08A00000, 0x00000000, 0x08A32000, 0x00000000) -> "
              "0x80618001\n");
}

TEST_F(MpegTraceTest, PlayerLinesShowTheMovieDetail) {
    std::filesystem::copy_file(movie::testing::fixture_path("movie.psmf"), stick / "movie.psmf");
    const std::string path = "ms0:/movie.psmf";
    // The loop runs one step past the last character to write the terminating zero: 15 characters,
    // then a 0 at kPath + 15.
    for (std::size_t i = 0; i <= path.size(); ++i)
        memory().store8(kPath + static_cast<std::uint32_t>(i),
                        i < path.size() ? static_cast<std::uint8_t>(path[i]) : 0);
    memory().store32(kRecord + 4, 0x285800);
    memory().store32(kRecord + 8, 0x17);
    const std::string lines = traced([&] {
        player("scePsmfPlayerCreate", {kHandle, kRecord});
        player("scePsmfPlayerSetPsmf", {kHandle, kPath});
        player("scePsmfPlayerGetPsmfInfo", {kHandle, kOut, 0, 0});
        // Create has already been answered, so its record is cleared and reused. Start then sees
        // zeros rather than Create's values, and its line ends in mode=0.
        fill(kRecord, 24, 0);
        player("scePsmfPlayerStart", {kHandle, kRecord, 0});
    });
    // The picture size, stream counts and byte size come from the fixture movie, so replacing
    // movie.psmf means updating them here.
    EXPECT_EQ(lines,
              "[psmfplayer] scePsmfPlayerCreate(0x08A00000, 0x08A32000) -> 0x00000000\n"
              "[psmfplayer] scePsmfPlayerSetPsmf(0x08A00000, 0x08A34000) -> 0x00000000 "
              "ms0:/movie.psmf 480x272 video=1 audio=1 size=61440\n"
              "[psmfplayer] scePsmfPlayerGetPsmfInfo(0x08A00000, 0x08A33000, 0x00000000, "
              "0x00000000) -> 0x00000000 480x272\n"
              "[psmfplayer] scePsmfPlayerStart(0x08A00000, 0x08A32000, 0x00000000) -> "
              "0x00000000 mode=0\n");
}

}  // namespace
}  // namespace varnel::testing
