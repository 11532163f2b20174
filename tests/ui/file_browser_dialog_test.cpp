// The file browser's desktop-dialog face with a fake "zenity" first on PATH: pending until the
// helper answers, then the same answer every frame; a browser destroyed while the helper runs.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/eventually.h"
#include "ui/file_browser.h"

namespace varnel::ui {
namespace {

namespace fs = std::filesystem;

struct DialogFace : ::testing::Test {
    fs::path root;
    std::string old_path;

    void SetUp() override {
        root = fs::temp_directory_path() / ("skrq-dialog-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::unsetenv("SKRQ_INTERNAL_FILE_BROWSER");
        ::setenv("PATH", ((root / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", old_path.c_str(), 1);
        fs::remove_all(root);
    }

    // A zenity that records its arguments, waits for "go" and then answers with `answer`.
    void fake_zenity(const std::string& answer) {
        const fs::path script = root / "bin" / "zenity";
        const std::string r = root.string();
        std::ofstream(script) << "#!/bin/sh\n"
                              << "trap 'echo killed > " << r << "/killed; exit 143' TERM\n"
                              << "printf '%s\\n' \"$@\" > " << r << "/args\n"
                              << "while [ ! -f " << r << "/go ]; do sleep 0.02; done\n"
                              << answer << "\n";
        fs::permissions(script, fs::perms::owner_all);
    }

    static bool wait_for(const fs::path& file) {
        return skrq_test::eventually([&] { return fs::exists(file); });
    }

    // The first answer other than pending; pending when the helper never answers.
    static FileBrowser::Result answer(FileBrowser& b) {
        FileBrowser::Result r = FileBrowser::Result::pending;
        skrq_test::eventually([&] { return (r = b.frame(false)) != FileBrowser::Result::pending; });
        return r;
    }
};

TEST_F(DialogFace, PendingUntilTheHelperAnswers) {
    struct Case {
        std::string answer;
        FileBrowser::Result result;
        fs::path chosen;
    };
    const Case cases[] = {
        {"echo /games/x.iso", FileBrowser::Result::picked, "/games/x.iso"},
        {"exit 1", FileBrowser::Result::closed, ""},
    };
    for (const Case& c : cases) {
        fs::remove(root / "go");
        fake_zenity(c.answer);
        FileBrowser b(root);
        ASSERT_FALSE(b.in_window());
        EXPECT_EQ(b.frame(false), FileBrowser::Result::pending);
        ASSERT_TRUE(wait_for(root / "args"));
        EXPECT_EQ(b.frame(false), FileBrowser::Result::pending);
        std::ofstream(root / "go") << "";
        EXPECT_EQ(answer(b), c.result) << c.answer;
        EXPECT_EQ(b.chosen(), c.chosen);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(b.frame(false), c.result);
        std::ifstream args(root / "args");
        const std::string text((std::istreambuf_iterator<char>(args)), {});
        EXPECT_NE(text.find("--filename=" + root.string() + "/\n"), std::string::npos) << text;
        EXPECT_NE(text.find("--file-filter=.iso | *.iso\n"), std::string::npos) << text;
        fs::remove(root / "args");
    }
}

TEST_F(DialogFace, FolderModeAsksForAFolder) {
    fake_zenity("echo /saves/here");
    std::ofstream(root / "go") << "";
    FileBrowser::Options options;
    options.choose_label = "Back up to this folder";
    FileBrowser b(root, std::move(options));
    EXPECT_EQ(answer(b), FileBrowser::Result::picked);
    EXPECT_EQ(b.chosen(), "/saves/here");
    std::ifstream args(root / "args");
    const std::string text((std::istreambuf_iterator<char>(args)), {});
    EXPECT_NE(text.find("--directory\n"), std::string::npos) << text;
}

TEST_F(DialogFace, DestroyedWhileTheHelperRuns) {
    fake_zenity("echo /never");
    // A thread made and joined first: a sanitizer's runtime starts its own helper thread with
    // the process's first thread and keeps it.
    std::thread([] {}).join();
    const int threads = skrq_test::thread_count();
    {
        FileBrowser b(root);
        EXPECT_EQ(b.frame(false), FileBrowser::Result::pending);
        ASSERT_TRUE(wait_for(root / "args"));
    }
    // The orphaned dialog is closed; its worker ends on its own reference.
    EXPECT_TRUE(wait_for(root / "killed"));
    EXPECT_TRUE(skrq_test::eventually([&] { return skrq_test::thread_count() == threads; }))
        << "the dialog's worker is still running";
}

}  // namespace
}  // namespace varnel::ui
