// The built program in a window on the virtual display: the built-in sample drawn by the
// graphics engine and the Vulkan renderer (pictures that change and are not flat), heard, moved
// by keys and the pad, and saved; and a window whose guest only idles still ends at once on
// SIGTERM, as on a window close.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "raw_sound.h"
#include "tests/support/bmp_picture.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing_support::Bmp;
using testing_support::ChildResult;
using testing_support::GameFolder;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Distinct colours over a grid of points, and the share of points where two pictures differ.
std::set<std::uint32_t> colours(const Bmp& b) {
    std::set<std::uint32_t> seen;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const auto c = b.at(x / 64.0, y / 64.0);
            seen.insert(std::uint32_t(c[0]) << 16 | std::uint32_t(c[1]) << 8 | std::uint32_t(c[2]));
        }
    return seen;
}
double differing(const Bmp& a, const Bmp& b) {
    int n = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) n += a.at(x / 64.0, y / 64.0) != b.at(x / 64.0, y / 64.0);
    return n / 4096.0;
}

TEST(SampleGameOnScreen, DrawnHeardMovedAndSaved) {
    GameFolder game(SKRQ_SAMPLE_ELF, "sample-screen");
    const fs::path raw = game.path / "sound.raw";
    testing_support::ChildOptions options = testing_support::on_screen_options(game.path);
    options.environment["SDL_AUDIODRIVER"] = "disk";
    options.environment["SDL_DISKAUDIOFILE"] = raw.string();
    options.environment["SKRQ_NO_AUDIO"] = std::nullopt;
    options.environment["SKRQ_SCREENSHOT_DIR"] = game.path.string();
    // Arrow keys and the pad's d-pad move the cube; the pad's south button changes its look.
    options.environment["SKRQ_INPUT_SCRIPT"] =
        "100:shot first;140:key Right 40;200:pad dpup 40;260:pad south 2;300:shot second;"
        "340:shot third";
    const ChildResult r =
        testing_support::run_child(SKRQ_PROGRAM, {"--play", game.path.string()}, options);
    EXPECT_NE(r.out.find("Renderer: Vulkan on "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Runtime stopped: guest called sceKernelExitGame\n"), std::string::npos)
        << r.out << r.err;
    EXPECT_NE(r.err.find("[guest] sample: save loaded back, run 1\n"), std::string::npos) << r.err;
    // The help line names the keyboard's keys, then, once the pad is used, the pad's buttons.
    const std::string keys_line = "[guest] sample: cross is SPACE, circle is F\n";
    const std::size_t keys = r.err.find(keys_line);
    ASSERT_NE(keys, std::string::npos) << r.err;
    const std::size_t pad = r.err.find("[guest] sample: cross is ", keys + keys_line.size());
    ASSERT_NE(pad, std::string::npos) << r.err;
    EXPECT_NE(r.err.compare(pad, keys_line.size(), keys_line), 0) << r.err;

    static const std::regex line(
        R"(\[guest\] sample: 1200 frames drawn, (\d+) samples played \((\d+) audible\), )"
        R"(moved in (\d+) frames, look changed (\d+) times, save written and loaded back\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, line)) << r.err;
    EXPECT_GT(std::stoul(m[2]), 0u);
    EXPECT_GT(std::stoul(m[3]), 0u);  // the key and the d-pad moved it
    EXPECT_GT(std::stoul(m[4]), 0u);  // the south button changed its look
    EXPECT_GT(testing_support::loudest_sample(raw), 1000);

    const Bmp first = testing_support::read_bmp(game.path / "first.bmp");
    const Bmp second = testing_support::read_bmp(game.path / "second.bmp");
    const Bmp third = testing_support::read_bmp(game.path / "third.bmp");
    ASSERT_GT(first.width, 0);
    ASSERT_GT(second.width, 0);
    ASSERT_GT(third.width, 0);
    for (const Bmp* shot : {&first, &second, &third}) EXPECT_GE(colours(*shot).size(), 12u);
    EXPECT_GT(differing(first, second), 0.01);
    EXPECT_GT(differing(second, third), 0.001);
}

// A child whose standard output and error go to one file, read while it runs.
class Child {
public:
    Child(const std::vector<std::string>& argv, const fs::path& log) : log_(log) {
        pid_ = ::fork();
        if (pid_ == 0) {
            std::FILE* out = std::fopen(log.c_str(), "w");
            if (out == nullptr) ::_exit(127);
            ::dup2(::fileno(out), 1);
            ::dup2(::fileno(out), 2);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
    }
    ~Child() {
        if (pid_ > 0 && !code_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    std::string output() const { return read_text(log_); }
    void signal(int number) const { ::kill(pid_, number); }
    // The exit code once the child ended, polled until then.
    std::optional<int> exit_code() {
        if (code_) return code_;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_)
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return code_;
    }

private:
    fs::path log_;
    pid_t pid_ = -1;
    std::optional<int> code_;
};

TEST(SampleGameOnScreen, SigtermEndsAWindowWhoseGuestIdles) {
    GameFolder game(SKRQ_IDLE_ELF, "idle-screen");
    // The child's environment: a window, no scripted input, the guest paced to real time.
    const testing_support::ChildOptions options = testing_support::on_screen_options(game.path);
    for (const auto& [name, value] : options.environment) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    for (const char* name : {"SKRQ_UNTHROTTLED", "SKRQ_INPUT_SCRIPT", "SKRQ_INPUT_LIVE"})
        ::unsetenv(name);
    Child child({SKRQ_PROGRAM, "--play", game.path.string()}, game.path / "run.log");
    ASSERT_TRUE(testing_support::wait_until([&] {
        return child.output().find("[guest] idle guest asleep\n") != std::string::npos;
    })) << child.output();
    ASSERT_NE(child.output().find("Renderer: Vulkan on "), std::string::npos) << child.output();
    EXPECT_FALSE(child.exit_code());

    child.signal(SIGTERM);
    // Paced, the idle kernel's deadlock stop lies minutes ahead: only the close ends it sooner.
    ASSERT_TRUE(testing_support::wait_until([&] { return child.exit_code().has_value(); }))
        << child.output();
    EXPECT_NE(child.output().find("Runtime stopped: window closed\n"), std::string::npos)
        << child.output();
    EXPECT_EQ(child.exit_code(), 4);
}

}  // namespace
}  // namespace varnel
