// The program on screen before its game runs, driven by input scripts: the first run sets the
// game up from a dropped disc image through the setup screens, the second shows the home screen
// and plays, and a run whose disc image is gone shows the problem page.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "disc_images.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing_support::ChildOptions;
using testing_support::ChildResult;
using testing_support::read_file;
using testing_support::run_child;
using testing_support::ScratchFolder;

struct Bmp {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;
    std::array<int, 3> at(int x, int y) const {
        const std::size_t row = (std::size_t(width) * 3 + 3) & ~std::size_t(3);
        const std::size_t o = 54 + std::size_t(height - 1 - y) * row + std::size_t(x) * 3;
        return {bytes[o + 2], bytes[o + 1], bytes[o]};
    }
    // Pixels within one step of the colour in each channel.
    int count(std::array<int, 3> colour) const {
        int n = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::array<int, 3> c = at(x, y);
                bool near = true;
                for (int i = 0; i < 3; ++i) near = near && std::abs(c[i] - colour[i]) <= 1;
                n += near;
            }
        return n;
    }
};

Bmp read_bmp(const fs::path& path) {
    Bmp b;
    b.bytes = read_file(path);
    if (b.bytes.size() < 54) return b;
    auto i32 = [&](std::size_t o) {
        return int(b.bytes[o] | b.bytes[o + 1] << 8 | b.bytes[o + 2] << 16 | b.bytes[o + 3] << 24);
    };
    b.width = i32(18);
    b.height = i32(22);
    return b;
}

// A colour under the flags' dimming overlay (black at 0x6E alpha).
std::array<int, 3> dimmed(std::array<int, 3> c) {
    for (int& v : c) v = static_cast<int>(std::lround(v * (255 - 0x6E) / 255.0));
    return c;
}

class StartProgram : public testing::Test {
protected:
    ScratchFolder scratch;
    fs::path data = scratch.path() / "data";
    fs::path image = scratch.path() / "good.iso";

    void SetUp() override {
        testing_support::lay_out_disc(scratch.path() / "tree", "QDKX58273", "Wardens of Kaldor",
                                      read_file(SKRQ_SAMPLE_ELF));
        testing_support::make_iso(scratch.path() / "tree", image);
    }

    // On screen, with the home screen on and the steps as the input script. Keys are held for
    // one frame: a frame slowed down by a busy machine must not turn a held key into repeats.
    ChildResult run(const std::string& script, bool unthrottled = false, bool home = true,
                    const char* path = nullptr) {
        ChildOptions options;
        if (path != nullptr) options.environment["PATH"] = path;
        for (const char* name : {"SKRQ_NO_RENDER", "SKRQ_GAME_DIR", "SKRQ_DISC", "SKRQ_UNTHROTTLED",
                                 "SKRQ_BACKGROUND_WINDOW", "SKRQ_INPUT_LIVE", "SKRQ_AUTO_CONFIRM",
                                 "QUORVEX_MAX_DISPATCHES", "QUORVEX_NO_INTERPRETER"})
            options.environment.emplace(name, std::nullopt);
        options.environment["SKRQ_DATA_DIR"] = data.string();
        options.environment["SKRQ_HOME_SCREEN"] = home ? "1" : "0";
        options.environment["SKRQ_GAME_LOG"] = "0";
        options.environment["SKRQ_INTERNAL_FILE_BROWSER"] = "1";
        options.environment["SDL_AUDIODRIVER"] = "dummy";
        options.environment["SKRQ_INPUT_SCRIPT"] = script;
        // The sample ends in a deadlock that the kernel finds at a virtual time far ahead.
        if (unthrottled) options.environment["SKRQ_UNTHROTTLED"] = "1";
        options.environment["SKRQ_SCREENSHOT_DIR"] = scratch.path().string();
        options.environment["LC_ALL"] = "C";  // the English flag is the selected one
        return run_child(SKRQ_PROGRAM, {}, options);
    }
};

TEST_F(StartProgram, SetUpThenHomeThenPlay) {
    // Drop the image on the welcome page; the copy row has focus on the storage page, Continue
    // on the last page; the home screen then closes.
    const ChildResult first =
        run("30:drop " + image.string() + ";200:key Return 1;400:key Return 1;600:quit");
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    EXPECT_NE(first.out.find("Preparing the executable: "), std::string::npos) << first.out;
    EXPECT_NE(first.out.find("Copying the disc image: 100%"), std::string::npos) << first.out;
    EXPECT_EQ(read_file(data / "disc.iso"), read_file(image));
    EXPECT_TRUE(fs::is_regular_file(data / "EBOOT.ELF"));
    EXPECT_TRUE(fs::is_regular_file(data / "settings.ini"));
    EXPECT_EQ(first.out.find("Emberlight PSP bootstrap"), std::string::npos);

    // Play has focus on the home screen.
    const ChildResult second = run("60:shot home;90:key Return 1", true);
    EXPECT_NE(second.out.find("Emberlight PSP bootstrap\n"), std::string::npos)
        << second.out << second.err;
    // The selected English flag's blue field as it is, the Brazilian disc only dimmed.
    const Bmp shot = read_bmp(scratch.path() / "home.bmp");
    ASSERT_GT(shot.width, 0);
    const std::array<int, 3> blue{1, 33, 105}, disc{0, 39, 118};
    EXPECT_GT(shot.count(blue), 10);
    EXPECT_EQ(shot.count(dimmed(blue)), 0);
    EXPECT_GT(shot.count(dimmed(disc)), 10);
    EXPECT_EQ(shot.count(disc), 0);

    // Without the image: the problem page; Quit is the second button.
    fs::remove(data / "disc.iso");
    const ChildResult third = run("60:key Right 1;90:key Return 1");
    EXPECT_NE(third.err.find("Disc image not found: "), std::string::npos) << third.err;
    EXPECT_EQ(third.out.find("Emberlight PSP bootstrap"), std::string::npos);
    // The user saw the problem and quit: no failure for the launcher to report again.
    EXPECT_EQ(third.exit_code, 0) << third.out << third.err;
}

// The home screen's flags switch the drawn texts to the translation shipped beside the program
// and back: focus returns to Play before each shot, so only the language differs. A first start
// opens on What's new, whose Continue leads to the home screen.
TEST_F(StartProgram, TheLanguageFlagsSwitchTheDrawnTextsAndBack) {
    ChildOptions install;
    install.environment["SKRQ_DATA_DIR"] = data.string();
    install.environment["SKRQ_GAME_LOG"] = "0";
    const ChildResult installed = run_child(SKRQ_PROGRAM, {"--install", image.string()}, install);
    ASSERT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    std::ofstream(data / "settings.ini", std::ios::app) << "ui.language=en\n";

    const ChildResult r =
        run("40:key Return 1;90:shot english;100:key Down 1;110:key Right 1;120:key Return 1;"
            "130:key Up 1;160:shot portuguese;170:key Down 1;180:key Return 1;190:key Up 1;"
            "220:shot back;230:quit");
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const fs::path shipped = fs::path(SKRQ_PROGRAM).parent_path() / "lang" / "pt-BR" / "host.txt";
    EXPECT_NE(r.err.find(" strings from " + shipped.string()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[host_text] language setting: pt-BR"), std::string::npos) << r.err;

    const Bmp english = read_bmp(scratch.path() / "english.bmp");
    const Bmp portuguese = read_bmp(scratch.path() / "portuguese.bmp");
    const Bmp back = read_bmp(scratch.path() / "back.bmp");
    ASSERT_GT(english.width, 0);
    ASSERT_EQ(portuguese.bytes.size(), english.bytes.size());
    ASSERT_EQ(back.bytes.size(), english.bytes.size());
    const auto differing = [&](const Bmp& a, const Bmp& b) {
        int n = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) n += a.at(x, y) != b.at(x, y);
        return n;
    };
    // Every label and help line of the page is redrawn in the other language.
    EXPECT_GT(differing(english, portuguese), 2000);
    EXPECT_EQ(differing(english, back), 0);
    std::ifstream settings(data / "settings.ini");
    const std::string text((std::istreambuf_iterator<char>(settings)), {});
    EXPECT_NE(text.find("ui.language=en"), std::string::npos) << text;
}

// Without a file manager to hand it to, the Screenshots button says so on screen, with the
// folder's path, until OK; the home screen stays and quits as usual afterwards.
TEST_F(StartProgram, AFolderThatCannotBeOpenedIsShownWithItsPath) {
    ChildOptions install;
    install.environment["SKRQ_DATA_DIR"] = data.string();
    ASSERT_EQ(run_child(SKRQ_PROGRAM, {"--install", image.string()}, install).exit_code, 0);
    // What's new comes first on a new installation; then Play has focus, Left goes to the first
    // row, Settings, and Screenshots is five rows down.
    std::string script = "40:key Escape 1;90:key Left 1";
    for (int frame = 110; frame <= 190; frame += 20)
        script += ";" + std::to_string(frame) + ":key Down 1";
    script +=
        ";220:key Return 1;280:shot folder-notice;300:key Return 1;340:shot home-after;360:quit";
    const ChildResult r = run(script, false, true, "/nonexistent");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[menu] cannot open "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("xdg-open: No such file or directory"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[ui] folder notice shown: "), std::string::npos) << r.out;
    EXPECT_GT(read_bmp(scratch.path() / "folder-notice.bmp").width, 0);
    // Dismissed by OK, once: the home screen under it went on and quit as asked.
    EXPECT_EQ(r.out.find("[ui] folder notice shown: "), r.out.rfind("[ui] folder notice shown: "));
    EXPECT_EQ(r.out.find("Emberlight PSP bootstrap"), std::string::npos) << r.out;
}

// Without a web browser to hand it to, What's new's community link says so on screen, with the
// address to copy, as a folder that cannot be opened does.
TEST_F(StartProgram, ALinkThatCannotBeOpenedIsShownWithItsAddress) {
    ChildOptions install;
    install.environment["SKRQ_DATA_DIR"] = data.string();
    ASSERT_EQ(run_child(SKRQ_PROGRAM, {"--install", image.string()}, install).exit_code, 0);
    // What's new comes first on a new installation, Continue focused; the community link is two
    // rows down. OK dismisses the notice, Back leaves the page.
    const ChildResult r =
        run("40:key Down 1;60:key Down 1;90:key Return 1;150:shot link-notice;170:key Return 1;"
            "210:key Escape 1;260:shot home-after-link;280:quit",
            false, true, "/nonexistent");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string address = "https://discord.gg/emberlight";
    EXPECT_NE(r.out.find("[menu] cannot open " + address + ": xdg-open: No such file or directory"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("[ui] folder notice shown: " + address + "\n"), std::string::npos)
        << r.out;
    EXPECT_GT(read_bmp(scratch.path() / "link-notice.bmp").width, 0);
    EXPECT_EQ(r.out.find("Emberlight PSP bootstrap"), std::string::npos) << r.out;
}

// A stored window size that the display cannot hold (x3 is 1440x816 on the test display's
// 1280x720) opens the largest window that fits, x2.
TEST_F(StartProgram, AWindowSizeLargerThanTheDisplayOpensTheLargestThatFits) {
    ChildOptions install;
    install.environment["SKRQ_DATA_DIR"] = data.string();
    ASSERT_EQ(run_child(SKRQ_PROGRAM, {"--install", image.string()}, install).exit_code, 0);
    std::ofstream(data / "settings.ini", std::ios::app) << "video.window_scale=3\n";
    const ChildResult r = run("40:key Escape 1;80:shot window-size;100:quit");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const Bmp shot = read_bmp(scratch.path() / "window-size.bmp");
    EXPECT_EQ(shot.width, 960) << r.out;
    EXPECT_EQ(shot.height, 544) << r.out;
}

// The sample saves as the game does: after two plays the home screen's first slot holds its
// drovan, with the portrait's placeholder figure that only a present slot has. The sample has
// none of the game's menus that a direct load walks, so the slot offers no Load button (drawn
// with its own green border).
TEST_F(StartProgram, TheSamplesSaveFillsTheFirstSlot) {
    ChildOptions headless;
    headless.environment["SKRQ_DATA_DIR"] = data.string();
    headless.environment["SKRQ_NO_RENDER"] = "1";
    headless.environment["SKRQ_GAME_LOG"] = "0";
    ASSERT_EQ(run_child(SKRQ_PROGRAM, {"--install", image.string()}, headless).exit_code, 0);
    const std::array<int, 3> load_border{114, 198, 91};
    const std::array<int, 3> figure{57, 76, 87};
    ChildResult r = run("40:key Escape 1;80:shot home-empty;100:quit");
    const Bmp empty = read_bmp(scratch.path() / "home-empty.bmp");
    EXPECT_EQ(empty.count(load_border), 0) << r.out;
    EXPECT_EQ(empty.count(figure), 0) << r.out;
    for (int play = 0; play < 2; ++play)
        ASSERT_EQ(run_child(SKRQ_PROGRAM, {"--play"}, headless).exit_code, 4);
    r = run("40:key Escape 1;80:shot home-slot;100:quit");
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const Bmp slot = read_bmp(scratch.path() / "home-slot.bmp");
    EXPECT_GT(slot.count(figure), 50) << r.out;
    EXPECT_EQ(slot.count(load_border), 0) << r.out;
}

TEST_F(StartProgram, ClosingTheWindowOnTheLastSetupPageQuits) {
    // As above up to the "All set" page, whose window is then closed instead of continued.
    // Without the home screen its button would start the game at once.
    const ChildResult r =
        run("30:drop " + image.string() + ";200:key Return 1;400:quit", false, false);
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Copying the disc image: 100%"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_regular_file(data / "EBOOT.ELF"));
    EXPECT_EQ(r.out.find("Emberlight PSP bootstrap"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace varnel
