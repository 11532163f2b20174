// The game-data install dialog: success at once, nothing copied, its one-time line.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/utility/utility_test_support.h"

namespace varnel::testing {
namespace {

class GamedataDialogTest : public UtilityTest {
protected:
    std::uint32_t status() { return call("sceUtilityGamedataInstallGetStatus"); }
};

// The one-time line is process-wide: this case comes first in its executable, and CTest runs
// every case in a process of its own.
TEST_F(GamedataDialogTest, ReportsSuccessOnceAndRunsTheLifecycle) {
    fill(kBlock, 64, 0xEE);
    memory().store32(kBlock, 64);
    const std::string line =
        "[gamedata] the game asked the shell to install its data; the dialog reports success "
        "but nothing has been copied, so anything the game expects to find installed is not "
        "there\n";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(call("sceUtilityGamedataInstallInitStart", kBlock), 0u);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), round == 0 ? line : "");
        EXPECT_EQ(memory().load32(kBlock + 28), 0u);
        EXPECT_EQ(memory().load32(kBlock + 24), 0xEEEEEEEEu);  // only the result word
        EXPECT_EQ(memory().load32(kBlock + 32), 0xEEEEEEEEu);
        EXPECT_EQ(status(), 1u);
        EXPECT_EQ(status(), 2u);
        EXPECT_EQ(status(), 3u);
        EXPECT_EQ(status(), 3u);
        EXPECT_EQ(call("sceUtilityGamedataInstallShutdownStart"), 0u);
        EXPECT_EQ(status(), 4u);
        EXPECT_EQ(status(), 0u);
        EXPECT_EQ(call("sceUtilityGamedataInstallShutdownStart"), 0x80110001u);
    }
}

TEST_F(GamedataDialogTest, UpdateAdvancesAndAbortEndsFromAnyStatus) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(call("sceUtilityGamedataInstallAbort"), 0u);  // nothing open: stays 0
    EXPECT_EQ(status(), 0u);
    EXPECT_EQ(call("sceUtilityGamedataInstallInitStart", 0xDEADBEEF), 0x800200D3u);
    EXPECT_EQ(status(), 0u);
    EXPECT_EQ(call("sceUtilityGamedataInstallInitStart", 0), 0u);  // no block: nothing written
    EXPECT_EQ(call("sceUtilityGamedataInstallUpdate"), 0u);
    EXPECT_EQ(status(), 2u);
    EXPECT_EQ(call("sceUtilityGamedataInstallAbort"), 0u);
    EXPECT_EQ(status(), 4u);
    EXPECT_EQ(status(), 0u);
    ::testing::internal::GetCapturedStderr();
}

}  // namespace
}  // namespace varnel::testing
