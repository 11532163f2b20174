// Fast loading and the load trace on an injected steady clock and the kernel's virtual clock.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hle/kernel/fast_loading.h"
#include "hle/kernel/load_trace.h"
#include "settings/settings.h"
#include "tests/hle/kernel/kernel_test_support.h"

namespace varnel::testing {
namespace {

using Clock = std::chrono::steady_clock;
using fast_loading::Detector;
using fast_loading::Guards;
using fast_loading::Reason;

// Each row feeds a fresh detector one situation and checks the reason it gives. Rows in which two
// rules apply fix their order: ad hoc wins over the menu, and a held button wins over sound.
TEST(FastLoadingDetector, RulesInOrder) {
    Guards on;
    on.enabled = true;
    struct Case {
        const char* what;
        Guards guards;
        bool read;  // a disc read at 1000000
        int audio;  // an audio level at 1100000
        std::uint64_t now;
        Reason reason;
    };
    Guards off;
    Guards menu_adhoc = on;
    menu_adhoc.menu = menu_adhoc.adhoc = true;
    Guards movie = on;
    movie.movie = true;
    Guards menu = on;
    menu.menu = true;
    Guards veto = on;
    veto.profile_veto = true;
    Guards buttons = on;
    buttons.buttons = true;
    // The two time limits treat their edge differently. A read at 1000000 still counts at 1500000
    // and stops counting one microsecond later, while sound at 1100000 no longer counts at
    // 1350000, exactly 250 ms on.
    const std::vector<Case> cases = {
        {"running", on, true, 0, 1200000, Reason::none},
        {"read exactly 500 ms ago", on, true, 0, 1500000, Reason::none},
        {"reads stopped", on, true, 0, 1500001, Reason::reads_stopped},
        {"never read", on, false, 0, 1200000, Reason::reads_stopped},
        {"sound", on, true, 1, 1200000, Reason::sound},
        {"sound exactly 250 ms ago", on, true, 1, 1350000, Reason::none},
        {"a silent block", on, true, 0, 1200000, Reason::none},
        {"switched off (unthrottled)", off, true, 0, 1200000, Reason::off},
        {"menu with ad hoc", menu_adhoc, true, 0, 1200000, Reason::adhoc},
        {"movie", movie, true, 0, 1200000, Reason::movie},
        {"menu", menu, true, 0, 1200000, Reason::menu},
        {"profile", veto, true, 0, 1200000, Reason::profile},
        {"button held", buttons, true, 1, 1200000, Reason::button_held},
    };
    for (const Case& c : cases) {
        Detector detector;
        if (c.read) detector.disc_read(1000000);
        // The silent rows pass their level 0 here too, so they also show that a block without
        // sound does not hold the detector back.
        detector.audio(1100000, c.audio);
        EXPECT_EQ(detector.update(c.now, c.guards), c.reason == Reason::none) << c.what;
        EXPECT_EQ(detector.reason(), c.reason) << c.what;
    }
    EXPECT_STREQ(fast_loading::reason_name(Reason::reads_stopped), "reads stopped");
    EXPECT_STREQ(fast_loading::reason_name(Reason::profile), "the game's profile");
    // A value outside the enumeration gets a placeholder text, so printing a reason does not
    // depend on its being valid.
    EXPECT_STREQ(fast_loading::reason_name(static_cast<Reason>(42)), "?");
}

// The result of audio() says whether the block is to be dropped: true for silence during a fast
// stretch, false for sound, which ends the stretch inside the same call without waiting for the
// next update().
TEST(FastLoadingDetector, AudioDuringAStretch) {
    Detector detector;
    detector.disc_read(0);
    ASSERT_TRUE(detector.update(0, Guards{.enabled = true}));
    EXPECT_TRUE(detector.audio(1000, 0));  // silent: dropped while fast
    EXPECT_FALSE(detector.audio(2000, 3));
    EXPECT_FALSE(detector.fast());
    EXPECT_EQ(detector.reason(), Reason::sound);
    EXPECT_FALSE(detector.audio(3000, 0));  // silent outside a stretch: mixed
}

// Ties real time to a variable that the tests move by hand, so the reported milliseconds are exact
// and no test waits. Game time moves separately, through the kernel's clock.
class FastLoadingTimeline : public KernelTest {
protected:
    FastLoadingTimeline() {
        settings::current().unthrottled = false;
        settings::current().fast_loading = true;
        fast_loading::reset(kernel);
        fast_loading::set_clock([this] { return real; });
        load_trace::set_clock([this] { return real; });
        // Pacing reads the same clock and never sleeps here.
        kernel.set_pacing_clock({[this] { return real; }, [](Clock::time_point) {}});
    }
    // The clocks installed by the constructor capture this fixture, so they are replaced before it
    // goes away; a later reading would otherwise use a destroyed object.
    ~FastLoadingTimeline() override {
        fast_loading::set_clock([] { return Clock::now(); });
        load_trace::set_clock([] { return Clock::now(); });
        fast_loading::reset(kernel);
        load_trace::set_enabled(false);
        load_trace::reset(kernel);
    }
    Clock::time_point real = Clock::time_point{} + std::chrono::hours(2);
};

TEST_F(FastLoadingTimeline, ReadKeepsItRunningForHalfASecondThenOneReport) {
    struct Decision {
        std::uint64_t at;
        bool fast;
        Reason reason;
    };
    std::vector<Decision> decisions;
    std::string report;
    // Each vblank takes 1 ms of real time.
    const auto run_vblanks_to = [&](std::uint64_t end) {
        // Steps one vblank at a time and stops before the first one that would pass end, so the
        // clock can come to rest short of end.
        while (kernel.last_vblank_us() + kVblankPeriodUs <= end) {
            real += std::chrono::milliseconds(1);
            ::testing::internal::CaptureStdout();
            kernel.advance_clock(kernel.last_vblank_us() + kVblankPeriodUs);
            kernel.process_timers();
            report += ::testing::internal::GetCapturedStdout();
            // Recorded after the timers have run, because the decision for this vblank is made by
            // then.
            decisions.push_back({kernel.last_vblank_us(), fast_loading::active(kernel),
                                 fast_loading::reason(kernel)});
        }
    };
    run_vblanks_to(1000000);
    // Moves the clock on from the last vblank to exactly 1000000, so the read carries that time.
    // The stretch itself begins at the next vblank.
    kernel.advance_clock(1000000);
    fast_loading::note_disc_read(kernel);
    run_vblanks_to(1600000);
    for (const Decision& d : decisions) {
        // The upper bound is the read's time plus half a second, both in microseconds of game
        // time.
        const bool expected = d.at >= 1000000 && d.at <= 1500000;
        EXPECT_EQ(d.fast, expected) << d.at;
        EXPECT_EQ(d.reason, expected         ? Reason::none
                            : d.at < 1000000 ? Reason::reads_stopped
                                             : Reason::reads_stopped)
            << d.at;
    }
    // Vblanks 60 to 89 ran fast: 90 - 60 vblanks of game time in 30 ms.
    EXPECT_EQ(report,
              "[load] fast 500 ms of game time in 30 ms real, 470 ms saved (reads stopped; 0.5 s "
              "saved so far)\n");
    EXPECT_EQ(fast_loading::stretch_count(kernel), 1u);
    // 30 vblanks of 16.683 ms are 500.49 ms of game time; less 30 ms of real time, 470.49 ms are
    // saved. The printed line rounds this, the total does not.
    EXPECT_NEAR(fast_loading::total_saved_ms(kernel), 470.49, 1e-6);

    // A slow stretch (a second of real time per vblank) saves nothing.
    report.clear();
    decisions.clear();
    fast_loading::note_disc_read(kernel);
    const auto slow_vblank = [&] {
        real += std::chrono::seconds(1);
        ::testing::internal::CaptureStdout();
        kernel.advance_clock(kernel.last_vblank_us() + kVblankPeriodUs);
        kernel.process_timers();
        report += ::testing::internal::GetCapturedStdout();
    };
    // The first vblank starts the stretch, so the second that passed before it is not counted. The
    // next one gives the report its 17 ms of game time in 1000 ms.
    slow_vblank();
    ASSERT_TRUE(fast_loading::active(kernel));
    slow_vblank();
    ::testing::internal::CaptureStdout();
    fast_loading::note_audio(kernel, 1);  // sound ends it at once
    report += ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(fast_loading::active(kernel));
    // A search limited to position 0 checks that the report begins with this line.
    EXPECT_EQ(report.rfind("[load] fast 17 ms of game time in 1000 ms real, 0 ms saved (sound; 0.5 "
                           "s saved so far)\n",
                           0),
              0u)
        << report;
    // A stretch that saved nothing is still counted, and its loss is not taken off the total.
    EXPECT_EQ(fast_loading::stretch_count(kernel), 2u);
    EXPECT_NEAR(fast_loading::total_saved_ms(kernel), 470.49, 1e-6);
}

TEST_F(FastLoadingTimeline, UnthrottledKeepsItOff) {
    // Fast loading is still enabled by the fixture and a read has just happened, so the reason can
    // come from this setting alone.
    settings::current().unthrottled = true;
    fast_loading::note_disc_read(kernel);
    kernel.advance_clock(kVblankPeriodUs);
    kernel.process_timers();
    EXPECT_FALSE(fast_loading::active(kernel));
    EXPECT_EQ(fast_loading::reason(kernel), Reason::off);
    settings::current().unthrottled = false;
}

TEST_F(FastLoadingTimeline, LoadTraceReportsEvery250MsWithTopLabels) {
    load_trace::set_enabled(true);
    load_trace::reset(kernel);
    using std::chrono::microseconds;
    using std::chrono::milliseconds;
    ::testing::internal::CaptureStdout();
    load_trace::tick(kernel, 0);  // starts the trace's interval
    const std::vector<std::pair<const char*, int>> spans = {
        {"a", 50}, {"b", 40}, {"c", 30}, {"d", 20}, {"e", 10}, {"f", 5}, {"g", 0}};
    // run_as() ends the time of the label before it, so the time added in the loop goes to the
    // label just named. The seven spans come to 155 ms.
    for (const auto& [label, ms] : spans) {
        load_trace::run_as(kernel, label);
        real += milliseconds(ms);
    }
    load_trace::run_as(kernel, "idle");
    // The two reads show as their sum and number, 2048 bytes as "2KiB/2". The audio peaks show the
    // larger one and how many were noted, "300/2".
    load_trace::note_disc_read(kernel, 1536);
    load_trace::note_disc_read(kernel, 512);
    load_trace::note_memory_stick_read(kernel, 4096);
    load_trace::note_flip(kernel);
    load_trace::note_audio_peak(kernel, 300);
    load_trace::note_audio_peak(kernel, 100);
    load_trace::note_pacing_sleep(kernel, 12.4);
    real += milliseconds(94);  // 249 ms in all: not yet
    load_trace::tick(kernel, 200000);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    ::testing::internal::CaptureStdout();
    real += milliseconds(1);
    // One more millisecond makes 250 ms of real time and the line is due. "idle" has 94 + 1 = 95
    // ms and leads the list, which stops after five labels, so e, f and g are left out.
    load_trace::tick(kernel, 250000);
    const std::string line = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(line,
              "[loadtrace] t=0.25s real=250ms emu=250ms flips=1 disc=2KiB/2 ms0=4KiB pace=12ms "
              "audio=300/2 | idle=95 a=50 b=40 c=30 d=20\n");

    // Counters start again from 0; a label under 1 ms ends the list.
    ::testing::internal::CaptureStdout();
    // This half millisecond still belongs to "idle" and is too short to be listed.
    real += microseconds(500);
    load_trace::run_as(kernel, "tiny");
    real += milliseconds(250);
    // Only 50 ms of game time have passed since the last line, yet a new one appears: the interval
    // is measured in real time.
    load_trace::tick(kernel, 300000);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[loadtrace] t=0.50s real=250ms emu=50ms flips=0 disc=0KiB/0 ms0=0KiB pace=0ms "
              "audio=0/0 | tiny=250\n");
}

}  // namespace
}  // namespace varnel::testing
