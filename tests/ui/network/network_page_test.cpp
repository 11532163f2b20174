// The Network page and its Play together section on the real ad hoc services, in a network
// namespace of the test's own (hosting announces on the local network): a veth pair with
// 10.9.0.1/24 plays the machine's network, servers and players run on loopback.

#include <gtest/gtest.h>

#include <SDL.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adhoc/client.h"
#include "adhoc/discovery.h"
#include "adhoc/hosting.h"
#include "adhoc/server.h"
#include "settings/settings.h"
#include "tests/adhoc/discovery_netns.h"
#include "tests/adhoc/test_peer.h"
#include "tests/ui/pages_fixture.h"
#include "ui/interface_host.h"
#include "ui/network/network_page.h"
#include "ui/network/play_together.h"
#include "ui/network_overlay_switch.h"
#include "ui/over_game.h"

namespace {

namespace adhoc = varnel::adhoc;
namespace settings = varnel::settings;
using namespace varnel::ui::network;
using discovery_test::eventually;
using varnel::ui::MenuState;

// The bound of every wait, only so that a broken run ends: a busy machine may take long.
constexpr int kWaitMs = 60000;

// The path is worked out on the first call and kept for the whole process, so tests run together
// share one folder and whatever files earlier ones left in it.
const std::filesystem::path& data_folder() {
    static const std::filesystem::path folder =
        varnel::ui::testing::pages_data_folder("ui-network-page");
    return folder;
}

// A veth pair stands in for the machine's network (this kernel may lack dummy interfaces):
// "d0" with 10.9.0.1/24, its other end "d1" with 10.9.0.3/24.
bool local_network(bool present) {
    // Removing one end of a veth pair removes the other, so this clears d1 as well. The result is
    // ignored because on the first call there is no d0 to delete.
    discovery_test::run({"ip", "link", "del", "d0"});
    // With the pair gone, loopback is what remains, and local_addresses() is expected to leave it
    // out; hence the wait for an empty list.
    if (!present) return eventually([] { return adhoc::local_addresses().empty(); }, kWaitMs);
    const std::vector<std::vector<std::string>> commands = {
        {"ip", "link", "add", "d0", "type", "veth", "peer", "name", "d1"},
        {"ip", "addr", "add", "10.9.0.1/24", "dev", "d0"},
        {"ip", "addr", "add", "10.9.0.3/24", "dev", "d1"},
        {"ip", "link", "set", "d0", "up"},
        {"ip", "link", "set", "d1", "up"}};
    for (const auto& command : commands)
        if (discovery_test::run(command) != 0) return false;
    // Commands that succeed are not enough: the network counts as present once local_addresses(),
    // which the tests compare the page against, reports 10.9.0.1.
    return eventually(
        [] {
            for (const adhoc::LocalAddress& a : adhoc::local_addresses())
                if (a.address == "10.9.0.1") return true;
            return false;
        },
        kWaitMs);
}

// Holds a port as another program would (TCP listening, or UDP bound without reuse).
class PortHolder {
public:
    PortHolder(int type, std::uint16_t port) {
        fd_ = ::socket(AF_INET, type, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        // The address was left zero, which is INADDR_ANY, so the port is taken on all IPv4
        // addresses of the namespace. A stream socket must also listen; for a datagram socket the
        // bind is enough. A failed socket() makes bind fail too, so bound() covers that case.
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 (type != SOCK_STREAM || ::listen(fd_, 1) == 0);
    }
    // Closing gives the port back, so the holder has to outlive the attempt it is meant to block.
    ~PortHolder() { ::close(fd_); }
    bool bound() const { return bound_; }

private:
    int fd_ = -1;
    bool bound_ = false;
};

// The client under test logs in with mac_of(1). The other players in these tests use 5 and 11 to
// 13, so no two share an address.
adhoc::Identity identity(const std::string& server) {
    // The test players' game: the server keeps each game's groups apart.
    return {server, "Tester", adhoc_test::mac_of(1), adhoc_test::product};
}

// The tests work on state of the whole process: the current settings, the one client, the hosted
// session and the page's own texts. SetUp and TearDown put back the parts that would otherwise
// leak from one test into the next.
class NetworkPage : public varnel::ui::testing::PagesFixture {
protected:
    void SetUp() override {
        data_folder();
        const std::string why = discovery_test::enter_private_network();
        // The skip returns from SetUp at once, so neither the base fixture nor the veth pair is
        // set up. googletest still calls TearDown afterwards.
        if (!why.empty()) GTEST_SKIP() << "no private network: " << why;
        PagesFixture::SetUp();
        ASSERT_TRUE(local_network(true));
        // SDL's clipboard belongs to its video subsystem, and the copy test reads the clipboard.
        SDL_InitSubSystem(SDL_INIT_VIDEO);
        settings::Settings& s = settings::current();
        // This is the default port, which address rows leave out. Tests that need to see a port,
        // or to tell it from the default, set 28000 instead.
        s.host_port = 27312;
        s.recent.clear();
        menu_.before_boot = false;
        page_ = [](MenuState& state) { network_page(state); };
    }
    void TearDown() override {
        // A test may end, or fail an ASSERT, while still hosting or connected, so both are stopped
        // here whatever state it left.
        varnel::adhoc_host_stop();
        adhoc::Client::get().stop();
        // The page keeps these texts outside the fixture. Left alone, a "Copied" or "Saved" row or
        // a half-typed address would show up in the next test.
        copied_address().clear();
        join_address_text().clear();
        saved_log_message().clear();
        PagesFixture::TearDown();
    }

    // The lookups below read rows_, not the live page, so a change made behind the page's back
    // needs another frame before they can see it.
    void show() { page_frame(page_); }
    void press(const char* id) { PagesFixture::press(page_, id); }
    bool has_label(std::string_view label) const { return row(label) != nullptr; }
    // A section title is a row whose value is the word "section", so the label alone would not
    // tell it from an ordinary row with the same text.
    bool has_section(std::string_view label) const {
        for (const auto& r : rows_)
            if (r.label == label && r.value == "section") return true;
        return false;
    }
    // The value of the row labelled `label` whose value starts with `start`.
    std::string value_starting(std::string_view label, std::string_view start) const {
        // Labels can repeat: while hosting there are two "Server" rows, the setting and the
        // running server. The start of the value picks between them.
        for (const auto& r : rows_)
            if (r.label == label && r.value.starts_with(start)) return r.value;
        return "<no row>";
    }
    // The rows whose label starts with `start`.
    std::vector<std::string> labels_starting(std::string_view start) const {
        std::vector<std::string> out;
        // An empty start matches all labels, which the failure messages use to print the whole
        // page without its section titles.
        for (const auto& r : rows_)
            if (r.label.starts_with(start) && r.value != "section") out.push_back(r.label);
        return out;
    }
    bool disabled(std::string_view label) const {
        const auto* r = row(label);
        // A missing row gives false. So EXPECT_TRUE(disabled(x)) also proves that the row exists,
        // while EXPECT_FALSE does not.
        return r != nullptr && r->options.disabled;
    }
    // Frames until `condition` holds (bounded; never a pass condition on its own).
    bool shows(const std::function<bool()>& condition) {
        // A frame is drawn before the condition is checked, so when this returns true, rows_ still
        // holds the frame that met it and the checks that follow read that same frame.
        return eventually(
            [&] {
                show();
                return condition();
            },
            kWaitMs);
    }

    std::function<void(MenuState&)> page_;
};

TEST_F(NetworkPage, HostingListsAddressesThatCopyWithThePort) {
    settings::current().host_port = 28000;
    // ImGui builds an id from what follows "###", so this one id finds the button both as "Host a
    // session" and as "Stop hosting".
    press("###hosting");
    ASSERT_TRUE(varnel::adhoc_hosting()) << varnel::adhoc_host_error();
    // The page asks for this machine's addresses once a second.
    ASSERT_TRUE(shows([&] { return has_label("10.9.0.1:28000   Local network (d0)"); }))
        << ::testing::PrintToString(labels_starting("10."));
    EXPECT_EQ(value("Hosting"),
              "0 players connected. Everyone now enters the Online Guild Hall and picks the same "
              "hall.");
    EXPECT_TRUE(has_label("10.9.0.1:28000   Local network (d0)"));
    EXPECT_TRUE(has_label("Stop hosting"));
    EXPECT_FALSE(has_label("Copied"));

    // The id carries the bare address, while the label and the copied text carry the port too.
    press("###address 10.9.0.1");
    // SDL hands over a string that the caller must release with SDL_free.
    char* clipboard = SDL_GetClipboardText();
    EXPECT_STREQ(clipboard, "10.9.0.1:28000");
    SDL_free(clipboard);
    EXPECT_EQ(value("Copied"), "10.9.0.1:28000");

    press("###hosting");
    EXPECT_FALSE(varnel::adhoc_hosting());
    EXPECT_TRUE(has_label("Host a session"));
    // Hosting again, on the default port: no suffix and nothing copied yet.
    settings::current().host_port = 27312;
    press("###hosting");
    ASSERT_TRUE(varnel::adhoc_hosting());
    show();
    EXPECT_TRUE(has_label("10.9.0.1   Local network (d0)"));
    EXPECT_FALSE(has_label("Copied"));
}

TEST_F(NetworkPage, HostedPlayersShowTheirHalls) {
    settings::current().host_port = 28000;
    ASSERT_TRUE(varnel::adhoc_host_start());
    // The names probe how text reaches the screen: ImGui would cut a label at "##", and "%s%n"
    // would be read as conversions if it were ever used as a format.
    adhoc_test::Player hall(28000, adhoc_test::mac_of(11), "In a hall");
    adhoc_test::Player other(28000, adhoc_test::mac_of(12), "Elsewhere ##fake");
    adhoc_test::Player none(28000, adhoc_test::mac_of(13), "%s%n");
    // Three cases: a group named like a hall, one that is not, and a player who joins nothing.
    ASSERT_TRUE(hall.join(std::string(hall_prefix) + "004", 0));
    ASSERT_TRUE(other.join("ABC", 0));
    // This waits on the server's count, not on the rows, so one more frame is drawn before the
    // rows are read.
    ASSERT_TRUE(shows([&] { return varnel::adhoc_host_status().players.size() == 3; }));
    show();
    // Checks both ends of the value, the loopback address and the tail after three spaces, and
    // leaves open what stands between them.
    const auto ends = [&](const char* label, const std::string& tail) {
        const std::string v = value(label);
        return v.size() > tail.size() && v.ends_with("   " + tail) && v.starts_with("127.0.0.1");
    };
    EXPECT_TRUE(ends("In a hall", "Hall 05")) << value("In a hall");
    // Remote names are shown whole: "##" hides nothing.
    EXPECT_TRUE(ends("Elsewhere ##fake", "ABC")) << value("Elsewhere ##fake");
    EXPECT_TRUE(ends("%s%n", "not in a hall")) << value("%s%n");
    EXPECT_TRUE(value("Hosting").starts_with("3 players connected."));
}

TEST_F(NetworkPage, HallTexts) {
    const std::string prefix(hall_prefix);
    // Halls are numbered from 000 but shown from 1, with at least two digits: "004" gives 4 + 1 =
    // "Hall 05" and "099" gives "Hall 100". The prefix needs three decimal digits after it, so
    // "04" and "0x4" come back unchanged, which nullptr stands for here.
    const std::pair<std::optional<std::string>, const char*> cases[] = {
        {prefix + "004", "Hall 05"},     {prefix + "000", "Hall 01"}, {prefix + "099", "Hall 100"},
        {prefix + "04", nullptr},        {prefix + "0x4", nullptr},   {"ABC", "ABC"},
        {std::nullopt, "not in a hall"},
    };
    for (const auto& [group, expected] : cases) {
        // A case with nullptr must have a group, since *group is read here. The case without a
        // group therefore spells out its text.
        const std::string want = expected != nullptr ? expected : *group;
        EXPECT_EQ(hall_text(group ? &*group : nullptr), want) << group.value_or("(none)");
    }
}

TEST_F(NetworkPage, FoundHostsRecentAddressesAndJoined) {
    // Loopback only: the host is heard only at the address it is queried at.
    ASSERT_TRUE(local_network(false));
    adhoc::Discovery announcer;
    // The announced name imitates the page's own button id, "###found 1", to show that a remote
    // name can neither cut the label nor redirect the button.
    announcer.start_announcing(30000, [] {
        adhoc::Announcement a;
        a.name = "Far ###found 1";
        a.product = "TEST00000";
        a.players = 1;
        return a;
    });
    // The first entry does two jobs: it is the address at which the announcer gets queried, and it
    // duplicates the host found there. That address must be listed once, as the found host, so two
    // "Join" rows are expected and not three.
    settings::current().recent = {"127.0.0.1:30000", "10.1.2.3"};
    const std::string found = "Join Far ###found 1   127.0.0.1:30000, 1 player";
    ASSERT_TRUE(shows([&] { return has_label(found); }))
        << ::testing::PrintToString(labels_starting("Join"));
    EXPECT_EQ(labels_starting("Join "),
              (std::vector<std::string>{found, "Join 10.1.2.3   recent"}));
    // This row is the placeholder for an empty list, so it must be gone once a host is found.
    EXPECT_FALSE(has_label("On this network"));

    // On line with the host's server: its button says so.
    adhoc::Server server;
    adhoc::ServerConfig config;
    config.port = 30000;
    ASSERT_TRUE(server.start(config));
    // The client is started directly, not with the button, so the recent list stays as it was set
    // above.
    adhoc::Client::get().start(identity("127.0.0.1:30000"));
    ASSERT_TRUE(
        shows([&] { return has_label("Joined Far ###found 1   127.0.0.1:30000, 1 player"); }));
    EXPECT_TRUE(has_label("Join 10.1.2.3   recent"));

    // While hosting, nothing reads "Joined".
    settings::current().host_port = 28000;
    ASSERT_TRUE(varnel::adhoc_host_start());
    show();
    EXPECT_TRUE(has_label(found));
    EXPECT_TRUE(labels_starting("Joined").empty());

    // The button joins the host it belongs to, whatever its name says.
    const std::vector<adhoc::FoundHost> hosts = adhoc::Discovery::get().hosts();
    // One entry is expected even though this process hosts on 28000 by now: its own session is not
    // offered for joining. The check also guards the hosts[0] below.
    ASSERT_EQ(hosts.size(), 1u);
    press(("###found " + std::to_string(hosts[0].instance)).c_str());
    // Joining another host ends the hosting here, stores the address as the server and puts it at
    // the front of the recent list.
    EXPECT_FALSE(varnel::adhoc_hosting());
    EXPECT_EQ(settings::current().server, "127.0.0.1:30000");
    EXPECT_EQ(settings::current().recent.front(), "127.0.0.1:30000");
    server.stop();
}

TEST_F(NetworkPage, NoHostsAndAnAddressFieldThatRefusesSpacesAndSlashes) {
    // Hosts heard by earlier tests are forgotten within seconds.
    EXPECT_TRUE(shows([&] { return value("On this network") == "Looking for hosted sessions…"; }));
    // Draws one frame of the page with the given keys and typed text as its input; empty arguments
    // give a frame with no input at all.
    const auto typed = [&](std::vector<SDL_Scancode> keys, std::string_view text) {
        frame(
            [&] {
                ImGui::SetNextWindowPos({0, 0});
                ImGui::SetNextWindowSize({1280, 4000});
                ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
                network_page(menu_);
                ImGui::End();
            },
            std::move(keys), text);
    };
    page_frame(page_, "##join_address");
    typed({SDL_SCANCODE_SPACE}, {});  // the keyboard's activation starts editing
    // A frame without input keeps the Space that opens the field apart from the text that follows.
    typed({}, {});
    typed({}, "127.0.0.1:3 0/00");
    typed({SDL_SCANCODE_RETURN}, {});
    typed({}, {});
    ASSERT_FALSE(settings::current().recent.empty());
    EXPECT_EQ(settings::current().recent.front(), "127.0.0.1:3000");
    EXPECT_EQ(settings::current().server, "127.0.0.1:3000");
    EXPECT_TRUE(join_address_text().empty());
}

TEST_F(NetworkPage, HostingThatCannotStartSaysWhy) {
    // The port has to be taken before the button is pressed and stay taken until the end of the
    // test, hence a local declared first.
    PortHolder holder(SOCK_STREAM, 28000);
    ASSERT_TRUE(holder.bound());
    settings::current().host_port = 28000;
    press("###hosting");
    EXPECT_FALSE(varnel::adhoc_hosting());
    show();
    EXPECT_TRUE(has_label("Host a session"));
    EXPECT_FALSE(varnel::adhoc_host_error().empty());
    EXPECT_EQ(value("Cannot host"), varnel::adhoc_host_error());
}

TEST_F(NetworkPage, LoopbackOnlyHasNoAddresses) {
    ASSERT_TRUE(local_network(false));
    // Hosting starts even without a network; the page then says so in place of the addresses.
    ASSERT_TRUE(varnel::adhoc_host_start());
    // The page asks for this machine's addresses once a second.
    ASSERT_TRUE(shows([&] { return value("Your addresses") == "No network is connected"; }));
    // Loopback is not offered as an address, since other machines cannot reach this one by it.
    EXPECT_TRUE(labels_starting("127.0.0.1").empty());
}

TEST_F(NetworkPage, BeforeBootAndOverTheGame) {
    menu_.before_boot = true;
    show();
    EXPECT_EQ(value("Next step"), "Start the game and choose the same multiplayer room.");
    EXPECT_FALSE(has_section("Status"));
    EXPECT_FALSE(has_section("Troubleshooting"));
    EXPECT_FALSE(has_label("Connection"));
    // The same fixture moves from one state to the other, so this also shows that the page follows
    // the flag from frame to frame.
    menu_.before_boot = false;
    show();
    EXPECT_FALSE(has_label("Next step"));
    EXPECT_TRUE(has_section("Status"));
    EXPECT_TRUE(has_section("Troubleshooting"));
    // The order of the first rows.
    ASSERT_GE(rows_.size(), 5u);
    EXPECT_EQ(rows_[0].label, "LAN multiplayer");
    EXPECT_EQ(rows_[1].label, "Host");
    EXPECT_EQ(rows_[2].label, "Friends");
    EXPECT_EQ(rows_[3].label, "Play together");
}

TEST_F(NetworkPage, ConnectionRowsAndButtonsFollowTheClient) {
    settings::current().adhoc = false;
    show();
    EXPECT_EQ(value("Connection"), "Off line");
    EXPECT_TRUE(disabled("Reconnect now"));
    EXPECT_TRUE(disabled("Disconnect"));
    EXPECT_EQ(value("Group"), "None");
    EXPECT_FALSE(has_label("Relay links"));
    // Without a hosted server the settings' own "Server" row is the one that may remain, and its
    // value does not start with "TCP ".
    EXPECT_EQ(value_starting("Server", "TCP "), "<no row>");

    // Nothing listens on port 1: connecting, then reconnecting with the error.
    adhoc::Client& client = adhoc::Client::get();
    // The setting is still off here: the Connection row follows what the client does, not the
    // setting.
    client.start(identity("127.0.0.1:1"));
    ASSERT_TRUE(shows([&] {
        const std::string v = value("Connection");
        // Either text will do, because it depends on timing whether a frame catches the first
        // attempt or a later one.
        return v == "Connecting…" || v.starts_with("Reconnecting, attempt ");
    })) << value("Connection");
    EXPECT_FALSE(disabled("Reconnect now"));
    EXPECT_TRUE(disabled("Disconnect"));
    // The client accepts a group while it has no connection and keeps the wish, shown as "Joining
    // G…". That wish is also what enables Disconnect, which was disabled a moment ago in the same
    // connection state.
    client.join("G");
    ASSERT_TRUE(shows([&] { return value("Group") == "Joining G…"; }));
    EXPECT_FALSE(disabled("Disconnect"));

    // On line at a real server, in a group with a member that never sent anything.
    client.stop();
    adhoc::Server server;
    const std::uint16_t port = adhoc_test::start_server(server);
    ASSERT_NE(port, 0);
    client.start(identity("127.0.0.1:" + std::to_string(port)));
    adhoc_test::Player nameless(port, adhoc_test::mac_of(5), "");
    // This player is in "G" before the client asks for it, so the group counts two: the nameless
    // one and the client.
    ASSERT_TRUE(nameless.join("G", 0));
    client.join("G");
    // The server names a player without a name by its address; the page shows it as sent.
    const char* member = "02:00:00:00:00:05";
    ASSERT_TRUE(shows([&] { return has_label(member); }))
        << value("Group") << ::testing::PrintToString(labels_starting(""));
    EXPECT_TRUE(value("Connection").starts_with("On line")) << value("Connection");
    EXPECT_EQ(value(member), "02:00:00:00:00:05   not heard yet");
    EXPECT_EQ(value("Group"), "G, 2 players");
    EXPECT_EQ(value("Server address"), "127.0.0.1:" + std::to_string(port));
    EXPECT_FALSE(has_label("Relay links"));
    EXPECT_FALSE(disabled("Reconnect now"));
    EXPECT_FALSE(disabled("Disconnect"));
    // The client stops first, so it does not see its server vanish and start reconnecting.
    client.stop();
    server.stop();
}

// Another server may pass a player's empty name on: the page calls that member "Player".
TEST_F(NetworkPage, AMemberWithoutANameFromAnotherServerReadsPlayer) {
    namespace platform = varnel::platform;
    const platform::SocketHandle listener = platform::open_tcp(platform::AddressFamily::ipv4);
    // Port 0 lets the system choose a free port, which is read back below for the client's
    // address.
    ASSERT_TRUE(platform::bind_socket(listener, adhoc_test::loopback(0)));
    ASSERT_TRUE(platform::listen_socket(listener, 1));
    const std::uint16_t port = platform::local_address(listener).port();
    adhoc::Client& client = adhoc::Client::get();
    client.start(identity("127.0.0.1:" + std::to_string(port)));
    client.join("G");
    // A bare server: take the login and the group request, answer with a nameless member.
    adhoc_test::Peer link;
    ASSERT_TRUE(eventually(
        [&] {
            show();
            platform::SocketAddress from;
            // No waiting connection gives invalid_socket, and the next round tries again. The page
            // is drawn in between, so it keeps running while the client connects.
            const platform::SocketHandle accepted = platform::accept_socket(listener, from);
            if (accepted == platform::invalid_socket) return false;
            link.adopt(accepted);
            return true;
        },
        kWaitMs));
    // Reading exactly the login and the group request makes sure that the answer is not sent
    // before the client has asked for "G".
    ASSERT_TRUE(link.read(adhoc::ctl::login_size + adhoc::ctl::connect_size));
    // The member comes first and the confirmation with the client's own address second, both in
    // one send. The empty name is the point of the test.
    ASSERT_TRUE(link.send(adhoc::ctl::peer_joined("", adhoc_test::mac_of(5), 7) +
                          adhoc::ctl::joined(adhoc_test::mac_of(1))));
    ASSERT_TRUE(shows([&] { return has_label("Player"); }))
        << value("Group") << ::testing::PrintToString(labels_starting(""));
    EXPECT_EQ(value("Player"), "02:00:00:00:00:05   not heard yet");
    EXPECT_EQ(value("Group"), "G, 2 players");
    client.stop();
    platform::close_socket(listener);
}

TEST_F(NetworkPage, HostingAddsTheServerRows) {
    settings::current().host_port = 28000;
    ASSERT_TRUE(varnel::adhoc_host_start());
    ASSERT_TRUE(shows([&] {
        return value("Discovery").find("; announcing on ") != std::string::npos;
    })) << value("Discovery");
    // The test does not choose the relay port, so the expected text takes it from the status.
    const adhoc::ServerStatus st = varnel::adhoc_host_status();
    // The settings' Server row comes first; the hosted server's row follows.
    const std::string server = value_starting("Server", "TCP ");
    // The time the server has been up changes between runs, so the value is checked from both ends
    // and the time in the middle is skipped.
    EXPECT_TRUE(server.starts_with("TCP 28000 and " + std::to_string(st.relay_port) + ", up "))
        << server;
    EXPECT_TRUE(server.ends_with(", 0 players, 0 halls, 0 relay connections, 0 streams")) << server;
    EXPECT_EQ(value("Relayed"), "0 packets (0 B), 0 datagrams dropped");
}

TEST_F(NetworkPage, HostingMakesTheMenuFollowTheMultiplayerPauseSetting) {
    // This connects the menu to the ad hoc state; without it menu_pauses() would not learn that a
    // session is being hosted.
    install_network_screens();
    settings::Settings& s = settings::current();
    s.menu_pause = true;
    // With these two values the menu pauses the game while playing alone but not during a session.
    s.menu_pause_multiplayer = false;
    EXPECT_TRUE(varnel::ui::menu_pauses());
    ASSERT_TRUE(varnel::adhoc_host_start());
    EXPECT_FALSE(varnel::ui::menu_pauses());
    s.menu_pause_multiplayer = true;
    EXPECT_TRUE(varnel::ui::menu_pauses());
    s.menu_pause_multiplayer = false;
    varnel::adhoc_host_stop();
    EXPECT_TRUE(varnel::ui::menu_pauses());
    // The hook belongs to the whole process, so it is taken out again for the tests that follow.
    varnel::ui::interface_host().adhoc_session_active = nullptr;
}

TEST_F(NetworkPage, OverlayToggleFlipsTheSwitch) {
    // The starting state is read, not assumed, and the second press puts it back.
    const bool before = varnel::ui::network_overlay_enabled();
    press("Network overlay");
    EXPECT_EQ(varnel::ui::network_overlay_enabled(), !before);
    press("Network overlay");
    EXPECT_EQ(varnel::ui::network_overlay_enabled(), before);
}

TEST_F(NetworkPage, SavingTheLogTwiceShowsTheNewerFile) {
    const std::filesystem::path logs = data_folder() / "logs";
    // Starting without the folder means that saving has to create it. remove_all accepts a path
    // that does not exist.
    std::filesystem::remove_all(logs);
    // Saving also prints the path, so the output is captured to compare the line with the "Saved"
    // row.
    testing::internal::CaptureStdout();
    press("Save network log");
    const std::string first = value("Saved");
    press("Save network log");
    const std::string second = value("Saved");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::filesystem::is_regular_file(first)) << first;
    EXPECT_TRUE(std::filesystem::is_regular_file(second)) << second;
    EXPECT_EQ(std::filesystem::path(second).parent_path(), logs);
    EXPECT_TRUE(std::filesystem::path(second).filename().string().starts_with("adhoc-"));
    EXPECT_NE(out.find("[adhoc] network log: " + second + "\n"), std::string::npos) << out;

    // A file where the folder should be.
    std::filesystem::remove_all(logs);
    // A regular file under the folder's name makes the save fail even for root, which permissions
    // would not. The temporary stream closes at the end of the statement, so the file is there
    // before the press.
    std::ofstream(logs) << "in the way";
    testing::internal::CaptureStdout();
    press("Save network log");
    const std::string failed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(value("Saved"), "Could not write to " + logs.string());
    EXPECT_NE(failed.find("[adhoc] network log: Could not write to " + logs.string() + "\n"),
              std::string::npos)
        << failed;
    // The data folder outlives this test, so the file is removed to let a later save create the
    // folder again.
    std::filesystem::remove(logs);
}

}  // namespace
