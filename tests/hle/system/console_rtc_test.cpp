// The real-time clock's calendar calls as the console answers them: the guest program is booted
// as the program boots a game and its lines match the output written from the console's
// behaviour.
#include <gtest/gtest.h>

#include "tests/app/system/guest_program_run.h"
#include "tests/support/output_text.h"

namespace varnel {
namespace {

TEST(ConsoleRtc, GuestLinesMatchTheConsole) {
    const testing::GuestProgramRun run = testing::run_guest_program(CONSOLE_RTC_ELF, {});
    EXPECT_EQ(run.guest, testing_support::read_text(CONSOLE_RTC_EXPECTED)) << run.err;
    EXPECT_EQ(run.stop, "guest called sceKernelExitGame") << run.err;
}

}  // namespace
}  // namespace varnel
