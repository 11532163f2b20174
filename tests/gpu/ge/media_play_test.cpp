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
using testing_support::run_child;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST(MediaPlay, GuestLinesMatchTheGoldenFileHeadless) {
    const fs::path game = fs::temp_directory_path() / ("skrq-media-" + std::to_string(getpid()));
    fs::create_directories(game / "ms0");
    fs::copy_file(DISPLAY_CTRL_ELF, game / "EBOOT.ELF", fs::copy_options::overwrite_existing);

    ChildOptions options;
    options.environment = {
        {"SKRQ_NO_RENDER", "1"},
        {"SKRQ_NO_BUSY_CLOCK", "1"},
        {"SKRQ_TRACE_PACING", "50"},
        {"SKRQ_GAME_LOG", "0"},
        {"SKRQ_DATA_DIR", (game / "data").string()},
        {"SDL_AUDIODRIVER", "dummy"},
        {"SKRQ_GAME_DIR", std::nullopt},
        {"SKRQ_DISC", std::nullopt},
        {"QUORVEX_MAX_DISPATCHES", std::nullopt},
        {"QUORVEX_NO_INTERPRETER", std::nullopt},
    };
    const ChildResult r = run_child(SKRQ_PROGRAM, {"--play", game.string()}, options);
    fs::remove_all(game);

    std::string guest;
    std::istringstream lines(r.err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("[guest] ", 0) == 0) guest += line.substr(8) + '\n';
    EXPECT_EQ(guest, read_text(DISPLAY_CTRL_GOLDEN)) << r.err;
    EXPECT_EQ(count_of(r.out, "Renderer: disabled by SKRQ_NO_RENDER\n"), 1u) << r.out;
    EXPECT_EQ(count_of(r.out, "[pacing] "), 50u) << r.out;
    EXPECT_NE(r.out.find("Runtime stopped: guest called sceKernelExitGame\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.exit_code, 4);
}

}  // namespace
}  // namespace varnel
