// The System page opens the data folder through the one folder opener: a fake "xdg-open" first
// on PATH gets the folder's file URL as its only argument, and without an opener the page prints
// the opener's reason.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/eventually.h"
#include "tests/ui/pages_fixture.h"
#include "ui/folder_opening.h"
#include "ui/system_page.h"

namespace varnel::ui {
namespace {

namespace fs = std::filesystem;

// Characters that a URL escapes and a UTF-8 letter that it keeps.
const auto kFolder = testing::pages_data_folder("skrq-ui-open data 100% caf\xC3\xA9");

// These tests change state that the whole process shares, PATH and system_face(), so whatever
// SetUp or a test replaces has to be put back in TearDown.
class SystemPageOpen : public testing::PagesFixture {
protected:
    void SetUp() override {
        PagesFixture::SetUp();
        system_face() = SystemFace{};
        system_face().device_name = [] { return std::string("Test GPU"); };
        // The process ID in the name keeps test processes that run at the same time from sharing a
        // folder; a leftover with the same name is removed first.
        bin_ = kFolder.parent_path() / ("skrq-ui-open-bin-" + std::to_string(::getpid()));
        fs::remove_all(bin_);
        fs::create_directories(bin_);
        record_ = bin_ / "record";
        // getenv returns null for an unset variable, and a std::string must not be built from
        // null. The value is copied because a later setenv may invalidate the pointer.
        old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    }
    void TearDown() override {
        ::setenv("PATH", old_path_.c_str(), 1);
        fs::remove_all(bin_);
        system_face() = SystemFace{};
        PagesFixture::TearDown();
    }

    // The script writes its argument count and then one argument per line, so a single URL gives
    // "1" and the URL. It writes to a temporary name and renames it within the same folder, so a
    // reader that sees the record sees all of it.
    void install_fake_opener() {
        const fs::path script = bin_ / "xdg-open";
        // The stream is a temporary, so the script is flushed and closed at the end of this
        // statement, before it is made executable and run.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record_.string()
                              << ".tmp'\nmv '" << record_.string() << ".tmp' '" << record_.string()
                              << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("PATH", (bin_.string() + ":" + old_path_).c_str(), 1);
    }

    // The opener runs on its own; its record appears once it has finished.
    std::vector<std::string> recorded_arguments() {
        // A fatal assertion is not possible in a function that returns a value. On a timeout the
        // result is simply empty, and the caller's comparison fails too.
        EXPECT_TRUE(skrq_test::eventually([&] { return fs::exists(record_); }))
            << "the opener left no record";
        std::ifstream in(record_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    fs::path bin_, record_;
    std::string old_path_;
};

TEST_F(SystemPageOpen, TheDataFolderGoesToTheOpenerAsItsFileUrl) {
    install_fake_opener();
    ::testing::internal::CaptureStdout();
    press(system_page, "Open the data folder");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    // The leading "1" shows that the folder arrives as one argument in spite of the spaces in its
    // name.
    EXPECT_EQ(recorded_arguments(), (std::vector<std::string>{"1", file_url(kFolder.string())}));
    // The comparison above uses file_url on both sides, so the escaping of spaces needs a check of
    // its own.
    EXPECT_EQ(file_url(kFolder.string()).find(' '), std::string::npos);
}

// PATH holds only bin_, which stays empty because the fake opener is not installed, so the lookup
// fails with the system's "No such file or directory".
TEST_F(SystemPageOpen, WithoutAnOpenerThePagePrintsTheReason) {
    ::setenv("PATH", bin_.c_str(), 1);
    ::testing::internal::CaptureStdout();
    press(system_page, "Open the data folder");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[menu] cannot open " + kFolder.string() + ": xdg-open: No such file or directory\n");
}

TEST_F(SystemPageOpen, AFolderThatCannotBeFoundStartsNothingAndCreatesNothing) {
    install_fake_opener();
    // The exception's text takes the place of the path in the message, as there is no path to
    // print.
    system_face().data_folder = []() -> fs::path { throw std::runtime_error("no home folder"); };
    // An empty current folder makes a folder created from a relative path visible.
    const fs::path work = bin_ / "work";
    fs::create_directories(work);
    const fs::path old_cwd = fs::current_path();
    fs::current_path(work);
    ::testing::internal::CaptureStdout();
    press(system_page, "Open the data folder");
    const std::string printed = ::testing::internal::GetCapturedStdout();
    // Restored before the checks, and before TearDown deletes bin_, which contains this folder.
    fs::current_path(old_cwd);
    EXPECT_EQ(printed, "[menu] cannot open no home folder: the data folder cannot be found\n");
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_FALSE(fs::exists(record_));
}

}  // namespace
}  // namespace varnel::ui
