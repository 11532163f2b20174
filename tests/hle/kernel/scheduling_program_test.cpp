// A guest scheduling program booted as the program boots a game, on the full thread manager:
// its word log is the same on every run and matches the golden table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/memory/memory.h"
#include "runtime/runtime.h"
#include "tests/app/system/guest_program_run.h"

namespace varnel {
namespace {

constexpr std::uint32_t kLog = 0x08A00000;

struct ProgramRun {
    std::vector<std::uint32_t> log;
    std::string stop;
};

ProgramRun run_program() {
    ProgramRun run;
    const testing::GuestProgramRun guest = testing::run_guest_program(
        KERNEL_SCHEDULING_ELF, ProfilePaths{}, [&](quorvex::Runtime& runtime) {
            const std::uint32_t count = runtime.memory().load32(kLog);
            for (std::uint32_t i = 1; i <= count && i < 64; ++i)
                run.log.push_back(runtime.memory().load32(kLog + 4 * i));
        });
    EXPECT_EQ(guest.err.find("[hle-stub]"), std::string::npos) << guest.err;
    run.stop = guest.stop;
    return run;
}

TEST(SchedulingProgram, WordLogMatchesTheGoldenTableOnEveryRun) {
    const std::vector<std::uint32_t> golden = {
        0x103,  // the more urgent thread preempts StartThread with its 3-byte argument
        0x10,   // and sleeps: its creator resumes
        0x20,   // ReferThreadStatus
        4,      // waiting
        1,      // on sleep
        0x110,  // woken with 0: it preempts WakeupThread
        0x30,   // and delays: the creator resumes
        0x120,  // its delay ended while the creator's runs
        0x130,
        0x40,               // the creator's delay ends
        1,                  // at least 5000 virtual microseconds later
        0x50,               // handler set
        0x58,               // started
        0x59,               // already running
        0x601, 1000, 0xC0,  // fires at 1000 with its schedule and common argument
        0x602, 1500, 0xC0,  // re-armed by 500, then gives up its handler
        0x62,               // two calls in 3000 microseconds
        0x70,               // a callback uid from the shared counter
        0x70,               // nothing to deliver
        0x801,              // the entry ran on a stack in user memory
        0x80,               // and its result came back
    };
    const ProgramRun first = run_program();
    EXPECT_EQ(first.log, golden);
    EXPECT_EQ(first.stop.rfind("PSP scheduler deadlock: no runnable thread", 0), 0u) << first.stop;
    const ProgramRun second = run_program();
    EXPECT_EQ(second.log, first.log);
}

}  // namespace
}  // namespace varnel
