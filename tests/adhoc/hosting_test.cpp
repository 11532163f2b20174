// Hosting and joining, in a network namespace of the test's own: the hosted server and its
// announcements, the player's choice of server in the settings, and the client restarts that
// follow (the client is a scripted link here).

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "adhoc/discovery.h"
#include "adhoc/guest_link.h"
#include "adhoc/guest_state.h"
#include "adhoc/hosting.h"
#include "adhoc/log.h"
#include "app/system/guest_system.h"
#include "discovery_netns.h"
#include "guest_fixture.h"
#include "own_data_folder.h"
#include "settings/settings.h"

namespace adhoc_guest_test {
namespace {

// Ad hoc log lines from construction on, without their time stamps.
class Lines {
public:
    Lines() : start_(adhoc::log_lines().size()) {}
    int count(const std::string& text) const {
        int n = 0;
        const auto all = adhoc::log_lines();
        for (std::size_t i = start_; i < all.size(); ++i) n += all[i].substr(13) == text;
        return n;
    }

private:
    std::size_t start_;
};

class HostingTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = discovery_test::enter_private_network();
        if (!why.empty()) GTEST_SKIP() << "no private network: " << why;
        varnel::settings::Settings& user = varnel::settings::current();
        user.adhoc = false;
        user.server.clear();
        user.recent.clear();
        user.host_port = 27312;
        user.nickname = "Hunter";
        system.emplace(32u << 20);  // the record the guest services keep belongs to a run
        varnel::adhoc_guest::adhoc_state(system->kernel()).control_ready =
            true;  // the game started ad hoc
        adhoc::set_guest_link(&link);
    }
    void TearDown() override {
        varnel::adhoc_host_stop();
        adhoc::set_guest_link(nullptr);
        system.reset();
    }

    FakeLink link;
    std::optional<varnel::GuestSystem> system;
};

// The discovery worker publishes its state on its next cycle.
bool announcing(bool expected) {
    return discovery_test::eventually(
        [expected] { return adhoc::Discovery::get().status().announcing == expected; });
}

// Holds a TCP port as another program would.
class PortHolder {
public:
    explicit PortHolder(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 1) == 0;
    }
    ~PortHolder() { ::close(fd_); }
    bool bound() const { return bound_; }

private:
    int fd_ = -1;
    bool bound_ = false;
};

TEST_F(HostingTest, HeldPortFailsWithTheServersReasonAndChangesNothing) {
    PortHolder holder(27312);
    ASSERT_TRUE(holder.bound());
    const Lines lines;
    EXPECT_FALSE(varnel::adhoc_host_start());
    EXPECT_EQ(varnel::adhoc_host_error(), "TCP port 27312 is in use by another program");
    EXPECT_FALSE(varnel::adhoc_hosting());
    EXPECT_FALSE(varnel::settings::current().adhoc);
    EXPECT_TRUE(link.starts.empty());
    EXPECT_EQ(lines.count("[adhoc] hosting a session"), 0);
    EXPECT_EQ(varnel::adhoc_server_address(), "");
}

TEST_F(HostingTest, HostingOnAPortServesTheLocalClientOnce) {
    varnel::settings::current().host_port = 27400;
    const Lines lines;
    ASSERT_TRUE(varnel::adhoc_host_start()) << varnel::adhoc_host_error();
    EXPECT_TRUE(varnel::adhoc_host_start());  // already running: nothing more happens
    EXPECT_EQ(lines.count("[adhoc] hosting a session"), 1);
    EXPECT_TRUE(varnel::adhoc_hosting());
    EXPECT_EQ(varnel::adhoc_host_error(), "");
    EXPECT_EQ(varnel::adhoc_server_address(), "127.0.0.1:27400");
    EXPECT_EQ(varnel::adhoc_host_status().relay_port, 27401);
    EXPECT_TRUE(varnel::settings::current().adhoc);
    ASSERT_EQ(link.starts.size(), 1u);
    EXPECT_EQ(link.starts[0].server, "127.0.0.1:27400");
    EXPECT_TRUE(announcing(true));
    // A player who types the session address hears the hosted port, the name and the product.
    adhoc::Discovery looker;
    looker.query({"127.0.0.1:27400"});
    std::optional<adhoc::FoundHost> found;
    ASSERT_TRUE(discovery_test::eventually([&] {
        for (const adhoc::FoundHost& host : looker.hosts())
            if (host.port == 27400) found = host;
        return found.has_value();
    })) << "heard "
        << looker.status().announcements_heard << ", answered "
        << adhoc::Discovery::get().status().queries_answered << ", "
        << adhoc::Discovery::get().status().announce_note;
    EXPECT_EQ(found->relay_port, 27401);
    EXPECT_EQ(found->name, "Hunter");
    EXPECT_EQ(found->product, "QDKX58273");
    EXPECT_EQ(found->join_address(), "127.0.0.1:27400");

    varnel::adhoc_host_stop();
    EXPECT_EQ(lines.count("[adhoc] stopped hosting"), 1);
    EXPECT_FALSE(varnel::adhoc_hosting());
    EXPECT_TRUE(announcing(false));
    EXPECT_EQ(link.starts.size(), 2u);
    varnel::adhoc_host_stop();  // not hosting: not even a log line
    EXPECT_EQ(lines.count("[adhoc] stopped hosting"), 1);
}

TEST_F(HostingTest, DefaultPortIsThePlainLocalAddress) {
    ASSERT_TRUE(varnel::adhoc_host_start()) << varnel::adhoc_host_error();
    EXPECT_EQ(varnel::adhoc_server_address(), "127.0.0.1");
}

TEST_F(HostingTest, JoinWhileHostingRestartsTheClientOnceWithoutStoppedHosting) {
    ASSERT_TRUE(varnel::adhoc_host_start()) << varnel::adhoc_host_error();
    link.starts.clear();
    const Lines lines;
    varnel::adhoc_join("192.0.2.9:27312");
    EXPECT_FALSE(varnel::adhoc_hosting());
    EXPECT_TRUE(announcing(false));
    EXPECT_EQ(lines.count("[adhoc] stopped hosting"), 0);
    EXPECT_EQ(lines.count("[adhoc] joining the session at 192.0.2.9:27312"), 1);
    ASSERT_EQ(link.starts.size(), 1u);
    EXPECT_EQ(link.starts[0].server, "192.0.2.9:27312");
    EXPECT_EQ(varnel::settings::current().server, "192.0.2.9:27312");
}

TEST_F(HostingTest, RecentAddressesKeepTheFiveNewest) {
    varnel::settings::Settings& user = varnel::settings::current();
    user.recent = {"b", "a", "c", "d", "e"};
    varnel::adhoc_join("a");
    EXPECT_EQ(user.recent, (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    varnel::adhoc_join("f");
    EXPECT_EQ(user.recent, (std::vector<std::string>{"f", "a", "b", "c", "d"}));
    const std::size_t starts = link.starts.size();
    varnel::adhoc_join("");
    EXPECT_EQ(link.starts.size(), starts);
    EXPECT_EQ(user.recent.front(), "f");
}

TEST_F(HostingTest, ShutdownStopsDiscoveryServerAndClient) {
    ASSERT_TRUE(varnel::adhoc_host_start()) << varnel::adhoc_host_error();
    varnel::adhoc_shutdown();
    EXPECT_FALSE(varnel::adhoc_hosting());
    EXPECT_EQ(varnel::adhoc_server_address(), "");
    // The port is free again: another start takes it.
    varnel::adhoc::Server again;
    EXPECT_TRUE(again.start({})) << again.status().error;
    varnel::adhoc_shutdown();  // nothing left to stop
}

}  // namespace
}  // namespace adhoc_guest_test
