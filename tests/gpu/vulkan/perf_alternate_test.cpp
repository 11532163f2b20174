// SKRQ_PERF_ALTERNATE=merge,alpha: those two paths run the older way every other second, and the
// once-a-second line says which way the second ran.

#include <gtest/gtest.h>

#include "gpu/vulkan/perf.h"
#include "settings/settings.h"
#include "tests/gpu/vulkan/perf_test_support.h"

namespace varnel::perf {
namespace {

using namespace varnel::perf::test;

using PerfAlternate = PerfTest;

TEST_F(PerfAlternate, MergeAndAlphaAlternateSecondBySecond) {
    settings::current().performance = settings::PerfDisplay::log;
    std::uint64_t t = 0;
    for (int second = 0; second < 4; ++second) {
        SCOPED_TRACE(second);
        const bool off = second % 2 == 1;
        EXPECT_EQ(alternate_off(NewPath::merge), off);
        EXPECT_EQ(alternate_off(NewPath::alpha), off);
        EXPECT_FALSE(alternate_off(NewPath::direct));
        EXPECT_FALSE(alternate_off(NewPath::store));
        const std::string line = run_frames(25, 40000, 40000, t);
        EXPECT_EQ(line.rfind("[perf] fps 25.0", 0), 0u);
        EXPECT_TRUE(line.ends_with(off ? " | gpu n/a | alt off\n" : " | gpu n/a | alt on\n"))
            << line;
    }
}

}  // namespace
}  // namespace varnel::perf
