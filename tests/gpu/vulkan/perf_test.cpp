// Performance statistics: the once-a-second summary, its report line and the overlay picture.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "gpu/vulkan/perf.h"
#include "settings/settings.h"
#include "tests/gpu/vulkan/perf_test_support.h"

namespace varnel::perf {
namespace {

using namespace varnel::perf::test;
using settings::PerfDisplay;

// Drives the statistics with a fake steady clock, so each expected number can be worked out by
// hand. Real time moves through advance_us and run_frames, virtual time is handed to end_frame,
// and the frame that brings the measured real time to one second closes that second. The result is
// then read from last_second, from the line run_frames captures, or from the pixels of
// draw_overlay. The statistics are global state: the fixture resets them and turns the display
// setting off, and a test that expects a printed line turns it on itself.
class Perf : public PerfTest {
protected:
    // The base class loads the settings through options(), so the setting is changed after it and
    // not before.
    void SetUp() override {
        PerfTest::SetUp();
        settings::current().performance = PerfDisplay::off;
    }
};

TEST_F(Perf, StallNames) {
    std::vector<std::string> got;
    // The names are compared in enumerator order, 0 to 12, so a kind added in the middle shifts
    // the list. Values past the end must give a question mark and not read beyond the names.
    for (int k = 0; k < 13; ++k) got.push_back(stall_name(static_cast<Stall>(k)));
    EXPECT_EQ(got, (std::vector<std::string>{"fence", "acquire", "submit", "present", "upload",
                                             "evict", "readback", "idle", "pacing", "copy", "store",
                                             "pipeline", "decode"}));
    EXPECT_STREQ(stall_name(static_cast<Stall>(13)), "?");
    EXPECT_STREQ(stall_name(static_cast<Stall>(200)), "?");
}

TEST_F(Perf, OptionsFollowTheSetting) {
    struct Row {
        PerfDisplay value;
        bool log, overlay;
    };
    for (const Row row :
         {Row{PerfDisplay::off, false, false}, Row{PerfDisplay::overlay, false, true},
          Row{PerfDisplay::overlay_log, true, true}, Row{PerfDisplay::log, true, false}}) {
        // The options have to follow a changed setting at once, with no reset in between.
        settings::current().performance = row.value;
        EXPECT_EQ(options().log, row.log);
        EXPECT_EQ(options().overlay, row.overlay);
    }
}

TEST_F(Perf, ThirtyFramesASecondAtFullSpeed) {
    // The frame that opens the run is not shown; then 30 shown frames a second for 1.1 s.
    std::uint64_t t = 5'000'000;
    end_frame(t, false);
    EXPECT_FALSE(last_second().valid);
    // 30 frames make 999990 us, just short of a second, so the 31st closes it: 31 frames in
    // 1.033323 s are 30.0 a second. The last two frames already belong to the next second.
    run_frames(33, 33333, 33333, t);
    const Summary& s = last_second();
    ASSERT_TRUE(s.valid);
    EXPECT_EQ(s.measured_seconds, 1u);
    EXPECT_NEAR(s.fps, 30, 0.3);
    EXPECT_NEAR(s.speed, 1.0, 0.01);
    EXPECT_NEAR(s.frame_avg_ms, 33.333, 1e-3);
    EXPECT_EQ(s.display, "none");
}

TEST_F(Perf, SecondWithoutPresents) {
    std::uint64_t t = 0;
    for (int i = 0; i < 25; ++i) {
        advance_us(40000);
        t += 20000;  // half speed
        end_frame(t, false);
    }
    const Summary& s = last_second();
    ASSERT_TRUE(s.valid);
    EXPECT_EQ(s.fps, 0);
    EXPECT_EQ(s.frame_avg_ms, 0);
    // The second's first frame opens its virtual span: 24 frames of 20 ms.
    EXPECT_DOUBLE_EQ(s.game_fps, 25 * 1000.0 / 480);
    // Speed is virtual time over real time, while the game rate above is frames over virtual time:
    // 25 frames in 480 ms are 52.1 a second.
    EXPECT_DOUBLE_EQ(s.speed, 480.0 / 1000);
}

TEST_F(Perf, StandingVirtualClock) {
    std::uint64_t t = 777;
    // The 25th frame closes the second. The virtual span is then 0, and the game rate, which
    // divides by it, has to come out as 0.
    run_frames(30, 40000, 0, t);
    const Summary& s = last_second();
    ASSERT_TRUE(s.valid);
    EXPECT_EQ(s.game_fps, 0);
    EXPECT_EQ(s.speed, 0);
    EXPECT_DOUBLE_EQ(s.fps, 25);
}

TEST_F(Perf, RenderBelowWaitIsZero) {
    std::uint64_t t = 0;
    for (int i = 0; i < 25; ++i) {
        // Render time contains the waits made during it, so 2 - 5 ms would be negative and is held
        // at 0. The guest gets what is left of the frame: 40 - 0 - 5 = 35 ms.
        add_render_time(2'000'000);
        add_wait_time(5'000'000, Stall::fence);
        run_frames(1, 40000, 40000, t);
    }
    const Summary& s = last_second();
    ASSERT_TRUE(s.valid);
    EXPECT_EQ(s.render_ms, 0);
    EXPECT_DOUBLE_EQ(s.wait_ms, 5);
    EXPECT_DOUBLE_EQ(s.guest_ms, 35);
}

// One second of 25 frames of 40 ms with every counter fed.
std::string scripted_second() {
    set_display_info("mailbox", 1280, 720, 59.94f);
    set_frame_rate_info(45, 60);
    std::uint64_t t = 0;
    std::string out;
    for (int i = 1; i <= 25; ++i) {
        // Per frame this gives render 12 - 2 = 10 ms, wait 2 + 3 = 5 ms with the pacing counted
        // in, and guest 40 - 10 - 5 = 25 ms.
        add_render_time(12'000'000);
        add_wait_time(2'000'000, Stall::fence);
        add_pacing_time(3'000'000);
        add_overlay_time(250'000);
        for (int k = 0; k < 2; ++k) count_display_list();
        for (int k = 0; k < 150; ++k) count_draw();
        count_recorded_draws(90);
        // Counting from 1 makes i = 25 the frame that closes the second, so the long time still
        // falls into it: (24 * 6.5 + 9) / 25 = 6.6 ms on average, 9.0 at most.
        add_gpu_time(i == 25 ? 9.0 : 6.5);
        for (int k = 0; k < 4; ++k) count_render_pass();
        count_cleared_pass();
        // Five copies in 25 frames show as 0.2 a frame.
        if (i % 5 == 0) count_target_copy();
        note_frame_space(3u << 20, 3u << 19);
        out += run_frames(1, 40000, 40000, t);
    }
    return out;
}

TEST_F(Perf, SummaryLine) {
    // With the setting off the second is still summed up; it is just not printed.
    EXPECT_EQ(scripted_second(), "");  // the setting is off
    EXPECT_TRUE(last_second().valid);

    // Without the reset the second run would carry on from the frames and the virtual time of the
    // first.
    reset_state();
    settings::current().performance = PerfDisplay::log;
    // The virtual span covers 24 frames of 40 ms, so the game rate is 25 / 0.96 = 26.0 and the
    // speed 96%. The refresh rate is rounded in the line but kept as 59.94 in the summary.
    EXPECT_EQ(scripted_second(),
              "[perf] fps 25.0 game 26.0 speed 96% | frame avg 40.0 max 40.0 ms | guest 25.0 "
              "render 10.0 wait 5.0 ms | lists 50/s draws 150/90 | mailbox 1280x720 60Hz | gpu "
              "6.6 max 9.0 ms | interpolation 45 of 60 | space vertex 3.0 index 1.5 MiB | passes "
              "4.0 (1.0 cleared) copies 0.2 | overlay 0.25 ms\n");
    const Summary& s = last_second();
    EXPECT_DOUBLE_EQ(s.pacing_ms, 3);
    EXPECT_NEAR(s.overlay_ms, 0.25, 1e-12);
    EXPECT_TRUE(s.gpu_valid);
    EXPECT_FLOAT_EQ(s.refresh_hz, 59.94f);

    // Without GPU times, refresh rate, interpolation, space, passes or overlay time.
    reset_state();
    settings::current().performance = PerfDisplay::overlay_log;
    // When both rates are equal the line shows a single number and not "60 of 60".
    set_frame_rate_info(60, 60);
    std::uint64_t t = 0;
    EXPECT_EQ(run_frames(25, 40000, 40000, t),
              "[perf] fps 25.0 game 26.0 speed 96% | frame avg 40.0 max 40.0 ms | guest 40.0 "
              "render 0.0 wait 0.0 ms | lists 0/s draws 0/0 | none 0x0 | gpu n/a | "
              "interpolation 60\n");

    // GPU times marked unavailable are not shown.
    reset_state();
    // The mark wins over a time added after it.
    set_gpu_time_unavailable();
    add_gpu_time(3);
    const std::string line = run_frames(25, 40000, 40000, t);
    EXPECT_NE(line.find(" | gpu n/a"), std::string::npos);
    EXPECT_FALSE(last_second().gpu_valid);
}

TEST_F(Perf, LongDisplayNameKeepsTheLineShort) {
    settings::current().performance = PerfDisplay::log;
    // The name alone is longer than the whole line, so the cut falls inside it: 511 characters
    // remain, and the newline still follows.
    set_display_info(std::string(700, 'x'), 1, 1, 60);
    set_frame_rate_info(60, 90);
    std::uint64_t t = 0;
    const std::string out = run_frames(25, 40000, 40000, t);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(out.size() - 1, 511u);
    EXPECT_EQ(out.rfind("[perf] fps 25.0", 0), 0u);
    EXPECT_EQ(out.find("gpu"), std::string::npos);  // nothing after the cut
}

TEST_F(Perf, RestartKeepsSummaryHistoryAndDisplay) {
    set_display_info("fifo", 640, 480, 0);
    std::uint64_t t = 0;
    run_frames(25, 40000, 40000, t);
    ASSERT_TRUE(last_second().valid);
    const Summary before = last_second();
    const auto history = frame_history();
    const std::size_t cursor = history_cursor();

    // A pause: ten seconds of real and virtual time pass without frames.
    advance_us(10'000'000);
    t += 10'000'000;
    // Called after the pause, so that real and virtual time are both measured from its end.
    restart_measurement();
    EXPECT_EQ(last_second().fps, before.fps);
    EXPECT_EQ(last_second().measured_seconds, 1u);
    EXPECT_EQ(frame_history(), history);
    EXPECT_EQ(history_cursor(), cursor);

    run_frames(25, 40000, 40000, t);
    const Summary& s = last_second();
    EXPECT_EQ(s.measured_seconds, 2u);
    EXPECT_EQ(s.display, "fifo");
    EXPECT_EQ(s.width, 640u);
    // The pause is not a present interval, and the virtual span starts after it.
    EXPECT_DOUBLE_EQ(s.frame_max_ms, 40);
    EXPECT_DOUBLE_EQ(s.speed, 0.96);  // 24 frames of virtual time in 25 of real time
    // The old cursor is the slot the first present after the restart writes. Measured from the
    // last present before the pause, it would hold 10040 ms.
    EXPECT_EQ(frame_history()[cursor], 40.0f);
}

TEST_F(Perf, PresentsBetweenFramesFillTheHistory) {
    for (int i = 0; i < 200; ++i) {
        advance_us(i % 2 ? 10000 : 20000);
        count_present();
    }
    // The cursor is the next slot to write, so the newest interval lies one before it. The two
    // lookups below need a remainder of at least 2, which matters when the count or the history
    // size changes.
    EXPECT_EQ(history_cursor(), 200u % history_size);
    EXPECT_EQ(frame_history()[history_cursor() - 1], 10.0f);
    EXPECT_EQ(frame_history()[history_cursor() - 2], 20.0f);
    std::uint64_t t = 0;
    // Presents alone do not close a second; end_frame does. By then 100 * 10 + 100 * 20 + 1000 =
    // 4000 ms have passed.
    run_frames(1, 1'000'000, 1'000'000, t);  // closes the second: 200 presents and one more
    EXPECT_DOUBLE_EQ(last_second().fps, 201 * 1000.0 / 4000);
    EXPECT_DOUBLE_EQ(last_second().frame_max_ms, 1000);
}

// The overlay picture.

using Picture = std::vector<std::uint32_t>;

Picture draw() {
    // draw_overlay writes into the caller's buffer, which must hold the full width times height.
    Picture p(overlay_width * overlay_height);
    draw_overlay(p.data());
    return p;
}

std::uint32_t at(const Picture& p, int x, int y) { return p[y * overlay_width + x]; }

// Red is in the lowest byte and alpha in the highest, so yellow is red EB, green C8, blue 3C.
constexpr std::uint32_t background = 0xFF101010, guide = 0xFF464646, yellow = 0xFF3CC8EB,
                        red = 0xFF3C46EB, white = 0xFFEBEBEB;

TEST_F(Perf, OverlayPoints) {
    advance_us(45000);
    count_present();
    advance_us(120000);
    count_present();
    const Picture p = draw();
    // The two newest intervals are the last two columns.
    for (int y = 0; y < overlay_height; ++y) {
        SCOPED_TRACE(y);
        // The bars stand on row 69. 45 ms fills 28 rows but 120 ms only 31, so a long interval is
        // cut off at the top of the graph.
        EXPECT_EQ(at(p, 192, y) == yellow, y >= 42 && y <= 69);
        EXPECT_EQ(at(p, 193, y) == red, y >= 39 && y <= 69);
    }
    EXPECT_EQ(at(p, 191, 69), background);  // no interval yet
    for (int x = 2; x <= 190; ++x) {
        SCOPED_TRACE(x);
        // The guide lines are dotted on even columns and stay inside the graph; columns 0 and 194
        // lie outside it.
        EXPECT_EQ(at(p, x, 60), x % 2 ? background : guide);
        EXPECT_EQ(at(p, x, 50), x % 2 ? background : guide);
        EXPECT_EQ(at(p, x, 59), background);
    }
    EXPECT_EQ(at(p, 0, 60), background);
    EXPECT_EQ(at(p, 194, 60), background);

    // "MEASURING" at (2, 2): the left leg of the M and the gap beside it.
    EXPECT_EQ(at(p, 2, 2), white);
    EXPECT_EQ(at(p, 3, 2), background);
    EXPECT_EQ(at(p, 6, 2), white);
    EXPECT_EQ(at(p, 2 + 9 * 6, 2), background);  // nothing after the ninth letter
    EXPECT_EQ(at(p, 2, 11), background);         // one line only
}

TEST_F(Perf, OverlayScale) {
    // The four results fit height / 360 rounded down and held at 1 or more: 719 gives 1, 720 gives
    // 2, 1080 gives 3.
    EXPECT_EQ(overlay_scale(719), 1);
    EXPECT_EQ(overlay_scale(100), 1);
    EXPECT_EQ(overlay_scale(720), 2);
    EXPECT_EQ(overlay_scale(1080), 3);
}

// The reviewed picture of the scripted second followed by a stutter.
Picture golden_scene() {
    scripted_second();
    const int pattern[] = {16, 17, 33, 34, 35, 45, 50, 51, 120, 8};
    // These presents fill the graph without an end_frame, so the text keeps the figures of the
    // scripted second.
    for (int i = 0; i < 150; ++i) {
        advance_us(pattern[i % 10] * 1000);
        count_present();
    }
    return draw();
}

void write_ppm(const std::filesystem::path& path, const Picture& p) {
    std::ofstream out(path, std::ios::binary);
    // The header and the three bytes a pixel follow the binary PPM format, which has no alpha.
    out << "P6\n" << overlay_width << ' ' << overlay_height << "\n255\n";
    for (std::uint32_t px : p) {
        const char rgb[3] = {static_cast<char>(px & 0xFF), static_cast<char>(px >> 8 & 0xFF),
                             static_cast<char>(px >> 16 & 0xFF)};
        out.write(rgb, 3);
    }
}

TEST_F(Perf, OverlayMatchesTheReviewedPicture) {
    const Picture p = golden_scene();
    EXPECT_TRUE(last_second().valid);
    // Alpha is lost in the file, so it is checked here. The assertion stops at the first bad pixel
    // instead of reporting thousands.
    for (std::uint32_t px : p) ASSERT_EQ(px >> 24, 0xFFu);  // opaque everywhere

    const std::filesystem::path actual =
        std::filesystem::path(SKRQ_BINARY_DIR) / "perf_overlay.actual.ppm";
    // Written before the reviewed picture is opened, so that this run's picture exists even when
    // the other is missing.
    write_ppm(actual, p);
    std::ifstream golden_file(
        std::filesystem::path(SKRQ_SOURCE_DIR) / "tests/gpu/vulkan/data/perf_overlay.ppm",
        std::ios::binary);
    ASSERT_TRUE(golden_file) << "no reviewed picture; this run's is " << actual;
    std::ifstream actual_file(actual, std::ios::binary);
    const std::string want{std::istreambuf_iterator<char>(golden_file), {}};
    const std::string got{std::istreambuf_iterator<char>(actual_file), {}};
    // Compared as a plain condition, so a mismatch reports the path and does not print both binary
    // files.
    EXPECT_TRUE(want == got) << "the overlay differs from the reviewed picture; see " << actual;
}

}  // namespace
}  // namespace varnel::perf
