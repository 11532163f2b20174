// Frame interpolation's environment switches on lavapipe: the replay check every 150th game
// frame (with and without its pictures), the per-frame trace, and the extra time spent after
// each blended present.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gpu/vulkan/interpolation_frames.h"
#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/perf_state.h"
#include "runtime/memory/memory.h"
#include "tests/gpu/vulkan/interpolation_draws.h"

namespace varnel::gpu {
namespace {

using test::background;
using test::vram;

// A half-unit square two units in front of the eye, `dx` units to the right (240 + 120 dx pixels).
DrawCall square(std::uint32_t mesh, float dx, float dy, std::uint32_t color) {
    return test::perspective_square(0.25f, dx, dy, color, mesh);
}

// The pixel (x, y) of a 24-bit bottom-up BMP of 480 x 272, as 0xRRGGBB; 0 when unreadable.
std::uint32_t bmp_pixel(const std::vector<std::uint8_t>& file, std::uint32_t x, std::uint32_t y) {
    const std::size_t at = 54 + std::size_t(271 - y) * 1440 + 3 * x;
    if (file.size() < at + 3) return 0;
    return std::uint32_t(file[at + 2]) << 16 | file[at + 1] << 8 | file[at];
}

class Switches : public test::RendererTest {
protected:
    Switches() : RendererTest(1) {}
    void SetUp() override {
        RendererTest::SetUp();
        if (HasFatalFailure()) return;
        renderer.set_frame_rate(settings::FrameRate::fps60);
    }
};

TEST_F(Switches, TheReplayCheckDrawsTheOlderFrameAgain) {
    if (!std::getenv("SKRQ_CHECK_REPLAY")) GTEST_SKIP() << "for SKRQ_CHECK_REPLAY";
    const char* shots = std::getenv("SKRQ_SCREENSHOT_DIR");
    if (shots) std::filesystem::create_directories(shots);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    for (int f = 0; f <= 150; ++f) {
        renderer.submit(background(), memory);
        if (shots) {
            // One square moving back and forth by 0.4 units (48 pixels).
            renderer.submit(square(0, f % 2 ? 0.4f : 0.0f, 0, 0xFF0000FF), memory);
        } else {
            for (std::uint32_t m = 0; m < 4; ++m)
                renderer.submit(
                    square(m, m % 2 ? -0.5f : 0.5f, m < 2 ? -0.4f : 0.4f, 0xFF00FF00 | (m * 60)),
                    memory);
        }
        EXPECT_FALSE(renderer.present(vram));
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string check =
        "[interp] replay check at frame 150: 0 of 130560 pixels differ from the frame drawn "
        "again (";
    EXPECT_NE(out.find(check), std::string::npos) << out;
    EXPECT_EQ(out.find("replay check at frame 0"), std::string::npos) << out;
    if (!shots) {
        EXPECT_EQ(out.find(".bmp"), std::string::npos);
        // SKRQ_TRACE_INTERPOLATION=frames: a flip line and a frame line for every game frame.
        EXPECT_NE(err.find("[interp] frame 3: eligible 4/4 matched 4 camera 0.00 deg 0.00 units, "
                           "rejected 0 (0 shared, up to 0 units, kept up to 0)\n"),
                  std::string::npos)
            << err.substr(0, 2000);
        EXPECT_NE(err.find("[interp] flip 3 at moment "), std::string::npos);
        EXPECT_NE(err.find("[interp] frame 0: eligible 0/0 matched 0 camera 0.00 deg 0.00 "
                           "units, rejected 0 (0 shared, up to 0 units, kept up to 0) cut: no "
                           "frame before\n"),
                  std::string::npos)
            << err.substr(0, 2000);
        return;
    }
    const std::string base = std::string(shots) + "/replay_150";
    std::vector<std::vector<std::uint8_t>> files;
    for (const char* suffix : {"_older.bmp", "_again.bmp", "_half.bmp", "_newer.bmp"}) {
        files.push_back(test::read_bytes(base + suffix));
        EXPECT_EQ(files.back().size(), 54u + 1440u * 272u) << suffix;
    }
    // Frame 149 had the square at 0.4 (258..318), frame 150 at 0 (210..270); half-way
    // 234..294.
    auto lit = [&](std::size_t i) {
        std::string s;
        for (std::uint32_t x : {225u, 240u, 290u, 300u})
            s += bmp_pixel(files[i], x, 136) ? '1' : '0';
        return s;
    };
    EXPECT_EQ(lit(0), "0011");
    EXPECT_EQ(lit(1), "0011");
    EXPECT_EQ(lit(2), "0110");
    EXPECT_EQ(lit(3), "1100");
}

// Two measured seconds in which the game fell behind real time.
void fall_behind(VulkanRenderer::Impl& r, std::uint64_t second) {
    perf::Summary& summary = perf::detail::state().summary;
    summary.valid = true;
    summary.measured_seconds = second;
    summary.speed = 0.95;
    summary.pacing_ms = 0;
    Interpolation& in = r.interp_part.data();
    in.stats.frames = 1;
    in.stats.presents = 1;
    in.stats.plain_time = 5'000'000;
    in.stats.window_start -= std::chrono::seconds(2);
}

TEST_F(Switches, TraceOnePrintsCutFramesTheReportAndRateChanges) {
    const char* trace = std::getenv("SKRQ_TRACE_INTERPOLATION");
    if (!trace || std::string(trace) != "1") GTEST_SKIP() << "for SKRQ_TRACE_INTERPOLATION=1";
    VulkanRenderer::Impl& r = renderer.impl();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    for (float dx : {0.0f, 0.0f, 250.0f}) {
        renderer.submit(background(), memory);
        renderer.submit(square(0, dx, 0, 0xFF0000FF), memory);
        renderer.present(vram);
    }
    r.interp_part.data().stats = InterpolationStats{};
    r.interp_part.data().stats.window_start -= std::chrono::seconds(2);
    report_interpolation(r.interp_part, r.present_state);
    const std::string frames = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(frames.find("[interp] flip"), std::string::npos) << frames;
    EXPECT_EQ(frames.find("[interp] frame 0:"), std::string::npos) << frames;
    EXPECT_EQ(frames.find("[interp] frame 1:"), std::string::npos) << frames;
    EXPECT_NE(frames.find("[interp] frame 2: eligible 1/1 matched 1 camera 0.00 deg 250.00 units"),
              std::string::npos)
        << frames;
    EXPECT_NE(frames.find(" cut: camera moved\n"), std::string::npos) << frames;
    EXPECT_NE(frames.find("; cuts none; presents 0"), std::string::npos) << frames;
    EXPECT_NE(frames.find("[interp] plain: 0 at the newest frame"), std::string::npos) << frames;
    EXPECT_NE(frames.find("[interp] guards: 0 pairs moved too far"), std::string::npos) << frames;

    r.present_state.governor().set_requested(60);
    ASSERT_EQ(r.present_state.governor().rate(), 60);
    ::testing::internal::CaptureStderr();
    fall_behind(r, 1001);
    report_interpolation(r.interp_part, r.present_state);
    fall_behind(r, 1002);
    report_interpolation(r.interp_part, r.present_state);
    const std::string change = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(change.find("[interp] frame rate 60 -> 30: the game fell behind real time (speed "
                          "95%, spare 0.0 ms a frame"),
              std::string::npos)
        << change;
}

TEST_F(Switches, TraceOnePrintsFramesWithFiftyRejectedPairs) {
    const char* trace = std::getenv("SKRQ_TRACE_INTERPOLATION");
    if (!trace || std::string(trace) != "1") GTEST_SKIP() << "for SKRQ_TRACE_INTERPOLATION=1";
    // 110 meshes; those moved since the frame before went 150 units on their own (and turned a
    // degree, so that the camera's median stays with the still ones): frame 1 moves 49 of them,
    // frame 2 another 50.
    auto mesh = [](std::uint32_t m, bool moved) {
        DrawCall d = square(m, 0, 0, 0xFF0000FF);
        if (moved) {
            const float a = 3.14159265f / 180.0f;
            d.world[0] = d.world[5] = std::cos(a);
            d.world[1] = std::sin(a);
            d.world[4] = -std::sin(a);
            d.world[12] += 150;
        }
        return d;
    };
    const std::uint32_t moved_up_to[] = {0, 49, 99};
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    for (std::uint32_t moved : moved_up_to) {
        renderer.submit(background(), memory);
        for (std::uint32_t m = 0; m < 110; ++m) renderer.submit(mesh(m, m < moved), memory);
        renderer.present(vram);
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    // Frame 1's 49 rejections are no trouble; frame 0 has nothing to match.
    EXPECT_NE(err.find("[interp] frame 2: eligible 110/110 matched 110 camera 0.00 deg 0.00 "
                       "units, rejected 50 (0 shared, up to 150 units, kept up to 0)\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("[interp] frame 1:"), std::string::npos) << err;
    EXPECT_EQ(err.find("[interp] frame 0:"), std::string::npos) << err;
}

TEST_F(Switches, PresentsOverHalfTheGameFrameAreDroppedOverBudget) {
    const char* extra = std::getenv("SKRQ_INTERPOLATION_EXTRA_MS");
    if (!extra || std::string(extra) != "20") GTEST_SKIP() << "for SKRQ_INTERPOLATION_EXTRA_MS=20";
    VulkanRenderer::Impl& r = renderer.impl();
    ::testing::internal::CaptureStdout();
    for (float dx : {0.0f, 0.4f}) {
        renderer.submit(background(), memory);
        renderer.submit(square(0, dx, 0, 0xFF0000FF), memory);
        EXPECT_FALSE(renderer.present(vram));
    }
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.present_state.interpolating());
    ASSERT_EQ(r.interp_part.data().matching.cut, nullptr);

    // Two game frames one period apart on a clock of its own: the present half-way between
    // them is a blend.
    pacing::PresentClock& clock = r.present_state.clock();
    const std::int64_t period = clock.frame_us;
    clock.reset();
    clock.flip(1'000'000'000, 1'000'000'000);
    clock.flip(1'000'000'000 + period, 1'000'000'000 + period);
    const std::optional<std::int64_t> first = clock.next_due();
    ASSERT_TRUE(first);
    InterpolationStats& s = r.interp_part.data().stats;
    s = InterpolationStats{};
    r.present_state.reset_between_spent();

    // The blended present takes at least the 20 extra milliseconds, more than half the game
    // frame: the present due after it is not made.
    EXPECT_TRUE(r.poll_presents(*first + period / 2 + 1, false, false));
    EXPECT_EQ(s.blended_presents, 1u);
    EXPECT_GT(2 * r.present_state.between_spent(), period * 1000);
    const std::optional<std::int64_t> next = clock.next_due();
    ASSERT_TRUE(next);
    EXPECT_FALSE(r.poll_presents(*next, false, false));
    EXPECT_EQ(s.over_budget, 1u);
    EXPECT_EQ(s.presents, 1u);
    // Unbudgeted presents (the idle hook's) are not held to it.
    const std::optional<std::int64_t> after = clock.next_due();
    ASSERT_TRUE(after);
    EXPECT_TRUE(r.poll_presents(*after, false, true));
    EXPECT_EQ(s.presents, 2u);
}

}  // namespace
}  // namespace varnel::gpu
