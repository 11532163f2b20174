// A desktop dialog that fails is shown in the "File selection" message box on the harness's
// display; xdotool answers the box.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "ui/file_browser.h"

namespace varnel::ui {
namespace {

namespace fs = std::filesystem;

// Waits for a window titled "File selection" and presses Return in it; true once pressed.
bool answer_box(const fs::path& script) {
    std::ofstream(script)
        << "for i in $(seq 200); do\n"
           "  id=$(xwininfo -root -tree 2>/dev/null | grep -F '\"File selection\"' |"
           " awk '{print $1}' | head -n 1)\n"
           "  [ -n \"$id\" ] && break; sleep 0.05\n"
           "done\n"
           "[ -n \"$id\" ] || exit 1\n"
           "sleep 0.3; xdotool windowfocus --sync \"$id\" 2>/dev/null\n"
           "xdotool key --clearmodifiers Return\n";
    return std::system(("sh " + script.string()).c_str()) == 0;
}

TEST(FileBrowserBox, FailedHelperShowsTheBoxThenCloses) {
    const fs::path root = fs::temp_directory_path() / ("skrq-box-" + std::to_string(::getpid()));
    fs::create_directories(root / "bin");
    std::ofstream(root / "bin" / "zenity") << "#!/bin/sh\nexit 5\n";
    fs::permissions(root / "bin" / "zenity", fs::perms::owner_all);
    const std::string path = (root / "bin").string() + ":" + std::getenv("PATH");
    ::setenv("PATH", path.c_str(), 1);
    ::unsetenv("SKRQ_INTERNAL_FILE_BROWSER");

    FileBrowser b(root);
    std::future<bool> pressed = std::async(std::launch::async, answer_box, root / "press.sh");
    FileBrowser::Result result = FileBrowser::Result::pending;
    for (int i = 0; i < 1000 && result == FileBrowser::Result::pending; ++i) {
        result = b.frame(false);
        if (result == FileBrowser::Result::pending) ::usleep(10000);
    }
    EXPECT_EQ(result, FileBrowser::Result::closed);
    EXPECT_TRUE(pressed.get());
    // Later frames repeat the answer without a second box.
    EXPECT_EQ(b.frame(false), FileBrowser::Result::closed);
    fs::remove_all(root);
}

}  // namespace
}  // namespace varnel::ui
