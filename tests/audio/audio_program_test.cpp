// A guest program of the audio output and SAS services, booted in-process on exact virtual
// time: it prints what it saw, one line per check.

#include <gtest/gtest.h>

#include <string>

#include "profile/game_profile.h"
#include "tests/app/system/guest_program_run.h"
#include "tests/support/output_text.h"

namespace varnel {
namespace {

using testing_support::count_of;

TEST(AudioProgram, ChannelsTimingAndSas) {
    const testing::GuestProgramRun r = testing::run_guest_program(AUDIO_SAS_ELF, ProfilePaths{});
    EXPECT_EQ(r.stop, "guest called sceKernelExitGame") << r.err;
    EXPECT_EQ(r.guest,
              "reserve -1 0x00000000\n"
              "reserve -1 0x00000001\n"
              "reserve -1 0x00000002\n"
              "reserve 1 0x80260002\n"
              "reserve 8 0x80260002\n"
              "release -2 0x00000000\n"
              "datalen -3 0x80260003\n"
              "rest -1 0x80260002\n"
              "output -1 0x80260002\n"
              "block 1 n=1024 dt=0\n"
              "rest 1023\n"
              "block 2 n=1024 dt=23219\n"
              "silent 1 n=1024 dt=0\n"
              "silent 2 n=1024 dt=23219\n"
              "unmapped 1 n=1024 dt=0\n"
              "unmapped 2 n=1024 dt=23219\n"
              "output2 all taken 0x80260002\n"
              "output2 after release 0x00000000\n"
              "reserve 4 0x80260002\n"
              "reserve 4 after output2 0x00000004\n"
              "huge n=256 dt=0\n"
              "grain 100 0x80420001\n"
              "grain 256\n"
              "outputmode 2 0x80420003\n"
              "sas sounding 448\n"  // the first 32 frames after key-on are silent
              "sas unity 512\n"
              "sas untouched 512\n");
    EXPECT_EQ(count_of(r.err, "[audio] output buffer is not a single mapped range; dropping it\n"),
              1u)
        << r.err;
    EXPECT_EQ(count_of(r.err, "[sas] end flags "), 2u) << r.err;
}

}  // namespace
}  // namespace varnel
