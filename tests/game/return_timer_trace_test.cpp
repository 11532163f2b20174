// The return timer's trace (SKRQ_RETURN_TIMER_TRACE is set for this executable): one line for
// the first frame and for each change of phase, mode, stage or second, none for an unchanged one.

#include <gtest/gtest.h>

#include <string>

#include "game/guest_layout.h"
#include "game/hooks/return_timer.h"
#include "tests/support/guest_fixture.h"

namespace varnel::tq {
namespace {

TEST(ReturnTimerTrace, OneLinePerChangedSecond) {
    skrq_test::GuestFixture guest;
    guest.put32(0x0886B494, 0x2442FFFF).put32(0x0886B49C, 0xAE220710).put32(0x09A6B154, 0x106005F7);
    guest.put32(varnel::tq::layout::player_state_pointer, 0x09000000).put8(0x09000000 + 0x2E, 3);
    guest.put32(varnel::tq::layout::quest_pointer, 0x09100000)
        .put8(0x09100000, 1)
        .put8(0x09100001, 2);
    return_timer::set_enabled(true);
    ::testing::internal::CaptureStdout();
    for (std::uint32_t frames : {62u, 61u, 60u, 59u, 31u, 30u, 2000u}) {
        guest.put32(0x09100000 + 0x710, frames);
        return_timer::refresh(guest.view());
    }
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[return-timer] phase=3 mode=1 stage=2 frames=62 seconds=3\n"
              "[return-timer] phase=3 mode=1 stage=2 frames=60 seconds=2\n"
              "[return-timer] phase=3 mode=1 stage=2 frames=30 seconds=1\n"
              "[return-timer] phase=3 mode=1 stage=2 frames=2000 seconds=0\n");
    return_timer::set_enabled(false);
}

}  // namespace
}  // namespace varnel::tq
