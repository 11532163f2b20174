// The pacing trace's line limit and start vblank, which are read once per process: this file is
// built into one test per setting (EXPECTED_LINES, FIRST_VBLANK).

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "app/system/guest_system.h"
#include "gpu/ge/media_state.h"
#include "hle/kernel/kernel.h"

namespace varnel {
namespace {

TEST(PacingTrace, PrintsUpToItsLimitFromItsStartVblank) {
    GuestSystem system{32u << 20};
    Kernel& k = system.kernel();
    ::testing::internal::CaptureStdout();
    for (int vblank = 0; vblank < 4; ++vblank) {
        for (int i = 0; i < 1000; ++i) trace_pacing(k, "sceDisplayGetVcount", i % 2 ? 7 : -1);
        k.on_vblank();
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    std::istringstream lines(out);
    std::size_t count = 0;
    std::string first;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[pacing] ", 0) != 0) continue;
        if (count++ == 0) first = line;
    }
    EXPECT_EQ(count, static_cast<std::size_t>(EXPECTED_LINES));
    char expected[128];
    std::snprintf(expected, sizeof expected, "[pacing] %12.3f ms v%-7d +%5d us %-20s %s", 0.0,
                  FIRST_VBLANK, 0, "?", "sceDisplayGetVcount");
    if (count > 0) {
        EXPECT_EQ(first, expected);
    }
}

}  // namespace
}  // namespace varnel
