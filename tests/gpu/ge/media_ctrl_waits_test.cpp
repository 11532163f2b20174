// With SKRQ_CTRL_READ_WAITS (read once per process, so a test of its own) every controller
// buffer read waits for the next vblank and answers the count asked for, pending or not.

#include <gtest/gtest.h>

#include <string>

#include "profile/game_profile.h"
#include "tests/app/system/guest_program_run.h"

namespace varnel {
namespace {

TEST(ControllerReadWaits, EveryBufferReadWaitsAVblank) {
    const testing::GuestProgramRun r = testing::run_guest_program(DISPLAY_CTRL_ELF, ProfilePaths{});
    EXPECT_EQ(r.stop, "guest called sceKernelExitGame") << r.err;
    for (const char* line : {
             "read first n=1 waited=1 written=1 ",
             "read again n=1 waited=1 written=1 ",
             "read 3 idle of 16 n=16 waited=1 written=16 ",
             "read 3 idle of 2 n=2 waited=1 written=2 ",
             "read after 2 of 3 n=16 waited=1 written=16 ",
             "read 100 idle of 64 n=64 waited=1 written=64 ",
             "read 0 n=1 waited=1 written=1 ",
         })
        EXPECT_NE(r.guest.find(line), std::string::npos) << line << '\n' << r.guest;
}

}  // namespace
}  // namespace varnel
