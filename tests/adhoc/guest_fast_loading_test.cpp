// Ad hoc networking holds fast loading back: while the game has started the ad hoc libraries,
// and while a session is active after it ended them.

#include <gtest/gtest.h>

#include "guest_fixture.h"
#include "hle/kernel/fast_loading.h"

namespace adhoc_guest_test {
namespace {

using varnel::fast_loading::Reason;

TEST_F(GuestAdhocTest, AdhocNetworkingAndSessionsHoldFastLoadingBack) {
    varnel::settings::current().fast_loading = true;
    varnel::settings::current().unthrottled = false;
    varnel::fast_loading::reset(kernel);
    varnel::fast_loading::update(kernel);
    EXPECT_NE(varnel::fast_loading::reason(kernel), Reason::adhoc);

    EXPECT_EQ(net("sceNetAdhocInit"), 0u);
    varnel::fast_loading::update(kernel);
    EXPECT_EQ(varnel::fast_loading::reason(kernel), Reason::adhoc);
    EXPECT_FALSE(varnel::fast_loading::active(kernel));
    EXPECT_EQ(net("sceNetAdhocTerm"), 0u);

    EXPECT_EQ(ctl("sceNetAdhocctlInit", {0, 0, 0}), 0u);
    link.grouped = true;
    EXPECT_EQ(ctl("sceNetAdhocctlTerm"), 0u);
    varnel::fast_loading::update(kernel);
    EXPECT_EQ(varnel::fast_loading::reason(kernel), Reason::adhoc);  // still in the group

    link.grouped = false;
    varnel::fast_loading::update(kernel);
    EXPECT_NE(varnel::fast_loading::reason(kernel), Reason::adhoc);
    varnel::fast_loading::reset(kernel);
}

}  // namespace
}  // namespace adhoc_guest_test
