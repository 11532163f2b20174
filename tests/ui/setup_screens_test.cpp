// The setup screens and the problem page on the headless interface: progress captions and the
// time estimate, the worker that runs a task (cancel, failure, closed window), the storage
// choice with and without room, drops, retry titles and the problem page's answers.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/eventually.h"
#include "tests/ui/start_pages_fixture.h"
#include "ui/setup_screens.h"

namespace varnel::ui {
namespace {

namespace fs = std::filesystem;
using testing::Step;

// Each test queues input steps, calls a screen, which plays them one per frame and returns once
// its page ends, then checks the answer and the rows of the last frame that showed some. Steps
// therefore have to be queued before the call that consumes them. Tests with a worker thread tie
// it to the frames through atomics, set and awaited in a step's `before`, which runs ahead of that
// step's frame. The tests share `kFolder` on disk, while the fakes in `start_services()` are set
// anew for each test.
const auto kFolder = testing::pages_data_folder("skrq-ui-setup");

constexpr std::uint32_t kRed = 0xFF6C74EB;
constexpr std::uint32_t kMuted = 0xFFBFB4A1;

// A paragraph's row carries its colour as text in `value`, so expected colours are turned into the
// same eight hex digits, such as "FF6C74EB".
std::string colour(std::uint32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", c);
    return text;
}

// The percentage is cut off, while megabytes are rounded: 999,999 of 1,000,000 gives 99% but 1 MB
// of 1 MB. A total of 500,000 shows no sizes at all, and totals of 0 and 1 count as unknown and
// pulse. The time left is the step's time times what remains over what is done, rounded up: 3 of
// 100 after 10 s gives 10 * 97 / 3 = 323.3, shown as 324.
TEST(ProgressViewTest, CaptionsAndEstimate) {
    struct Case {
        std::uint64_t done, total;
        double step_seconds;
        bool pulsing;
        const char* caption;
        const char* estimate;
    } const cases[] = {
        {0, 0, 30, true, "", ""},
        {1, 1, 30, true, "", ""},
        {250'000, 500'000, 1, false, "50%", ""},
        {2'350'000'000, 4'700'000'000, 1, false, "50%   2350 MB of 4700 MB", ""},
        {999'999, 1'000'000, 1, false, "99%   1 MB of 1 MB", ""},
        // The estimate waits for two seconds of the step and for more than 2 % done.
        {50, 100, 2.0, false, "50%", ""},
        {50, 100, 2.1, false, "50%", "About 3 s left"},
        {2, 100, 60, false, "2%", ""},
        {3, 100, 10, false, "3%", "About 324 s left"},
    };
    for (const Case& c : cases) {
        const ProgressView view = progress_view(c.done, c.total, 1.0, c.step_seconds);
        EXPECT_EQ(view.pulsing, c.pulsing) << c.done << "/" << c.total;
        EXPECT_EQ(view.caption, c.caption) << c.done << "/" << c.total;
        EXPECT_EQ(view.estimate, c.estimate) << c.done << "/" << c.total;
    }
    // The pulsing bar moves with the page's time.
    EXPECT_NE(progress_view(0, 0, 0.0, 0).fraction, progress_view(0, 0, 0.4, 0).fraction);
}

// GoogleTest builds a new fixture object for each test, so a dropped file or a cancel kept in
// `screens_` can't reach the next test. The member is constructed before `SetUp` installs the fake
// services.
class SetupScreensTest : public testing::StartPagesFixture {
protected:
    SetupScreens screens_;
};

TEST_F(SetupScreensTest, NoScreensWithoutAnInterface) {
    // The fixture's `available` service reads this flag when it is called, so changing it here
    // takes effect at once.
    available_ = false;
    EXPECT_EQ(make_setup_screens(), nullptr);
    available_ = true;
    EXPECT_NE(make_setup_screens(), nullptr);
}

TEST_F(SetupScreensTest, DropOnWelcomeSkipsTheBrowser) {
    // The drop alone ends the welcome page with a yes; no confirm step follows it.
    add(Step{.drop = fs::path("/images/game.iso")});
    EXPECT_TRUE(screens_.introduce(kFolder));
    // `runs_` goes up each time a page loop starts, so an unchanged count proves that
    // `choose_image` answered from the waiting drop. Taking the drop also empties `drop_`, so it
    // is used once.
    const int runs = runs_;
    EXPECT_EQ(screens_.choose_image(), fs::path("/images/game.iso"));
    EXPECT_EQ(runs_, runs);  // no page shown
    EXPECT_FALSE(drop_.has_value());
}

TEST_F(SetupScreensTest, WelcomeAnswers) {
    // The first button has focus from the first frame: confirm chooses the image.
    add(Step{});
    // The confirm input acts on an item focused in an earlier frame, hence the empty step before
    // it.
    add(Step{.activate = true});
    EXPECT_TRUE(screens_.introduce(kFolder));
    add(Step{.back = true});
    EXPECT_FALSE(screens_.introduce(kFolder));
    add(Step{});
    // A close step ends the loop before the page is drawn again, so the refusal has to come from
    // the loop ending, not from a button.
    add(Step{.close = true});
    EXPECT_FALSE(screens_.introduce(kFolder));
}

// A setup asked for again on a working installation says first that the game is set up.
TEST_F(SetupScreensTest, WelcomeSaysTheGameIsAlreadySetUp) {
    const std::string note =
        "The game is already set up in this data folder (disc image: " +
        (kFolder / "disc.iso").string() +
        "). Choosing an image sets it up again; its saves and settings stay. Quit keeps it as it "
        "is.";
    fs::create_directories(kFolder);
    // An earlier run may have left the file behind; removing one that doesn't exist is no error.
    fs::remove(kFolder / "EBOOT.ELF");
    add(Step{});
    add(Step{.back = true});
    EXPECT_FALSE(screens_.introduce(kFolder));
    EXPECT_EQ(shown(note), nullptr);

    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // page looks for it. It alone brings up the note: no disc.iso is written here, though the note
    // names its path.
    std::ofstream(kFolder / "EBOOT.ELF") << "elf";
    add(Step{});
    add(Step{.back = true});
    EXPECT_FALSE(screens_.introduce(kFolder));
    EXPECT_NE(shown(note), nullptr);
    // Other tests use the same folder and would find an installation there.
    fs::remove(kFolder / "EBOOT.ELF");
}

TEST_F(SetupScreensTest, StorageChoice) {
    struct Case {
        std::optional<std::uint64_t> free;
        bool copy_allowed;
        const char* note;
        std::uint32_t note_colour;
    } const cases[] = {
        // The copy's own size, and sizes that a wrapped line never parts from their unit.
        {std::nullopt, true,
         "Recommended. The game keeps working if the original is moved or deleted. The copy takes "
         "1.5\xC2\xA0GB.",
         kMuted},
        {5'000'000'000, true,
         "Recommended. The game keeps working if the original is moved or deleted. The copy takes "
         "1.5\xC2\xA0GB; 5.0\xC2\xA0GB free.",
         kMuted},
        {1'000'000'000, false,
         "Not enough free space: the copy takes 1.5\xC2\xA0GB, and 2.0\xC2\xA0GB must be free "
         "for it; 1.0\xC2\xA0GB is free in the data folder.",
         kRed},
    };
    // Each image needs 1.5 GB plus 0.5 GB of headroom, 2.0 GB in all. With 5.0 GB free the copy is
    // allowed, with 1.0 GB it is not, and an unknown amount of free space leaves it allowed and
    // drops the "free" part of the note.
    for (const Case& c : cases) {
        start_services().space_needed = [](const install::ImageInfo& info) {
            return info.size + 500'000'000;
        };
        // This service stays installed for the call after the loop. `c` refers to an element of
        // `cases`, which lives until the test body ends.
        start_services().free_space = [&c](const fs::path&) { return c.free; };
        // The focused row is the copy when it is allowed, else "Use it where it is".
        add(Step{});
        add(Step{.activate = true});
        const auto answer =
            screens_.choose_storage("/images/game.iso", install::ImageInfo{1'500'000'000}, kFolder);
        // Stops the test here when there is no answer, since the next check dereferences it.
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer,
                  c.copy_allowed ? install::ImageStorage::copy : install::ImageStorage::in_place);
        const ShownRow* copy = shown("Copy it into Testgame's data folder");
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->options.disabled, !c.copy_allowed);
        const ShownRow* note = shown(c.note);
        ASSERT_NE(note, nullptr) << c.note;
        EXPECT_EQ(note->value, colour(c.note_colour));
    }
    // Going back gives no answer at all, which the caller can tell apart from either storage
    // choice.
    add(Step{.back = true});
    EXPECT_FALSE(screens_.choose_storage("/i.iso", install::ImageInfo{1}, kFolder).has_value());
}

TEST_F(SetupScreensTest, RetryTitles) {
    struct Case {
        const char* message;
        const char* title;
    } const cases[] = {
        {"Not enough free space to copy the disc image.", "Not enough free space"},
        {"This is not the right game.", "This file can't be used"},
        {"space", "This file can't be used"},
    };
    // The title follows from the message's text. The bare word "space" must not be enough to get
    // the title about free space.
    for (const Case& c : cases) {
        add(Step{});
        add(Step{.activate = true});
        EXPECT_TRUE(screens_.offer_retry(c.message));
        EXPECT_NE(shown(c.title), nullptr) << c.message;
        EXPECT_NE(shown(c.message), nullptr);
    }
    add(Step{.back = true});
    EXPECT_FALSE(screens_.offer_retry("x"));
    // A drop on the error page is the next image.
    add(Step{.drop = fs::path("/other.iso")});
    EXPECT_TRUE(screens_.offer_retry("x"));
    EXPECT_EQ(screens_.choose_image(), fs::path("/other.iso"));
}

TEST_F(SetupScreensTest, TaskResultsCrossTheThread) {
    int value = 0;
    // A plain int will do: `run_task` returns only after the task has ended, so the two threads
    // never touch it at the same time.
    screens_.run_task("Work", [&] { value = 7; });
    EXPECT_EQ(value, 7);
    try {
        // An exception that leaves a `std::thread` function ends the process, so the error has to
        // be carried over and thrown again on the calling thread, with its type and text kept.
        screens_.run_task("Work", [] { throw install::InstallError("The image is damaged."); });
        FAIL() << "no exception";
    } catch (const install::InstallError& error) {
        EXPECT_STREQ(error.what(), "The image is damaged.");
    }
}

TEST_F(SetupScreensTest, ProgressShowsTheStep) {
    std::atomic<bool> go{false}, reported{false}, release{false};
    bool title_shown = false, step_shown = false, caption_shown = false;
    add(Step{});
    // `before` sees the previous frame, drawn while the task was still held back and had reported
    // nothing. It then lets the task report and waits, so that this step's own frame already shows
    // the report.
    add(Step{.before = [&] {
        title_shown = shown("Setting up\xE2\x80\xA6") != nullptr && shown("(pulsing)") != nullptr;
        go = true;
        while (!reported) std::this_thread::yield();
    }});
    // Looks at the frame drawn after the report, then lets the task end. Without this hold the
    // task could finish and close the page before the caption was checked.
    add(Step{.before = [&] {
        step_shown = shown("Copying the disc image") != nullptr;
        caption_shown = shown("50%") != nullptr;
        release = true;
    }});
    screens_.run_task("Setting up", [&] {
        while (!go) std::this_thread::yield();
        screens_.report_progress("Copying the disc image", 250'000, 500'000);
        reported = true;
        while (!release) std::this_thread::yield();
    });
    EXPECT_TRUE(title_shown);
    EXPECT_TRUE(step_shown);
    EXPECT_TRUE(caption_shown);
}

TEST_F(SetupScreensTest, CancelReachesTheTaskAtItsNextReport) {
    std::atomic<int> reports{0};
    std::atomic<bool> gate{false};
    // The task never returns by itself; only an exception out of `report_progress` ends it. The
    // count goes up after a report returns, so a report that throws is not counted.
    const auto task = [&] {
        for (std::uint64_t i = 0;; ++i) {
            screens_.report_progress("Copying the disc image", i, 1'000'000'000);
            ++reports;
            while (!gate) std::this_thread::yield();
        }
    };
    bool enabled_before = false, disabled_after = false;
    // Cancel has focus from the first frame; it is pressed, then pressed again while disabled.
    add(Step{.before = [&] {
        while (reports == 0) std::this_thread::yield();
    }});
    add(Step{.activate = true, .before = [&] {
                 const ShownRow* b = shown("Cancel");
                 enabled_before = b != nullptr && !b->options.disabled;
             }});
    // Releases the confirm input for a frame, so that the next step is a new press and not the
    // same one held down.
    add(Step{});
    add(Step{.activate = true});
    add(Step{.before = [&] {
        const ShownRow* b = shown("Cancelling\xE2\x80\xA6");
        disabled_after = b != nullptr && b->options.disabled;
        // Until now the task was held between two reports. Opening the gate sends it into its
        // second report, which throws, so the count below stays at 1.
        gate = true;
    }});
    EXPECT_THROW(screens_.run_task("Setting up", task), install::InstallCancelled);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(enabled_before);
    EXPECT_TRUE(disabled_after);
    // The next task starts without the cancel.
    int value = 0;
    screens_.run_task("Work", [&] {
        screens_.report_progress("Step", 1, 2);
        value = 1;
    });
    EXPECT_EQ(value, 1);
}

TEST_F(SetupScreensTest, ClosingTheWindowCancelsAndJoins) {
    // A thread made and joined first: a sanitizer's runtime starts its own helper thread with
    // the process's first thread and keeps it.
    std::thread([] {}).join();
    const int threads = skrq_test::thread_count();
    std::atomic<bool> started{false}, unwound{false};
    // Its destructor runs when the exception unwinds the task's stack, which shows that the worker
    // left its endless loop and was not abandoned.
    struct Unwound {
        std::atomic<bool>& flag;
        ~Unwound() { flag = true; }
    };
    // Waits for a first report, so that the window closes on a task already at work and not on one
    // yet to start.
    add(Step{.before = [&] {
        while (!started) std::this_thread::yield();
    }});
    add(Step{.close = true});
    EXPECT_THROW(screens_.run_task("Setting up",
                                   [&] {
                                       const Unwound end{unwound};
                                       for (;;) {
                                           screens_.report_progress("Copying", 1, 10);
                                           started = true;
                                           std::this_thread::yield();
                                       }
                                   }),
                 install::InstallCancelled);
    // The task ended before run_task returned; the kernel lets its thread go a moment later.
    EXPECT_TRUE(unwound);
    EXPECT_TRUE(skrq_test::eventually([&] { return skrq_test::thread_count() == threads; }))
        << skrq_test::thread_count() << " threads, " << threads << " before";
}

TEST_F(SetupScreensTest, ProgressLinesGoToTheConsolePrinter) {
    std::vector<std::string> lines;
    start_services().print_progress = [&](const std::string& step, std::uint64_t done,
                                          std::uint64_t total) {
        lines.push_back(step + ":" + std::to_string(done) + "/" + std::to_string(total));
    };
    // One report must give exactly one line, with the step and both numbers unchanged.
    screens_.run_task("Work", [&] { screens_.report_progress("Copying", 5, 10); });
    EXPECT_EQ(lines, std::vector<std::string>{"Copying:5/10"});
}

TEST_F(SetupScreensTest, FinishedEndsOnItsButton) {
    add(Step{.back = true});  // back does nothing here
    add(Step{});
    add(Step{.activate = true});
    interactive_ = true;
    screens_.finished(kFolder);
    // One frame for each step: the back input did not end the page, and the confirm in the third
    // frame did.
    EXPECT_EQ(frames_, 3);
    EXPECT_FALSE(interactive_);
    EXPECT_NE(shown("The game is ready. Continue opens the home screen, where Play starts it; "
                    "later starts open there too."),
              nullptr);
}

class ProblemPageTest : public testing::StartPagesFixture {};

// With the offer of a new setup, the first button sets up again and the second quits; without it,
// the first button is the one that quits. Back and a closed window count as quitting in both
// forms.
TEST_F(ProblemPageTest, Answers) {
    enum class Act { back, first, second, close };
    struct Case {
        bool offer_setup;
        Act act;
        ProblemAnswer answer;
    } const cases[] = {
        {true, Act::first, ProblemAnswer::set_up_again}, {true, Act::second, ProblemAnswer::quit},
        {true, Act::back, ProblemAnswer::quit},          {true, Act::close, ProblemAnswer::quit},
        {false, Act::first, ProblemAnswer::quit},        {false, Act::back, ProblemAnswer::quit},
        {false, Act::close, ProblemAnswer::quit},
    };
    for (const Case& c : cases) {
        // A close step leaves this set, and the next case has to start with an open window.
        window_closed_ = false;
        switch (c.act) {
        case Act::back: add(Step{.back = true}); break;
        case Act::first:
            add(Step{});
            add(Step{.activate = true});
            break;
        case Act::second:
            add(Step{});  // the first button takes focus in the first frame
            // The window is found by the start of its name, because ImGui ends a child window's
            // name in a hash. Two steps are queued, one to focus the button and one to press it.
            add_press("##problem/content", "Quit");
            break;
        case Act::close:
            add(Step{});
            add(Step{.close = true});
            break;
        }
        EXPECT_EQ(show_problem("Disc image not found", "It moved.", c.offer_setup),
                  static_cast<int>(c.answer))
            << c.offer_setup << " " << static_cast<int>(c.act);
        EXPECT_FALSE(interactive_);
        // A page that ended early leaves steps behind, which would otherwise play into the next
        // case.
        steps_.clear();
    }
}

TEST_F(ProblemPageTest, NotShownWithoutRendering) {
    // Takes away the fixture's fake, which would report the interface as available, so that the
    // environment variable decides.
    start_services().available = nullptr;
    ::setenv("SKRQ_NO_RENDER", "1", 1);
    EXPECT_EQ(show_problem("Disc image not found", "It moved.", true),
              static_cast<int>(ProblemAnswer::not_shown));
    // The page loop never started, so `not_shown` was returned without a frame, and the caller can
    // tell it from a user who quit.
    EXPECT_EQ(runs_, 0);
}

}  // namespace
}  // namespace varnel::ui
