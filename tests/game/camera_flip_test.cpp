// The modern camera driven by the display flip as the game runs it: the profile's camera
// driver, a scripted pad and touch drag feeding the real camera-turn queue, the yaw hook called
// as translated code calls it, and the controller sample the guest reads meanwhile.
//
// The flip integrates the turn over the real time since the flip before, at most a tenth of a
// second: each flip here follows a longer pause, so every step is exactly 0.1 s.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>

#include "app/system/guest_system.h"
#include "controller/controller_service.h"
#include "game/frame_hub.h"
#include "game/hooks/camera_math.h"
#include "game/hooks/modern_camera.h"
#include "gpu/ge/media_services.h"
#include "gpu/ge/media_state.h"
#include "input/camera_turn.h"
#include "profile/game_profile.h"
#include "runtime/runtime.h"
#include "settings/settings.h"
#include "tests/game/camera_fixture.h"

namespace varnel::tq::modern_camera {
namespace {

using skrq_test::QuestCamera;

constexpr float units_per_degree = 182.04445f;

input::PadState pad;
std::pair<float, float> touch{0, 0};

std::uint64_t fake_now = 1'000'000'000;
std::uint64_t fake_clock() { return fake_now; }

class CameraThroughFlip : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        set_game_layer({nullptr, [](GameProfile& profile) {
                            profile.camera_driver = portrait_camera_driver();
                        }});
    }
    CameraThroughFlip() {
        auto renderer = std::make_unique<gpu::RendererHooks>();
        renderer->available = [] { return true; };
        renderer->pad = [] { return pad; };
        renderer->take_touch_motion = [] { return std::exchange(touch, {0.0f, 0.0f}); };
        set_renderer(std::move(renderer));
        pad = {};
        settings::Settings& s = settings::current();
        s.camera_speed = 95;
        s.touch_camera_speed = 1;
        s.analog_camera = true;
        s.right_stick = settings::RightStick::camera;
        set_clock(fake_clock);
        camera::reset();
        reset_state();
        set_controls(Controls{});
        set_enabled(true);
        // The quest as the fixture lays it out, in the guest system's own memory.
        system.runtime().memory().copy_in(0x08000000, g.bytes(0x08000000, QuestCamera::kRamSize));
        flip();
        yaw();  // seeds
    }
    ~CameraThroughFlip() override {
        set_enabled(false);
        set_controls(Controls{});
        camera::reset();
        set_clock(nullptr);
        set_renderer(nullptr);
    }

    void flip() {
        std::this_thread::sleep_for(std::chrono::milliseconds(110));
        flip_frame(system.kernel(), system.runtime());
    }
    void yaw() { modern_camera::yaw(g.context, system.runtime().memory().aot_fast_view()); }
    std::uint16_t guest16(std::uint32_t address) {
        return system.runtime().memory().load16(address);
    }

    GuestSystem system{32u << 20};
    QuestCamera g;
};

TEST_F(CameraThroughFlip, ATouchTurnLowersTheYawAndCarriesTheFraction) {
    const std::uint16_t start = guest16(QuestCamera::camera + 464);
    ASSERT_EQ(start, 0x4000);
    const int steps[] = {1820, 1820, 1821};
    int total = 0;
    for (int step : steps) {
        touch = {10.0f, 0.0f};
        flip();
        yaw();
        total += step;
        EXPECT_EQ(static_cast<std::uint16_t>(start - guest16(QuestCamera::camera + 464)), total);
        EXPECT_EQ(static_cast<std::uint16_t>(start - guest16(QuestCamera::camera + 466)), total);
    }
}

TEST_F(CameraThroughFlip, TheStickTurnsAtFullSpeedAndAtHalfDeflectionAnEighth) {
    Controls c;
    c.response_curve = 3;
    set_controls(c);
    auto turn = [&](std::uint8_t right_x) {
        const std::uint16_t before = guest16(QuestCamera::camera + 464);
        pad.right_x = right_x;
        flip();
        yaw();
        return static_cast<std::uint16_t>(before - guest16(QuestCamera::camera + 464));
    };
    // 0.1 s at 95 degrees a second.
    const float full = 9.5f * units_per_degree;
    EXPECT_EQ(turn(0xFF), static_cast<int>(full));
    const float carried = full - static_cast<int>(full);
    const float half = math::curve(63.0f / 127.0f, 3) * full + carried;
    EXPECT_NEAR(math::curve(63.0f / 127.0f, 3), 0.125f, 0.003f);
    EXPECT_NEAR(turn(191), half, 1.0f);
    // A centred stick after it: nothing more.
    EXPECT_EQ(turn(0x80), 0);
}

TEST_F(CameraThroughFlip, TheGuestSeesACentredRightStickWhileTheCameraDrives) {
    pad.right_x = 0xFF;
    pad.right_y = 0x40;
    pad.left_x = 0x20;
    ASSERT_TRUE(driving());
    input::PadState seen = controller::current_sample(system.kernel());
    EXPECT_EQ(seen.right_x, 0x80);
    EXPECT_EQ(seen.right_y, 0x80);
    EXPECT_EQ(seen.left_x, 0x20);

    set_enabled(false);
    flip();
    EXPECT_FALSE(driving());
    seen = controller::current_sample(system.kernel());
    EXPECT_EQ(seen.right_x, 0xFF);
    EXPECT_EQ(seen.right_y, 0x40);
}

}  // namespace
}  // namespace varnel::tq::modern_camera
