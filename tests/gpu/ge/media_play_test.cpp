// The display and controller guest program played by SkyreachNative from a game folder without
// a renderer: its "[guest]" lines match a golden file, the headless renderer line is printed
// once, and the pacing trace stops at its limit.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "child_process.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing_support::ChildOptions;
using testing_support::ChildResult;
using testing_support::count_of;
using testing_support::guest_lines;
using testing_support::play_options;
using testing_support::read_text;
using testing_support::run_child;

TEST(MediaPlay, GuestLinesMatchTheGoldenFileHeadless) {
    const fs::path game = fs::temp_directory_path() / ("skrq-media-" + std::to_string(getpid()));
    fs::create_directories(game / "ms0");
    fs::copy_file(DISPLAY_CTRL_ELF, game / "EBOOT.ELF", fs::copy_options::overwrite_existing);

    ChildOptions options = play_options(game);
    options.environment["SKRQ_NO_BUSY_CLOCK"] = "1";
    options.environment["SKRQ_TRACE_PACING"] = "50";
    options.environment["SDL_AUDIODRIVER"] = "dummy";
    const ChildResult r = run_child(SKRQ_PROGRAM, {"--play", game.string()}, options);
    fs::remove_all(game);

    EXPECT_EQ(guest_lines(r.err), read_text(DISPLAY_CTRL_GOLDEN)) << r.err;
    EXPECT_EQ(count_of(r.out, "Renderer: disabled by SKRQ_NO_RENDER\n"), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, "[pacing] "), 50u) << r.out;
    EXPECT_NE(r.out.find("Runtime stopped: guest called sceKernelExitGame\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.exit_code, 4);
}

// The end of a run lists the display-list commands the graphics engine ignored, after the
// thread list.
TEST(MediaPlay, TheRunEndsWithTheIgnoredCommands) {
    const fs::path game = fs::temp_directory_path() / ("skrq-ignored-" + std::to_string(getpid()));
    fs::create_directories(game / "ms0");
    fs::copy_file(GE_IGNORED_ELF, game / "EBOOT.ELF", fs::copy_options::overwrite_existing);
    ChildOptions options = play_options(game);
    options.environment["SDL_AUDIODRIVER"] = "dummy";
    const ChildResult r = run_child(SKRQ_PROGRAM, {"--play", game.string()}, options);
    fs::remove_all(game);

    EXPECT_EQ(guest_lines(r.err), "synced 0\n") << r.err;
    const std::string report =
        "GE commands ignored: 2 distinct\n  0x1c x1 first=0x1\n  0xef x2 first=0xabc\n";
    const std::size_t at = r.out.find(report);
    ASSERT_NE(at, std::string::npos) << r.out;
    EXPECT_EQ(count_of(r.out, "GE commands ignored: "), 1u) << r.out;
    EXPECT_LT(r.out.find("threads (virtual time"), at) << r.out;
}

}  // namespace
}  // namespace varnel
