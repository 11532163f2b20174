// Presentation under its diagnostic switches, which are read once: SKRQ_FIND_CAMERA and
// SKRQ_FRAME_RATE_CYCLE=60,90 with SKRQ_FRAME_RATE_CYCLE_SECONDS=1.
#include <cmath>

#include "gpu/vulkan/perf.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"

namespace varnel::gpu {
namespace {

// Feeds counted view matrices and a hand-driven clock to a started renderer and checks what a
// present makes of them. The fixture owns the time that the installed clock returns, so present_at
// sets the time, presents once and hands back what that present printed. The views have to be
// counted before the first present, which turns them into the camera reading and empties the
// count. Later presents move the time on to step the frame rate cycle.
constexpr float rad = 3.14159265358979f / 180.0f;

// A view matrix (column-major) looking along yaw and pitch from `eye`.
std::array<float, 16> view_of(float yaw, float pitch, const float eye[3]) {
    const float sy = std::sin(yaw * rad), cy = std::cos(yaw * rad);
    const float sp = std::sin(pitch * rad), cp = std::cos(pitch * rad);
    // Rows are the camera's right, up and back axes: at yaw 0 and pitch 0 they form the identity,
    // a view along -z.
    const float rows[3][3] = {{cy, 0, -sy}, {-sp * sy, cp, -sp * cy}, {sy * cp, sp, cy * cp}};
    std::array<float, 16> m{};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m[c * 4 + r] = rows[r][c];
        // Minus the rotated eye, so that the eye itself lands on the origin.
        m[12 + r] = -(rows[r][0] * eye[0] + rows[r][1] * eye[1] + rows[r][2] * eye[2]);
    }
    m[15] = 1;
    return m;
}

class PresentSwitches : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::started(renderer)); }
    void TearDown() override {
        // The test's clock captures the fixture, so it is taken out before the fixture goes away.
        perf::set_clock({});
        renderer.shutdown();
    }
    std::string present_at(std::int64_t now_ns) {
        now = now_ns;
        ::testing::internal::CaptureStdout();
        renderer.present(0);
        return ::testing::internal::GetCapturedStdout();
    }

    VulkanRenderer renderer;
    std::int64_t now = 0;
};

TEST_F(PresentSwitches, TheMostUsedViewGivesTheCameraAndTheRateCyclesEverySecond) {
    perf::set_clock([this] { return now; });
    const float eye[3] = {10, 2, -5}, other[3] = {0, 0, 0};
    GameCameras& cams = renderer.impl().cams;
    cams.count_view(view_of(-60, 0, other).data(), 2);
    cams.count_view(view_of(30, 10, eye).data(), 5);
    // Ties with the view before it at 5; the one counted first is expected to win.
    cams.count_view(view_of(100, -20, other).data(), 5);
    const std::int64_t s = 1'000'000'000, start = 20 * s;
    EXPECT_NE(present_at(start).find("[interp] cycle: frame rate 60\n"), std::string::npos);
    const CameraReading c = renderer.camera();
    ASSERT_TRUE(c.valid);
    EXPECT_NEAR(c.yaw, 30, 1e-3);
    EXPECT_NEAR(c.pitch, 10, 1e-3);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c.eye[i], eye[i], 1e-4);
    EXPECT_FALSE(renderer.impl().cams.has_views());
    EXPECT_EQ(renderer.impl().present_state.frame_rate, settings::FrameRate::fps60);

    // A frame without views keeps the last reading.
    EXPECT_EQ(present_at(start + s / 2).find("[interp]"), std::string::npos);
    EXPECT_NEAR(renderer.camera().yaw, 30, 1e-3);
    EXPECT_EQ(present_at(start + s), "[interp] cycle: frame rate 90\n");
    EXPECT_EQ(renderer.impl().present_state.frame_rate, settings::FrameRate::fps90);
    EXPECT_EQ(present_at(start + 2 * s), "[interp] cycle: frame rate 60\n");
}

}  // namespace
}  // namespace varnel::gpu
