// Two machines on one network, each playing the two-player guest on screen: machine A (this
// namespace, 10.9.0.1) hosts from its Network page, machine B (a second namespace joined by a veth
// pair, 10.9.0.2) finds A under Join and joins it; then both guests enter the group "TEST" and
// trade through A's server. Both programs are driven by live input scripts, step by step, and
// watched only from outside: what they print, B's settings.ini and screenshots.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "settings/data_folder.h"
#include "tests/adhoc/discovery_netns.h"
#include "tests/support/bmp_picture.h"
#include "tests/support/output_text.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using discovery_test::eventually;
using varnel::testing_support::Bmp;
using varnel::testing_support::count_of;
using varnel::testing_support::guest_lines;
using varnel::testing_support::read_bmp;
using varnel::testing_support::read_text;

// Bounds on waits only: a broken run ends instead of hanging. A busy machine draws slowly.
constexpr int kStartMs = 60000;
constexpr int kStepMs = 60000;

// One machine: a game folder holding the guest, its data folder, the live input file and the
// program playing it, started in `netns_fd` (-1: this namespace).
class Machine {
public:
    Machine(const skrq_test::TempFolder& root, const std::string& name, const char* elf,
            const std::string& mac, int netns_fd)
        : folder_(root / name) {
        fs::create_directories(game() / "ms0");
        fs::create_directories(data());
        fs::create_directories(shots());
        fs::copy_file(elf, game() / "EBOOT.ELF");
        std::ofstream{live()};
        process_.emplace(
            std::vector<std::string>{"/usr/bin/env",
                                     "-u",
                                     "SKRQ_NO_RENDER",
                                     "-u",
                                     "SKRQ_GAME_DIR",
                                     "-u",
                                     "SKRQ_DISC",
                                     "-u",
                                     "SKRQ_INPUT_SCRIPT",
                                     "-u",
                                     "QUORVEX_MAX_DISPATCHES",
                                     "-u",
                                     "QUORVEX_NO_INTERPRETER",
                                     "SKRQ_DATA_DIR=" + data().string(),
                                     "SKRQ_GAME_LOG=0",
                                     "SDL_AUDIODRIVER=dummy",
                                     "SKRQ_TRACE_ADHOC=1",  // every ad hoc line, also to stderr
                                     "SKRQ_ADHOC_NICKNAME=" + name,
                                     "SKRQ_ADHOC_MAC=" + mac,
                                     "SKRQ_INPUT_LIVE=" + live().string(),
                                     "SKRQ_SCREENSHOT_DIR=" + shots().string(),
                                     "SKRQ_SCREENSHOT_EVERY=0",  // only the script's shots
                                     SKRQ_PROGRAM,
                                     "--play",
                                     game().string()},
            netns_fd);
    }

    fs::path game() const { return folder_ / "game"; }
    fs::path data() const { return folder_ / "data"; }
    fs::path shots() const { return folder_ / "shots"; }
    fs::path live() const { return folder_ / "live.txt"; }
    discovery_test::Process& process() { return *process_; }

    // Steps, one a line, frames counted from when the program reads them.
    void play(const std::vector<std::string>& steps) const {
        std::ofstream out(live(), std::ios::app);
        for (const std::string& step : steps) out << step << '\n';
    }
    // The player chose to play together: the guest starts ad hoc play.
    void start_playing() const { std::ofstream{game() / "ms0" / "play"}; }

    bool err_holds(const std::string& text) const {
        return eventually([&] { return count_of(process_->err(), text) >= 1; }, kStepMs);
    }
    bool out_holds(const std::string& text, std::size_t times) const {
        return eventually([&] { return count_of(process_->out(), text) >= times; }, kStepMs);
    }

    // Escape opens the menu, W moves to the next tab: three times from Video is Network, whose
    // first row takes the focus. Each step returns once the program played it.
    bool open_network_page() {
        play({"1:key Escape 1", "20:key W 1", "30:key W 1", "40:key W 1"});
        ++opened_;
        return out_holds("[menu] opened", opened_) && out_holds(": key W 1\n", 3 * opened_);
    }
    bool down(int rows) {
        std::vector<std::string> steps;
        for (int i = 0; i < rows; ++i) steps.push_back(std::to_string(10 + 10 * i) + ":key Down 1");
        play(steps);
        downs_ += rows;
        return out_holds(": key Down 1\n", downs_);
    }
    bool close_menu() {
        play({"10:key Escape 1"});
        ++closed_;
        return out_holds("[menu] closed after ", closed_);
    }
    // Takes a screenshot and waits for the whole file.
    Bmp shot(const std::string& name) const {
        const fs::path path = shots() / (name + ".bmp");
        play({"1:shot " + name});
        Bmp picture;
        eventually(
            [&] {
                picture = read_bmp(path);
                const std::size_t row = (std::size_t(picture.width) * 3 + 3) & ~std::size_t(3);
                return picture.width > 0 &&
                       picture.bytes.size() >= 54 + row * std::size_t(picture.height);
            },
            kStepMs);
        return picture;
    }
    // The Network page with the focus `rows` down from its first row, shot; the menu closes after.
    Bmp page_shot(const std::string& name, int rows) {
        Bmp picture;
        if (open_network_page() && down(rows)) picture = shot(name);
        close_menu();
        return picture;
    }

private:
    fs::path folder_;
    std::optional<discovery_test::Process> process_;
    std::size_t opened_ = 0, closed_ = 0, downs_ = 0;
};

std::array<int, 3> pixel(const Bmp& b, int x, int y) {
    const std::size_t row = (std::size_t(b.width) * 3 + 3) & ~std::size_t(3);
    const std::size_t o = 54 + std::size_t(b.height - 1 - y) * row + std::size_t(x) * 3;
    return {b.bytes[o + 2], b.bytes[o + 1], b.bytes[o]};
}

bool near(const std::array<int, 3>& p, const std::array<int, 3>& q) {
    return std::abs(p[0] - q[0]) < 16 && std::abs(p[1] - q[1]) < 16 && std::abs(p[2] - q[2]) < 16;
}

// An upright run of one colour in the column x, from top to bottom (excluded).
struct Band {
    int x = -1, top = 0, bottom = 0;
    int height() const { return bottom - top; }
};

// The longest run of `colour` in the column x.
Band longest_run(const Bmp& b, int x, const std::array<int, 3>& colour) {
    Band best;
    for (int y = 0; y < b.height;) {
        if (!near(pixel(b, x, y), colour)) {
            ++y;
            continue;
        }
        const int top = y;
        while (y < b.height && near(pixel(b, x, y), colour)) ++y;
        if (y - top > best.height()) best = {x, top, y};
    }
    return best;
}

// A focused button carries a bar in the accent colour at its left edge: the longest upright run
// of that colour on the page (section titles in it are text, far shorter). A focused text row
// has the focus fill without the bar.
constexpr std::array<int, 3> kAccent = {0x72, 0xC6, 0x5B};
constexpr int kRowHeight = 20;  // in pixels, less than any row's

Band focus_bar(const Bmp& b) {
    Band best;
    for (int x = 0; x < b.width / 2; ++x) {
        const Band run = longest_run(b, x, kAccent);
        if (run.height() > best.height()) best = run;
    }
    return best;
}

// Pixels that differ between two pictures of one size inside the band, right of its bar.
int differing(const Bmp& a, const Bmp& b, const Band& band) {
    int count = 0;
    for (int y = band.top; y < band.bottom; ++y)
        for (int x = band.x + 8; x < a.width; ++x)
            if (pixel(a, x, y) != pixel(b, x, y)) ++count;
    return count;
}

// What the two-player guest prints, with its last line ("OK", after leaving the group) replaced
// by the line of the player that stays in it.
std::string staying(const char* golden) {
    std::string lines = read_text(golden);
    const std::string ok = "OK\n";
    if (lines.ends_with(ok)) lines.resize(lines.size() - ok.size());
    return lines + "staying in the group\n";
}

std::string setting(const fs::path& data, const std::string& key) {
    const auto saved = varnel::install::read_settings_file(data);
    const auto found = saved.find(key);
    return found == saved.end() ? "" : found->second;
}

TEST(PlayedTwoMachines, BFindsTheSessionAHostsJoinsItAndBothPlayInOneGroup) {
    const std::string why = discovery_test::enter_private_network();
    if (!why.empty()) GTEST_SKIP() << "no private network: " << why;
    discovery_test::PeerNetwork other("10.9.0.1/24", "10.9.0.2/24");
    if (!other.error().empty()) GTEST_SKIP() << "no second namespace: " << other.error();

    skrq_test::TempFolder root("skrq-played-two");
    Machine a(root, "Ay", PLAYED_PINGER_ELF, "02:00:00:00:0a:01", -1);
    Machine b(root, "Bee", PLAYED_ECHO_ELF, "02:00:00:00:0b:02", other.fd());
    const auto trail = [&] {
        return "\n--- A\n" + a.process().out() + a.process().err() + "\n--- B\n" +
               b.process().out() + b.process().err();
    };
    // Both on screen, reading their live input; a program without a renderer runs headless,
    // without the interface.
    const auto started = [](Machine& m) {
        return eventually(
            [&] {
                const std::string out = m.process().out() + m.process().err();
                return out.find("[script] reading live input") != std::string::npos ||
                       out.find("running headless") != std::string::npos;
            },
            kStartMs);
    };
    ASSERT_TRUE(started(a) && started(b)) << trail();
    ASSERT_EQ(count_of(a.process().out() + b.process().out(), "[script] reading live input"), 2u)
        << trail();

    // A hosts: two rows down from the page's first (Host, Friends) is "Host a session". Its
    // guest then plays and enters "TEST" on A's own server.
    ASSERT_TRUE(a.open_network_page() && a.down(2)) << trail();
    a.play({"10:key Return 1"});
    ASSERT_TRUE(a.err_holds("[adhoc] hosting a session\n")) << trail();
    ASSERT_TRUE(a.err_holds("[adhoc-server] listening on TCP ")) << trail();
    ASSERT_TRUE(a.close_menu()) << trail();
    a.start_playing();
    ASSERT_TRUE(a.err_holds("[guest] joined TEST\n")) << trail();
    // Rows while hosting: Host, Friends, Hosting, the address on veth-a, A's own player, then
    // "Stop hosting", a button, five rows down.
    const Bmp a_before = a.page_shot("a-before", 5);

    // B finds A under Join: once A's announcement was heard, three rows down is its button.
    ASSERT_TRUE(b.open_network_page()) << trail();
    ASSERT_TRUE(b.err_holds("[adhoc-discovery] heard host \"Ay\" at 10.9.0.1")) << trail();
    ASSERT_TRUE(b.down(3)) << trail();
    const Bmp b_before = b.shot("b-before");
    b.play({"10:key Return 1"});
    ASSERT_TRUE(b.err_holds("[adhoc] joining the session at 10.9.0.1\n")) << trail();
    ASSERT_TRUE(b.close_menu()) << trail();
    b.start_playing();

    // Both guests meet in A's group and trade across the two machines.
    ASSERT_TRUE(b.err_holds("[guest] staying in the group\n")) << trail();
    ASSERT_TRUE(a.err_holds("[guest] staying in the group\n")) << trail();
    EXPECT_EQ(guest_lines(a.process().err()), staying(ADHOC_PINGER_GOLDEN)) << trail();
    EXPECT_EQ(guest_lines(b.process().err()), staying(ADHOC_ECHO_GOLDEN)) << trail();

    // B's settings keep the session it joined.
    EXPECT_EQ(setting(b.data(), "network.server"), "10.9.0.1");
    EXPECT_EQ(setting(b.data(), "network.recent"), "10.9.0.1");

    // A's server saw B's player log in from B's address and enter "TEST": what A's hosted-player
    // row for B shows. B's client is on line with A's server, in that group.
    const std::string a_err = a.process().err();
    EXPECT_EQ(count_of(a_err,
                       "[adhoc-server] Bee (02:00:00:00:0b:02, QDKX58273) logged in from "
                       "10.9.0.2\n"),
              1u)
        << a_err;
    EXPECT_EQ(count_of(a_err, "[adhoc-server] Bee joined group TEST\n"), 1u) << a_err;
    const std::string b_err = b.process().err();
    EXPECT_NE(b_err.find("[adhoc] logged in to 10.9.0.1"), std::string::npos) << b_err;
    EXPECT_NE(b_err.find("[adhoc] joined group TEST\n"), std::string::npos) << b_err;

    // B's Join button, focused the same way again, now reads "Joined": the row stands where it
    // stood, and its label changed.
    const Bmp b_joined = b.page_shot("b-joined", 3);
    ASSERT_GT(b_before.width, 0) << trail();
    ASSERT_EQ(b_joined.width, b_before.width);
    ASSERT_EQ(b_joined.height, b_before.height);
    const Band was = focus_bar(b_before), now = focus_bar(b_joined);
    ASSERT_GT(was.height(), kRowHeight) << "no focused button before the join";
    EXPECT_EQ(now.x, was.x);
    EXPECT_NEAR(now.top, was.top, 1);
    EXPECT_NEAR(now.bottom, was.bottom, 1);
    EXPECT_GT(differing(b_before, b_joined, was), 30) << "the row's label did not change";

    // On A, where "Stop hosting" took the focus before, B's player row (text, no bar) takes it
    // now; one row further down is "Stop hosting".
    const Bmp a_after = a.page_shot("a-after", 5);
    const Bmp a_stop = a.page_shot("a-stop", 6);
    ASSERT_GT(a_before.width, 0) << trail();
    ASSERT_GT(a_after.width, 0) << trail();
    ASSERT_GT(a_stop.width, 0) << trail();
    const Band stop = focus_bar(a_before);
    ASSERT_GT(stop.height(), kRowHeight) << "no focused button before B joined";
    const std::array<int, 3> fill = pixel(a_before, stop.x + 8, (stop.top + stop.bottom) / 2);
    EXPECT_LT(focus_bar(a_after).height(), kRowHeight / 2);
    EXPECT_GT(longest_run(a_after, stop.x + 8, fill).height(), kRowHeight);
    EXPECT_GT(focus_bar(a_stop).height(), kRowHeight);

    a.play({"1:quit"});
    b.play({"1:quit"});
    EXPECT_EQ(a.process().wait(kStepMs), std::optional<int>(4)) << trail();
    EXPECT_EQ(b.process().wait(kStepMs), std::optional<int>(4)) << trail();
}

}  // namespace
