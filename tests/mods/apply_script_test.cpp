// The helper script in a sandbox: it waits for a stand-in of the main program, copies the staged
// files over a program folder whose name is hostile to a shell, logs the outcome and starts the
// stand-in launcher.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "mods/update_package.h"

extern char** environ;

namespace {

using namespace varnel::tq;
namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

pid_t spawn(const std::vector<std::string>& arguments, const fs::path& folder) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

class ApplyScriptTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "skrq-apply-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        sandbox_ = pattern;
        staging_ = sandbox_ / "update" / "staging";
        // The stand-in launcher says where it ran.
        write(staging_ / launcher_name,
              "#!/bin/sh\necho launched > \"$(dirname \"$0\")/launched\"\n");
        fs::permissions(staging_ / launcher_name, fs::perms::owner_all);
        write(staging_ / "data" / "new.txt", "new");
    }
    void TearDown() override { fs::remove_all(sandbox_); }

    // Runs the script to its end with the sandbox as working folder; its exit status.
    int run(const ApplyScript& script) {
        const fs::path path = sandbox_ / "update" / apply_script_name;
        write(path, apply_script_text(script));
        pid_t pid = spawn({"/bin/sh", path.string()}, sandbox_);
        int status = -1;
        if (pid > 0) waitpid(pid, &status, 0);
        return status;
    }

    fs::path sandbox_;
    fs::path staging_;
};

TEST_F(ApplyScriptTest, WaitsCopiesLogsAndStartsTheLauncher) {
    const fs::path program = sandbox_ / "it's $(touch x) `touch y` \"q\"";
    write(program / "old.txt", "old");
    write(program / "data" / "new.txt", "old");

    // The stand-in of the main program sleeps. Once it has ended, and before it is reaped (a
    // zombie still counts as running to the script), nothing may have been copied yet.
    pid_t sleeper = spawn({"/bin/sleep", "1"}, sandbox_);
    ASSERT_GT(sleeper, 0);
    std::atomic<bool> copied_while_running{true};
    std::thread reaper([&] {
        siginfo_t ended{};
        waitid(P_PID, static_cast<id_t>(sleeper), &ended, WEXITED | WNOWAIT);
        copied_while_running = read(program / "data" / "new.txt") != "old";
        waitpid(sleeper, nullptr, 0);
    });

    ApplyScript script;
    script.staging = staging_;
    script.program_folder = program;
    script.log = sandbox_ / "update" / apply_log_name;
    script.main_program = sleeper;
    EXPECT_EQ(run(script), 0);
    reaper.join();
    EXPECT_FALSE(copied_while_running.load());

    EXPECT_EQ(read(program / "data" / "new.txt"), "new");
    EXPECT_EQ(read(program / "old.txt"), "old");
    EXPECT_TRUE(fs::exists(program / launcher_name));
    EXPECT_NE(read(script.log).find("Update applied."), std::string::npos);
    // The launcher runs detached; wait for its whole mark, bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (read(program / "launched") != "launched\n" &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read(program / "launched"), "launched\n");
    // Nothing in the folder's name ran.
    for (const fs::path& folder : {sandbox_, program, sandbox_ / "update"}) {
        EXPECT_FALSE(fs::exists(folder / "x")) << folder;
        EXPECT_FALSE(fs::exists(folder / "y")) << folder;
    }
}

TEST_F(ApplyScriptTest, AFailedCopyIsLoggedAsFailed) {
    // The program folder is a file: the copy cannot succeed.
    write(sandbox_ / "program", "not a folder");
    ApplyScript script;
    script.staging = staging_;
    script.program_folder = sandbox_ / "program";
    script.log = sandbox_ / "update" / apply_log_name;
    EXPECT_EQ(run(script), 0);
    const std::string log = read(script.log);
    EXPECT_NE(log.find("Update failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("Update applied."), std::string::npos) << log;
    EXPECT_EQ(read(sandbox_ / "program"), "not a folder");
}

TEST(ShellQuoting, EveryCharacterStaysLiteral) {
    struct Case {
        std::string text;
        std::string quoted;
    };
    const Case cases[] = {
        {"", "''"},
        {"plain", "'plain'"},
        {"it's", "'it'\\''s'"},
        {"$(x) `y` \"z\" \\", "'$(x) `y` \"z\" \\'"},
    };
    for (const Case& c : cases) EXPECT_EQ(sh_quote(c.text), c.quoted) << c.text;
    EXPECT_EQ(launcher_ancestor(), 0);  // no launcher above the test program
}

}  // namespace
