// A desktop dialog that fails is shown in the "File selection" message box on the harness's
// display; xdotool answers the box. Where no box can be shown, its text goes to standard error.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "ui/file_browser.h"

namespace varnel::ui {
namespace {

namespace fs = std::filesystem;

// The browser over a desktop dialog helper that always fails.
class FileBrowserBox : public testing::Test {
protected:
    void SetUp() override { ::unsetenv("SKRQ_INTERNAL_FILE_BROWSER"); }
    void TearDown() override { fs::remove_all(root); }

    // Puts the failing helper `name` first on PATH; `alone`: the only program there.
    void failing_helper(const std::string& name, bool alone) {
        fs::create_directories(root / "bin");
        std::ofstream(root / "bin" / name) << "#!/bin/sh\nexit 5\n";
        fs::permissions(root / "bin" / name, fs::perms::owner_all);
        std::string path = (root / "bin").string();
        if (!alone) path += std::string(":") + std::getenv("PATH");
        ::setenv("PATH", path.c_str(), 1);
    }

    // Frames until the helper has answered (a minute at most); a shown box blocks its frame.
    static FileBrowser::Result answer(FileBrowser& b) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        FileBrowser::Result result = b.frame(false);
        while (result == FileBrowser::Result::pending &&
               std::chrono::steady_clock::now() < deadline) {
            ::usleep(10000);
            result = b.frame(false);
        }
        return result;
    }

    const fs::path root = fs::temp_directory_path() / ("skrq-box-" + std::to_string(::getpid()));
};

TEST_F(FileBrowserBox, FailedHelperShowsTheBoxThenCloses) {
    failing_helper("zenity", false);
    FileBrowser b(root);
    // Waits for the box to be on screen and focused, then presses Return in it.
    std::future<bool> pressed = std::async(std::launch::async, [] {
        return std::system("sh '" PRESS_BOX "' 'File selection' Return") == 0;
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(answer(b), FileBrowser::Result::closed);
    EXPECT_TRUE(pressed.get());
    // Later frames repeat the answer without a second box.
    EXPECT_EQ(b.frame(false), FileBrowser::Result::closed);
    // The box was shown, so its text stays off standard error.
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("File selection:"), std::string::npos);
}

TEST_F(FileBrowserBox, WithoutADisplayTheTextGoesToStandardError) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // Without a display SDL's last resort for a box is zenity: there is none on PATH.
    failing_helper("kdialog", true);
    FileBrowser b(root);
    testing::internal::CaptureStderr();
    EXPECT_EQ(answer(b), FileBrowser::Result::closed);
    EXPECT_EQ(b.frame(false), FileBrowser::Result::closed);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("\nFile selection: kdialog exited with code 5\n"), std::string::npos) << err;
    // Once, like the box.
    EXPECT_EQ(err.find("File selection:"), err.rfind("File selection:")) << err;
}

}  // namespace
}  // namespace varnel::ui
