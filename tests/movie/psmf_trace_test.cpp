// With SKRQ_TRACE_MPEG set (read once per process: its own executable), every answer is traced
// with the three argument registers.

#include <gtest/gtest.h>

#include <string>

#include "tests/movie/psmf_service_fixture.h"

namespace varnel::testing {
namespace {

TEST_F(PsmfServiceTest, EveryAnswerIsTraced) {
    put_header(kHeader, {'P', 'S', 'M', 'G'});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call("scePsmfSetPsmf", kPsmf, kHeader, 7), kBadHeader);
    EXPECT_EQ(call("scePsmfGetNumberOfStreams", kPsmf + 4), kNotSet);
    const std::string traced = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(traced,
              "[psmf] scePsmfSetPsmf(0x08A00000, 0x08A01000, 0x00000007) -> 0x80615501\n"
              "[psmf] scePsmfGetNumberOfStreams(0x08A00004, 0x00000000, 0x00000000) -> "
              "0x80615001\n");
}

}  // namespace
}  // namespace varnel::testing
