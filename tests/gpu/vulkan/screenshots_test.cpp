// Screenshot folders and names, and the hand-over of a written screenshot's name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "gpu/vulkan/renderer.h"
#include "gpu/vulkan/screenshots.h"

namespace varnel::gpu {
namespace {

namespace fs = std::filesystem;

constexpr std::time_t one_second = 1797674400;  // 2026-12-19 10:00:00 in the test's UTC
const std::string stamp = "Emberlight_2026-12-19_10-00-00";

class Screenshots : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() /
               ("screenshots-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root);
        fs::create_directories(root / "program");
        fs::create_directories(root / "data");
    }
    void TearDown() override {
        set_screenshot_places({});
        fs::remove_all(root);
    }
    void use(const fs::path& data) {
        set_screenshot_places({[data] { return data; }, [] { return one_second; }});
    }
    static void touch(const fs::path& path) { std::ofstream(path) << "x"; }

    fs::path root;
};

TEST_F(Screenshots, ShotsInOneSecondGetNumberedNames) {
    use(root / "data");
    const fs::path dir = root / "data" / "Screenshots";
    for (const char* suffix : {"", "_2", "_3"}) {
        ::testing::internal::CaptureStdout();
        const std::string path = next_screenshot_path();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(path, (dir / (stamp + suffix + ".png")).string());
        touch(path);
    }
    EXPECT_EQ(screenshot_folder(), dir);
    EXPECT_TRUE(fs::is_directory(dir));
    EXPECT_FALSE(fs::exists(dir / ".write-test"));
}

// Captures are written in the background: a shot asked for before the last one is on disk must
// not take its name.
TEST_F(Screenshots, ANameBeingWrittenCountsAsTakenUntilItIsDone) {
    use(root / "data");
    const fs::path dir = root / "data" / "Screenshots";
    const std::string first = next_screenshot_path();
    note_capture_writing(first, true);
    EXPECT_EQ(next_screenshot_path(), (dir / (stamp + "_2.png")).string());
    note_capture_writing(first, false);
    EXPECT_EQ(next_screenshot_path(), first);
}

// The program's folder may be read-only (an installed package): screenshots go to the data
// folder, never beside the program, even where the program's folder could be written.
TEST_F(Screenshots, ShotsGoToTheDataFolderAndNeverBesideTheProgram) {
    const fs::path beside = fs::canonical("/proc/self/exe").parent_path() / "Screenshots";
    fs::remove_all(beside);
    use(root / "data");
    EXPECT_EQ(next_screenshot_path(), (root / "data" / "Screenshots" / (stamp + ".png")).string());
    EXPECT_FALSE(fs::exists(beside));
}

TEST_F(Screenshots, NoWritableFolderGivesAnEmptyPath) {
    touch(root / "data-file");
    use(root / "data-file");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(next_screenshot_path(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[screenshot] cannot write " + (root / "data-file" / "Screenshots").string() + "\n");
    use(root / "data-file");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(screenshot_folder(), fs::path());
    ::testing::internal::GetCapturedStdout();
}

TEST_F(Screenshots, TheSavedNameIsHandedOutOnceAndOnlyForThePendingPath) {
    const std::string pending = (root / "a.png").string();
    set_pending_screenshot(pending);
    note_saved_screenshot((root / "b.png").string());
    EXPECT_EQ(take_saved_screenshot(), std::nullopt);
    note_saved_screenshot(pending);
    EXPECT_EQ(take_saved_screenshot(), std::optional<std::string>("a.png"));
    EXPECT_EQ(take_saved_screenshot(), std::nullopt);
    // The pending name was used up.
    note_saved_screenshot(pending);
    EXPECT_EQ(take_saved_screenshot(), std::nullopt);
}

}  // namespace
}  // namespace varnel::gpu
