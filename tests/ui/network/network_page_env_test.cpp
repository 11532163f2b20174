// The Network page in a program started with SKRQ_ADHOC_SERVER set and with the discovery port
// held by another program before the page first listens (a network namespace of its own).

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "adhoc/discovery.h"
#include "settings/settings.h"
#include "tests/adhoc/discovery_netns.h"
#include "tests/ui/pages_fixture.h"
#include "ui/network/network_page.h"

namespace {

namespace settings = varnel::settings;
using varnel::ui::MenuState;

// UDP 27314 bound without address reuse, for the whole program.
bool hold_discovery_port() {
    // The static makes the bind run once; a second one would fail against the first socket. The
    // descriptor stays open because closing it would free the port.
    static const bool held = [] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        // The address field stays zero from the initializer, which is INADDR_ANY, so the port is
        // taken on all local addresses.
        address.sin_family = AF_INET;
        address.sin_port = htons(varnel::adhoc::discovery_port);
        return ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }();
    return held;
}

class NetworkPageEnv : public varnel::ui::testing::PagesFixture {
protected:
    void SetUp() override {
        varnel::ui::testing::pages_data_folder("ui-network-env");
        // This has to come before the bind, since a socket belongs to the network namespace it was
        // created in. A returned text is the reason for failing and skips the test.
        const std::string why = discovery_test::enter_private_network();
        if (!why.empty()) GTEST_SKIP() << "no private network: " << why;
        ASSERT_TRUE(hold_discovery_port());
        PagesFixture::SetUp();
    }
    void show() {
        page_frame([](MenuState& state) { varnel::ui::network::network_page(state); });
    }
};

TEST_F(NetworkPageEnv, DiscoveryThatCannotListenShowsWhy) {
    const char* expected = "cannot listen on UDP 27314";
    for (const bool before_boot : {true, false}) {
        menu_.before_boot = before_boot;
        ASSERT_TRUE(discovery_test::eventually(
            [&] {
                // Each poll draws a new frame, so the row's value is current when it is searched.
                show();
                return value("Discovery").find(expected) != std::string::npos;
            },
            60000))
            << before_boot << ": " << value("Discovery");
    }
}

TEST_F(NetworkPageEnv, RestoreKeepsWhatTheEnvironmentSetsAndTheAddress) {
    settings::Settings& s = settings::current();
    // This value comes from the environment the program was started with; without it the test
    // stops here.
    ASSERT_EQ(s.server, "203.0.113.1");
    s.adhoc = true;
    s.nickname = "Nick";
    s.mac = "02:00:00:00:00:09";
    s.recent = {"10.9.0.1", "10.9.0.2:28000"};
    menu_.before_boot = true;
    show();
    EXPECT_EQ(note("Server"), "locked:Set by SKRQ_ADHOC_SERVER");
    press([](MenuState& state) { varnel::ui::network::network_page(state); },
          "Restore network defaults");
    EXPECT_FALSE(s.adhoc);
    EXPECT_EQ(s.nickname, "");
    EXPECT_EQ(s.server, "203.0.113.1");
    EXPECT_EQ(s.mac, "02:00:00:00:00:09");
    EXPECT_EQ(s.recent, (std::vector<std::string>{"10.9.0.1", "10.9.0.2:28000"}));
    // The restore must reach the stored settings as well as those in memory, and the kept address
    // must still be stored.
    EXPECT_EQ(saved("network.adhoc"), "0");
    EXPECT_EQ(saved("network.mac"), "02:00:00:00:00:09");
}

}  // namespace
