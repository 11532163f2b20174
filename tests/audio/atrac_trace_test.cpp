// SKRQ_TRACE_ATRAC (read once per process, so this runs in its own executable): every call is
// one "[atrac]" line with its arguments, its answer and what it did.
#include <gtest/gtest.h>

#include <string>

#include "runtime/base/error.h"
#include "tests/audio/atrac_service_fixture.h"

namespace varnel::testing {
namespace {

TEST_F(AtracServiceTest, EveryCallIsOneTraceLine) {
    ::testing::internal::CaptureStderr();
    const std::uint32_t id = load("index_at3_loop.wav");
    decode(id, 0);
    call("sceAtracGetSecondBufferInfo", id, kOut, kOut + 4);
    call("sceAtracGetBitrate", id, kOut);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string size = quorvex::hex32(
        static_cast<std::uint32_t>(audio::testing::atrac_file("index_at3_loop.wav").size()));
    EXPECT_NE(err.find("[atrac] sceAtracSetDataAndGetID(0x08A00000, " + size +
                       ", 0x00000000, 0x00000000) -> 0x00000002 file=2704 align=64 channels=2 "
                       "end=29999 loop=3000..10000 skip=169\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[atrac] sceAtracDecodeData(0x00000002, 0x00000000, 0x08D00000, "
                       "0x08D00004) -> 0x00000000 at=0 count=855 next=855\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[atrac] sceAtracGetSecondBufferInfo(0x00000002, 0x08D00000, 0x08D00004, "
                       "0x00000000) -> 0x80630022\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("-> 0x00000000 kbps=22\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace varnel::testing
