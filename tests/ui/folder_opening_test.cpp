// File URLs of drive, share, absolute and relative paths, and the opener started without a shell:
// a fake "xdg-open" first on PATH records the arguments it was given.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interface_fixture.h"
#include "tests/support/eventually.h"
#include "ui/folder_opening.h"
#include "ui/interface_host.h"

namespace varnel::ui {
namespace {

namespace fs = std::filesystem;

TEST(FileUrl, FormsOfPaths) {
    struct Case {
        const char* path;
        const char* url;
    };
    const Case cases[] = {
        {"C:\\Games\\My Saves\\x", "file:///C:/Games/My%20Saves/x"},
        {"\\\\nas\\share\\x", "file://nas/share/x"},
        {"//nas/share", "file://nas/share"},
        {"/home/player", "file:///home/player"},
        {"saves", "file:///saves"},
        {"", "file:///"},
        {"/", "file:///"},
        {"c:", "file:///c:"},
        {"/a/#?%&+=,()'", "file:///a/%23%3F%25%26%2B%3D%2C%28%29%27"},
        {"/a/~b:c-d_e.f", "file:///a/~b:c-d_e.f"},
        {"/Sp\xC3\xA9"
         "cial/\xE6\x97\xA5",
         "file:///Sp\xC3\xA9"
         "cial/\xE6\x97\xA5"},
        {"/tab\tnl\n\"<>", "file:///tab%09nl%0A%22%3C%3E"},
        {"1:", "file:///1:"},
    };
    for (const Case& c : cases) EXPECT_EQ(file_url(c.path), c.url) << c.path;
}

// The working directory and PATH belong to the whole process, so SetUp saves both and TearDown
// puts them back for the tests that follow.
struct OpenFolder : ::testing::Test {
    fs::path root;
    fs::path record;
    std::string old_path;
    fs::path old_cwd;

    void SetUp() override {
        // The process id keeps test programs running at the same time apart; clearing the folder
        // first drops what an earlier process with the same id may have left.
        root = fs::temp_directory_path() / ("skrq-open-folder-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "bin");
        fs::create_directories(root / "work");
        record = root / "record";
        // getenv gives null for an unset variable, and a std::string must not be built from null.
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        old_cwd = fs::current_path();
        // Relative folders given to open_folder are created under "work", which keeps them inside
        // root.
        fs::current_path(root / "work");
    }
    void TearDown() override {
        // The process leaves "work" before root, which contains it, is deleted.
        fs::current_path(old_cwd);
        ::setenv("PATH", old_path.c_str(), 1);
        fs::remove_all(root);
    }

    // The script writes the argument count and then each argument on its own line. It writes to a
    // temporary name and renames it, so the record is complete as soon as it exists and the
    // waiting test cannot read half of it. The old PATH stays behind the fake's folder because the
    // script needs mv.
    void install_fake_opener() {
        const fs::path script = root / "bin" / "xdg-open";
        // The unnamed stream closes at the end of this statement; a script still open for writing
        // could be refused when it is started.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" << record.string()
                              << ".tmp'\nmv '" << record.string() << ".tmp' '" << record.string()
                              << "'\n";
        fs::permissions(script, fs::perms::owner_all);
        ::setenv("PATH", ((root / "bin").string() + ":" + old_path).c_str(), 1);
    }

    // The opener runs on its own; its record appears once it has finished.
    std::vector<std::string> recorded_arguments() {
        // EXPECT and not ASSERT, since a fatal assertion returns without a value and this function
        // has one to return.
        EXPECT_TRUE(skrq_test::eventually([&] { return fs::exists(record); }))
            << "the opener left no record";
        std::ifstream in(record);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

TEST_F(OpenFolder, CreatesTheFolderAndPassesOneEncodedArgument) {
    install_fake_opener();
    struct Case {
        fs::path folder;
        std::string url;
    };
    const std::string base = file_url((root / "work").string());
    // The second folder name is full of shell syntax. Run by a shell it would execute "touch x";
    // passed directly it is only text, encoded as $ to %24, ( to %28, ; to %3B and the quotes to
    // %27 and %22.
    const Case cases[] = {
        {root / "a b" / "c", file_url((root / "a b" / "c").string())},
        {"$(touch x); 'a\"", base + "/%24%28touch%20x%29%3B%20%27a%22"},
        {"rel/sub", base + "/rel/sub"},
    };
    for (const Case& c : cases) {
        // A record left by the previous case would end the wait at once and hand back that case's
        // arguments.
        fs::remove(record);
        ::testing::internal::CaptureStdout();
        EXPECT_TRUE(open_folder(c.folder)) << c.folder;
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(fs::is_directory(c.folder)) << c.folder;
        // The leading "1" is the script's argument count: spaces and quotes in the name have not
        // split the URL.
        EXPECT_EQ(recorded_arguments(), (std::vector<std::string>{"1", c.url})) << c.folder;
    }
    // A file "x" in either place would mean that the name had been run as a command.
    EXPECT_FALSE(fs::exists(root / "work" / "x"));
    EXPECT_FALSE(fs::exists(root / "x"));
}

// PATH holds only the empty bin folder, as the fake opener is not installed here, so the start
// itself fails. The folder is still created.
TEST_F(OpenFolder, MissingOpenerFailsWithTheReason) {
    ::setenv("PATH", (root / "bin").c_str(), 1);
    const fs::path folder = root / "saves";
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(open_folder(folder));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[menu] cannot open " + folder.string() + ": xdg-open: No such file or directory\n");
    EXPECT_TRUE(fs::is_directory(folder));
    // The failure is raised for the screen too, with the path to go to by hand.
    ASSERT_TRUE(folder_notice().has_value());
    EXPECT_EQ(folder_notice()->path, folder.string());
    EXPECT_EQ(folder_notice()->reason, "xdg-open: No such file or directory");
}

// The raised notice is a modal box over the page until OK or Back; it takes that Back, so the
// page under it stays.
class FolderNoticeBox : public ui::testing::InterfaceFixture {};

TEST_F(FolderNoticeBox, ShownUntilDismissedAndTakesTheBack) {
    struct Case {
        const char* name;
        std::vector<SDL_Scancode> keys;
        bool back;
    };
    const Case cases[] = {{"OK by Return", {SDL_SCANCODE_RETURN}, false}, {"Back", {}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        report_folder_not_opened("/data/Screenshots", "xdg-open: No such file or directory");
        bool page_back = false;
        // As the layer runs a frame: Return as Select, the notice's Back, the page, the notice.
        const auto page = [&] {
            host::activate_on_return();
            // The notice asks for Back before the page does. With no notice raised, the && stops
            // before take_back and leaves the Back to the page.
            const bool notice_back = folder_notice() && host::take_back();
            ImGui::Begin("page");
            page_back = page_back || host::take_back();
            ImGui::End();
            draw_folder_notice(notice_back);
        };
        for (int i = 0; i < 3; ++i) frame(page);
        // State is kept in locals and checked once the capture has ended, so failure messages are
        // not swallowed with the captured output.
        const bool open_before = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
        const bool raised_before = folder_notice().has_value();
        back_ = c.back;
        frame(page, c.keys);
        // Two more frames give the box time to close and would show a Back reaching the page late.
        frame(page);
        frame(page);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(open_before);
        EXPECT_TRUE(raised_before);
        EXPECT_FALSE(folder_notice().has_value());
        EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
        EXPECT_FALSE(page_back);
        EXPECT_NE(out.find("[menu] cannot open /data/Screenshots: xdg-open: No such file"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("[ui] folder notice shown: /data/Screenshots\n"), std::string::npos)
            << out;
    }
}

}  // namespace
}  // namespace varnel::ui
