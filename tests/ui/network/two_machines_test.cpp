// Two machines on one network: this program hosts from its Network page in a namespace of its
// own, another program in a second namespace (joined by a veth pair: here 10.9.0.1, there
// 10.9.0.2) finds the session under Join, joins it and enters the group "TEST".

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "adhoc/hosting.h"
#include "settings/data_folder.h"
#include "settings/settings.h"
#include "tests/adhoc/discovery_netns.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/pages_fixture.h"
#include "ui/network/network_page.h"

namespace {

namespace settings = varnel::settings;
using discovery_test::eventually;
using varnel::ui::MenuState;

class TwoMachines : public varnel::ui::testing::PagesFixture {
protected:
    void SetUp() override {
        varnel::ui::testing::pages_data_folder("ui-network-two");
        const std::string why = discovery_test::enter_private_network();
        if (!why.empty()) GTEST_SKIP() << "no private network: " << why;
        PagesFixture::SetUp();
        settings::current().nickname = "Ay";
    }
    void TearDown() override {
        varnel::adhoc_host_stop();
        PagesFixture::TearDown();
    }
    void show() { page_frame(page_); }
    std::function<void(MenuState&)> page_ = [](MenuState& s) {
        varnel::ui::network::network_page(s);
    };
};

TEST_F(TwoMachines, TheOtherFindsTheHostJoinsAndShowsUpInItsList) {
    discovery_test::PeerNetwork other("10.9.0.1/24", "10.9.0.2/24");
    if (!other.error().empty()) GTEST_SKIP() << "no second namespace: " << other.error();
    press(page_, "###hosting");
    ASSERT_TRUE(varnel::adhoc_hosting()) << varnel::adhoc_host_error();

    skrq_test::TempFolder data("skrq-two-machines");
    discovery_test::Process peer({"/usr/bin/env", "SKRQ_DATA_DIR=" + data.path().string(),
                                  "SKRQ_NO_RENDER=1", SKRQ_NETWORK_PEER},
                                 other.fd());
    // The peer bounds each of its two waits by a minute and says why when it gives up.
    EXPECT_TRUE(eventually(
        [&] { return peer.out().find("peer button: ") != std::string::npos || peer.wait(0); },
        150000));
    ASSERT_NE(peer.out().find("peer button: "), std::string::npos) << peer.out() << peer.err();
    EXPECT_NE(peer.out().find("peer button: Joined Ay   10.9.0.1, "), std::string::npos)
        << peer.out();

    // The host's list shows the other machine's player with its address and group.
    std::string shown;
    EXPECT_TRUE(eventually(
        [&] {
            show();
            shown = value("Bee");
            return shown.starts_with("10.9.0.2") && shown.ends_with("   TEST");
        },
        60000))
        << shown;

    const auto saved = varnel::install::read_settings_file(data.path());
    EXPECT_EQ(saved.count("network.server") ? saved.at("network.server") : "", "10.9.0.1");
    EXPECT_EQ(saved.count("network.recent") ? saved.at("network.recent") : "", "10.9.0.1");
}

}  // namespace
