// Guest programs of the display, controller and GE services, booted in-process without a
// renderer on exact virtual time: each prints what it saw, one line per check.

#include <gtest/gtest.h>

#include <string>

#include "profile/game_profile.h"
#include "tests/app/system/guest_program_run.h"
#include "tests/support/output_text.h"

namespace varnel {
namespace {

using testing_support::count_of;

// Boots a guest ELF in-process with empty profile paths and compares the text it printed with what
// each service must answer. Each test makes a run of its own: `guest` holds the guest's lines,
// `err` the host's messages and `stop` the reason the run ended. Virtual time is exact, so times
// and vblank counts are compared as fixed numbers without a tolerance.
testing::GuestProgramRun run(const char* elf) {
    return testing::run_guest_program(elf, ProfilePaths{});
}

TEST(DisplayProgram, VblankWaitsAndQueries) {
    const testing::GuestProgramRun r = run(DISPLAY_CTRL_ELF);
    EXPECT_EQ(r.stop, "guest called sceKernelExitGame") << r.err;
    // One vblank lasts 16683 us, so each single wait shows exactly that. A multi wait of 0 still
    // waits one vblank, the same as 1, while 3 waits three.
    const std::string expected =
        "latch first=0 make=0 break=0\n"
        "wait dv=1 dt=16683\n"
        "wait dv=1 dt=16683\n"
        "wait dv=1 dt=16683\n"
        "waitvblank 500 r=1 dv=0\n"
        "waitvblank 1000 r=0 dv=1\n"
        "multi 0 dv=1\n"
        "multi 1 dv=1\n"
        "multi 3 dv=3\n"
        "framebuf 0x00000000 0 0\n"
        "cycle 0\n"
        "cycle 5\n";
    // Only the start is compared, because the same program goes on to print its controller lines.
    // Shorter output fails the comparison, since substr from 0 then returns all there is.
    EXPECT_EQ(r.guest.substr(0, expected.size()), expected) << r.guest;
}

TEST(ControllerProgram, BufferReadsDeliverOneSamplePerVblank) {
    const testing::GuestProgramRun r = run(DISPLAY_CTRL_ELF);
    // Neutral pad: no buttons, sticks centred.
    const std::string neutral = " buttons=0x00000000 sticks=0x80808080\n";
    // The number of samples is limited by both the idle vblanks and the room in the buffer: 3 idle
    // give 3 with room for 16, but 2 with room for 2.
    for (const char* line : {
             "read first n=1 waited=1 written=1",
             "read again n=1 waited=1 written=1",
             "read 3 idle of 16 n=3 waited=0 written=3",
             "read 3 idle of 2 n=2 waited=0 written=2",
             "read after 2 of 3 n=16 waited=1 written=16",
             "read 100 idle of 64 n=64 waited=0 written=64",
             "read 0 n=1 waited=1 written=1",
         })
        EXPECT_NE(r.guest.find(std::string(line) + neutral), std::string::npos) << line << '\n'
                                                                                << r.guest;
    // Peeks answer at least 1 and at most 64 samples, even for 4294967295, which is -1 as an
    // unsigned count.
    for (const char* line : {"peek 0 n=1 written=1\n", "peek 200 n=64 written=64\n",
                             "peek 4294967295 n=64 written=64\n"})
        EXPECT_NE(r.guest.find(line), std::string::npos) << line << r.guest;
}

TEST(GeProgram, ListsCallbacksAndTransfers) {
    const testing::GuestProgramRun r = run(GE_LISTS_ELF);
    EXPECT_EQ(r.stop, "guest called sceKernelExitGame") << r.err;
    // Each stall update lets the list run one signal further, at +4, +8 and +12; sync answers 2
    // until the finish at +16 and 0 after it.
    EXPECT_EQ(r.guest,
              "edram 0x04000000\n"
              "edram size 0x00200000\n"
              "callback 0\n"
              "callback 1\n"
              "plain id 1\n"
              "plain sync 0\n"
              "drawsync 0\n"
              "plain stall after drawsync 0x800200D2\n"
              "plain sync after drawsync 0\n"
              "stalled id 2\n"
              "stalled enqueue:\n"
              "stalled sync 2\n"
              "stall update 0x00000000\n"
              "stalled step: S(0x00000001,0x00000011,+4,0)\n"
              "stalled sync 2\n"
              "stall update 0x00000000\n"
              "stalled step: S(0x00000002,0x00000011,+8,0)\n"
              "stalled sync 2\n"
              "stall update 0x00000000\n"
              "stalled step: S(0x00000003,0x00000011,+12,0)\n"
              "stalled sync 2\n"
              "stalled to end: F(0x00001234,0x00000022,+16,0)\n"
              "stalled sync 0\n"
              "orphan id 3\n"
              "orphan:\n"
              "transfer copied=4096 wrong=0\n"
              "edge rows 8\n");
    // The skipped transfer shows up only here, in the host's messages.
    EXPECT_EQ(count_of(r.err, "[ge] block transfer outside guest memory skipped\n"), 1u) << r.err;
}

}  // namespace
}  // namespace varnel
