// The ad hoc status texts and the network overlay's lines, switch and place on the screen.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "adhoc/client.h"
#include "settings/settings.h"
#include "tests/ui/interface_fixture.h"
#include "ui/interface_frame.h"
#include "ui/network/adhoc_status.h"
#include "ui/network/network_overlay.h"
#include "ui/network_overlay_switch.h"
#include "ui/over_game.h"

namespace {

namespace adhoc = varnel::adhoc;
using namespace varnel::ui::network;

// Feeds hand-built Diagnostics snapshots to the text functions and compares whole strings, then
// checks the overlay's environment switch, its window and its effect on frames over the game.
// Snapshots start from defaults, so each case sets just the fields its text depends on. The
// settings, the overlay switch and the overlay drawer are shared by the whole process, so tests
// set what they rely on and put back what could disturb others. The window tests draw real frames
// through the interface fixture and then look the window up by name.
adhoc::Diagnostics with_state(adhoc::ServerState state) {
    adhoc::Diagnostics d;
    d.state = state;
    return d;
}

TEST(AdhocStatusTexts, ConnectionLine) {
    struct Case {
        const char* name;
        adhoc::Diagnostics snapshot;
        bool adhoc_on;
        const char* expected;
    };
    adhoc::Diagnostics with_server = with_state(adhoc::ServerState::off);
    with_server.server = "10.9.0.1";
    adhoc::Diagnostics retrying = with_state(adhoc::ServerState::connecting);
    // attempts counts the tries already made, so 2 reads as "attempt 3", the one now running.
    retrying.attempts = 2;
    retrying.last_error = "timed out";
    adhoc::Diagnostics retrying_quietly = retrying;
    retrying_quietly.last_error.clear();
    adhoc::Diagnostics online = with_state(adhoc::ServerState::online);
    // 65000 ms is 65 s, shown as 1 min 5 s, and the round trip of 42.6 ms is rounded to 43.
    online.online_ms = 65000;
    online.rtt_ms = 42.6;
    adhoc::Diagnostics huge_rtt = with_state(adhoc::ServerState::online);
    // Written out in full this value has 301 digits. online_ms keeps its default, so the line goes
    // from "On line" straight to the number.
    huge_rtt.rtt_ms = 1e300;
    const Case cases[] = {
        {"off, no server, ad hoc on", with_state(adhoc::ServerState::off), true, "Off line"},
        {"off, server, ad hoc off", with_server, false, "Off line"},
        {"off, server, ad hoc on", with_server, true, "Off line (the game is not on line)"},
        {"first try", with_state(adhoc::ServerState::connecting), true, "Connecting…"},
        {"retry with error", retrying, true, "Reconnecting, attempt 3 (timed out)"},
        {"retry without error", retrying_quietly, true, "Reconnecting, attempt 3"},
        {"on line, nothing known", with_state(adhoc::ServerState::online), true, "On line"},
        {"on line, time and round trip", online, true, "On line for 1 min 5 s, 43 ms round trip"},
        // The round trip's text is cut to its buffer rather than overrun.
        {"absurd round trip", huge_rtt, true, "On line, 10000000000000000525047602552"},
    };
    for (const Case& c : cases) {
        // The status line reads this setting as well as the snapshot: with a server known and the
        // state off, it decides between "Off line" and the longer text.
        varnel::settings::current().adhoc = c.adhoc_on;
        EXPECT_EQ(adhoc_status_line(c.snapshot), c.expected) << c.name;
    }
    varnel::settings::current().adhoc = false;
}

TEST(AdhocStatusTexts, GroupLine) {
    adhoc::Diagnostics alone;
    alone.group = "G";
    adhoc::Diagnostics three = alone;
    // peers leaves out this machine's own player, so two peers make three players.
    three.peers.resize(2);
    // 3725000 ms is 1 h 2 min 5 s; from one hour on the seconds are dropped.
    three.group_lost_ms = 3725000;
    adhoc::Diagnostics joining;
    joining.joining = "G";
    // A remote name with format directives is copied, not interpreted.
    adhoc::Diagnostics odd;
    odd.group = "%s%n ##x {0}";
    adhoc::Diagnostics odd_joining;
    odd_joining.joining = "{0}%s";
    const std::pair<adhoc::Diagnostics, const char*> cases[] = {
        {alone, "G, 1 players"},          {three, "G, 3 players, rejoining for 1 h 2 min"},
        {joining, "Joining G…"},          {adhoc::Diagnostics{}, "None"},
        {odd, "%s%n ##x {0}, 1 players"}, {odd_joining, "Joining {0}%s…"},
    };
    for (const auto& [snapshot, expected] : cases) EXPECT_EQ(adhoc_group_line(snapshot), expected);
}

TEST(AdhocStatusTexts, CountsDurationsAndBytes) {
    EXPECT_EQ(players_text(0), "0 players");
    EXPECT_EQ(players_text(1), "1 player");
    EXPECT_EQ(players_text(16), "16 players");
    // Times are cut to whole units, not rounded: 59999 ms is still 59 s. The pairs sit on both
    // sides of the minute and hour limits, and the last shows that hours run past 24 instead of
    // turning into days.
    const std::pair<std::uint64_t, const char*> durations[] = {
        {0, "0 s"},
        {59999, "59 s"},
        {60000, "1 min 0 s"},
        {61000, "1 min 1 s"},
        {3599999, "59 min 59 s"},
        {3600000, "1 h 0 min"},
        {3725000, "1 h 2 min"},
        {90000000, "25 h 0 min"},
    };
    for (const auto& [ms, expected] : durations) EXPECT_EQ(duration_text(ms), expected) << ms;
    // The unit changes at 10000 and 10000000 bytes, but the divisors are 1024 and 1048576. So
    // 10000 / 1024 gives 9.8 KB, and 9999999 stays in KB as 9765.6. The largest 64-bit count
    // checks that nothing overflows.
    const std::pair<std::uint64_t, const char*> bytes[] = {
        {0, "0 B"},           {9999, "9999 B"},
        {10000, "9.8 KB"},    {9999999, "9765.6 KB"},
        {10000000, "9.5 MB"}, {~std::uint64_t{0}, "17592186044416.0 MB"},
    };
    for (const auto& [n, expected] : bytes) EXPECT_EQ(byte_count_text(n), expected) << n;
    // The fields go packets in, packets out, bytes in, bytes out, while the text pairs each packet
    // count with its bytes.
    EXPECT_EQ(traffic_text({3, 4, 10000, 5}), "in 3 (9.8 KB), out 4 (5 B)");
}

std::vector<std::string> off_lines() {
    return {"Off line", "Group: None", "Links 0/0, streams 0", "/s in 0 (0 B), out 0 (0 B)"};
}

TEST(NetworkOverlayLines, AdhocOffShowsZerosAndNoProblemLine) {
    varnel::settings::current().adhoc = false;
    // The process's client, never started.
    EXPECT_EQ(network_overlay_lines(adhoc::Client::get().diagnostics(), std::nullopt), off_lines());
}

TEST(NetworkOverlayLines, MembersStreamsHostingAndProblems) {
    adhoc::Diagnostics d;
    d.state = adhoc::ServerState::online;
    d.group = "G";
    d.peers.push_back({{}, "Heard", 0, 61000});
    // A peer without a time since it was last heard shows a dash in place of a duration.
    d.peers.push_back({{}, "Silent", 0, std::nullopt});
    // The stream count takes sockets that are both PTP and established, here the first two. The
    // listening one, the PDP one and the one still connecting are left out, hence "streams 2".
    const char* sockets[][2] = {{"PTP open", "established"},
                                {"PTP accepted", "established"},
                                {"PTP listen", "listening"},
                                {"PDP", "established"},
                                {"PTP open", "connecting"}};
    for (const auto& [kind, state] : sockets) {
        adhoc::SocketSummary s;
        s.kind = kind;
        s.state = state;
        d.sockets.push_back(s);
    }
    d.linked_sockets = 3;
    d.open_sockets = 5;
    d.packets_in_per_s = 7;
    d.bytes_in_per_s = 12000;
    // One nonzero problem counter is enough to bring up the last line, which then shows the other
    // counter as 0.
    d.timeouts = 2;
    const std::vector<std::string> expected = {"On line",
                                               "Hosting: 1 player",
                                               "Group: G, 3 players",
                                               "  Heard  1 min 1 s",
                                               "  Silent  -",
                                               "Links 3/5, streams 2",
                                               "/s in 7 (11.7 KB), out 0 (0 B)",
                                               "Dropped 0, timeouts 2"};
    EXPECT_EQ(network_overlay_lines(d, 1), expected);
}

// The switch is read once per process: each value runs in a child of this program.
TEST(NetworkOverlaySwitch, StartsFromTheEnvironment) {
    // The same test body serves parent and child. Without this early return each child would start
    // children of its own.
    if (const char* child = std::getenv("SKRQ_OVERLAY_CHILD"); child != nullptr) {
        std::printf("switch=%d\n", varnel::ui::network_overlay_enabled() ? 1 : 0);
        return;
    }
    // Unset, empty and exactly "0" mean off. "00" counts as on, so the value is compared as text
    // and not as a number.
    const std::pair<const char*, bool> cases[] = {
        {nullptr, false}, {"", false}, {"0", false}, {"1", true}, {"yes", true}, {"00", true},
    };
    for (const auto& [value, on] : cases) {
        // env -u removes a value that the test program itself may have inherited; otherwise the
        // unset case would depend on the caller's environment.
        std::string command = value == nullptr
                                  ? "env -u SKRQ_ADHOC_OVERLAY"
                                  : std::string("env SKRQ_ADHOC_OVERLAY='") + value + "'";
        // The parent's process id is written out because /proc/self/exe would name whichever
        // program opens it, here the shell or env.
        command += " SKRQ_OVERLAY_CHILD=1 /proc/" + std::to_string(::getpid()) +
                   "/exe --gtest_filter=NetworkOverlaySwitch.StartsFromTheEnvironment";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        ::pclose(pipe);
        EXPECT_NE(out.find(on ? "switch=1" : "switch=0"), std::string::npos)
            << (value ? value : "(unset)") << ": " << out;
    }
}

class NetworkOverlayPanel : public varnel::ui::testing::InterfaceFixture {};

TEST_F(NetworkOverlayPanel, StaysAnchoredTopRightAcrossAResize) {
    const float u = varnel::ui::interface_frame().unit;
    for (const float width : {1280.0f, 960.0f}) {
        ImGui::GetIO().DisplaySize = {width, 720};
        // Several frames let the window's size and place settle after the display width changes.
        for (int i = 0; i < 3; ++i) frame([] { draw_network_overlay(); });
        ImGuiWindow* window = ImGui::FindWindowByName("##network");
        ASSERT_NE(window, nullptr);
        EXPECT_FLOAT_EQ(window->Pos.x + window->Size.x, width - 0.5f * u) << width;
        EXPECT_FLOAT_EQ(window->Pos.y, 0.5f * u) << width;
        // A window without width could meet the right edge check while showing nothing.
        EXPECT_GT(window->Size.x, 0.0f);
    }
}

// Over the game the overlay alone is reason enough for an interface frame.
class NetworkOverlayOverGame : public varnel::ui::testing::InterfaceFixture {
protected:
    void SetUp() override {
        InterfaceFixture::SetUp();
        varnel::ui::reset_over_game();
        // Marks the menu hint as already seen, so that it cannot ask for an interface frame when
        // the tests expect none.
        varnel::settings::current().menu_hint_seen = true;
        varnel::ui::InterfaceHost& face = varnel::ui::interface_host();
        face.begin_frame = [this] { ++begun_; };
        face.end_frame = [this] { ++ended_; };
        // network_overlay_enabled() returns a reference to the value the whole process uses, so
        // TearDown has to write the old one back.
        saved_switch_ = varnel::ui::network_overlay_enabled();
    }
    void TearDown() override {
        varnel::ui::network_overlay_enabled() = saved_switch_;
        // The drawer can hold references to a test's local variables, which are gone by now, so it
        // is emptied before anything can call it again.
        varnel::ui::network_overlay_drawer() = nullptr;
        varnel::ui::reset_over_game();
        InterfaceFixture::TearDown();
    }
    // Draws the game layer once and returns how many interface frames that began, 0 when nothing
    // needed one. Begins and ends must match after each call.
    int flip() {
        const int before = begun_;
        frame([] { varnel::ui::draw_over_game(); });
        EXPECT_EQ(begun_, ended_);
        return begun_ - before;
    }
    int begun_ = 0;
    int ended_ = 0;
    bool saved_switch_ = false;
};

TEST_F(NetworkOverlayOverGame, TheSwitchDecidesTheFrameAndTheDrawing) {
    int drawn = 0;
    varnel::ui::network_overlay_drawer() = [&] { ++drawn; };
    varnel::ui::network_overlay_enabled() = false;
    // With the switch off, an installed drawer alone causes no frame and is not called.
    EXPECT_EQ(flip(), 0);
    EXPECT_EQ(drawn, 0);
    varnel::ui::network_overlay_enabled() = true;
    EXPECT_EQ(flip(), 1);
    EXPECT_EQ(drawn, 1);
    // The installed drawing is the panel.
    varnel::ui::network_overlay_drawer() = draw_network_overlay;
    EXPECT_EQ(flip(), 1);
    EXPECT_NE(ImGui::FindWindowByName("##network"), nullptr);
}

}  // namespace
