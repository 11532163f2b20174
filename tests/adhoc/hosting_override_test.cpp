// Joining while the environment sets the server: the address is recorded and logged, the
// overridden setting keeps its value.

#include <gtest/gtest.h>

#include "adhoc/guest_link.h"
#include "adhoc/guest_state.h"
#include "adhoc/hosting.h"
#include "app/system/guest_system.h"
#include "guest_fixture.h"
#include "settings/settings.h"

namespace adhoc_guest_test {
namespace {

TEST(HostingOverrideTest, OverriddenServerIsKeptWhileTheJoinIsRecorded) {
    FakeLink link;
    adhoc::set_guest_link(&link);
    varnel::GuestSystem system{32u << 20};  // the guest services' record belongs to a run
    varnel::adhoc_guest::adhoc_state(system.kernel()).control_ready = true;
    varnel::settings::current().recent.clear();
    varnel::adhoc_join("198.51.100.4");
    EXPECT_EQ(varnel::settings::current().server, "203.0.113.1");
    EXPECT_EQ(varnel::settings::current().recent, std::vector<std::string>{"198.51.100.4"});
    ASSERT_EQ(link.starts.size(), 1u);
    EXPECT_EQ(link.starts[0].server, "203.0.113.1");
    adhoc::set_guest_link(nullptr);
}

}  // namespace
}  // namespace adhoc_guest_test
