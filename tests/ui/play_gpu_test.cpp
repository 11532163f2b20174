// The interface over a played game, end to end: the program plays a guest from a game folder on
// the GPU harness while the input-script player drives its window. A guest's yes/no message
// dialog is drawn over its held frame and answered with Return; the pausing menu pauses the
// audio device (seen through a preloaded probe of SDL's pause call) and its System page's Quit
// ends the run; a script's steps, screenshots and quit; and a Video page change that reaches the
// window and settings.ini.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "tests/support/bmp_picture.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing_support::Bmp;
using testing_support::ChildOptions;
using testing_support::ChildResult;
using testing_support::count_of;
using testing_support::GameFolder;
using testing_support::guest_lines;
using testing_support::on_screen_options;
using testing_support::read_bmp;
using testing_support::read_text;
using testing_support::run_child;
using testing_support::wait_until;

// The program on screen with the harness's display, driven by `script`; frames as fast as the
// machine draws them, since the script counts frames, not time. The window stays in the
// background: the script's events reach it without the focus, and windows of other tests
// running beside it take no focus from it. Keys that move the focus are held for one frame:
// a frame slowed down by a busy machine must not turn a held key into repeats.
ChildOptions scripted(const GameFolder& game, const std::string& script) {
    ChildOptions o = on_screen_options(game.path);
    o.environment["SKRQ_SCREENSHOT_DIR"] = std::nullopt;
    o.environment["SKRQ_INPUT_LIVE"] = std::nullopt;
    o.environment["SKRQ_UNTHROTTLED"] = "1";
    o.environment["SKRQ_NO_AUDIO"] = std::nullopt;
    o.environment["SKRQ_INPUT_SCRIPT"] = script;
    o.working_folder = game.path;
    return o;
}

ChildResult play(const GameFolder& game, const ChildOptions& options) {
    return run_child(SKRQ_PROGRAM, {"--play", game.path.string()}, options);
}

// The lines of `text` that start with one of `prefixes`, in order.
std::vector<std::string> lines_starting(const std::string& text,
                                        const std::vector<std::string>& prefixes) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        for (const std::string& prefix : prefixes)
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

// Return answers the dialog, Escape opens the pausing menu, W four times reaches the System tab,
// six rows down is "Quit game", and in its popup Left leaves Cancel for Quit.
constexpr const char* kAnswerThenQuit =
    "45:shot dialog;60:key Return 1;90:shot answered;100:key Escape 1;"
    "120:key W 1;130:key W 1;140:key W 1;150:key W 1;"
    "170:key Down 1;180:key Down 1;190:key Down 1;200:key Down 1;210:key Down 1;220:key Down 1;"
    "240:key Return 1;260:key Left 1;270:key Return 1;400:quit";

TEST(PlayedInterface, AYesNoDialogAnsweredWithReturnThenQuitFromThePausingMenu) {
    const GameFolder game(DIALOG_GUEST_ELF, "ui-dialog");
    ChildOptions options = scripted(game, kAnswerThenQuit);
    options.environment["LD_PRELOAD"] = AUDIO_PAUSE_PROBE;
    const ChildResult r = play(game, options);

    EXPECT_EQ(guest_lines(r.err), read_text(DIALOG_GUEST_GOLDEN)) << r.err;
    EXPECT_EQ(count_of(r.err, "[msgdialog] \"Keep playing?\" [yes/no]\n"), 1u) << r.err;
    EXPECT_EQ(count_of(r.err, "[msgdialog] waiting for the player\n"), 1u) << r.err;
    EXPECT_EQ(count_of(r.err, "[msgdialog] yes\n"), 1u) << r.err;
    EXPECT_NE(r.out.find("Runtime stopped: quit from the menu\n"), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, "[script] frame 400: quit"), 0u) << "the menu's Quit came first";
    EXPECT_EQ(r.exit_code, 4) << r.out;

    // The device starts playing, is paused while the menu is up and plays again after.
    const std::vector<std::string> order =
        lines_starting(r.out, {"[audio-probe] ", "[menu] opened", "[menu] closed after "});
    ASSERT_EQ(order.size(), 5u) << r.out;
    EXPECT_EQ(order[0], "[audio-probe] pause 0");
    EXPECT_EQ(order[1], "[audio-probe] pause 1");
    EXPECT_EQ(order[2], "[menu] opened; the game is paused");
    EXPECT_TRUE(order[3].ends_with(" s; quitting")) << order[3];
    EXPECT_EQ(order[4], "[audio-probe] pause 0");

    // The dialog over the frame the guest showed when it asked: held, though the guest has painted
    // its frame green since; the answer lets the green frame through.
    const Bmp shot = read_bmp(game.path / "dialog.bmp");
    ASSERT_GT(shot.width, 0) << r.out;
    const auto dark = shot.at(0.02, 0.5), orange = shot.at(0.98, 0.5);
    EXPECT_LT(dark[0], 40);
    EXPECT_GT(dark[2], dark[0]);
    EXPECT_GT(orange[0], orange[2] + 60);
    // Its first answer, Yes, has the focus: the focused row is filled green.
    const auto yes = shot.at(0.5, 0.21);
    EXPECT_GT(yes[1], yes[0] + 8) << yes[0] << "," << yes[1] << "," << yes[2];
    EXPECT_GT(yes[1], yes[2] + 8);
    const Bmp answered = read_bmp(game.path / "answered.bmp");
    ASSERT_GT(answered.width, 0) << r.out;
    for (const double x : {0.02, 0.5, 0.98}) {
        const auto green = answered.at(x, 0.5);
        EXPECT_GT(green[1], green[0] + 100) << x;
        EXPECT_GT(green[1], green[2] + 100) << x;
    }
}

TEST(PlayedInterface, AnInputScriptDrivesTheRunAndEndsIt) {
    const GameFolder game(LOOPING_GUEST_ELF, "ui-script");
    const ChildResult r = play(game, scripted(game, "10:key Escape;40:shot a;60:quit"));

    EXPECT_EQ(count_of(r.out, "[script] 3 steps\n"), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, "[script] frame 10: key Escape\n"), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, "[script] frame 40: shot a\n"), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, "[script] frame 60: quit \n"), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, "[script] frame 61"), 0u) << r.out;
    EXPECT_EQ(count_of(r.out, "[menu] opened; the game is paused\n"), 1u) << r.out;
    EXPECT_NE(r.out.find("Runtime stopped: "), std::string::npos) << r.out;
    EXPECT_EQ(r.exit_code, 4) << r.out;
    // Shots land in the working folder without a screenshot folder.
    const Bmp shot = read_bmp(game.path / "a.bmp");
    EXPECT_GT(shot.width, 0);
    EXPECT_GT(shot.height, 0);
}

// The Video page ends with the Text group above Restore: from the bottom, three rows up is Font,
// whose list takes the first Back and gives the focus back to Font; the second Back closes the
// menu.
TEST(PlayedInterface, TheFontListTakesBackBeforeTheMenu) {
    const GameFolder game(LOOPING_GUEST_ELF, "ui-fonts");
    std::string script = "10:key Escape";
    int frame = 20;
    for (int i = 0; i < 20; ++i, frame += 8) script += ";" + std::to_string(frame) + ":key Down 1";
    for (int i = 0; i < 3; ++i, frame += 8) script += ";" + std::to_string(frame) + ":key Up 1";
    script += ";204:key Return 1;224:key Escape 1;244:key Escape 1;274:quit";
    const ChildResult r = play(game, scripted(game, script));

    const std::vector<std::string> order = lines_starting(
        r.out, {"[script] frame 204", "[script] frame 224", "[script] frame 244", "[menu] "});
    ASSERT_EQ(order.size(), 5u) << r.out;
    EXPECT_EQ(order[0], "[menu] opened; the game is paused");
    EXPECT_EQ(order[1], "[script] frame 204: key Return 1");
    EXPECT_EQ(order[2], "[script] frame 224: key Escape 1");
    EXPECT_EQ(order[3], "[script] frame 244: key Escape 1");
    EXPECT_TRUE(order[4].starts_with("[menu] closed after ")) << order[4];
    EXPECT_EQ(r.exit_code, 4) << r.out;
}

// From the menu's first row (Resolution), two rows down is Window size; Left takes ×2 to ×1. The
// window system resizes the window in its own time, so the shot and the quit are appended to
// the live input once the program reports its new swapchain.
TEST(PlayedInterface, AWindowSizeChangeReachesTheWindowAndSettings) {
    const GameFolder game(LOOPING_GUEST_ELF, "ui-settings");
    const fs::path live = game.path / "live.txt";
    const fs::path out = game.path / "out.txt";
    std::ofstream{live};
    ChildOptions options =
        scripted(game, "10:key Escape 1;30:key Down 1;40:key Down 1;50:key Left 1");
    options.environment["SKRQ_INPUT_LIVE"] = live.string();
    ChildResult r;
    std::thread child([&] {
        r = run_child(
            "/bin/sh",
            {"-c", "exec \"$0\" \"$@\" > out.txt", SKRQ_PROGRAM, "--play", game.path.string()},
            options);
    });
    const bool resized = wait_until(
        [&] { return read_text(out).find("[render] swapchain 480x272,") != std::string::npos; });
    std::ofstream(live, std::ios::app) << "1:shot small\n20:quit\n";
    if (!resized) std::ofstream(live, std::ios::app) << "1:quit\n";
    child.join();
    const std::string printed = read_text(out);
    ASSERT_TRUE(resized) << printed << r.err;
    EXPECT_EQ(count_of(printed, "[script] frame 50: key Left 1\n"), 1u) << printed;
    EXPECT_EQ(r.exit_code, 4) << printed;

    const std::string ini = read_text(game.path / "data" / "settings.ini");
    EXPECT_NE(ini.find("window_scale=1\n"), std::string::npos) << ini;
    const Bmp shot = read_bmp(game.path / "small.bmp");
    EXPECT_EQ(shot.width, 480);
    EXPECT_EQ(shot.height, 272);
}

// The swapchain sizes made after the script line `after` (a "[script] frame N:" prefix).
std::vector<std::string> swapchains_after(const std::string& out, const std::string& after) {
    std::vector<std::string> sizes;
    const std::size_t from = out.find(after);
    if (from == std::string::npos) return sizes;
    std::istringstream in(out.substr(from));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("[render] swapchain ", 0) == 0)
            sizes.push_back(line.substr(19, line.find(',') - 19));
    return sizes;
}

// From the menu's first row (Resolution), one row down is Display; Right switches to
// fullscreen, Left back to a window.
constexpr const char* kFullscreenAndBack =
    "10:key Escape 1;30:key Down 1;40:key Right 1;80:shot fullscreen;90:key Left 1;"
    "130:shot windowed;150:quit";

// The harness's display has no window manager to carry the switch out: the switch waits for
// the window system, says that it timed out, and the window keeps its 960x544 pixels, for which
// the swapchain is made once per switch. The frame blocked by the wait turns the held Right
// into no second switch; leaving is carried out at once.
TEST(PlayedInterface, AFullscreenSwitchNoWindowManagerCarriesOutTimesOutOnce) {
    const GameFolder game(LOOPING_GUEST_ELF, "ui-fullscreen-alone");
    const ChildResult r = play(game, scripted(game, kFullscreenAndBack));
    EXPECT_EQ(count_of(r.out, "[window] fullscreen transition timed out: "), 1u) << r.out;
    const std::vector<std::string> entered = swapchains_after(r.out, "[script] frame 40:");
    const std::vector<std::string> left = swapchains_after(r.out, "[script] frame 90:");
    EXPECT_EQ(entered, (std::vector<std::string>{"960x544", "960x544"})) << r.out;
    EXPECT_EQ(left, (std::vector<std::string>{"960x544"})) << r.out;
    EXPECT_EQ(r.exit_code, 4) << r.out;
    const Bmp shot = read_bmp(game.path / "fullscreen.bmp");
    EXPECT_EQ(shot.width, 960);
    EXPECT_EQ(shot.height, 544);
}

// Under a window manager (its own display, see CMakeLists.txt) the switch waits until the
// window fills the display, and each switch makes the swapchain once, at its final size.
TEST(PlayedUnderAWindowManager, FullscreenAndBackMakeTheSwapchainOncePerSwitch) {
    if (std::getenv("SKRQ_TEST_WINDOW_MANAGER") == nullptr)
        GTEST_SKIP() << "runs on a display with a window manager";
    const GameFolder game(LOOPING_GUEST_ELF, "ui-fullscreen-managed");
    ChildOptions options = scripted(game, kFullscreenAndBack);
    options.environment["SKRQ_BACKGROUND_WINDOW"] = std::nullopt;  // managed once it is shown
    const ChildResult r = play(game, options);
    EXPECT_EQ(count_of(r.out, "[window] fullscreen transition timed out"), 0u) << r.out;
    const std::vector<std::string> entered = swapchains_after(r.out, "[script] frame 40:");
    const std::vector<std::string> left = swapchains_after(r.out, "[script] frame 90:");
    EXPECT_EQ(entered, (std::vector<std::string>{"1280x720", "960x544"})) << r.out;
    EXPECT_EQ(left, (std::vector<std::string>{"960x544"})) << r.out;
    EXPECT_EQ(r.exit_code, 4) << r.out;
    const Bmp full = read_bmp(game.path / "fullscreen.bmp");
    EXPECT_EQ(full.width, 1280);
    EXPECT_EQ(full.height, 720);
    const Bmp windowed = read_bmp(game.path / "windowed.bmp");
    EXPECT_EQ(windowed.width, 960);
    EXPECT_EQ(windowed.height, 544);
}

// The saved language holds from the start of a run that shows no home screen (a game folder
// played with an input script), the pausing menu included.
TEST(PlayedInterface, TheSavedLanguageHoldsWithoutTheHomeScreen) {
    const GameFolder game(LOOPING_GUEST_ELF, "ui-language");
    fs::create_directories(game.path / "data");
    std::ofstream(game.path / "data" / "settings.ini") << "ui.language=pt-BR\n";
    const ChildResult r = play(game, scripted(game, "10:key Escape 1;40:shot menu;60:quit"));
    EXPECT_EQ(count_of(r.err, "[host_text] language setting: pt-BR\n"), 1u) << r.err;
    EXPECT_EQ(count_of(r.out, "[script] frame 40: shot menu\n"), 1u) << r.out;
    EXPECT_EQ(r.exit_code, 4) << r.out;
}

// Closing the window while the pausing menu is open ends the run as a closed window, not as the
// menu's Quit.
TEST(PlayedInterface, AWindowClosedUnderThePausingMenuEndsTheRunAsClosed) {
    const GameFolder game(LOOPING_GUEST_ELF, "ui-close-menu");
    const ChildResult r = play(game, scripted(game, "10:key Escape 1;40:quit"));
    EXPECT_EQ(count_of(r.out, "[menu] opened; the game is paused\n"), 1u) << r.out;
    EXPECT_NE(r.out.find("Runtime stopped: window closed\n"), std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, "quit from the menu"), 0u) << r.out;
    EXPECT_EQ(r.exit_code, 4) << r.out;
}

// The System page's "Set up game data again…" (five rows down) and its popup's "Close and set
// up" (left of Cancel) end the run and start the program again into the setup, without the game
// folder. The new copy plays the same script: on the setup's welcome page its first Escape
// quits the setup, so the copy ends with 0 without running a game.
TEST(PlayedInterface, CloseAndSetUpRestartsIntoTheSetup) {
    const GameFolder game(LOOPING_GUEST_ELF, "ui-set-up-again");
    std::string script = "10:key Escape 1;30:key W 1;40:key W 1;50:key W 1;60:key W 1";
    int frame = 80;
    for (int i = 0; i < 5; ++i, frame += 10) script += ";" + std::to_string(frame) + ":key Down 1";
    script += ";150:key Return 1;170:key Left 1;180:key Return 1;600:quit";
    const ChildResult r = play(game, scripted(game, script));

    EXPECT_NE(r.out.find("Runtime stopped: quit from the menu\n"), std::string::npos) << r.out;
    // Both copies read the script; only the first ran the game.
    EXPECT_EQ(count_of(r.out, "[script] 14 steps\n"), 2u) << r.out;
    EXPECT_EQ(count_of(r.out, "Emberlight PSP bootstrap\n"), 1u) << r.out;
    EXPECT_EQ(count_of(r.err, "Cannot restart"), 0u) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
}

}  // namespace
}  // namespace varnel
