// The key-quest trace (SKRQ_KEY_QUEST_TRACE is set for this executable): every routine's call
// is traced once per caller and texts, whether or not the feature is on.

#include <gtest/gtest.h>

#include <string>

#include "game/hooks/key_quests.h"
#include "tests/support/guest_fixture.h"

namespace varnel::tq {
namespace {

constexpr unsigned a0 = 4, a1 = 5, a2 = 6, a3 = 7, t0 = 8, t1 = 9, s0 = 16, ra = 31;

TEST(KeyQuestTrace, EachCallerAndTextOnce) {
    skrq_test::GuestFixture guest;
    guest.put_text(0x09000000, "Hunt %s").put_text(0x09000100, "Big\x01one");
    guest.reg(a0, 0x09300000).reg(a1, 0xFFFFFFF6).reg(a2, 40).reg(a3, 0x09000000);
    guest.reg(t0, 0x09000100).reg(t1, 0x09000000).reg(ra, 0x09A8CE90);
    for (unsigned i = 0; i < 6; ++i) guest.reg(s0 + i, i + 1);
    ::testing::internal::CaptureStdout();
    // Off, from another caller than the quest list: traced, nothing recorded.
    key_quests::capture(guest.context, guest.view(), 0x08891474);
    key_quests::capture(guest.context, guest.view(), 0x08891474);  // the same key
    key_quests::capture(guest.context, guest.view(), 0x0889198C);  // t1 first, then t1
    guest.reg(a3, 0x08000000);                                     // outside: an empty text
    key_quests::capture(guest.context, guest.view(), 0x08891474);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[key-trace] point=08891474 ra=09A8CE90 obj=09300000 xy=-10,40 fmt=09000000:Hunt %s "
              "arg=09000100:Big.one s=00000001,00000002,00000003,00000004,00000005,00000006\n"
              "[key-trace] point=0889198C ra=09A8CE90 obj=09300000 xy=-10,40 fmt=09000000:Hunt %s "
              "arg=09000100:Hunt %s s=00000001,00000002,00000003,00000004,00000005,00000006\n");
    EXPECT_EQ(key_quests::take_markers().count, 0u);
}

}  // namespace
}  // namespace varnel::tq
