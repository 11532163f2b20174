// A reinstall of a mod killed with SIGKILL part way, at random moments and at every step in turn:
// each time the next scan of the mods lists the mod, whole, in the old version or the new one,
// leaves nothing hidden behind, and the next install goes through.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "mods/mod_store.h"
#include "platform/file_sync.h"
#include "tests/mods/install_support.h"
#include "tests/support/child_pipe.h"

namespace {

namespace fs = std::filesystem;
namespace mods = varnel::tq::mods;

const fs::path zips = MOD_ZIPS;

using mods_test::data_folder;
using mods_test::data_folder_set;
using mods_test::read_file;

struct Mode {
    const char* label;
    bool without_exchange;
    friend void PrintTo(const Mode& m, std::ostream* os) { *os << m.label; }
};

// Reports from a child installer: one byte per finished install, or one step name.
using Pipe = skrq_test::ChildPipe;

class ModInstallKill : public testing::TestWithParam<Mode> {
protected:
    void SetUp() override { ASSERT_TRUE(data_folder_set); }

    fs::path root() const { return mods::mods_root(); }

    static mods::ModPreview preview(int version) {
        return mods::inspect(zips / ("swap-" + std::to_string(version) + ".zip"));
    }

    void install(int version) {
        mods::InstallProgress progress;
        std::string message;
        ASSERT_TRUE(mods::install(preview(version), progress, message)) << message;
    }

    // Runs `body` in a child process that reports through `pipe`; the child never returns here.
    pid_t spawn(Pipe& pipe, const std::function<void(int report)>& body) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipe.fds[0]);
            body(pipe.fds[1]);
            ::_exit(0);
        }
        EXPECT_GT(pid, 0);
        pipe.close_write();
        return pid;
    }

    // An install of `version` that kills itself right after its `kill_at`-th step; `step`
    // receives that step's name. True when it was killed, false when it finished first.
    bool install_killed_at(int version, int kill_at, std::string& step) {
        Pipe pipe;
        const pid_t pid = spawn(pipe, [&](int report) {
            mods::InstallSeams seams;
            seams.without_exchange = GetParam().without_exchange;
            int count = 0;
            seams.after_step = [&](std::string_view name) {
                if (++count != kill_at) return;
                (void)!::write(report, name.data(), name.size());
                ::kill(::getpid(), SIGKILL);
            };
            mods::set_install_seams(std::move(seams));
            mods::InstallProgress progress;
            std::string message;
            if (!mods::install(preview(version), progress, message)) ::_exit(3);
        });
        step = pipe.drain();
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status)) return true;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the install failed";
        return false;
    }

    // The version that the scan lists, after checking that every file of the copy holds that
    // one version; 0 when the mod is not listed.
    int listed_version() {
        for (const mods::InstalledMod& mod : mods::installed()) {
            if (mod.id != "swap") continue;
            EXPECT_TRUE(mod.version == "1" || mod.version == "2") << mod.version;
            if (mod.version != "1" && mod.version != "2") return -1;
            EXPECT_EQ(mod.problem, "");
            const std::string digit = mod.version;
            EXPECT_EQ(read_file(mod.folder / "a.png"), std::string(64, digit[0]));
            std::set<std::string> files;
            for (const auto& entry : fs::directory_iterator(mod.folder / "files")) {
                files.insert(entry.path().filename().string());
                EXPECT_EQ(read_file(entry.path()), std::string(8192, digit[0]))
                    << entry.path().filename() << " of version " << digit;
            }
            EXPECT_EQ(files.size(), 24u) << "version " << digit;
            return std::stoi(digit);
        }
        return 0;
    }

    // After a scan the mods folder holds the mod alone: nothing hidden is left.
    void expect_nothing_hidden() {
        std::set<std::string> entries;
        for (const auto& entry : fs::directory_iterator(root()))
            entries.insert(entry.path().filename().string());
        EXPECT_EQ(entries, std::set<std::string>{"swap"});
    }
};

TEST_P(ModInstallKill, RandomKillsLeaveTheModListedAndWhole) {
    install(1);
    std::mt19937 rng(GetParam().without_exchange ? 7 : 3);
    // An install takes some milliseconds (each flush waits for the disk): kills spread over a
    // few installs land at every stage of one.
    std::uniform_int_distribution<int> delay_us(0, 40000);
    for (int kill = 0; kill < 120; ++kill) {
        Pipe pipe;
        const pid_t pid = spawn(pipe, [&](int report) {
            mods::InstallSeams seams;
            seams.without_exchange = GetParam().without_exchange;
            mods::set_install_seams(std::move(seams));
            for (int version = 2;; version = 3 - version) {
                mods::InstallProgress progress;
                std::string message;
                if (!mods::install(preview(version), progress, message)) ::_exit(3);
                const char done = static_cast<char>('0' + version);
                (void)!::write(report, &done, 1);
            }
        });
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the installer stopped by itself";
        pipe.drain();

        const int version = listed_version();
        ASSERT_TRUE(version == 1 || version == 2) << "kill " << kill << ": the mod is not listed";
        expect_nothing_hidden();
        install(3 - version);
        EXPECT_EQ(listed_version(), 3 - version) << "kill " << kill;
        expect_nothing_hidden();
        ASSERT_FALSE(HasFailure()) << "kill " << kill;
    }
}

bool recovery_step(std::string_view step) {
    return step == "staging removed" || step == "aside moved back" || step == "aside removed";
}

TEST_P(ModInstallKill, KillAtEveryStepLeavesTheModListedAndWhole) {
    int steps = 0;
    for (int kill_at = 1;; ++kill_at) {
        std::error_code ec;
        fs::remove_all(root(), ec);
        install(1);
        std::string step;
        if (!install_killed_at(2, kill_at, step)) break;
        steps = kill_at;
        const std::string where = "after " + step;

        // A second installer killed while it puts the first one's leftovers in order, and once
        // more right after that.
        const fs::path snapshot = data_folder() / "snapshot";
        fs::copy(root(), snapshot, fs::copy_options::recursive);
        for (int again_at = 1;; ++again_at) {
            std::string again;
            ASSERT_TRUE(install_killed_at(2, again_at, again)) << where;
            const int version = listed_version();
            EXPECT_TRUE(version == 1 || version == 2)
                << where << ", then after " << again << ": the mod is not listed";
            fs::remove_all(root());
            fs::copy(snapshot, root(), fs::copy_options::recursive);
            if (!recovery_step(again)) break;
        }
        fs::remove_all(snapshot);

        const int version = listed_version();
        EXPECT_TRUE(version == 1 || version == 2) << where << ": the mod is not listed";
        expect_nothing_hidden();
        install(2);
        EXPECT_EQ(listed_version(), 2) << where;
        expect_nothing_hidden();
        ASSERT_FALSE(HasFailure()) << where;
    }
    // Every step was reached: the flush of the copy, the swap, the folder's flush, the removal.
    EXPECT_GE(steps, 4);
}

// Every file and folder of the new copy is flushed before the swap, and the mods folder (with
// the new copy in place) after it, before the install reports done.
TEST_P(ModInstallKill, ReinstallReachesTheDiskBeforeItIsDone) {
    install(1);
    mods::InstallSeams seams;
    seams.without_exchange = GetParam().without_exchange;
    mods::set_install_seams(std::move(seams));
    const fs::path staging = root() / ".incoming-swap";
    std::set<std::string> staged;
    std::vector<std::string> after_staging;
    varnel::platform::set_sync_observer([&](const fs::path& path) {
        const std::string text = path.string();
        if (text.starts_with(staging.string())) {
            EXPECT_TRUE(after_staging.empty()) << text << " flushed after the swap";
            staged.insert(fs::relative(path, staging).string());
        } else {
            after_staging.push_back(text + " holds version " +
                                    read_file(root() / "swap" / "a.png").substr(0, 1));
        }
    });
    install(2);
    varnel::platform::set_sync_observer({});
    mods::set_install_seams({});
    std::set<std::string> expected = {".",        ".type-textures", "a.png", "textures.ini",
                                      "mod.json", "files"};
    for (int i = 0; i < 24; ++i)
        expected.insert("files/f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".bin");
    EXPECT_EQ(staged, expected);
    EXPECT_EQ(after_staging, std::vector<std::string>{root().string() + " holds version 2"});
}

INSTANTIATE_TEST_SUITE_P(Installers, ModInstallKill,
                         testing::Values(Mode{"exchange", false}, Mode{"renames", true}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
