// The slow-frame threshold from SKRQ_TRACE_STALLS_MS, in processes where it is set to 0, to a
// negative value (both keep 40 ms) and to 25.

#include <gtest/gtest.h>

#include "gpu/vulkan/perf.h"
#include "tests/gpu/vulkan/perf_test_support.h"

namespace varnel::perf {
namespace {

using namespace varnel::perf::test;

using PerfThreshold = PerfTest;

TEST_F(PerfThreshold, SlowFramesStartAboveTheThreshold) {
    const std::int64_t threshold_us = SKRQ_EXPECTED_THRESHOLD_MS * 1000;
    std::uint64_t t = 0;
    EXPECT_EQ(run_frames(1, threshold_us, 1, t), "");
    EXPECT_NE(run_frames(1, threshold_us + 100, 1, t), "");
    EXPECT_EQ(run_frames(1, threshold_us - 100, 1, t), "");
}

}  // namespace
}  // namespace varnel::perf
