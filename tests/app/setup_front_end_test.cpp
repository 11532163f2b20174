// The setup dialogue over a scripted front end, the home-screen decision and the sizes the
// storage question shows.

#include "app/setup_front_end.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

#include "app/game_paths.h"
#include "disc_images.h"
#include "settings/data_folder.h"

namespace varnel::install {
namespace {

namespace fs = std::filesystem;
using testing_support::ScratchFolder;

// Plays back the user's answers and records every call.
class ScriptedUi : public InstallerUi {
public:
    // Answers are consumed from the front, one per call, so each queue has to hold them in the
    // order the dialogue will ask for them.
    std::deque<bool> introductions;
    std::deque<std::optional<fs::path>> images;
    std::deque<std::optional<ImageStorage>> storages;
    std::deque<bool> retries;
    bool cancel_copy = false;
    std::vector<std::string> calls;

    bool introduce(const fs::path&) override { return take("introduce", introductions); }
    std::optional<fs::path> choose_image() override { return take("choose_image", images); }
    std::optional<ImageStorage> choose_storage(const fs::path&, const ImageInfo& info,
                                               const fs::path&) override {
        // Logs 1 when the image info carries a non-zero size, which shows that the result of the
        // check reached this question.
        calls.push_back("choose_storage " + std::to_string(info.size > 0));
        return take("", storages);
    }
    void run_task(const std::string& title, const std::function<void()>& task) override {
        calls.push_back("task " + title);
        // Runs the task on the caller's own thread, so anything it throws, InstallCancelled
        // included, passes straight through to whoever called run_task().
        task();
    }
    void report_progress(const std::string& step, std::uint64_t done, std::uint64_t) override {
        // Waits for a report with done above zero, so the cancel lands in a copy that is under way
        // and not before its first byte.
        if (cancel_copy && step == "Copying the disc image" && done > 0) {
            // Cleared before the throw leaves the function, so one test can cancel the first copy
            // and let the next one finish.
            cancel_copy = false;
            throw InstallCancelled();
        }
    }
    bool offer_retry(const std::string& message) override {
        calls.push_back("offer_retry " + message);
        return take("", retries);
    }
    void finished(const fs::path&) override { calls.push_back("finished"); }

private:
    template <typename T>
    T take(const char* name, std::deque<T>& answers) {
        // A caller that has already pushed a fuller entry of its own passes an empty name, which
        // keeps the call from being logged twice.
        if (*name) calls.emplace_back(name);
        // A question without an answer left throws, since front() on an empty deque is undefined
        // behaviour.
        if (answers.empty()) throw std::logic_error(std::string("unscripted call ") + name);
        // Copied out first, because pop_front() destroys the element that front() refers to.
        T answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

class RunInstaller : public testing::Test {
protected:
    // Has to stay declared above data and image, whose initialisers call scratch.path() and run in
    // declaration order.
    ScratchFolder scratch;
    // Only a path at this point: SetUp() doesn't create the folder, so a test can check whether
    // the installer did.
    fs::path data = scratch.path() / "data";
    fs::path image = scratch.path() / "game.iso";
    ScriptedUi ui;
    void SetUp() override {
        testing_support::lay_out_disc(scratch.path() / "tree", "QDKX58273", "Wardens",
                                      testing_support::read_file(SKRQ_SAMPLE_ELF));
        testing_support::make_iso(scratch.path() / "tree", image);
    }
};

TEST_F(RunInstaller, CancelsStepBackAndAnInstallationEndsIt) {
    // Intro, cancel the file dialog (back to the intro), pick the image, cancel the storage
    // question (back to the file dialog), pick again, cancel the copy, pick again, copy.
    ui.introductions = {true, true};
    ui.images = {std::nullopt, image, image, image};
    // One entry for each time the image check passes: the first cancels the question, the second
    // starts the copy that cancel_copy interrupts, and the third starts the copy that completes.
    ui.storages = {std::nullopt, ImageStorage::copy, ImageStorage::copy};
    ui.cancel_copy = true;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(run_installer(ui, data));
    // One line for three cancels: closing the file dialog or the storage question prints nothing,
    // and only the interrupted copy is reported.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Setup: cancelled\n");
    const std::vector<std::string> expected = {
        "introduce",
        "choose_image",
        "introduce",
        "choose_image",
        "task Checking the disc image",
        "choose_storage 1",
        "choose_image",
        "task Checking the disc image",
        "choose_storage 1",
        "task Setting up",
        "choose_image",
        "task Checking the disc image",
        "choose_storage 1",
        "task Setting up",
        "finished",
    };
    EXPECT_EQ(ui.calls, expected);
    EXPECT_TRUE(find_installation(data));
    // The partial file must be gone after a cancelled copy followed by a complete one.
    EXPECT_FALSE(fs::exists(data / "disc.iso.part"));
}

TEST_F(RunInstaller, AFailedCheckIsOfferedForARetry) {
    const fs::path missing = scratch.path() / "none.iso";
    const std::string message = "\"" + missing.string() + "\" is not a file Emberlight can open.";
    ui.introductions = {true};
    // The retry answered with true leads back to the file dialog, which takes the second entry.
    // Going back to the introduction instead would run out of scripted answers, as only one is
    // queued.
    ui.images = {missing, missing};
    ui.retries = {true, false};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run_installer(ui, data));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Setup: " + message + "\nSetup: " + message + "\n");
    EXPECT_EQ(ui.calls.back(), "offer_retry " + message);
    // An image that fails its check must leave nothing behind, not even an empty data folder.
    EXPECT_FALSE(fs::exists(data));
}

TEST_F(RunInstaller, QuittingTheIntroductionEndsAtOnce) {
    ui.introductions = {false};
    EXPECT_FALSE(run_installer(ui, data));
    EXPECT_EQ(ui.calls, std::vector<std::string>{"introduce"});
}

TEST(SetupSizes, GigabytesHaveOneRoundedDecimal) {
    // A gigabyte is 10^9 bytes here. 949'999'999 is just under 0.95 and rounds down to 0.9,
    // 950'000'000 rounds up and keeps its decimal as 1.0, and 1'450'000'000 lies exactly halfway
    // and goes up to 1.5.
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {1'450'000'000, "1.5 GB"}, {949'999'999, "0.9 GB"}, {950'000'000, "1.0 GB"}, {0, "0.0 GB"}};
    for (const auto& c : cases) EXPECT_EQ(gigabytes(c.bytes), c.text) << c.bytes;
}

TEST(SetupDialogs, NoRenderKeepsTheBoxesAway) {
    ::setenv("SKRQ_NO_RENDER", "1", 1);
    EXPECT_EQ(make_dialog_ui(), nullptr);
    EXPECT_EQ(report_problem_in_dialog("Title", "Text", true), ProblemChoice::not_shown);
    testing::internal::CaptureStderr();
    // Without a box the problem still reaches standard error, as the title, a colon and the text.
    EXPECT_EQ(report_problem("Disc image not found", "The text", true), ProblemChoice::not_shown);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Disc image not found: The text\n");
}

TEST(HomeScreen, DecisionTable) {
    const char* names[] = {"SKRQ_HOME_SCREEN", "SKRQ_INPUT_SCRIPT", "SKRQ_INPUT_LIVE",
                           "SKRQ_AUTO_CONFIRM"};
    // No profile or a play request hides the screen even when SKRQ_HOME_SCREEN is "1". Otherwise
    // "0" hides it, another non-empty text shows it over the other variables (row 10), and an
    // empty text counts as unset (rows 5 and 9). The other three hide it by merely being set, even
    // to an empty text (rows 6 and 8).
    const struct {
        bool profile;
        bool play;
        const char* values[4];  // null: unset
        bool shown;
    } cases[] = {
        {true, false, {nullptr, nullptr, nullptr, nullptr}, true},
        {false, false, {"1", nullptr, nullptr, nullptr}, false},
        {true, true, {"1", nullptr, nullptr, nullptr}, false},
        {true, false, {"1", nullptr, nullptr, "1"}, true},
        {true, false, {"0", nullptr, nullptr, nullptr}, false},
        {true, false, {"", nullptr, nullptr, nullptr}, true},
        {true, false, {nullptr, "", nullptr, nullptr}, false},
        {true, false, {nullptr, nullptr, "x", nullptr}, false},
        {true, false, {nullptr, nullptr, nullptr, ""}, false},
        {true, false, {"", nullptr, nullptr, "1"}, false},
        {true, false, {"yes", "s", nullptr, nullptr}, true},
    };
    int row = 0;
    for (const auto& c : cases) {
        // Every row sets or unsets all four variables, so no value carries over from the row
        // before.
        for (int i = 0; i < 4; ++i) {
            if (c.values[i] != nullptr)
                ::setenv(names[i], c.values[i], 1);
            else
                ::unsetenv(names[i]);
        }
        EXPECT_EQ(home_screen_shown(c.profile, c.play), c.shown) << "row " << row;
        ++row;
    }
    // The last row leaves two variables set, which later tests in the same process would otherwise
    // see.
    for (const char* name : names) ::unsetenv(name);
}

}  // namespace
}  // namespace varnel::install
