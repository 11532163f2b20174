// The gathering traces, switched on once per process by SKRQ_GATHERING_TRACE (set for this
// executable): the visibility line on every change of weapon and action group, and the area's
// points on the 1st, 121st, ... update.
#include <gtest/gtest.h>

#include <string>

#include "game/hooks/gathering_nodes.h"
#include "tests/game/gathering_fixture.h"
#include "tests/support/output_text.h"

namespace {

namespace gn = varnel::tq::gathering_nodes;
using namespace skrq_test::gathering;
using varnel::testing_support::count_of;

TEST(GatheringTrace, VisibilityChangesAndThePointsEvery120Updates) {
    gn::set_enabled(true);
    Quest q;
    q.record(0, {1, 2, 3, 40, 7, 1, 3}).record(1, {5, 6, 7, 8, 9, 1, 4});
    const auto updates = [&](int count) {
        ::testing::internal::CaptureStdout();
        for (int i = 0; i < count; ++i) gn::update(q.context, q.view());
        return ::testing::internal::GetCapturedStdout();
    };
    std::string out = updates(1);
    EXPECT_EQ(count_of(out,
                       "[gathering-visibility] action-group=0 minor=0 weapon-drawn=0 "
                       "flags=00000000\n"),
              1u)
        << out;
    EXPECT_EQ(count_of(out, "[gathering-node] 1.0,2.0,3.0 r=40.0 id=7 type=3\n"), 1u) << out;
    EXPECT_EQ(count_of(out, "[gathering-node] 5.0,6.0,7.0 r=8.0 id=9 type=4\n"), 1u) << out;

    q.put32(player + 0x410, 0x08);
    out = updates(1);
    EXPECT_EQ(count_of(out, "weapon-drawn=1 flags=00000008\n"), 1u) << out;
    EXPECT_EQ(updates(1), "") << "no change";
    q.put32(player + 0x410, 0);
    out = updates(119);  // the 2nd to the 120th update that reaches the points
    EXPECT_EQ(count_of(out, "[gathering-visibility]"), 1u);
    EXPECT_EQ(count_of(out, "[gathering-node]"), 0u) << out;
    out = updates(1);
    EXPECT_EQ(count_of(out, "[gathering-node]"), 2u) << out;
    gn::set_enabled(false);
}

}  // namespace
