// The built-in sample played headless by the built program: it runs its set time, ends itself,
// reports what it drew, played and saved, plays sound, and finds its save again on the next run.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "raw_sound.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing_support::ChildResult;
using testing_support::GameFolder;

// The numbers of the sample's closing line.
struct Summary {
    bool found = false;
    unsigned long frames = 0, samples = 0, audible = 0;
    std::string save;
};

Summary summary_of(const std::string& err) {
    static const std::regex line(
        R"(\[guest\] sample: (\d+) frames drawn, (\d+) samples played \((\d+) audible\), )"
        R"(moved in \d+ frames, look changed \d+ times, save ([a-z ]+)\n)");
    std::smatch m;
    Summary s;
    if (!std::regex_search(err, m, line)) return s;
    s.found = true;
    s.frames = std::stoul(m[1]);
    s.samples = std::stoul(m[2]);
    s.audible = std::stoul(m[3]);
    s.save = m[4];
    return s;
}

TEST(SampleGame, PlaysItsTimeSavesAndEndsItself) {
    GameFolder game(SKRQ_SAMPLE_ELF, "sample-game");
    const fs::path raw = game.path / "sound.raw";
    testing_support::ChildOptions options = testing_support::play_options(game.path);
    options.environment["SDL_AUDIODRIVER"] = "disk";
    options.environment["SDL_DISKAUDIOFILE"] = raw.string();
    options.environment["SKRQ_NO_AUDIO"] = std::nullopt;

    struct Run {
        const char* save_line;
        bool backed_up;
        const char* bindings;  // appended to settings.ini before the run
        const char* keys_line;
    };
    const Run runs[] = {
        // The help line names the keys of the bindings in use: a key before a mouse button.
        {"[guest] sample: save loaded back, run 1\n", false, "",
         "[guest] sample: cross is SPACE, circle is F\n"},
        // The second run finds the first one's save and counts on from it; before it starts, the
        // save is backed up as the game's save is. Rebound keys show as they are bound now.
        {"[guest] sample: save loaded back, run 2\n", true,
         "input.bind.cross=Left Shift\ninput.bind.circle=Mouse Right\n",
         "[guest] sample: cross is LEFT SHIFT, circle is MOUSE RIGHT\n"},
    };
    for (const Run& run : runs) {
        fs::create_directories(game.path / "data");
        std::ofstream(game.path / "data" / "settings.ini", std::ios::app) << run.bindings;
        const ChildResult r =
            testing_support::run_child(SKRQ_PROGRAM, {"--play", game.path.string()}, options);
        EXPECT_NE(r.err.find(run.keys_line), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(run.save_line), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("[saves] automatic backup: ") != std::string::npos, run.backed_up)
            << r.out;
        const Summary s = summary_of(r.err);
        ASSERT_TRUE(s.found) << r.err;
        EXPECT_EQ(s.frames, 1200u);
        EXPECT_GT(s.samples, 0u);
        EXPECT_GT(s.audible, 0u);
        EXPECT_EQ(s.save, "written and loaded back");
        // Its own end, not a deadlock or a guest fault; the stop reason gives exit code 4.
        EXPECT_NE(r.out.find("Runtime stopped: guest called sceKernelExitGame\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(r.exit_code, 4);
        EXPECT_EQ(r.err.find("[hle-stub]"), std::string::npos) << r.err;
    }
    // The sample saves where the game does, so the save pages and backups find its save.
    EXPECT_TRUE(fs::is_regular_file(game.path / "ms0/PSP/SAVEDATA/QDKX58273/KLDRSAV.BIN"));
    std::vector<fs::path> backups;
    for (const auto& entry : fs::directory_iterator(game.path / "SaveBackups"))
        backups.push_back(entry.path());
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(backups[0] / "QDKX58273/KLDRSAV.BIN")) << backups[0];
    // The save is in the game's own format: the program's save preview, which the home screen's
    // slots show, reads the first slot of the second run (rank 2, 300 money, 40 seconds).
    std::ifstream preview_file(game.path / "save-preview" / "QDKX58273.txt");
    const std::string preview((std::istreambuf_iterator<char>(preview_file)),
                              std::istreambuf_iterator<char>());
    EXPECT_NE(preview.find("\nslot 0 1 2 300 40 Sample\nslot 1 0 "), std::string::npos) << preview;
    // What SDL was handed to play is sound, not silence.
    EXPECT_GT(testing_support::loudest_sample(raw), 1000);
}

// A run shows the player what happened, not the libraries' and the interpreter's diagnostics:
// the sound library's own error lines (eight on a machine without a sound card) and the
// interpreter's per-address counts come only with their switches.
TEST(SampleGame, TheTerminalShowsDiagnosticsOnlyWhenAskedFor) {
    GameFolder game(SKRQ_SAMPLE_ELF, "sample-game");
    testing_support::ChildOptions options = testing_support::play_options(game.path);
    options.environment["SDL_AUDIODRIVER"] = "alsa";  // the system's sound, card or none
    options.environment["SKRQ_NO_AUDIO"] = std::nullopt;
    const auto play = [&] {
        return testing_support::run_child(SKRQ_PROGRAM, {"--play", game.path.string()}, options);
    };
    const ChildResult quiet = play();
    EXPECT_EQ(quiet.exit_code, 4) << quiet.err;
    EXPECT_EQ(quiet.err.find("ALSA lib"), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.err.find("[interpreter] instructions="), std::string::npos) << quiet.err;

    options.environment["QUORVEX_INTERPRETER_STATS"] = "1";
    const ChildResult counted = play();
    EXPECT_NE(counted.err.find("[interpreter] instructions="), std::string::npos) << counted.err;
}

}  // namespace
}  // namespace varnel
