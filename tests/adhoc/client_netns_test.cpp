// A connect that never completes: inside a network namespace of the test's own, the server's
// address sits behind a veth end under a made-up link address, so every packet is dropped at
// the other end and only the client's connect time-out ends the attempt.

#include "client_fixture.h"
#include "discovery_netns.h"

#include <gtest/gtest.h>

namespace {

using namespace adhoc_test;

TEST(AdhocClientNetwork, UnansweredConnectFailsAfterEightSeconds) {
    const std::string why = discovery_test::enter_private_network();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(discovery_test::add_local_link("vc", "10.9.0.1/24", "10.8.0.1/24"), "");
    ASSERT_EQ(discovery_test::run({"ip", "neigh", "add", "10.9.0.2", "lladdr", "02:00:00:00:00:99",
                                   "dev", "vca", "nud", "permanent"}),
              0);

    LogWatch log;
    TestClient t;
    t.resolve = [](const std::string&, std::uint16_t port) {
        return std::vector<platform::SocketAddress>{
            platform::SocketAddress::from_text("10.9.0.2", port).value()};
    };
    t.c.start(adhoc::Identity{"10.9.0.2", "A", mac_of(1), product});
    ASSERT_TRUE(t.until([&] { return t.c.ctl.has_socket(); }));
    const std::int64_t started = t.c.ctl.connect_start;
    ASSERT_TRUE(t.until([&] { return t.c.attempts == 1; }, 100 * ms));
    EXPECT_GT(t.time - started, 8 * sec);
    EXPECT_LT(t.time - started, 8 * sec + 300 * ms);
    EXPECT_EQ(t.c.last_error, "could not connect");
    EXPECT_TRUE(log.has("[adhoc] cannot reach the ad hoc server 10.9.0.2 (attempt 1)"));
}

}  // namespace
